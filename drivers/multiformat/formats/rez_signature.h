// The 127-byte text that opens a LithTech resource (REZ) file, in its two
// forms: with the title line, or with that line left blank.
#pragma once

#include <array>
#include <string_view>

namespace qrx::multiformat {

inline constexpr std::size_t kRezSignatureSize = 127;

namespace detail {
constexpr std::size_t kRezLineWidth = 60;

constexpr std::array<char, kRezSignatureSize> MakeRezSignature(std::string_view secondLine) {
    std::array<char, kRezSignatureSize> bytes{};
    std::size_t at = 0;
    auto put = [&](std::string_view text) {
        for (char c : text) bytes[at++] = c;
    };
    auto line = [&](std::string_view text) {
        put(text);
        for (std::size_t i = text.size(); i < kRezLineWidth; ++i) bytes[at++] = ' ';
    };
    put("\r\n");
    line("RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.");
    put("\r\n");
    line(secondLine);
    put("\r\n");
    put("\x1A");
    return bytes;
}

inline constexpr auto kRezTitled = MakeRezSignature("LithTech Resource File");
inline constexpr auto kRezBlank = MakeRezSignature("");
}  // namespace detail

inline constexpr std::string_view kRezSignatureTitled{detail::kRezTitled.data(), kRezSignatureSize};
inline constexpr std::string_view kRezSignatureBlank{detail::kRezBlank.data(), kRezSignatureSize};

}  // namespace qrx::multiformat
