// The look compiler's file helpers on Windows, over the file layer. Folders
// are not opened there: a relative output name is checked part by part and
// joined to its folder; the file itself is never a link (the file layer
// refuses reparse points).
#include "look_files.h"

#include <vector>

namespace lookcompiler {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The parts of a relative path, without empty and "." parts.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}

bool IsAbsolute(const std::string& path) {
    return IsSeparator(path[0]) || (path.size() >= 2 && path[1] == ':');
}

}  // namespace

bool RegularFileExists(const std::string& path) { return RegularFileSize(path) >= 0; }

int64_t RegularFileSize(const std::string& path) { return qrx::RegularFileSize(path); }

InputFile::~InputFile() = default;

bool InputFile::Open(const std::string& path) {
    file_ = qrx::File::OpenRead(path);
    return file_.IsOpen();
}

std::size_t InputFile::Read(char* buffer, std::size_t count) {
    // The file layer reads at positions; the position is the bytes read so far.
    const std::size_t got = file_.ReadAt(position_, buffer, count);
    position_ += static_cast<int64_t>(got);
    return got;
}

OutputFile::~OutputFile() = default;

CreateResult OutputFile::CreateInside(const std::string& folder, const std::string& relative) {
    if (relative.empty()) return CreateResult::kFailed;
    if (IsAbsolute(relative)) return CreateResult::kOutside;
    const std::vector<std::string> parts = PathParts(relative);
    for (const auto& part : parts) {
        if (part == "..") return CreateResult::kOutside;
    }
    if (parts.empty() || IsSeparator(relative.back())) return CreateResult::kFailed;
    std::string path = folder;
    for (const auto& part : parts) path += "\\" + part;
    return OpenIn(qrx::File(), path);
}

CreateResult OutputFile::Create(const std::string& path) {
    if (path.empty() || IsSeparator(path.back())) return CreateResult::kFailed;
    return OpenIn(qrx::File(), path);
}

// Windows has no folder handles here: name is the whole path.
CreateResult OutputFile::OpenIn(qrx::File /*folder*/, const std::string& name) {
    qrx::File file = qrx::File::Create(name);
    if (!file.IsOpen()) return qrx::NameHeldByNonFile(name) ? CreateResult::kNotRegular : CreateResult::kFailed;
    file_ = std::move(file);
    name_ = name;
    return CreateResult::kCreated;
}

bool OutputFile::Write(const void* bytes, std::size_t count) { return file_.WriteAll(bytes, count); }

int64_t OutputFile::Size() const { return file_.Size(); }

bool OutputFile::Close() { return file_.Close(); }

void OutputFile::Remove() {
    Close();
    if (!name_.empty()) qrx::DeleteFile(name_);
}

}  // namespace lookcompiler
