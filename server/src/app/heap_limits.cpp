#include "app/heap_limits.h"

#include <malloc.h>

namespace ferrolith {

namespace {
// Blocks from this size on are mapped from the system on their own and unmapped when freed:
// the bodies and texts of large vaults. Smaller ones (a vault of a megabyte and its answer)
// come from the heap, which serves them again without asking the system: mapping each of those
// afresh halved the rate of 1 MB pulls.
constexpr int kOwnMappingFrom = 2 * 1024 * 1024;
}  // namespace

void bound_heap_growth() {
    // A fixed threshold also turns off its raising after a large block is freed.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
}

}  // namespace ferrolith
