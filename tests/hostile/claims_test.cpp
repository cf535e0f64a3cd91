// Headers that claim 2^31 - 1 entries (or -1, or the most a narrower field
// holds) in files of a few hundred bytes: every reader of every driver must
// refuse them or list no more entries than the bytes can describe, hand out
// exactly what it listed, and never size an allocation by the claim.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "allocation_trap.h"
#include "claim_fixtures.h"
#include "driver_loader.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// Far more than listing a file of under 4 KiB needs, far less than a claimed
// count of records would take.
constexpr std::size_t kLargestAllocation = 16u << 20;

constexpr int32_t kWrongContent = -3;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

class Claims : public ::testing::TestWithParam<claims::Case> {
protected:
    void SetUp() override {
        driver_ = std::make_unique<Driver>(GetParam().driver);
    }

    struct Listing {
        int32_t result = 0;
        int64_t bytes = 0;  // of all the files written
    };

    // Writes the case's files with this claim into a fresh folder, lists the
    // first and takes every entry it reported plus one more.
    Listing ListWithClaim(uint64_t claim) {
        TempDir dir;
        const claims::Files files = GetParam().build(claim);
        Listing listing;
        for (const claims::File& file : files) {
            WriteFile(dir / file.name, file.bytes);
            listing.bytes += static_cast<int64_t>(file.bytes.size());
        }
        listing.result = driver_->ReadFormat(dir / files.front().name);
        for (int32_t i = 0; i < listing.result; ++i) driver_->GetEntry();
        EXPECT_EQ(driver_->GetEntry(), Entry{}) << "entries left queued beyond the " << listing.result << " listed";
        driver_->CloseFormat();
        return listing;
    }

    std::unique_ptr<Driver> driver_;
};

// With the count it really holds the file lists its one entry, so a refusal
// of the claim below comes from the count check and not from a header the
// reader would never accept.
TEST_P(Claims, HonestCountListsTheOneEntry) {
    EXPECT_EQ(ListWithClaim(GetParam().honest).result, 1);
}

TEST_P(Claims, HugeClaimIsRefusedOrBoundedByTheFile) {
    for (const uint64_t claim : GetParam().claims) {
        SCOPED_TRACE("claim " + Hex(claim));
        const AllocationTrap trap(kLargestAllocation);
        const Listing listing = ListWithClaim(claim);
        RecordProperty("claim_" + Hex(claim), listing.result);
        EXPECT_EQ(trap.LargestRefused(), 0u) << "an allocation sized by the claim";
        if (listing.result < 0) {
            EXPECT_EQ(listing.result, kWrongContent);
        } else {
            EXPECT_LE(listing.result, listing.bytes / GetParam().smallestRecord)
                << "more entries than " << listing.bytes << " bytes describe";
        }
    }
}

std::string RowName(const ::testing::TestParamInfo<claims::Case>& info) {
    std::string name = std::string(info.param.driver) + "_" + info.param.reader;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, Claims, ::testing::ValuesIn(claims::Cases()), RowName);

}  // namespace
}  // namespace qrx::test
