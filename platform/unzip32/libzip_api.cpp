#include "libzip_api.h"

#include <dlfcn.h>

namespace unzip32 {

namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

// Set once libzip is loaded: where zlib's functions are looked up.
void* libZipHandle = nullptr;

// LIBZIP_SONAME is the name the build found libzip under, so the loaded
// library is the one whose header this table was compiled against.
const LibZipApi* Load() {
    void* handle = ::dlopen(LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static LibZipApi api;
    const bool complete =
        Resolve(handle, "zip_open", api.open) && Resolve(handle, "zip_open_from_source", api.openFromSource) &&
        Resolve(handle, "zip_discard", api.discard) &&
        Resolve(handle, "zip_source_function_create", api.sourceFunctionCreate) &&
        Resolve(handle, "zip_source_free", api.sourceFree) &&
        Resolve(handle, "zip_get_num_entries", api.getNumEntries) && Resolve(handle, "zip_get_name", api.getName) &&
        Resolve(handle, "zip_stat_init", api.statInit) && Resolve(handle, "zip_stat_index", api.statIndex) &&
        Resolve(handle, "zip_fopen_index", api.fopenIndex) &&
        Resolve(handle, "zip_fopen_index_encrypted", api.fopenIndexEncrypted) &&
        Resolve(handle, "zip_fread", api.fread) && Resolve(handle, "zip_fclose", api.fclose) &&
        Resolve(handle, "zip_get_error", api.getError) && Resolve(handle, "zip_error_code_zip", api.errorCodeZip) &&
        Resolve(handle, "zip_error_init", api.errorInit) && Resolve(handle, "zip_error_set", api.errorSet) &&
        Resolve(handle, "zip_error_to_data", api.errorToData) &&
        Resolve(handle, "zip_get_archive_comment", api.getArchiveComment);
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    // Never closed: archives opened through it may live until the process ends.
    libZipHandle = handle;
    return &api;
}

// Looked up through libzip's handle, whose search covers the libraries it
// depends on: the zlib libzip itself calls.
const ZlibApi* LoadZlib() {
    if (!LibZip() || !libZipHandle) return nullptr;
    static ZlibApi api;
    const bool complete = Resolve(libZipHandle, "inflateInit2_", api.inflateInit2Versioned) &&
                          Resolve(libZipHandle, "inflateReset2", api.inflateReset2) &&
                          Resolve(libZipHandle, "inflate", api.inflate) && Resolve(libZipHandle, "crc32", api.crc32);
    return complete ? &api : nullptr;
}

}  // namespace

const LibZipApi* LibZip() {
    static const LibZipApi* const api = Load();
    return api;
}

const ZlibApi* Zlib() {
    static const ZlibApi* const api = LoadZlib();
    return api;
}

}  // namespace unzip32
