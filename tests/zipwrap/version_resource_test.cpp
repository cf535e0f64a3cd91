// The version resource reader on PE files built by the fixture: found values,
// and "not found" for every file that is no PE file with that string.
#include <gtest/gtest.h>

#include <optional>

#include "driver_loader.h"
#include "pe_fixture.h"
#include "version_resource.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// Indexes into kVersionKeys; EveryKeyIndexNamesItsKey pins 0 to CompanyName by its text.
constexpr int kCompanyName = 0;
constexpr int kFileDescription = 1;

class VersionResource : public ::testing::Test {
protected:
    TempDir dir;
    // Every call writes to the same file.dll and then reads it, so a test can go through many byte
    // images in one folder. std::nullopt means not found, which is a different result from an
    // empty string.
    std::optional<std::string> Read(const std::vector<uint8_t>& bytes, int key) {
        WriteFile(dir / "file.dll", bytes);
        return ReadVersionString(dir / "file.dll", key);
    }
};

TEST_F(VersionResource, FindsTheStringOfTheTranslationsTable) {
    struct Case {
        const char* what;
        PeFixture pe;
        int key;
        std::optional<std::string> expected;
    };
    const std::vector<std::pair<std::string, std::string>> twoStrings = {{"CompanyName", "Acme Tools"},
                                                                        {"FileDescription", "a library"}};
    // Changes a fixture that starts from its defaults and returns it, so a row of the table states
    // only what sets it apart.
    auto pe = [](auto change) {
        PeFixture f;
        change(f);
        return f;
    };
    // The empty value row expects an optional that holds "", not std::nullopt: a key that is
    // present without text counts as found.
    const Case cases[] = {
        {"company", {}, kCompanyName, "Info-ZIP"},
        {"second key", pe([&](PeFixture& f) { f.strings = twoStrings; }), kFileDescription, "a library"},
        {"other language and code page", pe([&](PeFixture& f) {
             // The low half, 0x0407, is the language and the high half, 0x04E4, the code page; a
             // table key writes the language first, as 040704E4.
             f.translation = 0x04E40407;
             f.strings = twoStrings;
         }),
         kCompanyName, "Acme Tools"},
        {"table key in lower case", pe([](PeFixture& f) { f.tableKey = "040904b0"; }), kCompanyName, "Info-ZIP"},
        {"empty value", pe([](PeFixture& f) { f.strings = {{"CompanyName", ""}}; }), kCompanyName, ""},
        {"key absent", pe([&](PeFixture& f) { f.strings = twoStrings; }), 2, std::nullopt},
        {"only a table the translation does not name", pe([](PeFixture& f) { f.tableKey = "040704B0"; }),
         kCompanyName, std::nullopt},
        {"no resources", pe([](PeFixture& f) { f.withResources = false; }), kCompanyName, std::nullopt},
        {"resources without a version resource", pe([](PeFixture& f) { f.resourceType = 3; }), kCompanyName,
         std::nullopt},
        {"key index past the last key", {}, 10, std::nullopt},
        {"negative key index", {}, -1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(BuildPe(c.pe), c.key), c.expected) << c.what;
}

TEST_F(VersionResource, EveryKeyIndexNamesItsKey) {
    PeFixture pe;
    pe.strings.clear();
    for (int i = 0; i < 10; ++i) pe.strings.emplace_back(kVersionKeys[i], "value " + std::to_string(i));
    const auto bytes = BuildPe(pe);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Read(bytes, i), "value " + std::to_string(i)) << kVersionKeys[i];
    // The loop takes names from the same array the fixture was filled from, so it would pass with
    // the array in another order; the literal names fix both ends.
    EXPECT_STREQ(kVersionKeys[0], "CompanyName");
    EXPECT_STREQ(kVersionKeys[9], "Comments");
}

TEST_F(VersionResource, NoPeFileGivesNotFound) {
    EXPECT_EQ(Read(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, kCompanyName), std::nullopt);
    EXPECT_EQ(Read({}, kCompanyName), std::nullopt);
    EXPECT_EQ(ReadVersionString(dir / "missing.dll", kCompanyName), std::nullopt);
    EXPECT_EQ(ReadVersionString(DriverDir() + "/unzip32.so", kCompanyName), std::nullopt);  // an ELF file
    // Every cut of a good file either finds the value or reports not found.
    const auto whole = BuildPe();
    // Cuts fall at 0, 7, 14 and so on. As 7 is odd, they reach every alignment of the 2 and 4 byte
    // fields.
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        const auto value = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + n), kCompanyName);
        // A cut may lose only bytes that lie behind the string, so a found value is no error, but
        // it has to be the whole text.
        if (value) {
            EXPECT_EQ(*value, "Info-ZIP") << n;
        }
    }
}

}  // namespace
}  // namespace qrx::test
