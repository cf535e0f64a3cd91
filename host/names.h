// Entry names: 8-bit texts from the archive, decoded for display and turned
// into safe output paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::host {

// Decodes an 8-bit name into UTF-8. "WINDOWS-1252" (the default) is built in;
// any other code page goes through iconv. Undecodable bytes become U+FFFD.
class NameDecoder {
public:
    explicit NameDecoder(std::string encoding = "WINDOWS-1252");
    ~NameDecoder();
    NameDecoder(const NameDecoder&) = delete;
    NameDecoder& operator=(const NameDecoder&) = delete;

    bool valid() const { return valid_; }
    std::string Decode(std::string_view bytes) const;
    // The same into out, replacing what it held; its room is reused.
    void DecodeTo(std::string_view bytes, std::string& out) const;
    // Whether bytes below 0x80 decode to themselves, as in the built-in
    // code page; iconv's code pages are not taken on trust.
    bool KeepsAscii() const { return builtin_ || !iconv_; }
    // Whether DecodeTo may run on several threads at once: iconv's
    // descriptor keeps state from call to call, the built-in table none.
    bool ThreadSafe() const { return !iconv_; }

private:
    bool builtin_ = true;
    bool valid_ = true;
    void* iconv_ = nullptr;
};

// A file name from the system (bytes, not text) as UTF-8 for JSON: kept as
// it is when it is already valid UTF-8, as today's systems write names;
// otherwise decoded like an entry name, since old media name files in the
// code page of their time.
std::string DecodeFileName(const std::string& bytes, const NameDecoder& decoder);

// The entry name with every directory separator ("\" and "/") as "/".
std::string SlashName(const std::string& name);
void SlashNameTo(std::string_view name, std::string& out);

struct SafePath {
    std::vector<std::string> components;  // folders, then the file name
    std::string error;                    // why the name was refused, when it was
};

// Turns an untrusted entry name into relative path components: drive
// prefixes, leading separators, empty and "." components are dropped, a ".."
// component refuses the entry, control bytes become "_", over-long
// components are shortened. An empty result means "skip".
SafePath SanitizeEntryPath(const std::string& utf8Name);
// The same into result, replacing what it held; its room is reused.
void SanitizeEntryPathTo(const std::string& utf8Name, SafePath& result);
// Whether SanitizeEntryPath keeps the name as it is: its components joined
// by "/" are the name itself. One pass, no copies; most names are such.
bool IsCleanEntryPath(std::string_view utf8Name);

// Length of the leading run of bytes below 0x80 (all of them for an ASCII name).
std::size_t AsciiPrefix(std::string_view bytes);

// "name~n.ext" (before the last extension) for the n-th repeat of a name.
std::string NumberedName(const std::string& fileName, int n);

}  // namespace qrx::host
