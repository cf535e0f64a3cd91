// UnZip32: the driver's import layer for the UnZip library. It declares the
// option record DCL, the callback record USERFUNCTIONS, the callback types and
// the types of the three library functions the driver resolves by name. The
// records follow the platform's natural ABI (int 32 bits; pointers and
// unsigned long 64 bits on x86-64), which is how the library is built here.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define UNZIP32_CALL __stdcall
#else
#define UNZIP32_CALL
#endif

// The records and function types live at global scope under the library's
// own names, as in the library's C header: a function called through a
// pointer must have exactly the type the library defined it with.
extern "C" {

typedef int(UNZIP32_CALL DLLPRNT)(char* text, unsigned long length);
typedef void(UNZIP32_CALL DLLSND)(void);
typedef int(UNZIP32_CALL DLLREPLACE)(char* fileName);
typedef int(UNZIP32_CALL DLLPASSWORD)(char* buffer, int size, const char* prompt, const char* name);
// Once per member while listing; the tenth argument is the member's name, the
// twelfth its CRC-32, the first its uncompressed size.
typedef void(UNZIP32_CALL DLLMESSAGE)(unsigned long uncompressedSize, unsigned long compressedSize,
                                      unsigned factor, unsigned month, unsigned day, unsigned year,
                                      unsigned hour, unsigned minute, char factorSign, char* name,
                                      char* method, unsigned long crc, char encrypted);
typedef int(UNZIP32_CALL DLLSERVICE)(const char* name, unsigned long size);

typedef struct {
    int ExtractOnlyNewer;
    int SpaceToUnderscore;
    int PromptToOverwrite;
    int fQuiet;
    int ncflag;
    int ntflag;
    int nvflag;
    int nfflag;
    int nzflag;
    int ndflag;
    int noflag;
    int naflag;
    int nZIflag;
    int C_flag;
    int fPrivilege;
    char* lpszZipFN;
    char* lpszExtractDir;
} DCL;

typedef struct {
    DLLPRNT* print;
    DLLSND* sound;
    DLLREPLACE* replace;
    DLLPASSWORD* password;
    DLLMESSAGE* SendApplicationMessage;
    DLLSERVICE* ServCallBk;
    unsigned long TotalSizeComp;
    unsigned long TotalSize;
    unsigned long CompFactor;
    unsigned int NumMembers;
    uint16_t cchComment;
} USERFUNCTIONS;

typedef int(UNZIP32_CALL* Wiz_SingleEntryUnzipFn)(int ifnc, char** ifnv, int xfnc, char** xfnv, DCL* lpDCL,
                                                 USERFUNCTIONS* lpUserFunc);
typedef int(UNZIP32_CALL* Wiz_ValidateFn)(char* archive, int AllCodes);
// The library's version record; the driver reads it byte by byte.
struct UzpVer;
typedef UzpVer*(UNZIP32_CALL* UzpVersionFn)(void);

}  // extern "C"

namespace UnZip32 {

using ::DCL;
using ::DLLMESSAGE;
using ::DLLPASSWORD;
using ::DLLPRNT;
using ::DLLREPLACE;
using ::DLLSERVICE;
using ::DLLSND;
using ::USERFUNCTIONS;
using ::UzpVer;
using ::UzpVersionFn;
using ::Wiz_SingleEntryUnzipFn;
using ::Wiz_ValidateFn;

static_assert(sizeof(int) == 4, "the option words are 32-bit");

// Where the version record holds the library's version.
constexpr std::size_t kVersionMajorAt = 20;
constexpr std::size_t kVersionMinorAt = 21;
constexpr std::size_t kVersionPatchAt = 22;

constexpr int kResultOk = 0;
constexpr int kResultNoZip = 9;  // the archive is missing or no readable ZIP archive
constexpr int kResultAlsoAcceptedOnExtract = 80;
// The other codes an extraction can end with.
constexpr int kResultError = 2;         // a member could not be written
constexpr int kResultParameter = 10;    // bad arguments or an option the library does not offer
constexpr int kResultNotFound = 11;     // the name matched no member
constexpr int kResultDisk = 50;         // the output could not be created or written
constexpr int kResultBadData = 51;      // damaged data or a CRC that differs
constexpr int kResultUnsupported = 81;  // compression or encryption the library cannot decode
constexpr int kResultBadPassword = 82;  // encrypted member without a (right) password

}  // namespace UnZip32
