#include "prefault.h"

#include <sys/mman.h>

#include <cstdint>

namespace qrx::host {

void Prefault(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kFrom = 256 * 1024;
    constexpr std::uintptr_t kPage = 4096;
    if (bytes < kFrom) return;
    // Whole pages inside the block only: the pages at its ends may hold other blocks.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace qrx::host
