// The progress share a driver reports to its host.
#pragma once

#include <cstdint>

namespace qrx {

// Progress share i of count in percent, rounded to nearest with halves to even.
uint8_t PercentOf(int64_t i, int64_t count);

}  // namespace qrx
