/* What the test host needs from the system: one source per system
 * (host_win32.c, host_posix.c) implements it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Standard output carries the listing byte for byte (no text-mode line ends). */
void HostBinaryOutput(void);
/* The separator the host puts between a folder and a file name. */
extern const char kHostSeparator;
void* HostLoad(const char* path);
void* HostSymbol(void* library, const char* name);
void HostUnload(void* library);
const char* HostLastError(void);
/* Reads n bytes at offset from the archive through the contract's FileHandle;
 * returns how many came. */
size_t HostReadAt(int32_t handle, int64_t offset, void* buffer, size_t n);
