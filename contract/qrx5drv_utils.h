// Support routines every driver is built on: the driver-wide entry queue, the
// list of numbers already met, text helpers, the archive text readers, paths
// and the PE version resource reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qrx_file.h"

namespace qrx {

// One queued directory entry.
struct element {
    std::string name;
    int64_t size = 0;
    int64_t offset = 0;
    int32_t DataX = 0;
    int32_t DataY = 0;
};

// Last in, first out: GetEntry hands out the most recently queued entry first.
class EntryQueue {
public:
    void Push(element e) { items_.push_back(std::move(e)); }
    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }
    element Take();
    void Clear();

private:
    std::vector<element> items_;
};

EntryQueue& Queue();  // the driver-wide queue

void AddEntry(std::string name, int32_t dataX, int32_t dataY, int64_t offset, int64_t size);

// Numbers (positions, ids) a reader has already visited.
class SeenList {
public:
    void add(int32_t value) { values_.insert(value); }
    bool contains(int32_t value) const { return values_.count(value) != 0; }
    void clear() { values_.clear(); }

private:
    std::unordered_set<int32_t> values_;
};

SeenList& Seen();  // the driver-wide list

std::string TrimAtNul(std::string_view text);
// 1-based position of the last occurrence of needle in text, 0 when absent.
std::size_t LastPos(std::string_view needle, std::string_view text);

// Archive text readers; each reads at the reader's position and advances it.
std::string ReadNulText(FileReader& file);     // includes the terminating 0 when found
std::string ReadWordText(FileReader& file);    // u16 length, cut at the first 0
std::string ReadDwordText(FileReader& file);   // i32 length, cut at the first 0
std::string ReadFixedText(FileReader& file, std::size_t n);  // n bytes, zeros kept
int32_t ReadBigEndian32(FileReader& file);

// Progress share i of count in percent, rounded to nearest with halves to even.
uint8_t PercentOf(int64_t i, int64_t count);

// The extension of a file name: text after the last "." of its last path
// component (components end at "/", "\" and ":"), upper-cased over a-z only.
std::string FileExtension(std::string_view fileName);
std::string UpperAscii(std::string_view text);
// Folder part of a path including its final separator ("" when none).
std::string FolderOf(std::string_view path);
std::string BaseNameOf(std::string_view path);
// Stored names use "\" between folders; on this platform paths use "/".
std::string ToSlashes(std::string_view name);
// True for a plain relative name that stays inside its folder (no absolute
// start, no drive, no ".." component).
bool IsContainedRelativeName(std::string_view name);
// Finds name (which may hold "/" folders) below folder: the exact name first,
// then each component matched without regard to case. Empty when not found.
std::string FindFileCaseInsensitive(const std::string& folder, const std::string& name);

// Keys of ReadVersionString, by index.
extern const char* const kVersionKeys[10];
// Reads a string of the version resource of a PE file (a Windows DLL or EXE).
std::optional<std::string> ReadVersionString(const std::string& fileName, int keyIndex);

}  // namespace qrx
