// The ten exports of the default driver.
#include "dispatch.h"
#include "extract.h"
#include "registry.h"

QRX_EXPORT_RECORDS()
QRX_EXPORT_QUEUE()

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return qrx::multiformat::kNumVersion; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::GuardVoid([&] { qrx::FillDriverInfo(info, qrx::multiformat::Identity()); });
}

QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t deep) {
    // Any nonzero deep byte counts as true. The name is converted inside the lambda, so that step
    // runs under Guard as well.
    return qrx::Guard<uint8_t>(0, [&] { return qrx::multiformat::ClaimsFile(qrx::FromCounted(fileName), deep != 0) ? 1 : 0; });
}

QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback percent, uint8_t deep) {
    // RunReadFormat hands the lambda the name as a std::string, so only deep has to be captured
    // here.
    return qrx::RunReadFormat(fileName, percent, [deep](const std::string& name) { return qrx::multiformat::ListFile(name, deep != 0); });
}

QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* /*entryName*/, int64_t offset,
                                        int64_t size, int32_t dataX, int32_t dataY, int32_t /*unused*/) {
    // entryName is ignored: offset, size and the two data values alone select the bytes, so
    // entries that share a name still extract separately.
    return qrx::RunExtractFile(
        [&] { return qrx::multiformat::ExtractEntry(qrx::FromCounted(outFile), offset, size, dataX, dataY); });
}
