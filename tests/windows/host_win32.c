/* The test host's system calls on Windows: LoadLibrary/GetProcAddress, and
 * reads through the driver's archive HANDLE with its own file pointer, as a
 * Windows host does. */
#include "host_system.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

const char kHostSeparator = '\\';

void HostBinaryOutput(void) { _setmode(_fileno(stdout), _O_BINARY); }

void* HostLoad(const char* path) { return (void*)LoadLibraryA(path); }

void* HostSymbol(void* library, const char* name) { return (void*)GetProcAddress((HMODULE)library, name); }

void HostUnload(void* library) { FreeLibrary((HMODULE)library); }

const char* HostLastError(void) {
    static char text[64];
    snprintf(text, sizeof text, "error %lu", (unsigned long)GetLastError());
    return text;
}

size_t HostReadAt(int32_t handle, int64_t offset, void* buffer, size_t n) {
    HANDLE file = (HANDLE)(intptr_t)handle;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(file, at, NULL, FILE_BEGIN)) return 0;
    size_t done = 0;
    while (done < n) {
        DWORD got = 0;
        if (!ReadFile(file, (char*)buffer + done, (DWORD)(n - done), &got, NULL) || got == 0) break;
        done += got;
    }
    return done;
}
