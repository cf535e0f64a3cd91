// Where the ZIP driver finds its library and the three states it reports:
// driver copies in temporary folders, with or without a library beside them,
// and a stand-in host program whose own folder is searched first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>

#include "driver_loader.h"
#include "pe_fixture.h"
#include "temp_dir.h"
#include "zip_fixtures.h"
#include "zip_tools.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// One name per state. The tests compare against them and also take a case as loaded when its
// expected name equals kLoaded, so the three must stay distinct.
constexpr const char* kLoaded = "ZIP Driver (Info-ZIP DLL wrapper)";
constexpr const char* kBad = "ZIP Driver [BAD UNZIP32.DLL]";
constexpr const char* kMissing = "ZIP Driver [MISSING UNZIP32.DLL]";
const std::string kLoadedVersion = std::string("1.0.1 (DLL v") + ZIPWRAP_LIBRARY_VERSION + ")";

// What a folder holds under the name unzip32.so.
enum class Library { None, Real, NoValidate, NoVersion, PeInfoZip, PeOtherCompany };

// Creates the folder even for None, which later steps rely on when they copy into it. copy_file
// throws if the target exists, so a folder can take a library only once; each case therefore gets
// folders of its own.
void Place(Library kind, const fs::path& folder) {
    const fs::path target = folder / "unzip32.so";
    fs::create_directories(folder);
    const std::string fixtures = ZIPWRAP_FIXTURE_DIR;
    switch (kind) {
        case Library::None: return;
        case Library::Real: fs::copy_file(DriverDir() + "/unzip32.so", target); return;
        case Library::NoValidate: fs::copy_file(fixtures + "/zipwrap_fake_no_validate.so", target); return;
        case Library::NoVersion: fs::copy_file(fixtures + "/zipwrap_fake_no_version.so", target); return;
        // The default PE fixture passes the driver's acceptance check, yet the Linux loader cannot
        // load it; that is how a case reaches the bad state instead of the missing one.
        case Library::PeInfoZip: WriteFile(target.string(), BuildPe()); return;
        case Library::PeOtherCompany: {
            PeFixture pe;
            // Replaces the whole string list, leaving a company name the driver refuses. A refused
            // file counts as absent, not as bad.
            pe.strings = {{"CompanyName", "Someone Else"}};
            WriteFile(target.string(), BuildPe(pe));
            return;
        }
    }
}

// The driver looks beside its own file, so each case needs a copy in a folder it controls.
std::string CopyDriver(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(DriverDir() + "/zipwrap.so", folder / "zipwrap.so");
    return (folder / "zipwrap.so").string();
}

std::string TestProgramFolder() {
    std::array<char, 4096> buffer{};
    // readlink adds no terminator, so the string is built from the returned length. A failure (-1)
    // gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return fs::path(std::string(buffer.data(), n > 0 ? n : 0)).parent_path().string();
}

class LibraryStates : public ::testing::Test {
protected:
    void SetUp() override {
        // The test program's folder is searched first: a library there would
        // decide every case below.
        const std::string host = TestProgramFolder();
        // A fatal failure in SetUp keeps the test body from running, so a stray library is
        // reported once here and not as a row of misleading mismatches.
        ASSERT_FALSE(fs::exists(host + "/unzip32.so")) << host;
        ASSERT_FALSE(fs::exists(host + "/data/drivers/unzip32.so")) << host;
    }
    // GoogleTest builds a new fixture object for each test, so both loops can number their folders
    // from 0 without meeting each other's files.
    TempDir dir;
};

TEST_F(LibraryStates, TheFileBesideTheDriverDecidesTheState) {
    struct Case {
        const char* what;
        Library beside;
        const char* name;
        std::string version;
    };
    // Only Wiz_Validate is required of these two exports: without it the library is bad, while
    // without UzpVersion it still counts as loaded and the version text ends in a bare "v".
    const Case cases[] = {
        {"none anywhere", Library::None, kMissing, "1.0.1 (No DLL!)"},
        {"another company's PE file", Library::PeOtherCompany, kMissing, "1.0.1 (No DLL!)"},
        {"accepted PE file that cannot load", Library::PeInfoZip, kBad, "1.0.1 (Bad DLL!)"},
        {"no Wiz_Validate", Library::NoValidate, kBad, "1.0.1 (Bad DLL!)"},
        {"no UzpVersion", Library::NoVersion, kLoaded, "1.0.1 (DLL v)"},
        {"the real library", Library::Real, kLoaded, kLoadedVersion},
    };
    const std::string zip = MakeSampleZip(dir.path().string(), dir / "sample.zip");
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir.path() / std::to_string(n++);
        const std::string driverPath = CopyDriver(folder);
        // The library has to be in place before the driver is loaded, so that the result does not
        // depend on when the driver searches.
        Place(c.beside, folder);
        const Driver driver(driverPath);
        const auto info = driver.GetDriverInfo();
        EXPECT_EQ(Text(info->Name), c.name) << c.what;
        EXPECT_EQ(Text(info->Version), c.version) << c.what;
        const bool loaded = std::string(c.name) == kLoaded;
        EXPECT_EQ(info->NumFormats, loaded ? 8 : 0) << c.what;
        // The archive is a real ZIP in every case, so a refusal can come only from the library's
        // state.
        EXPECT_EQ(driver.IsFormat(zip, 1), loaded) << c.what;
        EXPECT_EQ(driver.IsFormat(zip, 0), loaded) << c.what;
        const int32_t result = driver.ReadFormat(zip, 1);
        if (loaded) {
            // The stand-in without UzpVersion lists nothing: it reports an error.
            EXPECT_EQ(result, c.beside == Library::Real ? static_cast<int32_t>(SampleFiles().size()) : -3) << c.what;
        } else {
            // -4 covers both the missing and the bad state; the detail text below is what tells
            // them apart.
            EXPECT_EQ(result, -4) << c.what;
            const ErrorInfo e = driver.GetErrorInfo();
            EXPECT_EQ(Text(e.Format), "ZIP") << c.what;
            EXPECT_EQ(Text(e.Games), "UNZIP32.DLL") << c.what;
            EXPECT_EQ(driver.GetErrorDetail(),
                      std::string(c.name) == kBad
                          ? "the UnZip library found could not be loaded or lacks a function the driver calls"
                          : "no acceptable UnZip library was found")
                << c.what;
            // No file of this name is created, yet the answer is still -4: the library's state
            // takes precedence over anything about the path.
            EXPECT_EQ(driver.ReadFormat(dir / "any.txt", 0), -4) << c.what;  // before the extension test
        }
    }
}

