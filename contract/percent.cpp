#include "percent.h"

#include <cfenv>
#include <cmath>

namespace qrx {

uint8_t PercentOf(int64_t i, int64_t count) {
    if (count <= 0) return 0;
    const double share = static_cast<double>(i) / static_cast<double>(count) * 100.0;
    // nearbyint follows the current rounding mode; nearest-even is the default.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(share);
    std::fesetround(saved);
    if (rounded <= 0) return 0;
    if (rounded >= 255) return 255;
    return static_cast<uint8_t>(rounded);
}

}  // namespace qrx
