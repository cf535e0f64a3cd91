// Freed memory kept in the process for the allocations that follow.
#pragma once

namespace qrx::host {

// A large listing is held twice for a moment: the driver frees its copy as
// the host takes the entries, and the host then makes buffers of about that
// size. Large blocks come from the heap instead of mappings of their own,
// the heap is not given back while it has room free, and every thread
// allocates from the one heap, so the later buffers reuse pages the process
// already has rather than faulting in fresh ones, several threads at once.
// Peak memory is the same; it is returned at exit. Call it before the
// threads that are to share the heap start.
void KeepFreedMemoryForReuse();

}  // namespace qrx::host
