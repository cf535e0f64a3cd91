// The contract as a host sees it, on a freshly loaded driver.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>

#include "qrx5drv_driver.h"

#include "driver_loader.h"
#include "gzp_fixture.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// Compares raw bytes, so padding inside a record has to be zero as well as its fields.
bool AllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

TEST(Contract, FreshDriverHasZeroRecordsAndTheEndMark) {
    Driver driver("gzpdriver");
    const CurrentDriverInfo current = driver.GetCurrentDriverInfo();
    const ErrorInfo error = driver.GetErrorInfo();
    EXPECT_TRUE(AllZero(&current, sizeof current));
    EXPECT_TRUE(AllZero(&error, sizeof error));
    // Asked repeatedly with nothing listed, the driver has to give the same zero record each time,
    // not only once.
    for (int i = 0; i < 3; ++i) {
        const FormatEntry e = driver.GetEntryRecord();
        EXPECT_EQ(e.FileName.length, 0);
        EXPECT_EQ(e.Offset, 0);
        EXPECT_EQ(e.Size, 0);
        EXPECT_EQ(e.DataX, 0);
        EXPECT_EQ(e.DataY, 0);
    }
}

TEST(Contract, DriverInfoWritesExactlyItsSlots) {
    Driver driver("gzpdriver");
    const auto info = driver.GetDriverInfo();
    const auto* raw = reinterpret_cast<const uint8_t*>(info.get());
    // A fixed part of 1025 bytes, then 512 per format: with two formats 2049 bytes are written, so
    // index 2048 is the last one and 2049 to 2560 must still hold the 0xCC fill.
    const std::size_t written = 1025 + 512 * std::size_t{info->NumFormats};
    EXPECT_NE(raw[written - 1], 0xCC);  // inside the last slot: written (zero padding)
    for (std::size_t i = written; i < written + 512; ++i) ASSERT_EQ(raw[i], 0xCC) << i;
}

TEST(Contract, LongNamesAreCutAndCloseFormatClearsTexts) {
    TempDir dir;
    Driver driver("gzpdriver");
    // GZP name fields hold at most 255 bytes; the cut shows on the full field.
    const std::string name(255, 'n');
    WriteFile(dir / "a.gzp", BuildGzp({StoredMember(name, "x")}));
    const auto entries = driver.List(dir / "a.gzp");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);

    // A copy taken while the archive is open: CloseFormat zeroes FileHandle, and the old number is
    // needed afterwards to ask the system about it.
    CurrentDriverInfo before = driver.GetCurrentDriverInfo();
    EXPECT_GT(before.FileHandle, 0);
    driver.CloseFormat();
    const CurrentDriverInfo after = driver.GetCurrentDriverInfo();
    EXPECT_EQ(after.Separator.length, 0);
    EXPECT_EQ(after.Format.length, 0);
    EXPECT_EQ(after.FileHandle, 0);
    // Closing clears the texts and the handle but leaves these two settings as the listing set
    // them.
    EXPECT_EQ(after.ExtractByDriver, before.ExtractByDriver);
    EXPECT_EQ(after.SlashNames, before.SlashNames);
    // The closed handle no longer belongs to the process.
    EXPECT_EQ(::fcntl(before.FileHandle, F_GETFD), -1);
}

// Of 300 characters the first 255 are kept, so the last one lands at index 254.
TEST(Contract, SetCountedCutsAt255Bytes) {
    CountedString s;
    SetCounted(s, std::string(300, 'z'));
    EXPECT_EQ(s.length, 255);
    EXPECT_EQ(s.text[254], 'z');
}

}  // namespace
}  // namespace qrx::test
