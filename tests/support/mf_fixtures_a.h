// Test base for the default driver's archive families: writes a fixture into
// a temporary folder, lists it through the built plug-in as a host does, and
// checks refusals and extracted bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "driver_loader.h"
#include "temp_dir.h"

namespace qrx::test::mfa {

// One damaged file a reader must refuse with -3 and its ErrorInfo texts.
struct RefusalCase {
    const char* what;
    const char* name;
    ByteWriter bytes;
    const char* format;
    const char* games;
};

class ArchiveTest : public ::testing::Test {
protected:
    Driver driver{"multiformat"};
    TempDir dir;

    std::string Write(const std::string& name, const ByteWriter& bytes) {
        WriteFile(dir / name, bytes.bytes());
        return dir / name;
    }

    // The entries in the order the reader met them (GetEntry hands them out
    // last queued first).
    std::vector<Entry> ListInOrder(const std::string& path, uint8_t deep = 1) {
        std::vector<Entry> entries = driver.List(path, deep);
        std::reverse(entries.begin(), entries.end());
        return entries;
    }

    std::string Format() const { return Text(driver.GetCurrentDriverInfo().Format); }
    std::string Separator() const { return Text(driver.GetCurrentDriverInfo().Separator); }

    // -3 with the ErrorInfo texts.
    void ExpectRefused(const std::string& path, const std::string& format, const std::string& games,
                       uint8_t deep = 1) {
        EXPECT_EQ(driver.ReadFormat(path, deep), -3) << path;
        const ErrorInfo error = driver.GetErrorInfo();
        EXPECT_EQ(Text(error.Format), format) << path;
        EXPECT_EQ(Text(error.Games), games) << path;
    }

    template <std::size_t N>
    void ExpectRefusals(const RefusalCase (&cases)[N]) {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(c.what);
            ExpectRefused(Write(c.name, c.bytes), c.format, c.games);
        }
    }

    // Every entry comes out as the archive's bytes [Offset, Offset + Size).
    void ExpectPlainExtraction(const std::vector<Entry>& entries, const ByteWriter& archive) {
        const std::string stored = archive.text();
        for (const Entry& entry : entries) {
            const std::string out = dir / "extracted.bin";
            EXPECT_TRUE(driver.ExtractFile(out, entry)) << entry.name;
            EXPECT_EQ(ReadText(out), stored.substr(entry.offset, entry.size)) << entry.name;
        }
    }

    // The entry's bytes as the driver extracts them.
    std::string Extract(const Entry& entry) {
        const std::string out = dir / "extracted.bin";
        EXPECT_TRUE(driver.ExtractFile(out, entry)) << entry.name;
        return ReadText(out);
    }
};

}  // namespace qrx::test::mfa
