// The listing's JSON writer against the document nlohmann's ordered dump
// made of the same listing before it: byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "archive.h"
#include "convert_entry.h"
#include "job_pool.h"
#include "json_writer.h"
#include "output_ring.h"
#include "mf_fixtures/quake_pak.h"
#include "temp_dir.h"

namespace qrx::host {
namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

// The listing as it was made before the writer: one ordered object per
// entry, dumped and indented again by four spaces.
std::string ReferenceListing(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                             const std::vector<const Row*>& rows) {
    const Json head = {{"file", DecodeFileName(file, decoder)},
                       {"driver", DecodeFileName(a.driver().stem(), decoder)},
                       {"format", decoder.Decode(a.format())},
                       {"title", decoder.Decode(a.title())},
                       {"separator", decoder.Decode(a.separator())},
                       {"slash_names", a.info().SlashNames != 0},
                       {"extract_by_driver", a.info().ExtractByDriver != 0},
                       {"count", rows.size()}};
    std::string out = Dump(head);
    out.pop_back();
    out.pop_back();
    if (rows.empty()) return out + ",\n  \"entries\": []\n}\n";
    out += ",\n  \"entries\": [\n";
    std::size_t index = 0;
    for (const Row* r : rows) {
        const ListedEntry& e = *r->entry;
        Json entry = {{"index", r->index},
                      {"name", r->name},
                      {"path", r->fileName.empty() ? Json(nullptr) : Json(r->path())},
                      {"offset", e.Offset},
                      {"size", e.Size},
                      {"data_x", e.DataX},
                      {"data_y", e.DataY}};
        if (ConverterFor(a, r->name, e)) entry["convert"] = "png";
        if (index++ > 0) out += ",\n";
        out += "    ";
        for (const char c : Dump(entry)) {
            out += c;
            if (c == '\n') out += "    ";
        }
    }
    return out + "\n  ]\n}\n";
}

std::string ReferenceString(const std::string& text) { return Dump(Json(text)); }

std::string Written(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(JsonWriter, StringsAsTheDumpEscapesAndRepairsThem) {
    const std::string cases[] = {
        "",
        "maps/e1m1.bsp",
        "data\\levels\\one.lvl",           // backslashes
        "say \"hi\"",                      // quotes
        std::string("a\0b", 3),            // a zero byte
        "\x01\x08\x09\x0A\x0C\x0D\x1F\x7F",  // control bytes, short escapes and \u00XX, DEL as it is
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE",  // UTF-8 of two, three and four bytes
        "\xFF\xFE",                        // bytes that start nothing
        "\xC0\xAF",                        // overlong "/"
        "\xE0\x80\xAF",                    // overlong, three bytes
        "\xED\xA0\x80",                    // a surrogate
        "\xF4\x90\x80\x80",                // past U+10FFFF
        "\xF0\x9F\x8E",                    // cut at the end
        "\xE2\x82x\xE2\x82\xAC",           // broken off by a plain byte, then whole
        "\xE2\xE2\x82\xAC",                // broken off by the start of a whole one
        "\x80\xBF\xC3",                    // stray continuations, a lone lead at the end
    };
    for (const auto& text : cases) EXPECT_EQ(Written(text), ReferenceString(text)) << text;
    // Every string of one or two bytes.
    std::string text(2, '\0');
    for (int a = 0; a < 256; ++a) {
        text.resize(1);
        text[0] = static_cast<char>(a);
        ASSERT_EQ(Written(text), ReferenceString(text)) << a;
        text.resize(2);
        for (int b = 0; b < 256; ++b) {
            text[1] = static_cast<char>(b);
            ASSERT_EQ(Written(text), ReferenceString(text)) << a << " " << b;
        }
    }
}

// Long plain runs are tested eight bytes at a time: a byte that needs care
// is found in every place of such a run.
TEST(JsonWriter, EveryPlaceOfALongNameIsLookedAt) {
    const std::string specials[] = {std::string(1, '\0'), "\x1F", "\"", "\\", "\x7F", "\x80", "\xC3\xA9", "\xFF", " ", "~"};
    for (const auto& special : specials) {
        for (std::size_t place = 0; place <= 24; ++place) {
            std::string text = std::string(place, 'a') + special + std::string(24 - place, 'b');
            ASSERT_EQ(Written(text), ReferenceString(text)) << place;
            // The terminal form of a name: only bytes below 0x20 and 0x7F escaped.
            std::string expected;
            for (const char c : text) {
                const auto b = static_cast<unsigned char>(c);
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                expected += b < 0x20 || b == 0x7F ? std::string(hex) : std::string(1, c);
            }
            ASSERT_EQ(Printable(text), expected) << place;
        }
    }
}

class ListingJsonTest : public ::testing::Test {
protected:
    test::TempDir dir;

    std::unique_ptr<LoadedDriver> Load(const std::string& path) {
        std::string why;
        auto driver = LoadedDriver::Load(path, &why);
        EXPECT_TRUE(driver) << path << ": " << why;
        return driver;
    }

    // The writer's document and the old one, for every order.
    void ExpectSameDocument(const LoadedDriver& driver, const std::string& file, const NameDecoder& decoder) {
        const int32_t count = driver.ReadFormat(file, nullptr, true);
        ASSERT_GE(count, 0) << driver.GetErrorDetail();
        OpenArchive archive(&driver, file, driver.GetCurrentDriverInfo(), driver.GetFormatTitle(),
                            driver.TakeListing(count));
        for (const Order order : {Order::Archive, Order::Driver, Order::Name}) {
            const std::vector<Row> rows = MakeRows(archive, decoder, order);
            std::vector<const Row*> chosen;
            for (const Row& r : rows) chosen.push_back(&r);
            EXPECT_EQ(ListingJson(archive, decoder, file, chosen), ReferenceListing(archive, decoder, file, chosen));
            chosen.clear();
            EXPECT_EQ(ListingJson(archive, decoder, file, chosen), ReferenceListing(archive, decoder, file, chosen));
        }
        // Every entry, rows made one at a time while written.
        const std::vector<Row> rows = MakeRows(archive, decoder, Order::Archive);
        std::vector<const Row*> all;
        for (const Row& r : rows) all.push_back(&r);
        std::string whole;
        EXPECT_TRUE(WriteWholeListingJson(archive, decoder, file, [&whole](std::string_view piece) {
            whole += piece;
            return true;
        }));
        EXPECT_EQ(whole, ReferenceListing(archive, decoder, file, all));
        // The same through a ring of buffers far smaller than the document,
        // written on the ring's thread.
        std::string ringed;
        OutputRing ring(
            [&ringed](std::string_view piece) {
                ringed += piece;
                return true;
            },
            2, 1024);
        EXPECT_TRUE(WriteWholeListingJson(archive, decoder, file, ring));
        EXPECT_EQ(ringed, whole);
        // And made on threads in runs of a few rows, so that repeats fall in
        // different runs: the same bytes whatever the numbers.
        JobPool made(3);  // threads made beforehand, as for a listing of the command line
        for (const ListingJobs jobs : {ListingJobs{2, 1}, ListingJobs{3, 2}, ListingJobs{4, 3}, ListingJobs{3, 2, &made}}) {
            std::string made;
            OutputRing madeRing(
                [&made](std::string_view piece) {
                    made += piece;
                    return true;
                },
                2, 1024);
            EXPECT_TRUE(WriteWholeListingJson(archive, decoder, file, madeRing, jobs));
            EXPECT_EQ(made, whole) << jobs.threads << " threads, runs of " << jobs.chunkRows;
        }
    }
};

// Names of every kind through the host's decoding and path making: the
// fake driver lists each line "name|offset|size" as an entry.
TEST_F(ListingJsonTest, HostileNamesGiveTheSameDocument) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    const std::string file = dir / "names \"q\"\\\xE9.fake";
    test::WriteFile(file, std::string("LIST \\ 0\n"
                                      "readme.txt|0|9\n"
                                      "data\\levels\\one.lvl|9|4\n"
                                      "say \"hi\"\\back|3|2\n"
                                      "tab\there\x01\x1F\x7F|5|1\n"
                                      "caf\xE9 \x80 \x81 \x9F\xFF|6|1\n"    // Windows-1252, undefined bytes included
                                      "caf\xC3\xA9|6|1\n"                   // UTF-8 bytes, read as Windows-1252
                                      "..\\up\\escape.txt|1|1\n"            // refused: path null
                                      "|0|0\n"                              // empty: skipped
                                      "readme.txt|2|3\n"                    // a repeat: "~1"
                                      ".qrx-1-abcdef/x|0|4\n"              // refused: the private folders' names
                                      "long/" + std::string(300, 'n') +
                                      ".txt|1|1\n"                          // shortened
                                      "big|-5|4294967296\n"));
    ExpectSameDocument(*driver, file, NameDecoder());
    ExpectSameDocument(*driver, file, NameDecoder("CP866"));
}

// Numbers of every length, both signs, and the largest and smallest.
TEST_F(ListingJsonTest, NumbersOfEveryLengthGiveTheSameDocument) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    std::string text = "LIST / 0\n";
    int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits, power *= 10) {
        for (const int64_t n : {power - 1, power, -power}) {
            text.append("n").append(std::to_string(text.size())).append("|").append(std::to_string(n));
            text.append("|").append(std::to_string(n)).append("\n");
        }
    }
    text += "max|9223372036854775807|-9223372036854775808\n";
    const std::string file = dir / "numbers.fake";
    test::WriteFile(file, text);
    ExpectSameDocument(*driver, file, NameDecoder());
}

