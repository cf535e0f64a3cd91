// The lines of a plain listing made on threads, in runs, against the same
// listing made on one thread: byte for byte, totals included.
#include <gtest/gtest.h>

#include "archive.h"
#include "job_pool.h"
#include "listing_lines.h"
#include "temp_dir.h"

namespace qrx::host {
namespace {

struct Listed {
    std::string text;
    LineTotals totals;
    bool ok = false;
    std::size_t writes = 0;
};

// The lines of every entry through a sink that fails from its failAt-th piece on (0: never).
Listed Lines(const ShownEntries& rows, bool longForm, const LineJobs& jobs, std::size_t failAt = 0) {
    Listed out;
    ListingOut lines([&out, failAt](std::string_view piece) {
        ++out.writes;
        if (failAt != 0 && out.writes >= failAt) return false;
        out.text += piece;
        return true;
    });
    out.ok = PutListingLines(rows, Selection{}, longForm, jobs, lines, &out.totals) && lines.Flush();
    return out;
}

class ListingLinesTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(ListingLinesTest, RunsOnThreadsGiveTheOneThreadBytes) {
    std::string why;
    const auto driver = LoadedDriver::Load(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so", &why);
    ASSERT_TRUE(driver) << why;
    // Each archive: the fake driver's "name|offset|size" lines, offsets in
    // the order named, so that the rows are taken as they are, reversed or sorted.
    struct Fixture {
        const char* what;
        std::string text;
    };
    const std::string longName = "long/" + std::string(300, 'n') + "\xE9.txt";  // grows a run's buffer
    const std::vector<Fixture> fixtures = {
        {"forwards, names to decode and escape",
         "LIST \\ 0\n"
         "readme.txt|0|9\n"
         "data\\levels\\one.lvl|1|4\n"          // "\" folders, shown as "/"
         "caf\xE9 \x80 \x81 \x9F\xFF|2|1\n"     // Windows-1252, undefined bytes included
         "tab\there\x01\x1F\x7F|3|1\n"          // escaped as \xHH
         "|4|0\n"                               // empty name
         "plain/enough/to/be/shown/as/stored.bin|5|123456789012\n" +
             longName + "|6|7\n" +
             "neg|7|-5\n"                       // counted as 0
             "huge|8|9223372036854775807\n"},
        {"backwards",
         "LIST / 0\n"
         "e.txt|40|5\n"
         "d\\x.txt|30|4\n"
         "c\xE9.txt|20|3\n"
         "b.txt|10|2\n"
         "a.txt|0|1\n"},
        {"unordered, ties",
         "LIST / 0\n"
         "m1|5|1\n"
         "m2|1|2\n"
         "m3|5|3\n"
         "m\x7F" "4|0|4\n"
         "m5|3|5\n"
         "m6|1|6\n"
         "m7|-1|7\n"},
    };
    JobPool made(3);  // threads made beforehand, as while a listing's entries are taken
    const LineJobs jobsTable[] = {{1, 1}, {2, 2}, {3, 3}, {3, 1}, {2, 4}, {3, 2, &made}};
    for (const Fixture& f : fixtures) {
        const std::string file = dir / (std::to_string(&f - fixtures.data()) + ".fake");
        test::WriteFile(file, f.text);
        const int32_t count = driver->ReadFormat(file, nullptr, true);
        ASSERT_GT(count, 0) << f.what << ": " << driver->GetErrorDetail();
        const OpenArchive archive(driver.get(), file, driver->GetCurrentDriverInfo(), "", driver->TakeListing(count));
        for (const char* encoding : {"WINDOWS-1252", "CP866"}) {  // iconv's stays on one thread
            const NameDecoder decoder(encoding);
            for (const Order order : {Order::Archive, Order::Driver, Order::Name}) {
                const ShownEntries rows(archive, decoder, order);
                for (const bool longForm : {false, true}) {
                    const Listed one = Lines(rows, longForm, LineJobs{});
                    ASSERT_TRUE(one.ok);
                    ASSERT_EQ(one.totals.shown, static_cast<std::size_t>(count));
                    for (const LineJobs& jobs : jobsTable) {
                        SCOPED_TRACE(::testing::Message() << f.what << ", " << encoding << ", order "
                                                          << static_cast<int>(order) << (longForm ? ", long" : "")
                                                          << ", " << jobs.threads << " threads, runs of "
                                                          << jobs.runRows);
                        const Listed many = Lines(rows, longForm, jobs);
                        EXPECT_TRUE(many.ok);
                        EXPECT_EQ(many.text, one.text);
                        EXPECT_EQ(many.totals.shown, one.totals.shown);
                        EXPECT_EQ(many.totals.size, one.totals.size);
                        // A refused piece ends the writing there (the lines
                        // of one thread are all one piece here).
                        if (!rows.AnyThread()) continue;
                        const Listed failed = Lines(rows, longForm, jobs, 2);
                        EXPECT_FALSE(failed.ok);
                        EXPECT_EQ(failed.writes, 2u);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qrx::host
