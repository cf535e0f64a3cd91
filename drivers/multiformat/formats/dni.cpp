// The realMyst 3D data files (DNI): a tree of folder records, walked with an
// explicit stack, so a deep or looping tree costs no call depth; entries are
// named by their path with "\" between folders.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "reader.h"
#include "text_readers.h"
#include "tree_names.h"

namespace qrx::multiformat {

namespace {

constexpr std::string_view kDniMagic = "Dirt";
constexpr int32_t kDniVersion = 0x00010000;
constexpr int64_t kDniHeaderSize = 28;
constexpr int64_t kDniFolderHead = 8;  // name position, child count
constexpr int64_t kDniSlotSize = 4;
constexpr std::string_view kDniFormat = "DNI";
constexpr std::string_view kDniGames = "realMyst 3D";

struct DniFolder {
    int64_t position;
    int64_t next;         // the next child to visit
    int64_t children;
    std::size_t prefix;   // length of this folder's path
};

std::string ReadNameAt(qrx::FileReader& file, int64_t position) {
    file.Seek(position);
    return ReadShortNulText(file);
}

// Queues the files of the tree whose root folder record is at root.
void WalkDni(qrx::FileReader& file, int64_t root, int64_t threshold) {
    const int64_t fileSize = file.Size();
    // A well-formed tree holds each child slot once; this many slots is all
    // the file can describe, so a damaged tree cannot make the walk longer.
    int64_t slotsLeft = fileSize / kDniSlotSize;
    std::unordered_set<int64_t> foldersWalked;
    std::vector<DniFolder> folders;
    std::string path;

    auto enter = [&](int64_t position, std::size_t parentPrefix) {
        // A folder that lists itself or an ancestor is walked once only.
        if (!foldersWalked.insert(position).second) return;
        file.Seek(position);
        const int64_t namePosition = file.I32();
        int64_t children = file.I32();
        const int64_t slotsInFile = std::max<int64_t>(fileSize - position - kDniFolderHead, 0) / kDniSlotSize;
        children = std::clamp<int64_t>(children, 0, slotsInFile);
        path.resize(parentPrefix);
        AppendCut(path, ReadNameAt(file, namePosition));
        AppendCut(path, "\\");
        if (path == "\\") path.clear();  // an unnamed root gives no prefix
        folders.push_back({position, 0, children, path.size()});
    };

    enter(root, 0);
    while (!folders.empty() && slotsLeft > 0) {
        DniFolder& folder = folders.back();
        if (folder.next >= folder.children) {
            folders.pop_back();
            continue;
        }
        --slotsLeft;
        file.Seek(folder.position + kDniFolderHead + kDniSlotSize * folder.next++);
        const int64_t child = file.I32();
        const std::size_t prefix = folder.prefix;
        if (child < threshold) {
            enter(child, prefix);  // invalidates folder
            continue;
        }
        file.Seek(child);
        const int64_t namePosition = file.I32();
        file.Skip(4);
        const int64_t size = file.I32();
        const int64_t data = file.I32();
        std::string name = path.substr(0, prefix);
        AppendCut(name, ReadNameAt(file, namePosition));
        qrx::AddEntry({.name = std::move(name), .offset = data, .size = size});
    }
}

int32_t ReadDni(qrx::FileReader& file, const std::string& /*fileName*/) {
    const std::string magic = qrx::ReadFixedText(file, kDniMagic.size());
    const int32_t version = file.I32();
    const int64_t root = file.I32();
    const int64_t threshold = file.I32();
    if (magic != kDniMagic) return Refuse("no Dirt signature");
    if (version != kDniVersion) return Refuse(Reason("version ", version, " is not 0x10000"));
    // The whole header lies in the file, and so do the root's name position
    // and child count.
    file.Seek(kDniHeaderSize);
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    if (!CountFitsFrom(file, root, 1, kDniFolderHead)) {
        return Refuse(Reason("root folder at ", root, " lies outside the file (", file.Size(), " bytes)"));
    }
    WalkDni(file, root, threshold);
    return Listed(file, kDniFormat, kBackslash);
}

constexpr Extension kExtensions[] = {{"DNI"}};
constexpr Signature kSignatures[] = {{kDniMagic}};

}  // namespace

extern constexpr Format kDni = {
    .name = "DNI",
    .title = "realMyst DNI",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadDni,
    .refusal = {kDniFormat, kDniGames},
};

}  // namespace qrx::multiformat
