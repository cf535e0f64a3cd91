// The UnZip library interface: the option record DCL, the callback record
// USERFUNCTIONS, the callback types and the three exported functions. This
// library implements the interface over libzip. Records use the platform's
// natural ABI (int is 32 bits, pointers and unsigned long are 64 bits on
// x86-64), so the fifteen option words are followed by 4 bytes of alignment
// padding before the two name pointers.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define UZ_WINAPI __stdcall
#else
#define UZ_WINAPI
#endif

#define UZ_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

// Writes a message text of the given length; returns the length handled.
typedef int(UZ_WINAPI DLLPRNT)(char* text, unsigned long length);
typedef void(UZ_WINAPI DLLSND)(void);
// Asked before an existing file is replaced (not called by this library).
typedef int(UZ_WINAPI DLLREPLACE)(char* fileName);
// Fills buffer (size bytes) with the password for member name; returns
// kPasswordEntered when it did.
typedef int(UZ_WINAPI DLLPASSWORD)(char* buffer, int size, const char* prompt, const char* name);
// One call per listed member: uncompressed size, compressed size, space saved
// in percent, month, day, year, hour, minute, '-' when the member grew (else
// ' '), member name, compression method name, CRC-32, 'E' when encrypted
// (else ' ').
typedef void(UZ_WINAPI DLLMESSAGE)(unsigned long uncompressedSize, unsigned long compressedSize,
                                   unsigned factor, unsigned month, unsigned day, unsigned year,
                                   unsigned hour, unsigned minute, char factorSign, char* name,
                                   char* method, unsigned long crc, char encrypted);
// Service callback (not called by this library).
typedef int(UZ_WINAPI DLLSERVICE)(const char* name, unsigned long size);

typedef struct {
    int ExtractOnlyNewer;
    int SpaceToUnderscore;
    int PromptToOverwrite;
    int fQuiet;  // 2: no messages through print
    int ncflag;
    int ntflag;
    int nvflag;  // 1: list instead of extracting
    int nfflag;
    int nzflag;
    int ndflag;  // extraction: 0 writes each member under the last part of its name
    int noflag;  // 1: replace existing files (a regular file is overwritten in place)
    int naflag;
    int nZIflag;
    int C_flag;  // 1: names to include or exclude match without regard to case
    int fPrivilege;
    char* lpszZipFN;
    char* lpszExtractDir;  // null: the current folder
} DCL, *LPDCL;

typedef struct {
    DLLPRNT* print;
    DLLSND* sound;
    DLLREPLACE* replace;
    DLLPASSWORD* password;
    DLLMESSAGE* SendApplicationMessage;
    DLLSERVICE* ServCallBk;
    // Totals of the last listing.
    unsigned long TotalSizeComp;
    unsigned long TotalSize;
    unsigned long CompFactor;
    unsigned int NumMembers;
    uint16_t cchComment;
} USERFUNCTIONS, *LPUSERFUNCTIONS;

typedef struct {
    uint8_t major;
    uint8_t minor;
    uint8_t patchlevel;
    uint8_t not_used;
} UzpVersionNumber;

// Byte-exact record of UzpVersion: the version of this library sits at
// offsets 20, 21 and 22, where callers written for the 32-bit record read it.
#pragma pack(push, 1)
typedef struct {
    uint32_t structlen;
    uint32_t flag;
    // The 32-bit record holds three text pointers here (beta level, date,
    // compression library version); 64-bit pointers would not fit, so these
    // slots stay zero and the version keeps its offset.
    uint32_t textSlots[3];
    UzpVersionNumber unzip;
    UzpVersionNumber zipinfo;
} UzpVer;
#pragma pack(pop)

static_assert(sizeof(UzpVer) == 28);

// Returns 0 on success, a non-zero code below on any error.
UZ_EXPORT int UZ_WINAPI Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, LPDCL lpDCL,
                                             LPUSERFUNCTIONS lpUserFunc);
// 1 when archive is a ZIP archive libzip can open (AllCodes != 0: and its
// directory is consistent with its local headers), else 0.
UZ_EXPORT int UZ_WINAPI Wiz_Validate(char* archive, int AllCodes);
UZ_EXPORT UzpVer* UZ_WINAPI UzpVersion(void);
}

// Result codes of Wiz_SingleEntryUnzip.
namespace unzip32 {
constexpr int kOk = 0;
constexpr int kError = 2;          // a member could not be written (unsafe name, ...)
constexpr int kNoZip = 9;          // the archive is missing or no readable ZIP archive
constexpr int kParameter = 10;     // bad arguments or an option this library does not offer
constexpr int kNotFound = 11;      // a name to include matched no member
constexpr int kDisk = 50;          // the output could not be created or written
constexpr int kBadData = 51;       // a member's data could not be decoded (damage, CRC)
constexpr int kUnsupported = 81;   // compression or encryption libzip cannot decode
constexpr int kBadPassword = 82;   // encrypted member without a (right) password

constexpr int kPasswordEntered = 0;
constexpr int kPasswordBufferSize = 81;
}  // namespace unzip32
