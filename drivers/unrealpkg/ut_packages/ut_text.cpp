/*
 * Folds ASCII case and formats numbers without consulting the locale. Bytes outside A to Z pass
 * through the folding unchanged, so accented letters match only when their bytes are equal.
 */
#include "ut_text.h"

#include <charconv>
#include <cmath>

namespace qrx::unreal {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string FormatFloat(double value) {
    // Handled apart so that the spelling of these values is fixed here and not left to to_chars.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Large enough for any finite double in fixed notation with two decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

std::string FormatHex(uint32_t value, int minDigits) {
    std::string digits;
    // The body runs at least once, so zero yields "0"; with minDigits 2, the value 10 gives "A"
    // and is then padded to "0A".
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    return digits;
}

}  // namespace qrx::unreal
