/*
 * Gathers what format readers share: the listing queue and seen list, text and number readers on
 * top of FileReader, progress rounding, and path handling. The length-prefixed and fixed-size text
 * readers leave the position behind the whole field even when the text ends earlier, so the next
 * field is read from the right place. The path functions build on each other, up to a lookup that
 * walks the folders and compares upper-cased names.
 */
#include "qrx5drv_utils.h"

#include <dirent.h>

#include <cfenv>
#include <cmath>
#include <memory>

namespace qrx {

// Hands out the entry added last. The queue must not be empty, as back() and pop_back() have no
// defined result then.
element EntryQueue::Take() {
    element e = std::move(items_.back());
    items_.pop_back();
    return e;
}

void EntryQueue::Clear() {
    items_.clear();
    // clear() alone keeps the capacity; this asks for the memory of a large listing to be given
    // back.
    items_.shrink_to_fit();
}

EntryQueue& Queue() {
    static EntryQueue queue;
    return queue;
}

void AddEntry(std::string name, int32_t dataX, int32_t dataY, int64_t offset, int64_t size) {
    // The order differs from the parameters: size comes before offset here. Both are 64-bit, so a
    // swap would compile unnoticed.
    Queue().Push(element{std::move(name), size, offset, dataX, dataY});
}

SeenList& Seen() {
    // One list for the module: its content lasts from call to call until it is cleared.
    static SeenList list;
    return list;
}

std::string TrimAtNul(std::string_view text) {
    const auto nul = text.find('\0');
    return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

// Positions count from 1, so 0 can mean "not found": "an" in "banana" gives 4. The loop ends
// before start could wrap below 0.
std::size_t LastPos(std::string_view needle, std::string_view text) {
    if (needle.size() > text.size()) return 0;
    for (std::size_t start = text.size() - needle.size() + 1; start >= 1; --start) {
        if (text.compare(start - 1, needle.size(), needle) == 0) return start;
    }
    return 0;
}

std::string ReadNulText(FileReader& file) {
    std::string text;
    while (!file.AtEnd()) {
        const char c = static_cast<char>(file.U8());
        // Added before the test, so the closing NUL is part of the result; text cut off by the end
        // of the file has none.
        text.push_back(c);
        if (c == '\0') break;
    }
    return text;
}

namespace {
std::string ReadCountedText(FileReader& file, int64_t n) {
    // A 32-bit length with its top bit set arrives negative and gives empty text, with no further
    // bytes read.
    if (n <= 0) return {};
    // A length beyond the file reads what is there; the position still moves by n.
    std::vector<uint8_t> bytes = file.ReadBytes(static_cast<std::size_t>(n));
    return TrimAtNul(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
}  // namespace

std::string ReadWordText(FileReader& file) { return ReadCountedText(file, file.U16()); }

std::string ReadDwordText(FileReader& file) { return ReadCountedText(file, file.I32()); }

// Returns exactly n characters, NULs included; what the file cannot supply is filled with zeros by
// Read.
std::string ReadFixedText(FileReader& file, std::size_t n) {
    std::string text(n, '\0');
    file.Read(text.data(), n);
    return text;
}

int32_t ReadBigEndian32(FileReader& file) {
    uint8_t b[4];
    file.Read(b, 4);
    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit an int. FF FF FF FE gives -2.
    return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                                (static_cast<uint32_t>(b[2]) << 8) | b[3]);
}

uint8_t PercentOf(int64_t i, int64_t count) {
    if (count <= 0) return 0;
    const double share = static_cast<double>(i) / static_cast<double>(count) * 100.0;
    // nearbyint follows the current rounding mode; nearest-even is the default.
    const int saved = std::fegetround();
    // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    // The mode belongs to the calling thread, so the host's setting is put back right after.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(share);
    std::fesetround(saved);
    // Both limits are tested before the cast, because converting a double outside the byte's range
    // is undefined.
    if (rounded <= 0) return 0;
    if (rounded >= 255) return 255;
    return static_cast<uint8_t>(rounded);
}

namespace {
bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only a-z change, whatever the locale, so the bytes of multi-byte characters stay as they
        // are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string BaseNameOf(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The last separator wins, so a path that ends in one gives an empty name.
        if (IsPathSeparator(path[i])) start = i + 1;
    }
    return std::string(path.substr(start));
}

std::string FolderOf(std::string_view path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Only "/" counts here, unlike in BaseNameOf: "a/b\c.pak" has the folder "a/" but the base
        // name "c.pak".
        if (path[i] == '/') end = i + 1;
    }
    return std::string(path.substr(0, end));
}

std::string FileExtension(std::string_view fileName) {
    // Taking the base name first keeps a dot in a folder out of it: "maps.v2/readme" has no
    // extension.
    const std::string base = BaseNameOf(fileName);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos) return {};
    return UpperAscii(std::string_view(base).substr(dot + 1));
}

std::string ToSlashes(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

bool IsContainedRelativeName(std::string_view name) {
    // Converted first so that "..\x" is split and refused like "../x".
    const std::string path = ToSlashes(name);
    if (path.empty() || path.front() == '/') return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Compares whole components, so "a..b" passes while "a/../b" does not.
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

namespace {
// Returns the entry's name as the folder spells it, or an empty string when nothing matches or the
// folder cannot be opened.
std::string MatchInFolder(const std::string& folder, const std::string& component) {
    const std::string dir = folder.empty() ? "." : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
    if (!handle) return {};
    const std::string wanted = UpperAscii(component);
    std::string found;
    while (dirent* item = ::readdir(handle.get())) {
        const std::string candidate = item->d_name;
        // Skipped, so a ".." component finds no match and the walk cannot climb.
        if (candidate == "." || candidate == "..") continue;
        if (UpperAscii(candidate) == wanted) {
            // Prefer a stable choice when several names differ only in case.
            if (found.empty() || candidate < found) found = candidate;
        }
    }
    return found;
}
}  // namespace

// For "Maps/E1.bsp" below "/g" the exact path is tried first; then "/g/" may yield "maps" and
// "/g/maps/" yield "e1.bsp". Only "/" splits name, so stored names need ToSlashes first.
std::string FindFileCaseInsensitive(const std::string& folder, const std::string& name) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    const std::string exact = base + name;
    if (FileExists(exact)) return exact;
    std::string current = base;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string component = name.substr(start, end - start);
        if (!component.empty()) {
            // One match is followed per level with no way back: of two folders differing only in
            // case, the other is not searched.
            const std::string match = MatchInFolder(current, component);
            if (match.empty()) return {};
            current += match;
            if (end < name.size()) current.push_back('/');
        }
        start = end + 1;
    }
    // MatchInFolder accepts every kind of entry, so the finished path is checked once more.
    return FileExists(current) ? current : std::string();
}

}  // namespace qrx
