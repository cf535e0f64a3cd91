// Archives whose entry names carry directory paths:
// - Tony Hawk Pro Skater 2 PKR: a directory list and a file list, files given
//   to the directories in order by each directory's file count;
// - Warlords Battlecry and Warlords Battlecry 2 XCR: full paths, sometimes
//   with a drive letter;
// - The Sims FAR: length-prefixed relative paths in a directory at the end.
#include <string>
#include <vector>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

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

// XCR header: magic, 7 unread bytes, entry count, the whole file's size.
constexpr std::string_view kXcrMagic = "xcr File 1.00";
constexpr std::size_t kXcrHeaderSize = 28;
constexpr std::size_t kXcrCountOffset = 20;
constexpr std::size_t kXcrFileSizeOffset = 24;
// Entry record: an unread text, the path, data position, data size, 12 unread bytes.
constexpr std::size_t kXcrRecordSize = 532;
constexpr std::size_t kXcrPathOffset = 256;
constexpr std::size_t kXcrPathWidth = 256;
constexpr std::size_t kXcrPositionOffset = 512;
constexpr std::size_t kXcrSizeOffset = 516;
// A path such as C:\x\y.bmp: one drive letter, then ":\".
constexpr std::string_view kXcrDriveMark = ":\\";
constexpr std::size_t kXcrDrivePrefixLength = 3;

constexpr std::string_view kXcrFormat = "XCR";
constexpr std::string_view kXcrGames = "Warlords Battlecry, Warlords Battlecry 2";

// FAR header: "FAR!" "byAZ", an unread version, the directory position.
constexpr std::string_view kFarMagic = "FAR!";
constexpr std::string_view kFarMagicTail = "byAZ";
constexpr std::size_t kFarHeaderSize = 16;
constexpr std::size_t kFarMagicTailOffset = 4;
constexpr std::size_t kFarDirectoryOffset = 12;
// Directory: a count, then per entry three words and a length-prefixed name.
constexpr int64_t kFarCountSize = 4;
constexpr std::size_t kFarRecordNumbersSize = 12;
constexpr std::size_t kFarSizeOffset = 0;
constexpr std::size_t kFarPositionOffset = 8;
constexpr int64_t kFarNameLengthSize = 4;

constexpr std::string_view kFarFormat = "FAR";
constexpr std::string_view kFarGames = "The Sims";

struct PkrDirectory {
    std::string name;
    int64_t filesLeft;
};

bool IsPkrHeader(const Record<kPkrHeaderSize>& header) { return BytesAt(header, 0, kPkrMagic); }

bool IsXcrHeader(const Record<kXcrHeaderSize>& header, int64_t fileSize) {
    return BytesAt(header, 0, kXcrMagic) && I32At(header, kXcrFileSizeOffset) == fileSize;
}

bool IsFarHeader(const Record<kFarHeaderSize>& header) {
    return BytesAt(header, 0, kFarMagic) || BytesAt(header, kFarMagicTailOffset, kFarMagicTail);
}

std::string WithoutDrive(std::string path) {
    if (path.size() >= kXcrDrivePrefixLength && path.compare(1, kXcrDriveMark.size(), kXcrDriveMark) == 0) {
        path.erase(0, kXcrDrivePrefixLength);
    }
    return path;
}

}  // namespace

int32_t ReadPkr(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kPkrHeaderSize>(file);
    if (!IsPkrHeader(header)) return Refuse(kPkrFormat, kPkrGames);

    const int32_t directoryCount = I32At(header, kPkrDirectoryCountOffset);
    const int32_t fileCount = I32At(header, kPkrFileCountOffset);
    if (!CountFits(directoryCount, kPkrDirectoryRecordSize)) return Refuse(kPkrFormat, kPkrGames);
    const int64_t filesStart = file.Tell() + int64_t{directoryCount} * kPkrDirectoryRecordSize;
    if (!CountFitsFrom(filesStart, fileCount, kPkrFileRecordSize)) return Refuse(kPkrFormat, kPkrGames);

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
        qrx::AddEntry(std::move(name), 0, 0, I32At(record, kPkrFilePositionOffset), I32At(record, kPkrFileSizeOffset));
    }
    return Listed(kPkrFormat, kSlash, true);
}

int32_t ReadXcr(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kXcrHeaderSize>(file);
    if (!IsXcrHeader(header, file.Size())) return Refuse(kXcrFormat, kXcrGames);

    const int32_t count = I32At(header, kXcrCountOffset);
    if (!CountFits(count, kXcrRecordSize)) return Refuse(kXcrFormat, kXcrGames);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kXcrRecordSize>(file);
        qrx::AddEntry(WithoutDrive(TextAt(record, kXcrPathOffset, kXcrPathWidth)), 0, 0,
                      I32At(record, kXcrPositionOffset), I32At(record, kXcrSizeOffset));
    }
    return Listed(kXcrFormat, kBackslash);
}

int32_t ReadFar(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kFarHeaderSize>(file);
    if (!IsFarHeader(header) || ReadPastEnd()) return Refuse(kFarFormat, kFarGames);

    const int64_t directory = I32At(header, kFarDirectoryOffset);
    if (directory < 0 || directory > file.Size() - kFarCountSize) return Refuse(kFarFormat, kFarGames);
    file.Seek(directory);
    const int32_t count = file.I32();
    if (!CountFits(count, kFarRecordNumbersSize + kFarNameLengthSize)) return Refuse(kFarFormat, kFarGames);

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto numbers = ReadRecord<kFarRecordNumbersSize>(file);
        std::string name = qrx::ReadDwordText(file);
        // A name running past the end of the file means the directory is cut.
        if (file.Tell() > file.Size()) return Refuse(kFarFormat, kFarGames);
        qrx::AddEntry(std::move(name), 0, 0, I32At(numbers, kFarPositionOffset), I32At(numbers, kFarSizeOffset));
    }
    return Listed(kFarFormat, kBackslash);
}

}  // namespace mf
