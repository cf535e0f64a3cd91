// Small file helpers of the look compiler.
#pragma once

#include <cstdint>
#include <string>

#include "qrx_file.h"

namespace lookcompiler {

// A regular file (or a link to one) exists at path.
bool RegularFileExists(const std::string& path);

// The size of the regular file at path; -1 when there is none.
int64_t RegularFileSize(const std::string& path);

// A file read from its first byte on.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const std::string& path);
    // Fills buffer with up to count bytes; fewer only at the end of the file.
    std::size_t Read(char* buffer, std::size_t count);

private:
    qrx::File file_;
    int64_t position_ = 0;  // bytes read so far, where the system reads at positions
};

enum class CreateResult {
    kCreated,
    kFailed,         // missing folder, no right to write, empty name...
    kOutside,        // an absolute path or a ".." component where only a name inside a folder may go
    kLinkedFolder,   // a folder on the way inside is a link, which may lead anywhere
    kNotRegular,     // the file's name is taken by a link, a folder, a pipe or a device
};

// An output file created or replaced whole. Links are never followed to the
// file itself, and only a regular file is ever truncated or written.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // relative must name a file inside folder (folder itself is trusted).
    CreateResult CreateInside(const std::string& folder, const std::string& relative);
    // A path the user chose; its folders are the user's to pick.
    CreateResult Create(const std::string& path);
    bool Write(const void* bytes, std::size_t count);
    int64_t Size() const;  // seeks to the end
    bool Close();  // false when the last bytes could not be written
    void Remove();  // the file this created, closed first

private:
    CreateResult OpenIn(qrx::File folder, const std::string& name);

    qrx::File file_;
    qrx::File folder_;  // where name_ is, on systems that open folders
    std::string name_;  // the file's name in folder_, or its whole path
};

}  // namespace lookcompiler
