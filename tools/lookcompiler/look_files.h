// Small file helpers of the look compiler.
#pragma once

#include <cstdint>
#include <string>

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
    int fd_ = -1;
};

// An output file created or replaced whole.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Create(const std::string& path);
    bool Write(const void* bytes, std::size_t count);
    int64_t Size() const;  // seeks to the end
    bool Close();  // false when the last bytes could not be written

private:
    int fd_ = -1;
};

}  // namespace lookcompiler
