// Scanvault result files (SVX, versions 0, 1 and 2): the findings of the
// host's content-scanning ripper, listed as byte ranges of the scanned source
// file, which lies beside the result file and becomes the open archive.
#include <array>
#include <cstdio>

#include "paths.h"
#include "reader.h"
#include "text_readers.h"

namespace qrx::multiformat {

namespace {

constexpr std::string_view kMagic = "SVXi\x1A";
constexpr uint8_t kLastVersion = 2;
constexpr std::size_t kSourceNameSize = 98;
constexpr int64_t kUnusedHeaderBytes = 6;  // 4 + 1 + 1 bytes before the count
constexpr int64_t kSkippedBlockSize = 256;
constexpr uint8_t kBlockPresent = 1;
constexpr std::size_t kSampleSize = 16;

constexpr std::string_view kFormat = "SVX";
constexpr std::string_view kGames = "Quarrox Scanvault";

struct VersionLayout {
    int64_t recordSize;
    std::size_t nameSize;  // 0: names are made from the source name
};

constexpr std::array<VersionLayout, 3> kLayouts = {{
    {9, 0},    // type, position, size
    {41, 32},  // name, type, position, size
    {89, 64},  // name, type, position, size, sample
}};

struct TypeExtension {
    uint8_t type;
    std::string_view extension;
};

constexpr std::array<TypeExtension, 24> kTypeExtensions = {{
    {0, ".raw"},   {1, ".bmp"},   {2, ".iff"},   {3, ".png"},   {4, ".gif"},   {5, ".wmf"},
    {6, ".emf"},   {7, ".jpg"},   {100, ".mid"}, {101, ".voc"}, {102, ".wav"}, {103, ".669"},
    {104, ".xm"},  {105, ".it"},  {106, ".s3m"}, {111, ".mp1"}, {112, ".mp2"}, {113, ".mp3"},
    {199, ""},     {200, ".avi"}, {201, ".mov"}, {202, ".fli"}, {203, ".flc"}, {204, ".bik"},
}};

std::string TypeExtensionOf(uint8_t type) {
    for (const TypeExtension& known : kTypeExtensions) {
        if (known.type == type) return std::string(known.extension);
    }
    return ".unk" + std::to_string(type);
}

// A stored name: up to its first NUL, without trailing blanks and control bytes.
std::string StoredName(qrx::FileReader& file, std::size_t size) {
    std::string name = qrx::TrimAtNul(qrx::ReadFixedText(file, size));
    while (!name.empty() && static_cast<uint8_t>(name.back()) <= ' ') name.pop_back();
    return name;
}

// Version 0 names: the source's base name with its dots made underscores.
std::string ItemBaseName(const std::string& sourceName) {
    std::string base = qrx::BaseNameOf(sourceName);
    for (char& c : base) {
        if (c == '.') c = '_';
    }
    return base;
}

std::string Counter(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", value);
    return text;
}

int32_t ReadScanvault(qrx::FileReader& file, const std::string& fileName) {
    qrx::FileReader result = std::move(file);

    const std::string magic = qrx::ReadFixedText(result, kMagic.size());
    const uint8_t version = result.U8();
    if (magic != kMagic) return Refuse("no SVXi signature");
    if (version > kLastVersion) return Refuse(Reason("version ", int{version}, " is newer than 2"));
    const std::string sourceName = StoredName(result, kSourceNameSize);
    result.Skip(kUnusedHeaderBytes);
    const int32_t count = result.I32();
    // A header cut short would read its count as 0.
    if (ReadPastEnd(result)) return Refuse("the header is cut short");

    // The stored name is relative to the result file's folder and must stay
    // inside it; backslashes separate its folders.
    const std::string found = qrx::IsContainedRelativeName(sourceName)
                                  ? qrx::FindFileCaseInsensitive(qrx::FolderOf(fileName), qrx::ToSlashes(sourceName))
                                  : std::string();
    file = found.empty() ? qrx::FileReader() : qrx::FileReader::Open(found);
    if (!file.IsOpen()) return Missing(kFormat, sourceName);

    if (count < 0) return Refuse(Reason("count ", count, " is negative"));
    uint8_t checkLength = 0;
    if (version == 2) {
        const uint8_t blockFlag = result.U8();
        checkLength = result.U8();
        if (blockFlag == kBlockPresent) result.Skip(kSkippedBlockSize);
        if (checkLength > kSampleSize) return Refuse(Reason("sample length ", int{checkLength}, " is more than 16"));
        if (ReadPastEnd(result)) return Refuse("the header is cut short");
    }
    const VersionLayout& layout = kLayouts[version];
    if (count > result.Remaining() / layout.recordSize) {
        return Refuse(Reason(count, " records of ", layout.recordSize, " bytes do not fit in the ", result.Remaining(),
                             " bytes left"));
    }

    std::array<uint32_t, 256> counters{};
    const std::string baseName = ItemBaseName(sourceName);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const std::string name = layout.nameSize ? StoredName(result, layout.nameSize) : std::string();
        const uint8_t type = result.U8();
        const int64_t position = result.I32();
        const int32_t size = result.I32();
        if (version == 2) {
            const std::string sample = qrx::ReadFixedText(result, kSampleSize);
            if (checkLength != 0) {
                std::array<char, kSampleSize> found{};
                const std::size_t got = file.file().ReadAt(position - 1, found.data(), checkLength);
                if (got != checkLength || sample.compare(0, checkLength, found.data(), checkLength) != 0) continue;
            }
        }
        const uint32_t number = ++counters[type];
        const std::string extension = TypeExtensionOf(type);
        std::string entryName = version == 0 ? baseName + "_" + Counter(number) + extension : name + extension;
        qrx::AddEntry({.name = std::move(entryName), .offset = position - 1, .size = size});
    }
    return Listed(file, kFormat, "");
}

constexpr Slot kSlots[] = {{14, "*.svx", "Quarrox Scanvault (*.SVX)"}};
constexpr Extension kExtensions[] = {{"SVX"}};
constexpr Signature kSignatures[] = {{"SVXi"}};

}  // namespace

extern constexpr Format kScanvault = {
    .name = "Scanvault SVX",
    .title = "Scanvault result file",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadScanvault,
    .refusal = {kFormat, kGames},
};

}  // namespace qrx::multiformat
