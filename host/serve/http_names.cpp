/*
 * Works out header values from an entry's name alone, without looking at its bytes. ContentTypeFor
 * cuts the name down with BaseName and looks its extension up in a small table. ContentDisposition
 * builds two spellings of the name in one pass and does not cut folders off, so callers pass a
 * base name.
 */
#include "http_names.h"

#include <cctype>
#include <iterator>
#include <utility>

namespace qrx::host::serve {

namespace {

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"wav", "audio/wav"},  {"ogg", "audio/ogg"},  {"mp3", "audio/mpeg"}, {"png", "image/png"},
    {"bmp", "image/bmp"},  {"tga", "image/x-tga"}, {"pcx", "image/x-pcx"}, {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"txt", "text/plain"},
};

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, and a plain char above 0x7F can
        // be negative, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// RFC 5987 attr-char: letters, digits and a few marks go as they are.
bool PlainInValue(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Both separators count, so "a\b/c.wav" gives "c.wav", and a name ending in one gives an empty
// view. The result points into name and is valid only as long as its characters are.
std::string_view BaseName(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string_view ContentTypeFor(std::string_view name) {
    const std::string_view base = BaseName(name);
    // Searched in the base name only, so the dot of "v1.2/readme" is not taken for an extension.
    // "a.b.WAV" gives "WAV".
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string_view extension = base.substr(dot + 1);
    for (const auto& [known, type] : kTypes) {
        if (SameLetters(extension, known)) return type;
    }
    return "application/octet-stream";
}

std::string ContentDisposition(bool inlineShown, std::string_view utf8Name) {
    std::string fallback;
    std::string encoded;
    for (const char ch : utf8Name) {
        const auto c = static_cast<unsigned char>(ch);
        // Quotes, backslashes, controls and every non-ASCII byte would need
        // escapes old clients get wrong: the fallback has "_" there.
        fallback += c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? ch : '_';
        // Works byte by byte: "é.png" in UTF-8 starts with C3 A9, so encoded becomes "%C3%A9.png"
        // while fallback becomes "__.png".
        if (PlainInValue(c)) {
            encoded += ch;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    // Every byte adds one character to fallback, so it is empty only when the name is; both
    // spellings then get a stand-by name.
    if (fallback.empty()) fallback = encoded = "entry";
    return std::string(inlineShown ? "inline" : "attachment") + "; filename=\"" + fallback +
           "\"; filename*=UTF-8''" + encoded;
}

}  // namespace qrx::host::serve
