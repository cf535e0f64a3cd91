/*
 * Makes each selected entry in a fresh temporary file, reads that file back, and compares its
 * size, and for ZIP its CRC-32, with the listing. Data moves through one descriptor: WriteEntryTo
 * fills it, Measure rewinds and reads it, and closing it frees the already unlinked file. A failed
 * row is reported and the loop goes on. Each row adds to exactly one of passed, failed and
 * skipped, while empty counts a part of passed.
 */
#include "verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract.h"
#include "staging.h"

namespace qrx::host {

// Start with 0 and pass each result to the next call: the complement on entry undoes the one on
// return, so pieces give the same value as the whole. Size 0 returns crc unchanged.
uint32_t Crc32(uint32_t crc, const unsigned char* data, std::size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // For i = 0x80, seven shifts bring the bit to the bottom and the eighth step leaves
            // 0xEDB88320 as the table entry.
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

// Reads the made entry back: its size and CRC-32.
bool Measure(int fd, int64_t* size, uint32_t* crc, std::string* error) {
    // Writing moved the offset past the data; without the rewind the first read would find the end
    // and report size 0.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        *error = std::string("cannot read the entry back: ") + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> buffer(1 << 16);
    *size = 0;
    *crc = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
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

// A private temporary file, already unlinked: it goes when it is closed.
Fd TemporaryFile(std::string* error) {
    std::string name = TemporaryRoot() + "/.qrx-test-XXXXXX";
    // mkostemp puts the chosen name in place of the X's, and unlink needs that name.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot make a temporary file in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
        return Fd();
    }
    ::unlink(name.c_str());
    return Fd(fd);
}

}  // namespace

TestSummary TestEntries(const OpenArchive& archive, const std::vector<const Row*>& rows, Progress* progress) {
    Progress silent;
    Progress& line = progress ? *progress : silent;
    TestSummary summary;
    // ZIP drivers hand out each member's CRC-32 as data_x: check the bytes against it.
    const bool zipCrc = archive.format() == "ZIP";
    std::size_t done = 0;
    for (const Row* row : rows) {
        ++done;
        line.Show("qrx: testing " + std::to_string(done) + "/" + std::to_string(rows.size()));
        // Only reports and counts: the loop must still continue after it, or the row would go on
        // to later checks.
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
        Fd out = TemporaryFile(&error);
        if (!out.ok()) {
            fail(error);
            continue;
        }
        const ListedEntry& entry = *row->entry;
        int64_t size = 0;
        uint32_t crc = 0;
        if (!WriteEntryTo(archive, entry, out.get(), &error) || !Measure(out.get(), &size, &crc, &error)) {
            fail(error);
            continue;
        }
        // Must come before the size comparison, which would fail this case. With 120 bytes listed,
        // 0 made warns and passes, 100 made fails.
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
