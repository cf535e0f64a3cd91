#include "names.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "byte_words.h"

namespace qrx::host {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxComponentBytes = 255;
constexpr std::size_t kMaxExtensionBytes = 16;  // longer "extensions" are part of the name

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool SameAsciiText(std::string a, std::string b) {
    for (auto* s : {&a, &b}) {
        for (char& c : *s) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '_') c = '-';
        }
    }
    return a == b;
}

// Cuts text to at most n bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, std::size_t n) {
    if (text.size() <= n) return text;
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string ShortenComponent(const std::string& component) {
    if (component.size() <= kMaxComponentBytes) return component;
    const auto dot = component.rfind('.');
    std::string extension =
        dot != std::string::npos && component.size() - dot <= kMaxExtensionBytes ? component.substr(dot) : "";
    return CutUtf8(component.substr(0, component.size() - extension.size()), kMaxComponentBytes - extension.size()) +
           extension;
}

}  // namespace

NameDecoder::NameDecoder(std::string encoding) {
    if (SameAsciiText(encoding, "WINDOWS-1252") || SameAsciiText(encoding, "CP1252")) return;
    builtin_ = false;
    iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        valid_ = false;
        return;
    }
    iconv_ = cd;
}

NameDecoder::~NameDecoder() {
    if (iconv_) ::iconv_close(static_cast<iconv_t>(iconv_));
}

std::string NameDecoder::Decode(std::string_view bytes) const {
    std::string out;
    DecodeTo(bytes, out);
    return out;
}

std::size_t AsciiPrefix(std::string_view bytes) {
    std::size_t i = 0;
    while (bytes.size() - i >= 8 && (words::Load(bytes.data() + i) & words::kTopBits) == 0) i += 8;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

void NameDecoder::DecodeTo(std::string_view bytes, std::string& out) const {
    out.clear();
    if (builtin_ || !iconv_) {
        // Most names are ASCII, which the code page keeps as it is.
        const std::size_t ascii = AsciiPrefix(bytes);
        if (ascii == bytes.size()) {
            out.assign(bytes);
            return;
        }
        out.reserve(bytes.size() + 8);
        out.append(bytes.data(), ascii);
        for (unsigned char b : bytes.substr(ascii)) {
            if (b < 0x80 || b >= 0xA0) {
                AppendUtf8(out, b);
            } else {
                const uint16_t c = kCp1252High[b - 0x80];
                AppendUtf8(out, c ? c : kReplacement);
            }
        }
        return;
    }
    auto cd = static_cast<iconv_t>(iconv_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // One byte this code page cannot decode: replace it and go on.
            AppendUtf8(out, kReplacement);
            ++in;
            --inLeft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        char32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        if (extra > bytes.size() - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string DecodeFileName(const std::string& bytes, const NameDecoder& decoder) {
    return IsUtf8(bytes) ? bytes : decoder.Decode(bytes);
}

std::string SlashName(const std::string& name) {
    std::string out;
    SlashNameTo(name, out);
    return out;
}

void SlashNameTo(std::string_view name, std::string& out) {
    out.assign(name);
    for (std::size_t at = out.find('\\'); at != std::string::npos; at = out.find('\\', at + 1)) out[at] = '/';
}

namespace {

// A component between two "/" that the repairs would drop or refuse.
bool BadComponent(std::string_view name, std::size_t start, std::size_t end) {
    const std::size_t length = end - start;
    if (length == 0 || length > kMaxComponentBytes) return true;
    return length <= 2 && name[start] == '.' && (length == 1 || name[start + 1] == '.');
}

}  // namespace

bool IsCleanEntryPath(std::string_view name) {
    const std::size_t n = name.size();
    if (n == 0 || (n >= 2 && name[1] == ':')) return false;
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const char* const s = name.data();
    std::size_t start = 0;  // of the component the scan is in
    if constexpr (std::endian::native != std::endian::little) {
        // The places found in a word below are those of a little-endian load.
        for (std::size_t at = 0; at < n; ++at) {
            const auto b = static_cast<unsigned char>(s[at]);
            if (b < 0x20 || b == 0x7F || b == '\\') return false;
            if (b != '/') continue;
            if (BadComponent(name, start, at)) return false;
            start = at + 1;
        }
        return !BadComponent(name, start, n);
    }
    for (std::size_t at = 0; at < n; at += 8) {
        uint64_t v;
        if (n - at >= 8) {
            std::memcpy(&v, s + at, sizeof v);
        } else {
            // The last bytes: read as the end of the last eight where there
            // are eight, and padded with 'a', a byte that needs nothing.
            const std::size_t left = n - at;
            if (n >= 8) {
                std::memcpy(&v, s + n - 8, sizeof v);
                v >>= 8 * (8 - left);
            } else {
                v = 0;
                std::memcpy(&v, s + at, left);
            }
            v |= 0x6161616161616161 << (8 * left);
        }
        // The tests read each byte's low seven bits, where adding 0x7F or
        // less carries into no other byte; bytes from 0x80 (UTF-8) are
        // dropped from what they flag.
        const uint64_t low = v & ~kHigh;
        const uint64_t backslash = low ^ ('\\' * kOnes);
        const uint64_t slash = low ^ ('/' * kOnes);
        // Below 0x20, 0x7F, or "\\".
        const uint64_t bad = ~(low + 0x60 * kOnes) | (low + kOnes) | ~((backslash + 0x7F * kOnes) | backslash);
        if ((bad & kHigh & ~v) != 0) return false;
        for (uint64_t slashes = ~((slash + 0x7F * kOnes) | slash) & kHigh & ~v; slashes != 0; slashes &= slashes - 1) {
            const std::size_t end = at + static_cast<std::size_t>(__builtin_ctzll(slashes)) / 8;
            if (BadComponent(name, start, end)) return false;
            start = end + 1;
        }
    }
    return !BadComponent(name, start, n);
}

SafePath SanitizeEntryPath(const std::string& utf8Name) {
    SafePath result;
    SanitizeEntryPathTo(utf8Name, result);
    return result;
}

void SanitizeEntryPathTo(const std::string& utf8Name, SafePath& result) {
    result.components.clear();
    result.error.clear();
    if (IsCleanEntryPath(utf8Name)) {
        // Most names: split as they are.
        const std::string_view name = utf8Name;
        result.components.reserve(static_cast<std::size_t>(std::count(name.begin(), name.end(), '/')) + 1);
        for (std::size_t start = 0;;) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            result.components.emplace_back(name.substr(start, end - start));
            if (end == name.size()) return;
            start = end + 1;
        }
    }
    std::string path = SlashName(utf8Name);
    // A drive prefix such as "C:" says where the game kept the file, not where we put it.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.erase(0, 2);
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            result.components.clear();
            result.error = "name climbs out of the output folder";
            return;
        }
        for (char& c : component) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
        }
        result.components.push_back(ShortenComponent(component));
    }
}

std::string NumberedName(const std::string& fileName, int n) {
    std::string suffix(1, '~');  // appended, not "~" + ...: GCC 12 warns falsely on that form
    suffix += std::to_string(n);
    const auto dot = fileName.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
    std::string extension = hasExtension ? fileName.substr(dot) : std::string();
    // The result must still be a valid name: cut the stem, on a character
    // boundary, to make room for the suffix; an extension too long to keep
    // is cut with it.
    if (extension.size() > kMaxExtensionBytes) {
        stem += extension;
        extension.clear();
    }
    const std::size_t room = kMaxComponentBytes - suffix.size() - extension.size();
    return CutUtf8(stem, room) + suffix + extension;
}

}  // namespace qrx::host
