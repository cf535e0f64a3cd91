#include "heap_reuse.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace qrx::host {

void KeepFreedMemoryForReuse() {
#if defined(M_ARENA_MAX)
    // The largest threshold the allocator takes; larger blocks are rare
    // enough to keep mappings of their own.
    constexpr int kLargest = 32 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kLargest);
    ::mallopt(M_TRIM_THRESHOLD, kLargest);
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace qrx::host
