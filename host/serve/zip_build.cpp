/*
 * Builds a new ZIP file through libzip from byte vectors and from entries opened on demand. Adding
 * only registers a source; the data is pulled when Finish closes the archive, so whatever an
 * opener refers to must last until then. On-demand entries are served by ReadEntry, one
 * EntryReader each, and their first failure lands in a string of the builder that Finish prefers
 * to libzip's own message.
 */
#include "zip_build.h"

#include <zip.h>

#include <ctime>

namespace qrx::host::serve {

namespace {

// The state of one entry's source while libzip reads it.
struct EntryReader {
    std::string name;
    ZipBuilder::Opener open;
    std::string* failure = nullptr;  // the builder's first failure
    EntrySource source;
    bool opened = false;
    // Stays true after a close, so a later stat answers from size without opening the entry again.
    bool sized = false;
    int64_t size = 0;
    int64_t at = 0;
    time_t made = std::time(nullptr);
    zip_error_t error;

    // Runs the opener again after a close, restarting at offset 0; while open it keeps the offset
    // and returns at once.
    bool Open() {
        if (opened) return true;
        std::string why;
        if (!open(&source, &why)) {
            if (failure->empty()) *failure = name + ": " + why;
            zip_error_set(&error, ZIP_ER_READ, 0);
            return false;
        }
        opened = true;
        sized = true;
        size = source.size;
        at = 0;
        return true;
    }
};

// libzip asks for the size before it reads: an entry a driver writes is
// only known once written, so asking opens it, and the open is kept for
// the read that follows.
zip_int64_t ReadEntry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* reader = static_cast<EntryReader*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            return reader->Open() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            if (!reader->opened) {
                zip_error_set(&reader->error, ZIP_ER_INTERNAL, 0);
                return -1;
            }
            const int64_t n = ReadSource(reader->source, reader->at, data, static_cast<std::size_t>(length));
            // No bytes before size is reached is a failure, not the end: with size 100, a read of
            // 0 at offset 60 fails, while at 100 it ends the entry normally.
            if (n < 0 || (n == 0 && length > 0 && reader->at < reader->size)) {
                if (reader->failure->empty()) {
                    *reader->failure = reader->name + ": the archive ended before the entry did (it shrank while being read)";
                }
                zip_error_set(&reader->error, ZIP_ER_READ, 0);
                return -1;
            }
            reader->at += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            reader->source = EntrySource();
            reader->opened = false;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reader->error);
            if (!st) return -1;
            if (!reader->sized && !reader->Open()) return -1;
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(reader->size);
            st->mtime = reader->made;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&reader->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&reader->error);
            delete reader;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&reader->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

ZipBuilder::ZipBuilder(const std::string& path) {
    int code = 0;
    // ZIP_EXCL makes an existing path an error instead of changing that file. The message waits in
    // openError_ for Add or Finish to report.
    archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive_) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        openError_ = std::string("cannot make the ZIP file: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
    }
}

ZipBuilder::~ZipBuilder() {
    if (archive_) zip_discard(static_cast<zip_t*>(archive_));
}

bool ZipBuilder::Add(const std::string& name, std::vector<uint8_t> bytes, std::string* error) {
    auto* archive = static_cast<zip_t*>(archive_);
    if (!archive) {
        *error = openError_;
        return false;
    }
    // The source only points at these bytes, and the final 0 below tells libzip not to free them,
    // so they must live until zip_close.
    kept_.push_back(std::move(bytes));
    const std::vector<uint8_t>& kept = kept_.back();
    zip_source_t* data = zip_source_buffer(archive, kept.empty() ? nullptr : kept.data(), kept.size(), 0);
    // A name already in the archive fails here, as ZIP_FL_OVERWRITE is not given. The archive
    // takes the source over only on success.
    if (!data || zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        *error = std::string("cannot add ") + name + " to the ZIP file: " + zip_strerror(archive);
        if (data) zip_source_free(data);
        return false;
    }
    return true;
}

bool ZipBuilder::Add(const std::string& name, Opener open, std::string* error) {
    auto* archive = static_cast<zip_t*>(archive_);
    if (!archive) {
        *error = openError_;
        return false;
    }
    auto* reader = new EntryReader;
    reader->name = name;
    reader->open = std::move(open);
    // Points into this builder, which must keep its address while entries are pending.
    reader->failure = &readFailure_;
    zip_error_init(&reader->error);
    zip_source_t* data = zip_source_function(archive, ReadEntry, reader);
    if (!data) {
        zip_error_fini(&reader->error);
        delete reader;
        *error = std::string("cannot add ") + name + " to the ZIP file: " + zip_strerror(archive);
        return false;
    }
    // From here the source owns the reader and frees it with itself.
    if (zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        *error = std::string("cannot add ") + name + " to the ZIP file: " + zip_strerror(archive);
        // Sends ZIP_SOURCE_FREE to ReadEntry, which deletes the reader; deleting it here too would
        // free it twice.
        zip_source_free(data);
        return false;
    }
    return true;
}

bool ZipBuilder::Finish(std::string* error) {
    auto* archive = static_cast<zip_t*>(archive_);
    if (!archive) {
        *error = openError_;
        return false;
    }
    // Runs the pending reads and writes the file. On failure the handle stays valid, so archive_
    // is left set for the destructor to discard.
    if (zip_close(archive) != 0) {
        *error = readFailure_.empty() ? std::string("cannot write the ZIP file: ") + zip_strerror(archive) : readFailure_;
        return false;
    }
    // zip_close has freed the handle, so the destructor must not see it.
    archive_ = nullptr;
    kept_.clear();
    return true;
}

}  // namespace qrx::host::serve
