/* The test host's system calls on Linux, for the reference listing made with
 * the Linux drivers: dlopen/dlsym, and pread on the archive descriptor. */
#include "host_system.h"

#include <dlfcn.h>
#include <unistd.h>

const char kHostSeparator = '/';

void HostBinaryOutput(void) {}

void* HostLoad(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* HostSymbol(void* library, const char* name) { return dlsym(library, name); }

void HostUnload(void* library) { dlclose(library); }

const char* HostLastError(void) { return dlerror(); }

size_t HostReadAt(int32_t handle, int64_t offset, void* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(handle, (char*)buffer + done, n - done, (off_t)(offset + (int64_t)done));
        if (got <= 0) break;
        done += (size_t)got;
    }
    return done;
}
