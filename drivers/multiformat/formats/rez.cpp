// The LithTech resource files (REZ) of Alien vs Predator 2, No One Lives
// Forever, Shogo and Sanity: a tree of folder records, walked with an explicit
// stack, so a deep or looping tree costs no call depth; entries are named by
// their path with "\" between folders.
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "reader.h"
#include "rez_signature.h"
#include "text_readers.h"
#include "tree_names.h"

namespace qrx::multiformat {

namespace {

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

// Kept between listings on purpose: REZ progress runs on from one listing to
// the next, as hosts expect (a per-listing counter would restart at 1).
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
void WalkRez(qrx::FileReader& file, int64_t root) {
    const int64_t fileSize = file.Size();
    std::string path;
    std::vector<RezChain> chains{{root, 0}};
    // A record is read once: chains that run into each other end there.
    std::unordered_set<int64_t> recordsRead;
    // A folder is walked once, however many records name it.
    std::unordered_set<int32_t> foldersWalked;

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
                qrx::AddEntry({.name = std::move(entry), .offset = position, .size = size});
            }
        } else if (kind == kRezFolderKind) {
            const std::string name = qrx::TrimAtNul(qrx::ReadNulText(file));
            chain.position = at + kRezRecordHead + static_cast<int64_t>(name.size()) + 1;
            const std::size_t prefix = chain.prefix;
            const bool walk = size > 0 && !foldersWalked.contains(static_cast<int32_t>(position));
            StepRezProgress();
            if (walk) {
                foldersWalked.insert(static_cast<int32_t>(position));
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

int32_t ReadRez(qrx::FileReader& file, const std::string& /*fileName*/) {
    const std::string signature = qrx::ReadFixedText(file, kRezSignatureSize);
    const int32_t version = file.I32();
    const int64_t root = file.I32();
    if (signature != kRezSignatureTitled && signature != kRezSignatureBlank) return Refuse("no RezMgr signature");
    if (version != kRezVersion) return Refuse(Reason("version ", version, " is not 1"));
    // The whole header lies in the file, and so does the kind of the root
    // chain's first record (its end mark in an empty archive).
    file.Seek(kRezHeaderSize);
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    if (!CountFitsFrom(file, root, 1, kRezKindSize)) {
        return Refuse(Reason("root directory at ", root, " lies outside the file (", file.Size(), " bytes)"));
    }
    WalkRez(file, root);
    // The entries queued, not every record met: records that failed their
    // checks are not queued, and a larger count would hand out end marks.
    return Listed(file, kRezFormat, kBackslash);
}

constexpr Slot kSlots[] = {
    {4, "*.rez",
     "Alien vs Predator 2 (*.REZ)|No One Lives Forever (*.REZ)|Sanity Aiken's Artifact (*.REZ)|Shogo: Mobile Armor "
     "Division (*.REZ)"}};
constexpr Extension kExtensions[] = {{"REZ"}};
constexpr Signature kSignatures[] = {{kRezSignatureTitled}, {kRezSignatureBlank}};

}  // namespace

extern constexpr Format kRez = {
    .name = "REZ",
    .title = "LithTech REZ",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadRez,
    .refusal = {kRezFormat, kRezGames},
};

}  // namespace qrx::multiformat
