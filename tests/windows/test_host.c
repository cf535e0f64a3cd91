/* A minimal driver host in plain C, as a Windows host would be written: it
 * loads one driver, checks the contract version, lists one archive through
 * ReadFormat and GetEntry and writes every entry to OUTDIR/<index> (through
 * ExtractFile when the driver asks for it, else by reading the byte range
 * from the archive handle the driver reported). The listing goes to standard
 * output in a plain form, so that two builds of the drivers can be compared
 * byte for byte.
 *   test_host DRIVER ARCHIVE OUTDIR
 * Exit code 0 when every call went as the contract says, 1 otherwise.
 * QRX_CALL is given by the build: __stdcall for 32-bit Windows, else empty. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_system.h"

#pragma pack(push, 1)
typedef struct {
    uint8_t length;
    uint8_t text[255];
} CountedString;

typedef struct {
    CountedString Name, Author, Version, Comment;
    uint8_t NumFormats;
    uint8_t Formats[255][512];
} DriverInfo;

typedef struct {
    CountedString FileName;
    int64_t Offset;
    int64_t Size;
    int32_t DataX;
    int32_t DataY;
} FormatEntry;

typedef struct {
    uint8_t SlashNames;
    CountedString Separator;
    CountedString Format;
    uint8_t padding1[3];
    int32_t FileHandle;
    uint8_t ExtractByDriver;
    uint8_t padding2[3];
} CurrentDriverInfo;

typedef struct {
    CountedString Format;
    CountedString Games;
} ErrorInfo;
#pragma pack(pop)

typedef char CheckEntry[sizeof(FormatEntry) == 280 ? 1 : -1];
typedef char CheckCurrent[sizeof(CurrentDriverInfo) == 524 ? 1 : -1];
typedef char CheckError[sizeof(ErrorInfo) == 512 ? 1 : -1];

typedef void(QRX_CALL* PercentCallback)(uint8_t percent);
typedef uint8_t(QRX_CALL* QRDIVersionFn)(void);
typedef int32_t(QRX_CALL* GetNumVersionFn)(void);
typedef void(QRX_CALL* GetDriverInfoFn)(DriverInfo*);
typedef uint8_t(QRX_CALL* IsFormatFn)(const uint8_t*, uint8_t);
typedef int32_t(QRX_CALL* ReadFormatFn)(const uint8_t*, PercentCallback, uint8_t);
typedef void(QRX_CALL* GetEntryFn)(FormatEntry*);
typedef void(QRX_CALL* CloseFormatFn)(void);
typedef uint8_t(QRX_CALL* ExtractFileFn)(const uint8_t*, const uint8_t*, int64_t, int64_t, int32_t, int32_t, int32_t);
typedef void(QRX_CALL* GetCurrentDriverInfoFn)(CurrentDriverInfo*);
typedef void(QRX_CALL* GetErrorInfoFn)(ErrorInfo*);

static int percentCalls;
static int percentLast = -1;
static int percentBad;

/* Called by the driver with the host's convention: a mismatch on 32-bit
 * Windows unbalances the stack and crashes inside ReadFormat. */
static void QRX_CALL OnPercent(uint8_t percent) {
    if (percent > 100 || (percentCalls == 0 && percent != 0)) percentBad = 1;
    ++percentCalls;
    percentLast = percent;
}

static void ToCounted(uint8_t slot[256], const char* text) {
    size_t n = strlen(text);
    if (n > 255) n = 255;
    memset(slot, 0, 256);
    slot[0] = (uint8_t)n;
    memcpy(slot + 1, text, n);
}

static void PrintCounted(const char* label, const CountedString* s) {
    printf("%s: ", label);
    fwrite(s->text, 1, s->length, stdout);
    printf("\n");
}

static void* Need(void* library, const char* name) {
    void* fn = HostSymbol(library, name);
    if (!fn) {
        fprintf(stderr, "test_host: export %s missing\n", name);
        exit(1);
    }
    return fn;
}

/* ExtractByDriver 0: the entry is the byte range of the archive, read here
 * through the handle the driver keeps open. */
