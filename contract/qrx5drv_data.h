// The driver contract: the four fixed-layout records and the ten exports that
// every driver plug-in provides and every host calls. Shared by drivers, the
// host and the tests, so all three agree on every byte.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows hosts call 32-bit drivers with __stdcall; every other target has
// one convention. The callback a host passes uses the same one.
#if defined(_WIN32) && !defined(_WIN64)
#define QRX_CALL __stdcall
#else
#define QRX_CALL
#endif

// On Windows each DLL's .def file names its exports, undecorated.
#if defined(_WIN32)
#define QRX_EXPORT extern "C"
#else
#define QRX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)

// A length byte followed by up to 255 bytes of 8-bit text in a 256-byte slot.
struct CountedString {
    uint8_t length;
    uint8_t text[255];
};

struct FormatInfo {
    CountedString Extensions;
    CountedString Games;
};

// Room for every slot a driver can announce (NumFormats is one byte).
constexpr std::size_t kMaxFormats = 255;

struct DriverInfo {
    CountedString Name;
    CountedString Author;
    CountedString Version;
    CountedString Comment;
    uint8_t NumFormats;
    FormatInfo Formats[kMaxFormats];
};

struct FormatEntry {
    CountedString FileName;
    int64_t Offset;
    int64_t Size;
    int32_t DataX;
    int32_t DataY;
};

struct CurrentDriverInfo {
    uint8_t SlashNames;
    CountedString Separator;
    CountedString Format;
    uint8_t padding1[3];
    int32_t FileHandle;
    uint8_t ExtractByDriver;
    uint8_t padding2[3];
};

struct ErrorInfo {
    CountedString Format;
    CountedString Games;
};

#pragma pack(pop)

static_assert(sizeof(CountedString) == 256);
static_assert(sizeof(FormatInfo) == 512);
static_assert(offsetof(FormatInfo, Extensions) == 0);
static_assert(offsetof(FormatInfo, Games) == 256);
static_assert(offsetof(DriverInfo, Name) == 0);
static_assert(offsetof(DriverInfo, Author) == 256);
static_assert(offsetof(DriverInfo, Version) == 512);
static_assert(offsetof(DriverInfo, Comment) == 768);
static_assert(offsetof(DriverInfo, NumFormats) == 1024);
static_assert(offsetof(DriverInfo, Formats) == 1025);
static_assert(sizeof(DriverInfo) == 1025 + 512 * kMaxFormats);
static_assert(offsetof(FormatEntry, FileName) == 0);
static_assert(offsetof(FormatEntry, Offset) == 256);
static_assert(offsetof(FormatEntry, Size) == 264);
static_assert(offsetof(FormatEntry, DataX) == 272);
static_assert(offsetof(FormatEntry, DataY) == 276);
static_assert(sizeof(FormatEntry) == 280);
static_assert(offsetof(CurrentDriverInfo, SlashNames) == 0);
static_assert(offsetof(CurrentDriverInfo, Separator) == 1);
static_assert(offsetof(CurrentDriverInfo, Format) == 257);
static_assert(offsetof(CurrentDriverInfo, FileHandle) == 516);
static_assert(offsetof(CurrentDriverInfo, ExtractByDriver) == 520);
static_assert(sizeof(CurrentDriverInfo) == 524);
static_assert(offsetof(ErrorInfo, Format) == 0);
static_assert(offsetof(ErrorInfo, Games) == 256);
static_assert(sizeof(ErrorInfo) == 512);

// Result codes of ReadFormat besides the entry count.
constexpr int32_t kNotThisDriver = -1;
constexpr int32_t kCannotOpen = -2;
constexpr int32_t kWrongContent = -3;
constexpr int32_t kCompanionMissing = -4;

constexpr uint8_t kContractVersion = 1;

using PercentCallback = void(QRX_CALL*)(uint8_t percent);

// The ten exports, by their exact names. Function-pointer types let hosts and
// tests look them up at run time and call them with the right signature.
extern "C" {
using QRDIVersionFn = uint8_t(QRX_CALL*)();
using GetNumVersionFn = int32_t(QRX_CALL*)();
using GetDriverInfoFn = void(QRX_CALL*)(DriverInfo* info);
using IsFormatFn = uint8_t(QRX_CALL*)(const uint8_t* fileName, uint8_t deep);
using ReadFormatFn = int32_t(QRX_CALL*)(const uint8_t* fileName, PercentCallback percent, uint8_t deep);
using GetEntryFn = void(QRX_CALL*)(FormatEntry* entry);
using CloseFormatFn = void(QRX_CALL*)();
using ExtractFileFn = uint8_t(QRX_CALL*)(const uint8_t* outFile, const uint8_t* entryName, int64_t offset,
                                         int64_t size, int32_t dataX, int32_t dataY, int32_t unused);
using GetCurrentDriverInfoFn = void(QRX_CALL*)(CurrentDriverInfo* info);
using GetErrorInfoFn = void(QRX_CALL*)(ErrorInfo* info);
// Optional, beyond the ten: why the last ReadFormat refused, as a counted
// string in a 256-byte slot (cut to 255 bytes, empty when no reason was given).
using GetErrorDetailFn = void(QRX_CALL*)(uint8_t* counted);
// Optional too: the people's name of the format the last successful
// ReadFormat listed ("Quake PAK"), in the same kind of slot; empty otherwise.
using GetFormatTitleFn = void(QRX_CALL*)(uint8_t* counted);

QRX_EXPORT uint8_t QRX_CALL QRDIVersion();
QRX_EXPORT int32_t QRX_CALL GetNumVersion();
QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info);
QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t deep);
QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback percent, uint8_t deep);
QRX_EXPORT void QRX_CALL GetEntry(FormatEntry* entry);
QRX_EXPORT void QRX_CALL CloseFormat();
QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* entryName, int64_t offset,
                                        int64_t size, int32_t dataX, int32_t dataY, int32_t unused);
QRX_EXPORT void QRX_CALL GetCurrentDriverInfo(CurrentDriverInfo* info);
QRX_EXPORT void QRX_CALL GetErrorInfo(ErrorInfo* info);
QRX_EXPORT void QRX_CALL GetErrorDetail(uint8_t* counted);
QRX_EXPORT void QRX_CALL GetFormatTitle(uint8_t* counted);
}