// Paths are numbered in archive order, whether a name is taken as it is or
// had to be repaired first, and a numbered path can itself be taken later.
TEST_F(ListingJsonTest, RepeatedPathsAreNumberedInArchiveOrder) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    const std::string file = dir / "repeats.fake";
    test::WriteFile(file, std::string("LIST \\ 0\n"
                                      "a.txt|0|1\n"
                                      "a.txt|1|1\n"
                                      "a~1.txt|2|1\n"
                                      "x/a.txt|3|1\n"
                                      "x\\a.txt|4|1\n"
                                      "./x/a.txt|5|1\n"
                                      "b\xE9.txt|6|1\n"  // decoded, so not the stored bytes
                                      "b\xE9.txt|7|1\n"));
    ExpectSameDocument(*driver, file, NameDecoder());
    const int32_t count = driver->ReadFormat(file, nullptr, true);
    ASSERT_EQ(count, 8);
    OpenArchive archive(driver.get(), file, driver->GetCurrentDriverInfo(), "", driver->TakeListing(count));
    const std::vector<Row> rows = MakeRows(archive, NameDecoder(), Order::Archive);
    std::vector<std::string> paths;
    for (const Row& r : rows) paths.push_back(r.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "a~1.txt", "a~1~1.txt", "x/a.txt", "x/a~1.txt", "x/a~2.txt",
                                               "b\xC3\xA9.txt", "b\xC3\xA9~1.txt"}));
}

