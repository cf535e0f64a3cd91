// A fresh folder of our own beside the output file: the library writes the
// member there, so no unrelated file of the member's name is ever touched.
#pragma once

#include <string>

namespace zipwrap {

class PrivateFolder {
public:
    // parent: "" (the current folder) or a folder path ending with "/".
    explicit PrivateFolder(const std::string& parent);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool Created() const { return !path_.empty(); }
    // The folder with its trailing "/".
    std::string Path() const { return path_ + "/"; }

private:
    std::string path_;
};

}  // namespace zipwrap
