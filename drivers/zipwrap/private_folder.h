// A folder of our own inside the output file's folder: the library writes the
// member there, so no unrelated file of the member's name is ever touched.
// Making and removing a folder per member costs more than writing a small
// member, so the folder is kept while extractions go to the same folder and
// removed when they move elsewhere, when the archive is closed and when the
// driver is unloaded. Between extractions it is empty.
#pragma once

#include <sys/types.h>

#include <string>

namespace zipwrap {

class ExtractionFolder {
public:
    ExtractionFolder() = default;
    ~ExtractionFolder() { Remove(); }
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // The private folder inside parent ("" for the current folder, else a
    // path ending with "/") as an absolute path with its trailing "/"; ""
    // when it cannot be made.
    std::string In(const std::string& parent);
    // Removes the folder and anything a failed extraction left in it.
    void Remove();

private:
    // Hosts may change the current folder between calls, so the parent is
    // known by its identity and the folder by its absolute path.
    dev_t parentDevice_ = 0;
    ino_t parentInode_ = 0;
    std::string path_;  // absolute, without trailing "/"; empty when none
};

// The driver's one extraction folder.
ExtractionFolder& Extraction();

}  // namespace zipwrap
