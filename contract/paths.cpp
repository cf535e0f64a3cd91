/*
 * Takes names and paths apart as plain text and finds files whose case on disk differs from the
 * name asked for. The text helpers do not touch the disk. The lookup tries the exact name first,
 * then walks it folder by folder, comparing upper-cased names at each step.
 */
#include "paths.h"

#include "os.h"
#include "qrx_file.h"

namespace qrx {

namespace {
bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
}  // namespace

// Changes just the bytes 'a' to 'z', whatever the locale, so accented letters in UTF-8 keep their
// case and must match exactly.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string BaseNameOf(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsPathSeparator(path[i])) start = i + 1;
    }
    return std::string(path.substr(start));
}

// Splits at '/' alone, unlike BaseNameOf, and keeps the slash: "out/a/b.txt" gives "out/a/", and
// "b.txt" gives an empty string.
std::string FolderOf(std::string_view path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/') end = i + 1;
    }
    return std::string(path.substr(0, end));
}

std::string FileExtension(std::string_view fileName) {
    // Reduced to the base name first, so a dot in a folder name is not taken for an extension.
    // "a.tar.gz" gives "GZ"; "name." and "name" both give an empty string.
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
    const std::string path = ToSlashes(name);
    if (path.empty() || path.front() == '/') return false;
    // Refuses a drive prefix such as "C:", with or without a slash after it.
    if (path.size() >= 2 && path[1] == ':') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Compares whole components, so "a..b" passes, while "a/../b" is refused even though it
        // would stay inside the folder.
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

namespace {
std::string MatchInFolder(const std::string& folder, const std::string& component) {
    const std::string wanted = UpperAscii(component);
    std::string found;
    for (const std::string& candidate : os::FolderNames(folder)) {
        if (UpperAscii(candidate) == wanted) {
            // Prefer a stable choice when several names differ only in case.
            if (found.empty() || candidate < found) found = candidate;
        }
    }
    return found;
}
}  // namespace

std::string FindFileCaseInsensitive(const std::string& folder, const std::string& name) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    const std::string exact = base + name;
    // An exact match wins over names differing in case and saves reading the folders.
    if (FileExists(exact)) return exact;
    std::string current = base;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string component = name.substr(start, end - start);
        // Skips the empty components that doubled or leading slashes leave.
        if (!component.empty()) {
            const std::string match = MatchInFolder(current, component);
            if (match.empty()) return {};
            current += match;
            if (end < name.size()) current.push_back('/');
        }
        start = end + 1;
    }
    return FileExists(current) ? current : std::string();
}

}  // namespace qrx
