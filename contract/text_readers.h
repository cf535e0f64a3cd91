// Text helpers and the archive text readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qrx_file.h"

namespace qrx {

std::string TrimAtNul(std::string_view text);
// The same for a text the caller gives up: cut in place, not copied.
std::string TrimAtNul(std::string&& text);
inline std::string TrimAtNul(const char* text) { return TrimAtNul(std::string_view(text)); }
// 1-based position of the last occurrence of needle in text, 0 when absent.
std::size_t LastPos(std::string_view needle, std::string_view text);

// Archive text readers; each reads at the reader's position and advances it.
std::string ReadNulText(FileReader& file);     // includes the terminating 0 when found
std::string ReadWordText(FileReader& file);    // u16 length, cut at the first 0
std::string ReadDwordText(FileReader& file);   // i32 length, cut at the first 0
std::string ReadFixedText(FileReader& file, std::size_t n);  // n bytes, zeros kept
int32_t ReadBigEndian32(FileReader& file);

}  // namespace qrx
