// The ten exports of the default driver.
#include "catalogue.h"
#include "dispatch.h"
#include "extract.h"

QRX_EXPORT_RECORDS()
QRX_EXPORT_QUEUE()

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return mf::kNumVersion; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::GuardVoid([&] { qrx::FillDriverInfo(info, mf::Identity()); });
}

QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t deep) {
    return qrx::Guard<uint8_t>(0, [&] { return mf::ClaimsFile(qrx::FromCounted(fileName), deep != 0) ? 1 : 0; });
}

QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback percent, uint8_t deep) {
    return qrx::RunReadFormat(fileName, percent, [deep](const std::string& name) { return mf::ListFile(name, deep != 0); });
}

QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* /*entryName*/, int64_t offset,
                                        int64_t size, int32_t dataX, int32_t dataY, int32_t /*unused*/) {
    return qrx::Guard<uint8_t>(0, [&] {
        return mf::ExtractEntry(qrx::FromCounted(outFile), offset, size, dataX, dataY) ? uint8_t{1} : uint8_t{0};
    });
}
