// libzip linked in (the Windows build links it statically, so that
// unzip32.dll stands alone): the tables hold its and zlib's functions directly.
#include "libzip_api.h"

namespace unzip32 {

const LibZipApi* LibZip() {
    static const LibZipApi api{
        .open = &::zip_open,
        .openFromSource = &::zip_open_from_source,
        .discard = &::zip_discard,
        .sourceFunctionCreate = &::zip_source_function_create,
        .sourceFree = &::zip_source_free,
        .getNumEntries = &::zip_get_num_entries,
        .getName = &::zip_get_name,
        .statInit = &::zip_stat_init,
        .statIndex = &::zip_stat_index,
        .fopenIndex = &::zip_fopen_index,
        .fopenIndexEncrypted = &::zip_fopen_index_encrypted,
        .fread = &::zip_fread,
        .fclose = &::zip_fclose,
        .getError = &::zip_get_error,
        .errorCodeZip = &::zip_error_code_zip,
        .errorInit = &::zip_error_init,
        .errorSet = &::zip_error_set,
        .errorToData = &::zip_error_to_data,
        .getArchiveComment = &::zip_get_archive_comment,
    };
    return &api;
}

const ZlibApi* Zlib() {
    static const ZlibApi api{
        .inflateInit2Versioned = &::inflateInit2_,
        .inflateReset2 = &::inflateReset2,
        .inflate = &::inflate,
        .crc32 = &::crc32,
    };
    return &api;
}

}  // namespace unzip32
