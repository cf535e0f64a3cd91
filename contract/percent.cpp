#include "percent.h"

namespace qrx {

uint8_t PercentOf(int64_t i, int64_t count) {
    if (count <= 0) return 0;
    // Multiplied first: i * 100 is exact, so a share of exactly one half
    // stays one (dividing first made 23 of 40 a little under 57.5).
    const double share = static_cast<double>(i) * 100.0 / static_cast<double>(count);
    // Halves to even by hand, whatever rounding mode the host has set: this
    // runs once per entry, and switching the mode costs more than the rest.
    if (share <= 0) return 0;
    if (share >= 255) return 255;
    const auto whole = static_cast<int>(share);
    const double rest = share - whole;
    return static_cast<uint8_t>(rest > 0.5 || (rest == 0.5 && whole % 2 == 1) ? whole + 1 : whole);
}

}  // namespace qrx
