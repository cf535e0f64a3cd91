/*
 * Cuts and searches byte strings, and reads text fields and big-endian numbers from a FileReader.
 * The two length-prefixed readers go through ReadCountedText, which cuts its bytes with TrimAtNul,
 * while ReadNulText and ReadFixedText keep their zeros. The readers advance the position they
 * share, so fields must be read in stored order.
 */
#include "text_readers.h"

#include <vector>

namespace qrx {

std::string TrimAtNul(std::string_view text) {
    const auto nul = text.find('\0');
    return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string TrimAtNul(std::string&& text) {
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return std::move(text);
}

std::size_t LastPos(std::string_view needle, std::string_view text) {
    // A longer needle would wrap the unsigned subtraction below.
    if (needle.size() > text.size()) return 0;
    // Counts down from the last place where needle fits, so the first hit is the last occurrence:
    // "a" in "banana" gives 6.
    for (std::size_t start = text.size() - needle.size() + 1; start >= 1; --start) {
        if (text.compare(start - 1, needle.size(), needle) == 0) return start;
    }
    return 0;
}

std::string ReadNulText(FileReader& file) {
    std::string text;
    // A text that the file's end cuts short comes back without a terminating 0.
    while (!file.AtEnd()) {
        const char c = static_cast<char>(file.U8());
        text.push_back(c);
        if (c == '\0') break;
    }
    return text;
}

namespace {
std::string ReadCountedText(FileReader& file, int64_t n) {
    // ReadDwordText passes a signed length, so a negative one gives an empty text here instead of
    // a huge size_t.
    if (n <= 0) return {};
    // A length beyond the file reads what is there; the position still moves by n.
    std::vector<uint8_t> bytes = file.ReadBytes(static_cast<std::size_t>(n));
    return TrimAtNul(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
}  // namespace

std::string ReadWordText(FileReader& file) { return ReadCountedText(file, file.U16()); }

std::string ReadDwordText(FileReader& file) { return ReadCountedText(file, file.I32()); }

std::string ReadFixedText(FileReader& file, std::size_t n) {
    std::string text(n, '\0');
    file.Read(text.data(), n);
    return text;
}

int32_t ReadBigEndian32(FileReader& file) {
    uint8_t b[4];
    file.Read(b, 4);
    // The first byte is the highest: 00 00 01 02 gives 258, and four FF bytes give -1.
    return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                                (static_cast<uint32_t>(b[2]) << 8) | b[3]);
}

}  // namespace qrx