// Entries handed out with offsets rising, falling, all equal or mixed:
// the rows taken as they come must be placed in the same archive order as
// sorted ones, repeats and ties included.
TEST_F(ListingJsonTest, EntriesInEveryRunGiveTheSameDocument) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    const std::vector<std::vector<int>> runs = {{0, 1, 2, 3}, {3, 2, 1, 0}, {5, 5, 5, 5}, {2, 2, 1, 1}, {1, 3, 0, 2}};
    for (const auto& offsets : runs) {
        std::string text = "LIST / 0\n";
        // The same name twice and a third that a repeat is numbered to: who gets which number shows the order.
        const char* const names[] = {"a.txt", "a.txt", "a~1.txt", "b.txt"};
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            text += std::string(names[i]) + "|" + std::to_string(offsets[i]) + "|1\n";
        }
        const std::string file = dir / ("run" + std::to_string(&offsets - runs.data()) + ".fake");
        test::WriteFile(file, text);
        SCOPED_TRACE(text);
        ExpectSameDocument(*driver, file, NameDecoder());
    }
}

// Rows whose names are all plain and distinct are their own paths, made
// on the pool with no placing in turn; from the first row that is not (a
// repeat, or a name that needs repair) the rows are placed in turn, after
// the rows before it. Wherever that row falls against the runs, the
// document is the one of one thread.
TEST_F(ListingJsonTest, RowsStopBeingTheirOwnPathsAnywhere) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    constexpr int kRows = 9;
    const auto plain = [](int i) {
        return std::string("d").append(std::to_string(i % 3)).append("/f").append(std::to_string(i)).append(".txt");
    };
    // What the row at the place becomes; "" leaves every row plain.
    const std::vector<std::function<std::string(int)>> odd = {
        [](int) { return std::string(); },
        [&plain](int at) { return plain(at == 0 ? 1 : 0); },          // a repeat of an earlier row, or of the next
        [](int) { return std::string("d0\\f0.txt"); },               // repaired into a path an earlier row has
        [](int at) { return std::string("caf\xE9").append(std::to_string(at)); },  // decoded: not the stored bytes
    };
    for (std::size_t kind = 0; kind < odd.size(); ++kind) {
        for (int at = 0; at < (kind == 0 ? 1 : kRows); ++at) {
            std::string text = "LIST / 0\n";
            for (int i = 0; i < kRows; ++i) {
                const std::string changed = i == at ? odd[kind](at) : "";
                text += (changed.empty() ? plain(i) : changed) + "|" + std::to_string(i) + "|1\n";
            }
            const std::string file = dir / ("own" + std::to_string(kind) + "_" + std::to_string(at) + ".fake");
            test::WriteFile(file, text);
            SCOPED_TRACE(text);
            ExpectSameDocument(*driver, file, NameDecoder());
        }
    }
}

