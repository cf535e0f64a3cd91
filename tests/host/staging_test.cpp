// The private folder's helpers on their own: opening output folders, and
// telling the folders of killed runs from everything else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstring>
#include <filesystem>
#include <optional>

#include "folder_cache.h"
#include "interrupt.h"
#include "staging.h"
#include "temp_dir.h"

namespace qrx::host {
namespace {

namespace fs = std::filesystem;
using qrx::test::ReadText;
using qrx::test::TempDir;
using qrx::test::WriteFile;

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// A pid that no process has now: a child that has already been reaped.
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Holds descriptors until only `spare` are left, then gives them back.
class DescriptorsRunOut {
public:
    explicit DescriptorsRunOut(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 64;  // few to fill
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (; spare > 0 && !held_.empty(); --spare) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsRunOut() {
        for (const int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

TEST(OpenFolders, SaysWhyAFolderCannotBeEntered) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    WriteFile(dir / "file", std::string("x"));
    Fd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.ok());
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        int spare;  // descriptors left free, -1 for no limit
        std::string error;
    };
    const Case cases[] = {
        {"a link", {"link"}, -1, "cannot enter folder link: it is a link"},
        {"a file", {"file"}, -1, "cannot enter folder file: not a folder"},
        {"new folders", {"new", "deeper"}, -1, ""},
        {"descriptors run out", {"real"}, 1, std::string("cannot enter folder real: ") + std::strerror(EMFILE)},
        {"none left at all", {"real"}, 0, std::string("cannot open the output folder: ") + std::strerror(EMFILE)},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok;
        {
            std::optional<DescriptorsRunOut> full;
            if (c.spare >= 0) full.emplace(c.spare);
            ok = OpenFolders(root.get(), c.folders, &error).ok();
        }
        EXPECT_EQ(ok, c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "new/deeper"));
}

// Folders put out of the cache are opened again, by the same safe walk, and
// remember whether this run made them.
TEST(FolderCache, ReopensWhatItLetGoAndKnowsWhatItMade) {
    TempDir dir;
    fs::create_directories(dir.path() / "old/sub");
    Fd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderCache cache(root.get(), false, 2);  // two open folders at most
    struct Step {
        std::vector<std::string> folders;
        bool fresh;
        int walks;  // how many times the walk ran (the folder was not open)
    };
    const Step steps[] = {
        {{"old", "sub"}, false, 1}, {{"new", "a"}, true, 1}, {{"new", "a"}, true, 0},
        {{"old", "sub"}, false, 1},  // let go for new/a's two folders, opened again
        {{"new", "b"}, true, 1},     // new was made by this run, so b is too
        {{}, false, 0},              // the output folder itself
    };
    for (const Step& step : steps) {
        const std::string path = FolderKey(step.folders, step.folders.size());
        int walks = 0;
        FolderCache::Folder folder;
        std::string error;
        ASSERT_TRUE(cache.Open(step.folders, &folder, &error, [&] { ++walks; })) << path << ": " << error;
        EXPECT_EQ(folder.fresh, step.fresh) << path;
        EXPECT_EQ(walks, step.walks) << path;
        struct stat held;
        struct stat named;
        ASSERT_EQ(::fstat(folder.fd->get(), &held), 0);
        ASSERT_EQ(::stat((dir.path() / path).c_str(), &named), 0);
        EXPECT_EQ(held.st_ino, named.st_ino) << path;
    }
    // A link put where a folder it let go was is not followed.
    fs::rename(dir.path() / "old", dir.path() / "moved");
    fs::create_directory_symlink(dir.path() / "moved", dir.path() / "old");
    FolderCache::Folder folder;
    std::string error;
    EXPECT_TRUE(cache.Open({"new", "c"}, &folder, &error)) << error;
    EXPECT_TRUE(cache.Open({"new", "d"}, &folder, &error)) << error;
    EXPECT_FALSE(cache.Open({"old", "sub"}, &folder, &error));
    EXPECT_EQ(error, "cannot enter folder old: it is a link");
}

// Entry files get their final name only when whole, unnamed or staged
// alike: a taken name is kept without --overwrite and replaced with it (a
// link as a link), and nothing stays behind in the private folder.
TEST(EntryFiles, NameFinishedFilesAsMoveIntoPlaceWould) {
    struct Case {
        const char* what;
        bool existing;  // the target is there before
        bool link;      // ... as a link to a file outside
        bool overwrite;
        bool named;
        std::string error;
    };
    const Case cases[] = {
        {"a new name", false, false, false, true, ""},
        {"a taken name", true, false, false, false, "exists (use --overwrite to replace it)"},
        {"a taken name replaced", true, false, true, true, ""},
        {"a link replaced", true, true, true, true, ""},
    };
    using Way = EntryFiles::Way;
    for (const Way way : {Way::ByDescriptor, Way::ByProcPath, Way::Staged}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", way " + std::to_string(static_cast<int>(way)));
            TempDir dir;
            WriteFile(dir / "outside", std::string("keep"));
            if (c.link) fs::create_symlink(dir.path() / "outside", dir.path() / "target");
            if (c.existing && !c.link) WriteFile(dir / "target", std::string("old"));
            Fd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            std::string error;
            auto folder = PrivateFolder::Create(root.get(), &error);
            ASSERT_TRUE(folder) << error;
            const EntryFiles files(*folder, way);
            Fd out = files.Create("stage", &error);
            ASSERT_TRUE(out.ok()) << error;
            ASSERT_EQ(::write(out.get(), "new", 3), 3);
            error.clear();
            EXPECT_EQ(files.Name(out, "stage", root.get(), "target", c.overwrite, &error), c.named);
            EXPECT_EQ(error, c.error);
            EXPECT_FALSE(fs::is_symlink(dir.path() / "target") && c.named);
            EXPECT_EQ(ReadText(dir / "target"), c.named ? "new" : "old");
            EXPECT_EQ(ReadText(dir / "outside"), "keep");
            EXPECT_TRUE(fs::is_empty(dir.path() / folder->name()));
            // A file given up leaves nothing either.
            Fd dropped = files.Create("dropped", &error);
            ASSERT_TRUE(dropped.ok()) << error;
            files.Discard("dropped");
            EXPECT_TRUE(fs::is_empty(dir.path() / folder->name()));
        }
    }
}

TEST(RemoveStaleFolders, RemovesOnlyFoldersOfDeadRunsAndNothingTheyLinkTo) {
    TempDir dir;
    const fs::path root = dir.path();
    WriteFile(dir / "outside", std::string("keep"));
    const std::string dead = ".qrx-" + std::to_string(DeadPid()) + "-AbC123";
    const std::string alive = ".qrx-" + std::to_string(::getppid()) + "-AbC123";  // our parent lives
    auto makePrivate = [&](const std::string& name) {
        fs::create_directory(root / name);
        fs::permissions(root / name, fs::perms::owner_all, fs::perm_options::replace);
    };
    // A dead run's folder with what a driver may leave: a file, a link, a folder.
    makePrivate(dead);
    WriteFile((root / dead / "half.bsp").string(), std::string("half"));
    fs::create_symlink(root / "outside", root / dead / "link");
    fs::create_directories(root / dead / "zip/sub");
    fs::create_symlink(root / "outside", root / dead / "zip/sub/link");
    // A live run's, still locked; and a live pid's, unlocked (being made, or
    // left by a killed run whose pid came back).
    const std::string locked = ".qrx-" + std::to_string(DeadPid()) + "-Locked";
    makePrivate(locked);
    Fd lock(::open((root / locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    makePrivate(alive);
    // Look-alikes that are not ours to remove.
    fs::create_directory(root / ".qrx-1-open00");  // readable by others: not made by qrx
    makePrivate(".qrx-x-AbC123");                  // no pid
    makePrivate(".qrx-1-AbC1234");                 // random part too long
    const std::string linked = ".qrx-" + std::to_string(DeadPid()) + "-Linked";
    fs::create_directory_symlink(root / dead, root / linked);

    Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(RemoveStaleFolders(rootFd.get(), Now()), 1);
    EXPECT_FALSE(fs::exists(root / dead));
    EXPECT_EQ(ReadText(dir / "outside"), "keep");
    for (const std::string& kept : {locked, alive, std::string(".qrx-1-open00"), std::string(".qrx-x-AbC123"),
                                   std::string(".qrx-1-AbC1234")}) {
        EXPECT_TRUE(fs::is_directory(root / kept)) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(root / linked));

    // Seen from a run much later, the unlocked folder of a live pid was left
    // by a killed run whose pid the system has given again; the locked one
    // is still a live run's.
    timespec later = Now();
    later.tv_sec += 10;
    EXPECT_EQ(RemoveStaleFolders(rootFd.get(), later), 1);
    EXPECT_FALSE(fs::exists(root / alive));
    EXPECT_TRUE(fs::is_directory(root / locked));
}

TEST(PrivateFolder, IsPrivateLockedAndGoesWithWhatIsInIt) {
    TempDir dir;
    Fd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    const mode_t mask = ::umask(0777);  // even a umask that takes our own rights
    auto folder = PrivateFolder::Create(root.get(), &error);
    ::umask(mask);
    ASSERT_TRUE(folder) << error;
    long pid = 0;
    ASSERT_TRUE(IsPrivateFolderName(folder->name(), &pid));
    EXPECT_EQ(pid, ::getpid());
    const fs::path path = dir.path() / folder->name();
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    Fd other(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << "another run would take it for a dead one's";
    WriteFile((path / "entry").string(), std::string("x"));
    fs::create_directory(path / "sub");
    folder.reset();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace qrx::host
