// The archives of Hidden & Dangerous: the data file DTA is the open archive,
// the index CNT beside it names the entries.
#include "companion.h"
#include "reader.h"
#include "text_readers.h"

namespace qrx::multiformat {

namespace {

constexpr std::string_view kFormat = "DTA/CNT";
constexpr std::string_view kMagic = "DTA_";
// CNT: magic, the data file's size, 8 unread bytes, count; records of
// position, size and a length-prefixed name.
constexpr std::string_view kCntExtension = ".cnt";
constexpr std::string_view kCntMagic = "COMPCNT4";
constexpr int64_t kCntUnusedBytes = 8;
constexpr int64_t kCntRecordMinimum = 10;  // position, size, name length

int32_t ReadDta(qrx::FileReader& file, const std::string& fileName) {
    if (qrx::ReadFixedText(file, kMagic.size()) != kMagic) return Refuse("no DTA_ signature");
    const int64_t dataSize = file.Size();
    const std::string cntName = WithExtension(fileName, kCntExtension);
    const std::string cntPath = FindCompanion(cntName);
    qrx::FileReader index = cntPath.empty() ? qrx::FileReader() : qrx::FileReader::Open(cntPath);
    if (!index.IsOpen()) return Missing(kFormat, cntName);

    const std::string magic = qrx::ReadFixedText(index, kCntMagic.size());
    const int64_t recordedSize = index.U32();
    index.Skip(kCntUnusedBytes);
    const int32_t count = index.I32();
    if (magic != kCntMagic) return Refuse("the index has no COMPCNT4 signature");
    if (ReadPastEnd(index)) return Refuse("the index's header is cut short");
    if (recordedSize != dataSize) {
        return Refuse(Reason("the index is for a data file of ", recordedSize, " bytes, not ", dataSize));
    }
    if (count < 0 || count > index.Remaining() / kCntRecordMinimum) {
        return Refuse(Reason("count ", count, " does not fit in the index's ", index.Remaining(), " bytes left"));
    }

    for (int32_t i = 1; i <= count; ++i) {
        const int32_t position = index.I32();
        const int32_t size = index.I32();
        std::string name = qrx::ReadWordText(index);
        ProgressEach(i, count);
        // A record of no size stands for no entry.
        if (size > 0) qrx::AddEntry({.name = std::move(name), .offset = position, .size = size});
    }
    return Listed(file, kFormat, kBackslash, false, true);
}

constexpr Slot kSlots[] = {{23, "*.dta", "Hidden & Dangerous (*.DTA)"}};
constexpr Extension kExtensions[] = {{"DTA"}};
constexpr Signature kSignatures[] = {{kMagic}};

}  // namespace

extern constexpr Format kDta = {
    .name = "DTA/CNT",
    .title = "Hidden & Dangerous DTA/CNT",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadDta,
    .refusal = {kFormat, "Hidden & Dangerous"},
};

}  // namespace qrx::multiformat
