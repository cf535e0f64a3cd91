// Pages for large storage that is about to be written through.
#pragma once

#include <cstddef>

namespace qrx::host {

// Storage this large that is written through soon gets its pages in one
// call rather than a page fault each; below 256 KiB the call costs more than
// the faults it spares. Failure (an older system, no memory yet) only leaves
// the faults to come.
void Prefault(const void* data, std::size_t bytes);

}  // namespace qrx::host
