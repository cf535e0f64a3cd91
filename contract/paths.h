// File names and paths: extensions, folders, separators, and finding a
// companion file whatever its letter case.
#pragma once

#include <string>
#include <string_view>

namespace qrx {

// The extension of a file name: text after the last "." of its last path
// component (components end at "/", "\" and ":"), upper-cased over a-z only.
std::string FileExtension(std::string_view fileName);
std::string UpperAscii(std::string_view text);
// Folder part of a path including its final separator ("" when none).
std::string FolderOf(std::string_view path);
std::string BaseNameOf(std::string_view path);
// Stored names use "\" between folders; on this platform paths use "/".
std::string ToSlashes(std::string_view name);
// True for a plain relative name that stays inside its folder (no absolute
// start, no drive, no ".." component).
bool IsContainedRelativeName(std::string_view name);
// Finds name (which may hold "/" folders) below folder: the exact name first,
// then each component matched without regard to case. Empty when not found.
std::string FindFileCaseInsensitive(const std::string& folder, const std::string& name);

}  // namespace qrx
