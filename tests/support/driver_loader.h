// Loads a freshly built driver plug-in with dlopen and talks to it exactly as
// a host does, with counted strings and the fixed records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entry_queue.h"
#include "qrx5drv_data.h"

namespace qrx::test {

// Folder of the built plug-ins (build/bin/data/drivers).
std::string DriverDir();

// What GetEntry handed out: the drivers' own entry record.
using qrx::Entry;

// Every progress value the driver reported, in order (reset by each ReadFormat call of the loader).
std::vector<int>& ProgressLog();

class Driver {
public:
    // name: "gzpdriver", "multiformat", ... or a full path to a .so.
    explicit Driver(const std::string& name);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    uint8_t QRDIVersion() const { return qrdiVersion_(); }
    int32_t GetNumVersion() const { return numVersion_(); }
    // The record, with the bytes the driver did not write left at 0xCC.
    std::unique_ptr<DriverInfo> GetDriverInfo() const;
    bool IsFormat(const std::string& fileName, uint8_t deep) const;
    int32_t ReadFormat(const std::string& fileName, uint8_t deep = 1) const;
    FormatEntry GetEntryRecord() const;
    Entry GetEntry() const;
    // ReadFormat, then GetEntry as many times as it returned.
    std::vector<Entry> List(const std::string& fileName, uint8_t deep = 1) const;
    void CloseFormat() const { closeFormat_(); }
    bool ExtractFile(const std::string& outFile, const Entry& entry) const;
    CurrentDriverInfo GetCurrentDriverInfo() const;
    ErrorInfo GetErrorInfo() const;
    // The optional export: why the last ReadFormat refused (throws when the
    // driver does not export it).
    std::string GetErrorDetail() const;
    // The other optional export: the people's name of the format last listed
    // (throws when the driver does not export it).
    std::string GetFormatTitle() const;

    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string stem_;
    QRDIVersionFn qrdiVersion_;
    GetNumVersionFn numVersion_;
    GetDriverInfoFn driverInfo_;
    IsFormatFn isFormat_;
    ReadFormatFn readFormat_;
    GetEntryFn getEntry_;
    CloseFormatFn closeFormat_;
    ExtractFileFn extractFile_;
    GetCurrentDriverInfoFn currentInfo_;
    GetErrorInfoFn errorInfo_;
};

// Helpers over the records.
std::string Text(const CountedString& s);
std::vector<uint8_t> Counted(const std::string& text);  // a 256-byte slot

}  // namespace qrx::test
