// The test base for the default driver's readers: writes fixtures to a
// temporary folder, talks to the built plug-in as a host does, and checks
// listings, refusals and extracted bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "byte_writer.h"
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

// One damaged file a reader must refuse with -3 and its ErrorInfo texts; with
// a reason, GetErrorDetail must say exactly that.
struct RefusalCase {
    const char* what;
    const char* name;
    ByteWriter bytes;
    const char* format;
    const char* games;
    const char* reason = "";
};

class ReaderTest : public ::testing::Test {
protected:
    Driver driver{"multiformat"};
    TempDir dir;

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    // Templates, so that Write(name, {}) still means the byte vector.
    template <std::same_as<ByteWriter> Bytes>
    std::string Write(const std::string& name, const Bytes& bytes) {
        return Write(name, bytes.bytes());
    }
    template <std::same_as<std::string> Bytes>
    std::string Write(const std::string& name, const Bytes& bytes) {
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

    std::string Format() const { return Text(driver.GetCurrentDriverInfo().Format); }
    std::string Separator() const { return Text(driver.GetCurrentDriverInfo().Separator); }

    // ReadFormat's result with the ErrorInfo texts it left.
    Refusal Read(const std::string& path, uint8_t deep = 1) {
        Refusal r;
        r.result = driver.ReadFormat(path, deep);
        const ErrorInfo error = driver.GetErrorInfo();
        r.format = Text(error.Format);
        r.games = Text(error.Games);
        return r;
    }

    // The reason the last refusal gave.
    std::string Reason() const { return driver.GetErrorDetail(); }

    // -3 with the ErrorInfo texts and a reason; nothing left queued.
    void ExpectRefused(const std::string& path, const std::string& format, const std::string& games, uint8_t deep = 1,
                       std::string_view reason = {}) {
        EXPECT_EQ(Read(path, deep), (Refusal{-3, format, games})) << path << " deep " << int{deep};
        if (reason.empty()) {
            EXPECT_NE(Reason(), "") << path << ": a refusal without a reason";
        } else {
            EXPECT_EQ(Reason(), reason) << path;
        }
        EXPECT_EQ(driver.GetEntry(), Entry{}) << path;
    }

    // Every case of a table refused, with Deep set and (deeps {0, 1}) without.
    // A case names its file, bytes, format and games, and may give a reason.
    template <typename Cases>
    void ExpectRefusals(const Cases& cases, std::initializer_list<uint8_t> deeps = {1}) {
        for (const auto& c : cases) {
            if constexpr (requires { c.what; }) SCOPED_TRACE(c.what);
            std::string_view reason;
            if constexpr (requires { c.reason; }) reason = c.reason;
            const std::string path = Write(c.name, c.bytes);
            for (const uint8_t deep : deeps) ExpectRefused(path, c.format, c.games, deep, reason);
        }
    }

    // The entry's bytes as ExtractFile writes them; a marker after a failure.
    std::string Extract(const Entry& entry) {
        const std::string out = dir / "extracted.out";
        if (!driver.ExtractFile(out, entry)) return "<extraction failed>";
        return ReadText(out);
    }

    // Every entry comes out as the archive's bytes [offset, offset + size).
    void ExpectPlainExtraction(const std::vector<Entry>& entries, const ByteWriter& archive) {
        const std::string stored = archive.text();
        for (const Entry& entry : entries) {
            EXPECT_EQ(Extract(entry), stored.substr(entry.offset, entry.size)) << entry.name;
        }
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
