#include "verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract.h"
#include "plain_copy.h"
#include "qrx_file.h"
#include "staging.h"

namespace qrx::host {

uint32_t Crc32(uint32_t crc, const unsigned char* data, std::size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// Reads an entry the driver made, from its start: its size and CRC-32.
bool Measure(int fd, std::vector<unsigned char>& buffer, int64_t* size, uint32_t* crc, std::string* error) {
    buffer.resize(kReadChunk);
    *size = 0;
    *crc = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), *size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the entry back: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        *crc = Crc32(*crc, buffer.data(), static_cast<std::size_t>(n));
        *size += n;
    }
}

// The size and CRC-32 of a plain entry, straight from the archive.
bool MeasurePlain(const PlainSource& source, const ListedEntry& entry, std::vector<unsigned char>& buffer,
                  int64_t* size, uint32_t* crc, std::string* error) {
    if (!CheckRange(source, entry.Offset, entry.Size, error)) return false;
    buffer.resize(kReadChunk);
    *size = 0;
    *crc = 0;
    while (*size < entry.Size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(entry.Size - *size, kReadChunk));
        const std::size_t got = qrx::ReadAt(source.fd, entry.Offset + *size, buffer.data(), want);
        *crc = Crc32(*crc, buffer.data(), got);
        *size += static_cast<int64_t>(got);
        if (got < want) {
            *error = ShortCopyReason(source, entry.Offset, *size, errno, "cannot read the archive");
            return false;
        }
    }
    return true;
}

}  // namespace

TestSummary TestEntries(const OpenArchive& archive, const std::vector<const Row*>& rows, Progress* progress) {
    Progress silent;
    Progress& line = progress ? *progress : silent;
    TestSummary summary;
    // ZIP drivers hand out each member's CRC-32 as data_x: check the bytes against it.
    const bool zipCrc = archive.format() == "ZIP";
    // Plain entries are read where they lie; a driver makes the others in
    // one private folder for the whole run.
    const PlainSource source = PlainSourceOf(archive);
    Scratch scratch;
    std::vector<unsigned char> buffer;  // one for every entry: a fresh megabyte each would cost more than the reading
    std::size_t done = 0;
    for (const Row* row : rows) {
        ++done;
        line.Show("qrx: testing " + std::to_string(done) + "/" + std::to_string(rows.size()));
        auto fail = [&](const std::string& why) {
            line.Clear();
            std::fprintf(stderr, "qrx: %s: %s\n", Printable(row->shown).c_str(), why.c_str());
            ++summary.failed;
        };
        if (row->skipped || !row->refusal.empty()) {
            ++summary.skipped;
            continue;
        }
        std::string error;
        const ListedEntry& entry = *row->entry;
        int64_t size = 0;
        uint32_t crc = 0;
        bool measured;
        if (source.fd >= 0) {
            measured = MeasurePlain(source, entry, buffer, &size, &crc, &error);
        } else {
            const Fd made = MadeByDriver(archive, entry, scratch, &error);
            measured = made.ok() && Measure(made.get(), buffer, &size, &crc, &error);
        }
        if (!measured) {
            fail(error);
            continue;
        }
        if (size == 0 && entry.Size > 0) {
            line.Clear();
            std::fprintf(stderr, "qrx: warning: %s: made empty, the listing gives it %lld bytes\n",
                         Printable(row->shown).c_str(), static_cast<long long>(entry.Size));
            ++summary.empty;
        } else if (size != entry.Size) {
            fail("expands to " + std::to_string(size) + " bytes, the listing gives it " + std::to_string(entry.Size));
            continue;
        } else if (zipCrc && crc != static_cast<uint32_t>(entry.DataX)) {
            char why[96];
            std::snprintf(why, sizeof why, "CRC-32 is %08X, the archive gives %08X", crc,
                          static_cast<uint32_t>(entry.DataX));
            fail(why);
            continue;
        }
        ++summary.passed;
    }
    line.Clear();
    return summary;
}

}  // namespace qrx::host
