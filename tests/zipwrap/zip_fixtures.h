// Archives for the ZIP driver tests: the sample tree zipped with Info-ZIP's
// zip, archives with names zip would never store (made with libzip), and
// byte patches that make a member undecodable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qrx::test {

// The sample: a folder member a/, a/b/c.txt, top.txt, an empty file, a
// compressible file over 1 MiB and a name with a space.
const std::map<std::string, std::string>& SampleFiles();
// Zips the sample tree (made below work) into archive; returns archive.
std::string MakeSampleZip(const std::string& work, const std::string& archive, const std::string& zipOptions = "");

// An archive holding exactly these members, names stored as given.
void MakeZipWithNames(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members);

// Sets the compression method of every member (local and central headers).
void PatchMethod(const std::string& archive, uint16_t method);
// Flips one byte of the archive.
void FlipByte(const std::string& archive, std::size_t at);

// A stored archive of the given members, built field by field, with the
// places of its central directory and end record so tests can damage them.
struct StoredZip {
    std::vector<uint8_t> bytes;
    std::size_t centralAt = 0;  // first central directory record
    std::size_t endAt = 0;      // end of central directory record
};
StoredZip MakeStoredZip(const std::vector<std::pair<std::string, std::string>>& members);
// Offsets of the end record's fields.
constexpr std::size_t kEndEntriesOnDiskAt = 8;
constexpr std::size_t kEndEntriesAt = 10;
constexpr std::size_t kEndDirectorySizeAt = 12;
constexpr std::size_t kEndDirectoryOffsetAt = 16;

// One deflated member whose ZIP64 sizes claim 5 GiB, for listing only.
std::vector<uint8_t> Zip64Listing(const std::string& name, uint64_t size);

}  // namespace qrx::test
