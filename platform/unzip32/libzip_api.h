// libzip, loaded when an archive is first opened rather than with this
// library: a host that only asks for the version, or never meets a ZIP
// archive, maps neither libzip nor what it pulls in (libcrypto, libbz2).
// The table's types come from libzip's own header, so every call is checked
// against the declarations the library was built with. zlib, which members
// are inflated with directly, comes the same way: from the libraries loaded
// with libzip, which uses it itself.
#pragma once

#include <zip.h>
#include <zlib.h>

namespace unzip32 {

struct LibZipApi {
    decltype(&::zip_open) open;
    decltype(&::zip_open_from_source) openFromSource;
    decltype(&::zip_discard) discard;
    decltype(&::zip_source_function_create) sourceFunctionCreate;
    decltype(&::zip_source_free) sourceFree;
    decltype(&::zip_get_num_entries) getNumEntries;
    decltype(&::zip_get_name) getName;
    decltype(&::zip_stat_init) statInit;
    decltype(&::zip_stat_index) statIndex;
    decltype(&::zip_fopen_index) fopenIndex;
    decltype(&::zip_fopen_index_encrypted) fopenIndexEncrypted;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_get_error) getError;
    decltype(&::zip_error_code_zip) errorCodeZip;
    decltype(&::zip_error_init) errorInit;
    decltype(&::zip_error_set) errorSet;
    decltype(&::zip_error_to_data) errorToData;
    decltype(&::zip_get_archive_comment) getArchiveComment;
};

// The table, loading libzip on the first call; null when libzip cannot be
// loaded or lacks a function. Loaded once, it stays for the process's life.
const LibZipApi* LibZip();

struct ZlibApi {
    decltype(&::inflateInit2_) inflateInit2Versioned;  // inflateInit2 is a macro over it
    decltype(&::inflateReset2) inflateReset2;
    decltype(&::inflate) inflate;
    decltype(&::crc32) crc32;
};

// zlib's functions, from the libraries libzip came with (loading libzip when
// it is not yet); null when any is missing, and members are then decoded by
// libzip alone.
const ZlibApi* Zlib();

}  // namespace unzip32
