/*
 * Describes an entry's bytes as a descriptor, an offset and a size, so readers need not know
 * whether they lie in the archive or in a temporary file. OpenEntrySource makes the choice while
 * the driver has the archive open. ReadSource and ReadSourceStart then work on the result by
 * position and need no driver.
 */
#include "entry_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extract.h"

namespace qrx::host::serve {

namespace {

constexpr const char* kTemporaryName = "data";

// As extract decides it: the driver leaves the bytes in place in the file it holds open.
bool StoredInPlace(const OpenArchive& archive) {
    return archive.info().ExtractByDriver == 0 && archive.info().FileHandle > 0;
}

bool PlainSource(const OpenArchive& archive, const FormatEntry& entry, EntrySource* source, std::string* error) {
    // The duplicate closes on its own, so the source stays readable after the driver closes its
    // descriptor. The two still share one file position, which is why ReadSource uses pread and
    // never seeks.
    auto fd = std::make_shared<Fd>(::fcntl(archive.info().FileHandle, F_DUPFD_CLOEXEC, 0));
    struct stat st;
    if (!fd->ok() || ::fstat(fd->get(), &st) != 0) {
        *error = std::string("cannot read the archive: ") + std::strerror(errno);
        return false;
    }
    // The subtraction is reached only once the offset is known to lie within the file, and offset
    // + size, which could overflow, is never formed. In a file of 1000 bytes, offset 900 allows a
    // size up to 100.
    if (entry.Offset < 0 || entry.Size < 0 || entry.Offset > st.st_size || entry.Size > st.st_size - entry.Offset) {
        *error = "entry data lies past the end of the archive";
        return false;
    }
    source->fd = std::move(fd);
    source->offset = entry.Offset;
    source->size = entry.Size;
    return true;
}

}  // namespace

Fd UnnamedTemporaryFile(std::string* error) {
    const std::string rootPath = TemporaryRoot();
    Fd root(::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        *error = "cannot open the temporary folder " + rootPath + ": " + std::strerror(errno);
        return Fd();
    }
    // Made in a folder only we can enter and unlinked at once: nobody else
    // ever opens it, and nothing is left behind however the request ends.
    const auto folder = PrivateFolder::Create(root.get(), error);
    if (!folder) return Fd();
    // O_RDWR because the one descriptor is first written to and later read from; with the name
    // gone the file cannot be opened again by it.
    Fd file(::openat(folder->fd(), kTemporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.ok()) {
        *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return Fd();
    }
    ::unlinkat(folder->fd(), kTemporaryName, 0);
    return file;
}

bool OpenEntrySource(const OpenArchive& archive, const FormatEntry& entry, EntrySource* source, std::string* error) {
    if (StoredInPlace(archive)) return PlainSource(archive, entry, source, error);
    auto file = std::make_shared<Fd>(UnnamedTemporaryFile(error));
    // When the file is not ok, UnnamedTemporaryFile has already filled error, and nothing is
    // written.
    if (!file->ok() || !WriteEntryTo(archive, entry, file->get(), error)) return false;
    struct stat st;
    // The size comes from the file as written, not from entry.Size, so it matches the bytes that
    // are there to read.
    if (::fstat(file->get(), &st) != 0) {
        *error = std::string("cannot read the entry back: ") + std::strerror(errno);
        return false;
    }
    source->fd = std::move(file);
    source->offset = 0;
    source->size = st.st_size;
    return true;
}

int64_t ReadSource(const EntrySource& source, int64_t at, void* buffer, std::size_t length) {
    if (at < 0 || at >= source.size) return 0;
    // Cut at the entry's end, so a read from the archive cannot run into whatever follows it: size
    // 100, at 90 and length 64 ask for 10 bytes.
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(length), source.size - at));
    for (;;) {
        const ssize_t n = ::pread(source.fd->get(), buffer, want, static_cast<off_t>(source.offset + at));
        // A signal can interrupt the call before any byte is read; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool ReadSourceStart(const EntrySource& source, std::size_t limit, std::string* out, std::string* error) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(limit), source.size));
    // Sized first because ReadSource writes straight into the string. An empty source gives an
    // empty string and success.
    out->assign(want, '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked for, so each round continues where the last one
    // stopped.
    while (got < want) {
        const int64_t n = ReadSource(source, static_cast<int64_t>(got), out->data() + got, want - got);
        if (n <= 0) {
            *error = n < 0 ? std::string("cannot read the entry: ") + std::strerror(errno)
                           : "the archive ended before the entry did (it shrank while being read)";
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace qrx::host::serve
