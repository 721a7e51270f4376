// How the process's heap treats large request bodies. Call once at start, before any thread.
#pragma once

namespace ferrolith {

// Vault bodies of megabytes are taken straight from the system and given back when freed.
// Without this the allocator raises its threshold after the first such body is freed and then
// serves later ones from the heap of whichever worker thread handled them, where each of the
// many workers keeps as much as the largest body it ever held: resident memory grows with every
// large push until every worker has had one.
void bound_heap_growth();

}  // namespace ferrolith
