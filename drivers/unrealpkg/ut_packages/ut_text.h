// Text helpers of the package reader: case folding over ASCII and the fixed
// number formats, which never depend on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrx::unreal {

std::string LowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// "%f": fixed notation, exactly two decimals, "." as the separator.
std::string FormatFloat(double value);
// "%-2.2x" and "%-4.4x": at least that many upper-case hexadecimal digits.
std::string FormatHex(uint32_t value, int minDigits);

}  // namespace qrx::unreal
