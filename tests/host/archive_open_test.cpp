// What the host hands drivers for the archive named, and what it refuses
// before any driver sees the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive.h"
#include "driver_set.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveOpen, DriversGetTheAbsolutePathWithLinksResolved) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_directories(dir.path() / "links");
    // One entry of 4 bytes at offset 0: the fake driver's whole archive.
    WriteFile(dir / "real/x.fake", std::string("LIST - 0\none|0|4\n"));
    fs::create_symlink("../real/x.fake", dir.path() / "links/y.fake");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    const std::string target = fs::canonical(dir.path() / "real/x.fake").string();
    const auto drivers = host::DiscoverDrivers({QRX_TEST_FAKE_DRIVERS});
    // A link to the file, a link among the folders, and "." and ".." on the way.
    for (const std::string& name : {dir / "links/y.fake", dir / "linked/x.fake", dir / "links/../real/./x.fake"}) {
        host::OpenResult r = host::Open(drivers, name, {});
        ASSERT_TRUE(r.archive) << name << ": " << r.message;
        EXPECT_EQ(r.archive->path(), target) << name;
        ASSERT_EQ(r.archive->entries().size(), 1u) << name;
    }
}

TEST(ArchiveOpen, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    fs::create_directories(dir.path() / "folder.fake");
    ASSERT_EQ(::mkfifo((dir / "pipe.fake").c_str(), 0600), 0);
    fs::create_symlink("gone.fake", dir.path() / "dangling.fake");
    const auto drivers = host::DiscoverDrivers({QRX_TEST_FAKE_DRIVERS});
    const struct {
        std::string name;
        std::string after;  // the message after the name as given
    } cases[] = {
        {dir / "folder.fake", ": is a folder, not an archive"},
        {dir / "pipe.fake", ": not a regular file"},  // never opened for reading, so never waited on
        {dir / "missing.fake", ": cannot open the file (No such file or directory)"},
        {dir / "dangling.fake", ": cannot open the file (No such file or directory)"},
        {dir / (std::string(300, 'n') + ".fake"), ": path longer than the 255 bytes a driver accepts"},
    };
    for (const auto& c : cases) {
        const host::OpenResult r = host::Open(drivers, c.name, {});
        EXPECT_FALSE(r.archive) << c.name;
        EXPECT_EQ(r.code, kCannotOpen) << c.name;
        EXPECT_EQ(r.message, c.name + c.after);
    }
}

}  // namespace
}  // namespace qrx::test
