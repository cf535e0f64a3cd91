// A test base for the default driver's readers: writes fixtures to a
// temporary folder and talks to the built plug-in as a host does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver_loader.h"
#include "temp_dir.h"

namespace qrx::test {

struct Refusal {
    int32_t result = 0;
    std::string format;
    std::string games;
    bool operator==(const Refusal&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Refusal& r) {
    return out << r.result << " \"" << r.format << "\" / \"" << r.games << "\"";
}

class ReaderTest : public ::testing::Test {
protected:
    Driver driver{"multiformat"};
    TempDir dir;

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }

    // The listing in directory order (GetEntry hands entries out last queued first).
    std::vector<Entry> ListInOrder(const std::string& path, uint8_t deep = 1) {
        std::vector<Entry> entries = driver.List(path, deep);
        std::reverse(entries.begin(), entries.end());
        return entries;
    }

    std::vector<std::string> NamesInOrder(const std::string& path, uint8_t deep = 1) {
        std::vector<std::string> names;
        for (const Entry& e : ListInOrder(path, deep)) names.push_back(e.name);
        return names;
    }

    // ReadFormat's result with the ErrorInfo texts it left.
    Refusal Read(const std::string& path, uint8_t deep = 1) {
        Refusal r;
        r.result = driver.ReadFormat(path, deep);
        const ErrorInfo error = driver.GetErrorInfo();
        r.format = Text(error.Format);
        r.games = Text(error.Games);
        return r;
    }

    // The entry's bytes as ExtractFile writes them; empty after a failure.
    std::string Extract(const Entry& entry) {
        const std::string out = dir / "extracted.out";
        if (!driver.ExtractFile(out, entry)) return "<extraction failed>";
        return ReadText(out);
    }

    // The listing holds the members in order, each extracted to its data.
    template <typename Members>
    void ExpectMembers(const std::vector<Entry>& entries, const Members& members) {
        ASSERT_EQ(entries.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(entries[i].name, members[i].name);
            EXPECT_EQ(Extract(entries[i]), members[i].data);
        }
    }

    void ExpectCurrent(const std::string& format, const std::string& separator, int slashNames,
                       int extractByDriver = 0) {
        const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
        EXPECT_EQ(Text(c.Format), format);
        EXPECT_EQ(Text(c.Separator), separator);
        EXPECT_EQ(c.SlashNames, slashNames);
        EXPECT_EQ(c.ExtractByDriver, extractByDriver);
        EXPECT_GE(c.FileHandle, 3);
    }

    void TearDown() override { driver.CloseFormat(); }
};

}  // namespace qrx::test