// With a converter every row takes two paths, more than the rows the path
// table was sized for; every repeat still gets its own number.
TEST_F(ListingJsonTest, ConvertedRepeatsAreAllNumbered) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    constexpr int kRows = 40;
    std::string text = "LIST / 0\n";
    for (int i = 0; i < kRows; ++i) text += "d/a.txt|" + std::to_string(i) + "|1\n";
    const std::string file = dir / "converted.fake";
    test::WriteFile(file, text);
    const int32_t count = driver->ReadFormat(file, nullptr, true);
    ASSERT_EQ(count, kRows);
    OpenArchive archive(driver.get(), file, driver->GetCurrentDriverInfo(), "", driver->TakeListing(count));
    const std::vector<Row> rows = MakeRows(archive, NameDecoder(), Order::Archive, [](const Row&) { return true; });
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    for (int k = 0; k < kRows; ++k) {
        std::string n;  // appended, not "~" + ...: GCC 12 warns falsely on that form
        if (k > 0) n.append(1, '~').append(std::to_string(k));
        EXPECT_EQ(rows[k].path(), "d/a" + n + ".png") << k;
        EXPECT_EQ(rows[k].rawFileName, "a" + n + ".txt") << k;
    }
}

// The host keeps names in blocks of its own: every name, of any length up to
// the 255 bytes a record holds, comes back whole and in GetEntry's order.
TEST_F(ListingJsonTest, EveryNameIsKeptWhole) {
    const auto driver = Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so");
    ASSERT_TRUE(driver);
    std::string text = "LIST / 0\n";
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string name = std::to_string(i) + "/" + std::string(static_cast<std::size_t>(i * 37 % 254), 'a' + i % 26);
        names.push_back(name.substr(0, 255));
        text += name + "|0|0\n";
    }
    names.push_back("");
    text += "|0|0\n";
    const std::string file = dir / "names.fake";
    test::WriteFile(file, text);
    const int32_t count = driver->ReadFormat(file, nullptr, true);
    ASSERT_EQ(count, static_cast<int32_t>(names.size()));
    const Listing listing = driver->TakeListing(count);
    driver->CloseFormat();
    ASSERT_EQ(listing.entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(listing.entries[i].FileName(), names[i]) << i;
}

// The "convert" member: a Quake picture in a PAK has a converter.
TEST_F(ListingJsonTest, ConvertibleEntriesGiveTheSameDocument) {
    const auto driver = Load(std::string(QRX_TEST_BIN_DIR) + "/data/drivers/multiformat.so");
    ASSERT_TRUE(driver);
    const std::string file = dir / "pak0.pak";
    test::WriteFile(file, test::BuildPak({{"gfx/conback.lmp", std::string(8, '\0')},
                                          {"maps/e1m1.bsp", "bsp"},
                                          {"gfx/palette.lmp", std::string(768, '\x10')}}));
    ExpectSameDocument(*driver, file, NameDecoder());
    const std::string empty = dir / "empty.pak";
    test::WriteFile(empty, test::BuildPak({}));
    ExpectSameDocument(*driver, empty, NameDecoder());
}

}  // namespace
}  // namespace qrx::host
