#include "reader.h"

namespace mf {

bool OpenNamed(const std::string& fileName) {
    Archive() = qrx::FileReader::Open(fileName);
    return Archive().IsOpen();
}

int32_t Refuse(std::string_view format, std::string_view games) {
    Archive().Close();
    qrx::SetError(format, games);
    return kWrongContent;
}

int32_t Missing(std::string_view format, std::string_view companion) {
    Archive().Close();
    qrx::SetError(format, companion);
    return kCompanionMissing;
}

int32_t Listed(std::string_view format, std::string_view separator, bool slashNames, bool extractByDriver) {
    qrx::SetCurrent(slashNames, separator, format, Archive().Handle(), extractByDriver);
    return static_cast<int32_t>(qrx::Queue().Size());
}

bool CountFitsFrom(int64_t position, int64_t count, int64_t recordSize) {
    if (count < 0 || position < 0) return false;
    const int64_t size = Archive().Size();
    if (position > size) return false;
    return recordSize <= 0 || count <= (size - position) / recordSize;
}

bool CountFits(int64_t count, int64_t recordSize) { return CountFitsFrom(Archive().Tell(), count, recordSize); }

bool ReadPastEnd(const qrx::FileReader& file) { return file.Tell() > file.Size(); }

bool ReadPastEnd() { return ReadPastEnd(Archive()); }

void ProgressEach(int64_t i, int64_t count) { qrx::ReportPercent(qrx::PercentOf(i, count)); }

}  // namespace mf