// Runs the stand-in host from host/ on the driver in plugins/ and returns its
// report: driver name, version, and the library file loaded (relative to root).
// Archives given are then listed in turn, one line each: the result and
// whether libzip and zlib are mapped by then.
std::vector<std::string> Probe(const fs::path& root, const std::string& systemPath,
                               const std::vector<std::string>& archives = {}) {
    const fs::path probe = root / "host/probe";
    // The program's own folder is a search place, so the probe is copied to make host/ that
    // folder. The folder must already exist and hold no probe, which allows one call per root.
    fs::copy_file(std::string(ZIPWRAP_FIXTURE_DIR) + "/zipwrap_probe", probe);
    std::string command = "env ";
    if (systemPath.empty()) {
        // Unset, so that a value inherited from the test's environment cannot supply a library.
        command += "-u LD_LIBRARY_PATH";
    } else {
        command += "LD_LIBRARY_PATH=";
        command += Quote(systemPath);
    }
    for (const std::string& word : {probe.string(), (root / "plugins/zipwrap.so").string()}) {
        command += ' ';
        command += Quote(word);
    }
    for (const std::string& archive : archives) {
        command += ' ';
        command += Quote(archive);
    }
    const auto r = Run(command);
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Pads a short report with empty lines, so a probe that failed early shows up as a mismatch
    // and not as a read past the end. Two archives give five lines: three for the driver, then
    // indexes 3 and 4.
    lines.resize(3 + archives.size());
    const std::string prefix = root.string() + "/";
    // Only a path under root is shortened, for instance ROOT/host/unzip32.so to host/unzip32.so. A
    // library loaded from elsewhere keeps its full path and so fails the comparison.
    if (lines[2].rfind(prefix, 0) == 0) lines[2] = lines[2].substr(prefix.size());
    return lines;
}

TEST_F(LibraryStates, PlacesAreSearchedInOrderAndTheFirstAcceptedWins) {
    struct Case {
        const char* what;
        Library hostDrivers, host, plugins, system;
        const char* name;
        const char* loadedFrom;
    };
    using L = Library;
    // The columns stand in search order. A refused file passes the search on to the next place; an
    // accepted one ends it, even when it then fails to load and a real library waits in plugins/.
    const Case cases[] = {
        {"host's drivers folder", L::Real, L::Real, L::Real, L::Real, kLoaded, "host/data/drivers/unzip32.so"},
        {"host folder after a refused file", L::PeOtherCompany, L::Real, L::Real, L::None, kLoaded,
         "host/unzip32.so"},
        {"driver's folder", L::PeOtherCompany, L::PeOtherCompany, L::Real, L::Real, kLoaded,
         "plugins/unzip32.so"},
        {"system search path", L::None, L::None, L::None, L::Real, kLoaded, "system/unzip32.so"},
        {"an accepted file that fails to load ends the search", L::NoValidate, L::None, L::Real, L::None, kBad,
         ""},
        {"an accepted PE file ends the search", L::None, L::PeInfoZip, L::Real, L::None, kBad, ""},
        {"only refused files", L::PeOtherCompany, L::PeOtherCompany, L::PeOtherCompany, L::None, kMissing, ""},
        {"nothing anywhere", L::None, L::None, L::None, L::None, kMissing, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path root = dir.path() / std::to_string(n++);
        CopyDriver(root / "plugins");
        Place(c.hostDrivers, root / "host/data/drivers");
        Place(c.host, root / "host");
        Place(c.plugins, root / "plugins");
        Place(c.system, root / "system");
        // The system folder is put on the search path only when the case places a library there.
        const auto report = Probe(root, c.system == L::None ? "" : (root / "system").string());
        EXPECT_EQ(report[0], c.name) << c.what;
        EXPECT_EQ(report[2], c.loadedFrom) << c.what;
    }
}

// Loading the driver, asking for its version and refusing other files maps
// no libzip (nor what libzip pulls in, zlib among it); the first ZIP archive
// does.
TEST_F(LibraryStates, LibZipIsLoadedOnlyWhenAnArchiveIsOpened) {
    const fs::path root = dir.path();
    CopyDriver(root / "plugins");
    Place(Library::Real, root / "plugins");
    // No library is placed in host/, so the folder Probe copies into has to be made here.
    fs::create_directories(root / "host");
    const std::string zip = MakeSampleZip(root.string(), root / "sample.zip");
    WriteFile(root / "plain.txt", std::string("no archive"));
    // The plain file goes first: both archives are listed by one process, and the "no no" is
    // meaningful only before a ZIP has been opened.
    const auto report = Probe(root, "", {root / "plain.txt", zip});
    EXPECT_EQ(report[0], kLoaded);
    EXPECT_EQ(report[1], kLoadedVersion);
    EXPECT_EQ(report[3], "-3 no no");
    EXPECT_EQ(report[4], std::to_string(SampleFiles().size()) + " yes yes");
}

}  // namespace
}  // namespace qrx::test
