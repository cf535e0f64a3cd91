// Archives whose directory is a separate index file: Emperor: Battle for Dune
// (index RFH, data RFD, entries mostly zlib streams) and Hidden & Dangerous
// (data DTA, index CNT). The data file is the open archive.
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

constexpr std::string_view kRfhFormat = "RFH/RFD";
constexpr std::string_view kRfhGames = "Emperor: Battle for Dune";
constexpr std::string_view kRfdExtension = ".rfd";
constexpr int64_t kRfhUnusedBytes = 8;
constexpr int64_t kRfhRecordHead = 24;

constexpr std::string_view kDtaFormat = "DTA/CNT";
constexpr std::string_view kDtaGames = "Hidden & Dangerous";
constexpr std::string_view kDtaMagic = "DTA_";
constexpr std::string_view kCntExtension = ".cnt";
constexpr std::string_view kCntMagic = "COMPCNT4";
constexpr int64_t kCntUnusedBytes = 8;
constexpr int64_t kCntRecordMinimum = 10;  // position, size, name length

// The name with its extension replaced (or added when it has none).
std::string WithExtension(const std::string& path, std::string_view extension) {
    const std::string base = qrx::BaseNameOf(path);
    const auto dot = base.rfind('.');
    const std::size_t cut = dot == std::string::npos ? path.size() : path.size() - base.size() + dot;
    return path.substr(0, cut) + std::string(extension);
}

// Finds a companion by its exact name, else by a case-insensitive match.
std::string FindCompanion(const std::string& path) {
    const std::string folder = qrx::FolderOf(path);
    return qrx::FindFileCaseInsensitive(folder, path.substr(folder.size()));
}

}  // namespace

int32_t ReadRfh(const std::string& fileName) {
    qrx::FileReader index = qrx::FileReader::Open(fileName);
    if (!index.IsOpen()) return kCannotOpen;
    const std::string rfdName = WithExtension(fileName, kRfdExtension);
    const std::string rfd = FindCompanion(rfdName);
    if (rfd.empty() || !OpenNamed(rfd)) return Missing(kRfhFormat, rfdName);

    const int64_t size = index.Size();
    // An empty index is an empty archive; one too short for its first record is cut.
    if (size > 0 && size < kRfhRecordHead) return Refuse(kRfhFormat, kRfhGames);
    // Every record has a 24-byte head and a name; a shorter tail is no record.
    while (index.Tell() < size && index.Remaining() >= kRfhRecordHead) {
        qrx::ReportPercent(qrx::PercentOf(index.Tell() + 1, size));
        index.Skip(kRfhUnusedBytes);
        const int32_t method = index.I32();
        const int32_t stored = index.I32();
        const int32_t length = index.I32();
        const int32_t position = index.I32();
        std::string name = qrx::TrimAtNul(qrx::ReadNulText(index));
        qrx::AddEntry(std::move(name), method, stored, position, length);
    }
    return Listed(kRfhFormat, kBackslash, false, true);
}

int32_t ReadDta(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    if (qrx::ReadFixedText(Archive(), kDtaMagic.size()) != kDtaMagic) return Refuse(kDtaFormat, kDtaGames);
    const int64_t dataSize = Archive().Size();
    const std::string cntName = WithExtension(fileName, kCntExtension);
    const std::string cntPath = FindCompanion(cntName);
    qrx::FileReader index = cntPath.empty() ? qrx::FileReader() : qrx::FileReader::Open(cntPath);
    if (!index.IsOpen()) return Missing(kDtaFormat, cntName);

    const std::string magic = qrx::ReadFixedText(index, kCntMagic.size());
    const int64_t recordedSize = index.U32();
    index.Skip(kCntUnusedBytes);
    const int32_t count = index.I32();
    if (magic != kCntMagic || recordedSize != dataSize || ReadPastEnd(index)) return Refuse(kDtaFormat, kDtaGames);
    if (count < 0 || count > index.Remaining() / kCntRecordMinimum) return Refuse(kDtaFormat, kDtaGames);

    for (int32_t i = 1; i <= count; ++i) {
        const int32_t position = index.I32();
        const int32_t size = index.I32();
        std::string name = qrx::ReadWordText(index);
        ProgressEach(i, count);
        // A record of no size stands for no entry.
        if (size > 0) qrx::AddEntry(std::move(name), 0, 0, position, size);
    }
    return Listed(kDtaFormat, kBackslash, false, true);
}

}  // namespace mf
