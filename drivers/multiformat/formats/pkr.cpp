// The PKR archives of Tony Hawk Pro Skater 2: a directory list and a file
// list, files given to the directories in order by each directory's file count.
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// PKR header: magic, an unread word, directory count, file count.
constexpr std::string_view kPkrMagic = "PKR2";
constexpr std::size_t kPkrHeaderSize = 16;
constexpr std::size_t kPkrDirectoryCountOffset = 8;
constexpr std::size_t kPkrFileCountOffset = 12;
// Directory record: name, an unread word, the number of files it holds.
constexpr std::size_t kPkrDirectoryRecordSize = 40;
constexpr std::size_t kPkrDirectoryNameWidth = 32;
constexpr std::size_t kPkrDirectoryFilesOffset = 36;
// File record: name, an unread word, data position, data size, an unread word.
constexpr std::size_t kPkrFileRecordSize = 48;
constexpr std::size_t kPkrFileNameWidth = 32;
constexpr std::size_t kPkrFilePositionOffset = 36;
constexpr std::size_t kPkrFileSizeOffset = 40;

constexpr std::string_view kPkrFormat = "PKR";
constexpr std::string_view kPkrGames = "Tony Hawk Pro Skater 2";

struct PkrDirectory {
    std::string name;
    int64_t filesLeft;
};

bool IsPkrHeader(const Record<kPkrHeaderSize>& header) { return BytesAt(header, 0, kPkrMagic); }

int32_t ReadPkr(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kPkrHeaderSize>(file);
    if (!IsPkrHeader(header)) return Refuse("no PKR2 signature");

    const int32_t directoryCount = I32At(header, kPkrDirectoryCountOffset);
    const int32_t fileCount = I32At(header, kPkrFileCountOffset);
    if (!CountFits(file, directoryCount, kPkrDirectoryRecordSize)) {
        return RefuseCount(file, directoryCount, kPkrDirectoryRecordSize);
    }
    const int64_t filesStart = file.Tell() + int64_t{directoryCount} * kPkrDirectoryRecordSize;
    if (!CountFitsFrom(file, filesStart, fileCount, kPkrFileRecordSize)) {
        return RefuseCountFrom(file, filesStart, fileCount, kPkrFileRecordSize);
    }

    std::vector<PkrDirectory> directories;
    for (int32_t i = 0; i < directoryCount; ++i) {
        const auto record = ReadRecord<kPkrDirectoryRecordSize>(file);
        directories.push_back({TextAt(record, 0, kPkrDirectoryNameWidth), I32At(record, kPkrDirectoryFilesOffset)});
    }

    // Files beyond what the directory counts cover keep their bare names.
    std::size_t current = 0;
    for (int32_t i = 0; i < fileCount; ++i) {
        const auto record = ReadRecord<kPkrFileRecordSize>(file);
        while (current < directories.size() && directories[current].filesLeft == 0) ++current;
        std::string name = TextAt(record, 0, kPkrFileNameWidth);
        if (current < directories.size()) {
            name = directories[current].name + name;
            --directories[current].filesLeft;
        }
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(record, kPkrFilePositionOffset),
                       .size = I32At(record, kPkrFileSizeOffset)});
    }
    return Listed(file, kPkrFormat, kSlash, true);
}

constexpr Slot kSlots[] = {{30, "*.pkr", "Tony Hawk Pro Skater 2 (*.PKR)"}};
constexpr Extension kExtensions[] = {{"PKR"}};
constexpr Signature kSignatures[] = {{kPkrMagic}};

}  // namespace

extern constexpr Format kPkr = {
    .name = "PKR",
    .title = "Tony Hawk PKR",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadPkr,
    .refusal = {kPkrFormat, kPkrGames},
};

}  // namespace qrx::multiformat
