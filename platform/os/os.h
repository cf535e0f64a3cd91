// The platform layer: what the drivers and tools need from the system beyond
// files (dynamic loading, where a program or module lies, folder listings,
// the local time and its separators, standard output). One source per system
// implements it; nothing else includes a system header for these.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace qrx::os {

// A shared library loaded at run time, unloaded with its owner.
class Library {
public:
    Library() = default;
    // Loads path; IsOpen() tells whether it worked.
    explicit Library(const std::string& path);
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { Close(); }

    bool IsOpen() const { return handle_ != nullptr; }
    // The address of an exported function or object, or null.
    void* Symbol(const char* name) const;
    void Close();

private:
    void* handle_ = nullptr;
};

// How the system names a shared library file: "unzip32" + this.
extern const char* const kLibrarySuffix;

// The file the system's own search for a library of this name finds, or "".
std::string FindOnSearchPath(const std::string& fileName);

// The folder part of path, with its trailing separator ("" when path has
// none): the separators are the system's ("/", and on Windows also "\").
std::string FolderOfPath(const std::string& path);

// The folder of the running program's executable, with its trailing
// separator; "" when the system does not tell.
std::string ExecutableFolder();
// The folder of the executable or library that holds address, the same way.
std::string ModuleFolder(const void* address);

// The names in folder ("" for the current folder), without "." and "..";
// empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

// Makes a folder only the user may enter; false when it cannot (errno says
// why, EEXIST when the name is taken).
bool MakePrivateFolder(const std::string& path);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);

// The local time of a moment.
std::tm LocalTime(std::time_t moment);
// The locale's date and time patterns in strftime's notation; the tools take
// only the separator after the first field from them.
std::string LocaleDatePattern();
std::string LocaleTimePattern();

// Standard output, unbuffered: writes all n bytes, or returns the system's
// error number (never 0 on failure).
int WriteStandardOutput(const char* data, std::size_t n);
// Closes standard output so that a late failure shows; the error number or 0.
int CloseStandardOutput();

}  // namespace qrx::os
