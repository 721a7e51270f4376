// How the process's heap treats large vaults: bound_heap_growth() once at start, before any
// thread; return_free_heap() after a request that carried or answered one.
#pragma once

#include <cstddef>

namespace ferrolith {

// Vault texts of megabytes are taken straight from the system and given back when freed.
// Without this the allocator raises its threshold after the first such text is freed and then
// serves later ones from the heap of whichever worker thread handled them, where each of the
// many workers keeps as much as the largest vault it ever held: resident memory grows with every
// large push until every worker has had one.
void bound_heap_growth();

// Texts from this size on are mapped on their own; a request or an answer this large is worth
// giving the heap's free pages back after.
constexpr std::size_t kLargeVaultBytes = 2 * 1024 * 1024;

// A large vault is split into thousands of records whose pieces are freed in the heap of the
// worker that handled it; that heap keeps the pages unless told. Gives every heap's free pages
// back to the system (a walk of the heaps: a few milliseconds, after large vaults only).
void return_free_heap();

}  // namespace ferrolith
