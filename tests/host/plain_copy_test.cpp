// Copying a plain entry out of the archive descriptor: whole however many
// threads copy its parts, and every failure named for what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "plain_copy.h"
#include "staging.h"
#include "temp_dir.h"

namespace qrx::host {
namespace {

using qrx::test::ReadText;
using qrx::test::TempDir;
using qrx::test::WriteFile;

constexpr int64_t kPart = 1 << 20;             // parts this small, so the test stays small
constexpr int64_t kOffset = 12;                // unaligned, as in a PAK after its header
constexpr int64_t kEntry = 3 * kPart + 12345;  // three parts and a ragged end

TEST(CopyPlainRangeInParts, CopiesTheWholeRangeOrSaysWhyNot) {
    TempDir dir;
    std::string archive(static_cast<std::size_t>(kOffset + kEntry + 7), '\0');
    for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 131 + i / 4096);
    WriteFile(dir / "archive", archive);
    Fd in(::open((dir / "archive").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.ok());
    const PlainSource source{in.get(), static_cast<int64_t>(archive.size())};
    // What the archive held when the run began, though it has shrunk since.
    const PlainSource shrunk{in.get(), source.size + 3 * kPart};
    struct Case {
        const char* what;
        PlainSource source;
        int64_t offset;
        int64_t size;
        unsigned threads;
        bool writable;
        std::string error;  // empty: copied whole
    };
    const Case cases[] = {
        {"in parts on threads", source, kOffset, kEntry, 8, true, ""},
        {"on one thread", source, kOffset, kEntry, 1, true, ""},
        {"empty", source, kOffset, 0, 8, true, ""},
        {"past the end", source, kOffset, source.size, 8, true, "entry data lies past the end of the archive"},
        {"a negative offset", source, -1, 4, 8, true, "entry data lies past the end of the archive"},
        {"an archive that shrank", shrunk, kOffset, kEntry + 2 * kPart, 8, true,
         "the archive ended before the entry did (it shrank while being read)"},
        {"an output that refuses writes", source, kOffset, kEntry, 8, false,
         std::string("cannot write: ") + std::strerror(EBADF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outPath = dir / "out";
        ::unlink(outPath.c_str());
        WriteFile(outPath, std::string());
        Fd out(::open(outPath.c_str(), (c.writable ? O_WRONLY : O_RDONLY) | O_CLOEXEC));
        ASSERT_TRUE(out.ok());
        std::string error;
        const bool ok = CopyPlainRangeInParts(c.source, c.offset, c.size, out.get(), c.threads, &error, kPart);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_TRUE(ReadText(outPath) == archive.substr(kOffset, static_cast<std::size_t>(c.size)));
        }
    }
}

}  // namespace
}  // namespace qrx::host
