#include "common/heap.h"

#include <malloc.h>

namespace ferrolith {

void bound_heap_growth() {
    // Smaller blocks (a vault of a megabyte and its answer) come from the heap, which serves them
    // again without asking the system: mapping each of those afresh halved the rate of 1 MB
    // pulls. A fixed threshold also turns off its raising after a large block is freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeVaultBytes));
}

void return_free_heap() {
    malloc_trim(0);
}

}  // namespace ferrolith
