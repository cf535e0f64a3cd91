// The entries of an open archive as the commands show and select them:
// decoded, with "/" folders, the path extract writes, in the order asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "names.h"

namespace qrx::host {

enum class Order {
    Archive,  // by the entry's data in the archive (offset), ties in directory order
    Driver,   // as GetEntry hands them out
    Name,     // by path
};

// "archive" (also "offset"), "driver" or "name"; false for anything else.
bool ParseOrder(const std::string& text, Order* order);

struct Row {
    std::size_t index = 0;  // GetEntry position: stable whatever the order
    const ListedEntry* entry = nullptr;
    std::string name;   // decoded, as stored
    std::string shown;  // with "/" folders
    // Where extract writes it, relative to the output folder, "~n" for
    // repeats; empty when extract writes nothing for it.
    std::vector<std::string> folders;
    std::string fileName;
    std::string refusal;  // why it is not written, when a name is refused
    bool skipped = false; // an empty name without data: nothing to write
    bool convert = false;     // --convert: a converter knows it; fileName ends in ".png"
    std::string rawFileName;  // with convert: the name it has when written as is, "~n" too
    std::string path() const;
};

// Every entry; paths are numbered in archive order whatever the order of
// the result, so a path names the same entry in every run.
// With converts, the rows it says yes to are placed under their ".png" name.
std::vector<Row> MakeRows(const OpenArchive& archive, const NameDecoder& decoder, Order order,
                          const std::function<bool(const Row&)>& converts = {});

// The same rows without the paths extract writes (fileName and folders
// stay empty), for listings that show none; ordered by name they still get
// them, since that order is by path.
std::vector<Row> MakeShownRows(const OpenArchive& archive, const NameDecoder& decoder, Order order);

// What a listing of every entry with its output path needs of a row; the
// views hold only for the visit.
struct PlacedRow {
    std::size_t index = 0;
    const ListedEntry* entry = nullptr;
    std::string_view name;  // decoded, as stored
    std::string_view path;  // Row::path(): empty when extract writes nothing
};

// Where each row of a listing is in GetEntry's order when the rows go in
// archive order: the entries as they were taken, reversed, or sorted by
// offset only when they ran neither way.
struct ArchivePositions {
    ArchivePositions() = default;  // GetEntry's order itself
    explicit ArchivePositions(const Listing& listing);
    // The GetEntry position of row k of count.
    std::size_t At(std::size_t k, std::size_t count) const {
        return !order.empty() ? order[k] : backwards ? count - 1 - k : k;
    }
    bool backwards = false;
    std::vector<std::size_t> order;  // GetEntry positions, when the entries are not taken as they are
};

// The rows of MakeRows (archive order, no converts) one at a time, each as
// a PlacedRow. A name that needs no repair is its own path, taken with no
// copy; an ASCII name that decodes to itself is not decoded, and entries
// whose offsets already run in archive order are taken unsorted.
class PlacedRows {
public:
    PlacedRows(const OpenArchive& archive, const NameDecoder& decoder);
    ~PlacedRows();
    PlacedRows(const PlacedRows&) = delete;
    PlacedRows& operator=(const PlacedRows&) = delete;
    // What placing the row at position k (in archive order) can learn of
    // it beforehand, on any thread: whether it is its own path, and its hash.
    struct Hint {
        bool quick = false;  // an ASCII name that decodes to itself, clean and not a private folder's
        uint32_t hash = 0;   // of its stored bytes, when quick
    };
    // The hints of positions from to to, at out; on any thread.
    void HintsAt(std::size_t from, std::size_t to, Hint* out) const;
    // The next row, or nullptr after the last; valid until the next call.
    // hint, when given, is the hint of the row's position.
    const PlacedRow* Next(const Hint* hint = nullptr);
    // GetEntry position of the row at position k; on any thread.
    std::size_t IndexAt(std::size_t k) const;
    const ListedEntry& EntryAt(std::size_t k) const { return entries_[IndexAt(k)]; }
    // Starts loading what placing a row of this hint will look at, for a
    // row a few places ahead: the table of paths is too large for the caches.
    void Prefetch(const Hint& hint) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct State;
    const std::vector<ListedEntry>& entries_;
    const NameDecoder& decoder_;
    const bool keepsAscii_;
    std::size_t next_ = 0;
    ArchivePositions positions_;
    std::unique_ptr<State> state_;
    PlacedRow row_;
};

// How far from the first row every row of a PlacedRows is its own path, as
// Next would place it: its hint quick, and its stored name at no earlier
// position. Most listings are so throughout, and their rows then need no
// placing in turn: the rows' JSON can be made on any thread beforehand
// while this looks at them in order, with none of Next's work.
class OwnPathCheck {
public:
    explicit OwnPathCheck(const PlacedRows& rows);
    // Looks at the rows at positions from to to, which follow the rows
    // looked at before, hints holding theirs (HintsAt); returns the first of
    // them that is not its own path, or to. Once it returns less than to,
    // no more rows are to be looked at.
    std::size_t Look(std::size_t from, std::size_t to, const PlacedRows::Hint* hints);

private:
    struct Free {
        void operator()(uint64_t* p) const { std::free(p); }
    };
    const PlacedRows& rows_;
    // Position plus one in the high half, hash in the low; 0: a free slot.
    std::unique_ptr<uint64_t[], Free> slots_;
    std::size_t mask_ = 0;
};

struct Selection {
    std::vector<std::string> patterns;  // shell globs, case-insensitive, "/" or "\" folders
    std::vector<long long> indexes;     // GetEntry positions
    bool empty() const { return patterns.empty() && indexes.empty(); }
};

bool Selects(const Selection& selection, const Row& row);
// The same for the row at GetEntry position index showing shown.
bool Selects(const Selection& selection, std::size_t index, std::string_view shown);

// What a plain listing shows of an entry.
struct ShownEntry {
    std::size_t index = 0;  // GetEntry position
    const ListedEntry* entry = nullptr;
    std::string_view shown;  // decoded, with "/" folders; valid until its scratch makes another row
    bool plain = false;      // shown is the stored bytes, and all of them printable (see Printable)
};

// What making a shown row needs of its own: the decoded name and the shown
// one. Each caller keeps one, so that their room is reused from row to row.
struct ShownScratch {
    std::string name;
    std::string shown;
};

// The rows of MakeShownRows by position, for listings that show every
// entry: a name of printable ASCII without "\" is shown as the stored
// bytes, without a copy, and entries whose offsets already run in
// archive order (forwards or backwards) are taken as they are, unsorted.
class ShownEntries {
public:
    ShownEntries(const OpenArchive& archive, const NameDecoder& decoder, Order order);
    std::size_t size() const { return entries_.size(); }
    // The row at position k (below size()); its shown name views the
    // archive's bytes or scratch, until scratch is used again. Nothing of
    // this object changes, so that each thread may make rows with its
    // scratch where AnyThread allows.
    ShownEntry At(std::size_t k, ShownScratch& scratch) const;
    // Whether At may run on several threads at once: decoding through
    // iconv may not, since its descriptor keeps state.
    bool AnyThread() const { return byName_ || decoder_.ThreadSafe(); }

private:
    const std::vector<ListedEntry>& entries_;
    const NameDecoder& decoder_;
    bool byName_;
    ArchivePositions positions_;  // GetEntry's own with --order driver
    std::vector<Row> named_;           // the rows, for the order by name (which needs paths)
};

// The name as a terminal may show it: bytes below 0x20 and 0x7F as \xHH.
std::string Printable(const std::string& text);
void AppendPrintable(std::string& out, std::string_view text);
// The same written at out, which has room for kPrintableRoom bytes per byte
// of text; returns the end of what it wrote.
inline constexpr std::size_t kPrintableRoom = 4;
char* PutPrintable(char* out, std::string_view text);

}  // namespace qrx::host
