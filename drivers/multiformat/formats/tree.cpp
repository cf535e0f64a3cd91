// Archives whose directory is a tree: the LithTech resource files (REZ) of
// Alien vs Predator 2, No One Lives Forever, Shogo and Sanity, and the
// realMyst 3D data files (DNI). Both walk the tree with an explicit stack, so
// a deep or looping tree costs no call depth, and name entries by their path
// with "\" between folders.
#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "formats.h"
#include "reader.h"
#include "rez_signature.h"

namespace mf {

namespace {

// GetEntry delivers at most this much of a name; longer paths are cut while
// they are built, so a deep tree cannot make names grow without bound.
constexpr std::size_t kDeliveredNameLength = 255;

void AppendCut(std::string& path, std::string_view part) {
    if (path.size() < kDeliveredNameLength) path.append(part.substr(0, kDeliveredNameLength - path.size()));
}

// A NUL-terminated name, read no further than what can be delivered.
std::string ReadShortNulText(qrx::FileReader& file) {
    std::string text;
    while (!file.AtEnd() && text.size() < kDeliveredNameLength) {
        const char c = static_cast<char>(file.U8());
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

// ---- REZ ----

constexpr int64_t kRezHeaderSize = 163;
constexpr int32_t kRezVersion = 1;
constexpr int64_t kRezLastHeaderByte = kRezHeaderSize - 1;  // entry data lies after it
constexpr std::string_view kRezFormat = "REZ";
constexpr std::string_view kRezGames = "Alien vs Predator 2, No One Lives Forever, Shogo, ..";

constexpr int32_t kRezFileKind = 0;
constexpr int32_t kRezFolderKind = 1;
constexpr int64_t kRezRecordHead = 16;  // kind, position, size, time stamp
constexpr int64_t kRezKindSize = 4;
constexpr int64_t kRezFileNameAt = 28;  // after the head: unused, type code, unused
constexpr int64_t kRezFileTail = 2;     // the name's NUL and one more empty text

// Keeps its value from one listing to the next, as the host expects.
uint8_t rezProgress = 0;

void StepRezProgress() {
    rezProgress = rezProgress >= 100 ? 0 : rezProgress + 1;
    qrx::ReportPercent(rezProgress);
}

// The type code's characters are stored in reverse and padded with NULs.
std::string RezTypeText(const std::array<char, 4>& code) {
    std::string text;
    for (char c : code) {
        if (c == '\0') break;
        text.insert(text.begin(), c);
    }
    return text;
}

struct RezChain {
    int64_t position;     // the next record of this chain
    std::size_t prefix;   // length of the shared path prefix for this chain
};

// Queues the files of the tree whose root chain begins at root.
void WalkRez(int64_t root) {
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    std::string path;
    std::vector<RezChain> chains{{root, 0}};
    // A record is read once: chains that run into each other end there.
    std::unordered_set<int64_t> recordsRead;

    while (!chains.empty()) {
        RezChain& chain = chains.back();
        const int64_t at = chain.position;
        path.resize(chain.prefix);
        if (at < 0 || at >= fileSize || !recordsRead.insert(at).second) {
            chains.pop_back();
            continue;
        }
        file.Seek(at);
        const int32_t kind = file.I32();
        const int64_t position = file.I32();
        const int64_t size = file.I32();
        file.Skip(4);  // time stamp

        if (kind == kRezFileKind) {
            file.Skip(4);
            std::array<char, 4> code{};
            file.Read(code.data(), code.size());
            file.Seek(at + kRezFileNameAt);
            const std::string name = qrx::TrimAtNul(qrx::ReadNulText(file));
            chain.position = at + kRezFileNameAt + static_cast<int64_t>(name.size()) + kRezFileTail;
            const bool listed = !name.empty() && position > 0 && size > 0 && code[3] == '\0' &&
                                position < fileSize && position + size < fileSize && position > kRezLastHeaderByte;
            if (listed) {
                const std::string type = RezTypeText(code);
                std::string entry = path;
                AppendCut(entry, name);
                if (!type.empty()) AppendCut(entry, "." + type);
                qrx::AddEntry(std::move(entry), 0, 0, position, size);
            }
        } else if (kind == kRezFolderKind) {
            const std::string name = qrx::TrimAtNul(qrx::ReadNulText(file));
            chain.position = at + kRezRecordHead + static_cast<int64_t>(name.size()) + 1;
            const std::size_t prefix = chain.prefix;
            const bool walk = size > 0 && !qrx::Seen().contains(static_cast<int32_t>(position));
            StepRezProgress();
            if (walk) {
                qrx::Seen().add(static_cast<int32_t>(position));
                path.resize(prefix);
                AppendCut(path, name);
                AppendCut(path, "\\");
                chains.push_back({position, path.size()});  // invalidates chain
            }
        } else {
            chains.pop_back();
        }
    }
}

// ---- DNI ----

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
void WalkDni(int64_t root, int64_t threshold) {
    qrx::FileReader& file = Archive();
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
        qrx::AddEntry(std::move(name), 0, 0, data, size);
    }
}

}  // namespace

int32_t ReadRez(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const std::string signature = qrx::ReadFixedText(file, kRezSignatureSize);
    const int32_t version = file.I32();
    const int64_t root = file.I32();
    if ((signature != kRezSignatureTitled && signature != kRezSignatureBlank) || version != kRezVersion) {
        return Refuse(kRezFormat, kRezGames);
    }
    // The whole header lies in the file, and so does the kind of the root
    // chain's first record (its end mark in an empty archive).
    file.Seek(kRezHeaderSize);
    if (ReadPastEnd() || !CountFitsFrom(root, 1, kRezKindSize)) return Refuse(kRezFormat, kRezGames);
    WalkRez(root);
    qrx::Seen().clear();
    // The entries queued, not every record met: records that failed their
    // checks are not queued, and a larger count would hand out end marks.
    return Listed(kRezFormat, kBackslash);
}

int32_t ReadDni(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const std::string magic = qrx::ReadFixedText(file, kDniMagic.size());
    const int32_t version = file.I32();
    const int64_t root = file.I32();
    const int64_t threshold = file.I32();
    if (magic != kDniMagic || version != kDniVersion) return Refuse(kDniFormat, kDniGames);
    // The whole header lies in the file, and so do the root's name position
    // and child count.
    file.Seek(kDniHeaderSize);
    if (ReadPastEnd() || !CountFitsFrom(root, 1, kDniFolderHead)) return Refuse(kDniFormat, kDniGames);
    WalkDni(root, threshold);
    return Listed(kDniFormat, kBackslash);
}

}  // namespace mf
