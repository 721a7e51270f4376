#include "app/heap_limits.h"

#include <malloc.h>

namespace ferrolith {

namespace {
// Blocks from this size on are mapped from the system on their own and unmapped when freed:
// request bodies, vault texts and their copies, never the many small objects of a request.
constexpr int kOwnMappingFrom = 256 * 1024;
}  // namespace

void bound_heap_growth() {
    // A fixed threshold also turns off its raising after a large block is freed.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
}

}  // namespace ferrolith
