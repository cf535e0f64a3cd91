/*
 * Copies byte ranges of an open archive to output descriptors, on one thread or a few. The source
 * pairs the descriptor with a size taken once, and a range is checked against that size before any
 * byte moves. A copy that comes up short is explained afterwards, from a fresh look at the file's
 * size and the errno saved at the time.
 */
#include "plain_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "qrx_file.h"

namespace qrx::host {

namespace {
// Writes into one file queue on its lock: past three threads they only spin.
constexpr unsigned kMaxParts = 3;
}  // namespace

PlainSource PlainSourceOf(const OpenArchive& archive) {
    PlainSource source;
    if (archive.info().ExtractByDriver != 0 || archive.info().FileHandle <= 0) return source;
    struct stat st;
    source.fd = static_cast<int>(archive.info().FileHandle);
    // A failed fstat leaves size 0, so CheckRange then refuses all but an empty range at 0.
    source.size = ::fstat(source.fd, &st) == 0 ? st.st_size : 0;
    return source;
}

bool CheckRange(const PlainSource& source, int64_t offset, int64_t size, std::string* error) {
    // Compared by subtraction, as offset + size could overflow: in 100 bytes, offset 90 and size
    // 20 fail because 20 > 10.
    if (offset < 0 || size < 0 || offset > source.size || size > source.size - offset) {
        *error = "entry data lies past the end of the archive";
        return false;
    }
    return true;
}

std::string ShortCopyReason(const PlainSource& source, int64_t offset, int64_t copied, int cause, const char* doing) {
    // A source that ends early sets no error of its own: errno would still
    // hold whatever an earlier call left there.
    struct stat st;
    if (::fstat(source.fd, &st) == 0 && offset + copied >= st.st_size) {
        return "the archive ended before the entry did (it shrank while being read)";
    }
    // cause, not errno: the fstat above may have changed errno.
    return std::string(doing) + ": " + std::strerror(cause);
}

bool CopyPlainRange(const PlainSource& source, int64_t offset, int64_t size, int outFd, std::string* error) {
    if (!CheckRange(source, offset, size, error)) return false;
    const int64_t copied = qrx::CopyRange(source.fd, offset, size, outFd);
    if (copied == size) return true;
    *error = ShortCopyReason(source, offset, copied, errno, "cannot write");
    return false;
}

bool CopyPlainRangeInParts(const PlainSource& source, int64_t offset, int64_t size, int outFd, unsigned threads,
                           std::string* error, int64_t minPart) {
    // With threads to spare, 200 MiB at the default 64 MiB makes 3 parts, 100 MiB only 1.
    const auto parts = static_cast<unsigned>(std::min<int64_t>({threads, kMaxParts, size / std::max<int64_t>(1, minPart)}));
    if (parts <= 1) return CopyPlainRange(source, offset, size, outFd, error);
    // Must come before list is sized: a negative size can wrap to a huge count of parts.
    if (!CheckRange(source, offset, size, error)) return false;
    struct Part {
        int64_t from = 0;
        int64_t size = 0;
        int64_t copied = 0;
        int cause = 0;
    };
    std::vector<Part> list(parts);
    const int64_t each = size / parts;
    for (unsigned i = 0; i < parts; ++i) {
        list[i].from = static_cast<int64_t>(i) * each;
        // The last part takes the remainder: 10 bytes in 3 parts are 3, 3 and 4.
        list[i].size = i + 1 == parts ? size - list[i].from : each;
    }
    auto copy = [&](Part& part) {
        part.copied = qrx::CopyRangeAt(source.fd, offset + part.from, part.size, outFd, part.from);
        // errno belongs to the thread that copied, so it is kept here for the one that joins.
        part.cause = errno;
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < parts; ++i) {
        try {
            helpers.emplace_back(copy, std::ref(list[i]));
        } catch (const std::system_error&) {
            copy(list[i]);  // no thread to spare: this one does it
        }
    }
    copy(list[0]);
    for (std::thread& t : helpers) t.join();
    for (const Part& part : list) {
        if (part.copied == part.size) continue;
        *error = ShortCopyReason(source, offset + part.from, part.copied, part.cause, "cannot write");
        return false;
    }
    return true;
}

}  // namespace qrx::host