static int CopyFromHandle(int32_t handle, int64_t offset, int64_t size, const char* outName) {
    FILE* out = fopen(outName, "wb");
    static char chunk[65536];
    int ok = out != NULL;
    while (ok && size > 0) {
        const size_t want = size < (int64_t)sizeof chunk ? (size_t)size : sizeof chunk;
        const size_t got = HostReadAt(handle, offset, chunk, want);
        if (got != want || fwrite(chunk, 1, got, out) != got) ok = 0;
        offset += (int64_t)got;
        size -= (int64_t)got;
    }
    if (out && fclose(out) != 0) ok = 0;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: test_host DRIVER ARCHIVE OUTDIR\n");
        return 2;
    }
    HostBinaryOutput();
    void* library = HostLoad(argv[1]);
    if (!library) {
        fprintf(stderr, "test_host: cannot load %s: %s\n", argv[1], HostLastError());
        return 1;
    }
    QRDIVersionFn qrdiVersion = (QRDIVersionFn)Need(library, "QRDIVersion");
    GetNumVersionFn getNumVersion = (GetNumVersionFn)Need(library, "GetNumVersion");
    GetDriverInfoFn getDriverInfo = (GetDriverInfoFn)Need(library, "GetDriverInfo");
    IsFormatFn isFormat = (IsFormatFn)Need(library, "IsFormat");
    ReadFormatFn readFormat = (ReadFormatFn)Need(library, "ReadFormat");
    GetEntryFn getEntry = (GetEntryFn)Need(library, "GetEntry");
    CloseFormatFn closeFormat = (CloseFormatFn)Need(library, "CloseFormat");
    ExtractFileFn extractFile = (ExtractFileFn)Need(library, "ExtractFile");
    GetCurrentDriverInfoFn getCurrent = (GetCurrentDriverInfoFn)Need(library, "GetCurrentDriverInfo");
    GetErrorInfoFn getErrorInfo = (GetErrorInfoFn)Need(library, "GetErrorInfo");

    int failed = 0;
    static DriverInfo info;
    getDriverInfo(&info);
    printf("contract %u, version %d, formats %u\n", qrdiVersion(), getNumVersion(), info.NumFormats);
    PrintCounted("driver", &info.Name);

    uint8_t name[256];
    ToCounted(name, argv[2]);
    printf("IsFormat: %u\n", isFormat(name, 1));
    const int32_t count = readFormat(name, OnPercent, 1);
    printf("ReadFormat: %d\n", count);
    printf("percent: %d calls, last %d%s\n", percentCalls, percentLast, percentBad ? ", out of order" : "");
    if (percentBad) failed = 1;
    if (count < 0) {
        ErrorInfo error;
        getErrorInfo(&error);
        PrintCounted("error format", &error.Format);
        PrintCounted("error games", &error.Games);
        return failed;
    }

    CurrentDriverInfo current;
    getCurrent(&current);
    PrintCounted("format", &current.Format);
    PrintCounted("separator", &current.Separator);
    printf("slash names %u, extract by driver %u, handle %s\n", current.SlashNames, current.ExtractByDriver,
           current.FileHandle != 0 ? "set" : "0");
    if (!current.ExtractByDriver && current.FileHandle == 0) {
        fprintf(stderr, "test_host: plain entries but no archive handle\n");
        failed = 1;
    }

    FormatEntry* entries = calloc(count > 0 ? (size_t)count : 1, sizeof *entries);
    for (int32_t i = 0; i < count; ++i) {
        getEntry(&entries[i]);
        printf("%d\t%lld\t%lld\t%d\t%d\t", i, (long long)entries[i].Offset, (long long)entries[i].Size,
               entries[i].DataX, entries[i].DataY);
        fwrite(entries[i].FileName.text, 1, entries[i].FileName.length, stdout);
        printf("\n");
    }
    FormatEntry end;
    getEntry(&end);
    if (end.FileName.length != 0 || end.Offset != 0 || end.Size != 0) {
        fprintf(stderr, "test_host: no end mark after %d entries\n", count);
        failed = 1;
    }

    for (int32_t i = 0; i < count; ++i) {
        char outName[4096];
        snprintf(outName, sizeof outName, "%s%c%d", argv[3], kHostSeparator, i);
        int ok;
        if (current.ExtractByDriver) {
            uint8_t out[256];
            ToCounted(out, outName);
            ok = extractFile(out, (const uint8_t*)&entries[i].FileName, entries[i].Offset, entries[i].Size,
                             entries[i].DataX, entries[i].DataY, 0);
        } else {
            ok = CopyFromHandle(current.FileHandle, entries[i].Offset, entries[i].Size, outName);
        }
        printf("extract %d: %s\n", i, ok ? "ok" : "failed");
    }
    free(entries);
    closeFormat();
    getCurrent(&current);
    if (current.FileHandle != 0 || current.Format.length != 0) {
        fprintf(stderr, "test_host: CloseFormat left the archive in the record\n");
        failed = 1;
    }
    HostUnload(library);
    return failed;
}
