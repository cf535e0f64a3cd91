// The archives of Emperor: Battle for Dune: the index RFH names the entries,
// the data file RFD beside it holds them, mostly as zlib streams. The data
// file is the open archive.
#include "companion.h"
#include "extract.h"
#include "percent.h"
#include "reader.h"
#include "text_readers.h"

namespace qrx::multiformat {

namespace {

constexpr std::string_view kFormat = "RFH/RFD";
constexpr std::string_view kRfdExtension = ".rfd";
// Index record: 8 unread bytes, method, stored length, size, position, name.
constexpr int64_t kUnusedBytes = 8;
constexpr int64_t kRecordHead = 24;

// An entry of this method is a zlib stream after a 4-byte prefix; its stored
// length (DataY) counts the prefix.
constexpr int32_t kZlibMethod = 2;
constexpr int64_t kZlibPrefix = 4;

int32_t ReadRfh(qrx::FileReader& file, const std::string& fileName) {
    qrx::FileReader index = std::move(file);
    const std::string rfdName = WithExtension(fileName, kRfdExtension);
    const std::string rfd = FindCompanion(rfdName);
    file = rfd.empty() ? qrx::FileReader() : qrx::FileReader::Open(rfd);
    if (!file.IsOpen()) return Missing(kFormat, rfdName);

    const int64_t size = index.Size();
    // An empty index is an empty archive; one too short for its first record is cut.
    if (size > 0 && size < kRecordHead) return Refuse(Reason("the index of ", size, " bytes holds no whole record"));
    // Every record has a 24-byte head and a name; a shorter tail is no record.
    while (index.Tell() < size && index.Remaining() >= kRecordHead) {
        qrx::ReportPercent(qrx::PercentOf(index.Tell() + 1, size));
        index.Skip(kUnusedBytes);
        const int32_t method = index.I32();
        const int32_t stored = index.I32();
        const int32_t length = index.I32();
        const int32_t position = index.I32();
        std::string name = qrx::TrimAtNul(qrx::ReadNulText(index));
        qrx::AddEntry({.name = std::move(name), .offset = position, .size = length, .dataX = method, .dataY = stored});
    }
    return Listed(file, kFormat, kBackslash, false, true);
}

bool ExtractRfh(const qrx::File& archive, int64_t offset, int64_t size, int32_t dataX, int32_t dataY, qrx::File& out) {
    if (dataX == kZlibMethod) {
        return InflateEntry(archive, offset + kZlibPrefix, int64_t{dataY} - kZlibPrefix, size, out);
    }
    return CopyPlain(archive, offset, size, out);
}

// BAG files of the same game share its catalogue line.
constexpr Extension kExtensions[] = {{"RFH", true}};

}  // namespace

extern constexpr Format kRfh = {
    .name = "RFH/RFD",
    .title = "Emperor RFH/RFD",
    .extensions = kExtensions,
    .reader = ReadRfh,
    .refusal = {kFormat, "Emperor: Battle for Dune"},
    .extractor = ExtractRfh,
};

}  // namespace qrx::multiformat
