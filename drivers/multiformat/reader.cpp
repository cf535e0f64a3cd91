/*
 * Gives readers their shared endings and their guard on record counts. Refusals and successes both
 * leave their details in shared driver state and hand back a number: an error code, or how many
 * entries are queued. The count checks work from the archive's current position unless one is
 * passed, so a reader calls them after its header and before the first record.
 */
#include <algorithm>

#include "percent.h"
#include "reader.h"

namespace qrx::multiformat {

int32_t Refuse(std::string_view reason) {
    qrx::SetRefusalReason(std::string(reason));
    return kWrongContent;
}

int32_t Refuse(const Refusal& texts, std::string_view reason) {
    qrx::SetError(texts.format, texts.games);
    qrx::SetRefusalReason(std::string(reason));
    return kRefusedWithOwnTexts;
}

int32_t Missing(std::string_view format, std::string_view companion) {
    qrx::SetError(format, companion);
    qrx::SetRefusalReason(Reason("the companion file ", companion, " is missing"));
    return kCompanionMissing;
}

int32_t Listed(const qrx::FileReader& archive, std::string_view format, std::string_view separator, bool slashNames,
               bool extractByDriver) {
    qrx::SetCurrent(slashNames, separator, format, archive.ContractHandle(), extractByDriver);
    // The result is the queue's size, so entries must be added before this call.
    return static_cast<int32_t>(qrx::Queue().Size());
}

bool CountFitsFrom(const qrx::FileReader& archive, int64_t position, int64_t count, int64_t recordSize) {
    if (count < 0 || position < 0) return false;
    const int64_t size = archive.Size();
    if (position > size) return false;
    // With 1000 bytes, position 28 and records of 36, 972 / 36 gives 27: a count of 27 passes, 28
    // does not. A record size of 0 or less skips the division.
    return recordSize <= 0 || count <= (size - position) / recordSize;
}

bool CountFits(const qrx::FileReader& archive, int64_t count, int64_t recordSize) {
    return CountFitsFrom(archive, archive.Tell(), count, recordSize);
}

int32_t RefuseCountFrom(const qrx::FileReader& archive, int64_t position, int64_t count, int64_t recordSize) {
    const int64_t size = archive.Size();
    if (count < 0) return Refuse(Reason("count ", count, " is negative"));
    if (position < 0 || position > size) {
        return Refuse(Reason("directory at ", position, " lies past the end of the file (", size, " bytes)"));
    }
    return Refuse(Reason(count, " records of ", recordSize, " bytes do not fit in the ", size - position,
                         " bytes after ", position));
}

int32_t RefuseCount(const qrx::FileReader& archive, int64_t count, int64_t recordSize) {
    // Tell is taken anew, so a read between the failed CountFits and this call would change the
    // position reported.
    return RefuseCountFrom(archive, archive.Tell(), count, recordSize);
}

bool ReadPastEnd(const qrx::FileReader& file) { return file.Tell() > file.Size(); }

void ProgressEach(int64_t i, int64_t count) { qrx::ReportPercent(qrx::PercentOf(i, count)); }

ProgressSteps::ProgressSteps(int64_t count) : callback_(qrx::State().percent), count_(count) {}

void ProgressSteps::Change() {
    percent_ = qrx::PercentOf(i_, count_);
    // The share passes percent_ + 1/2 near (2 * percent_ + 1) * count / 200;
    // from just below there the next change is found by PercentOf itself,
    // which never falls as i grows, so the steps give exactly its values.
    int64_t j = std::max(i_ + 1, (2 * int64_t{percent_} + 1) * count_ / 200 - 1);
    // An estimate that overshot falls back to the next i. For count 1001 at i = 1 the estimate is
    // 4; the walk passes 4 and 5, still 0 percent, and stops at 6, which rounds to 1.
    if (qrx::PercentOf(j, count_) != percent_) j = i_ + 1;
    while (j <= count_ && qrx::PercentOf(j, count_) == percent_) ++j;
    nextChange_ = j;
}

}  // namespace qrx::multiformat
