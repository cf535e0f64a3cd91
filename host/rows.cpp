#include "rows.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>

#include "byte_words.h"
#include "converter.h"
#include "prefault.h"
#include "staging.h"

namespace qrx::host {

bool ParseOrder(const std::string& text, Order* order) {
    if (text == "archive" || text == "offset") {
        *order = Order::Archive;
    } else if (text == "driver") {
        *order = Order::Driver;
    } else if (text == "name") {
        *order = Order::Name;
    } else {
        return false;
    }
    return true;
}

std::string Row::path() const {
    if (fileName.empty()) return {};
    std::string out;
    for (const auto& f : folders) out += f + "/";
    return out + fileName;
}

namespace {

// Most drivers queue entries as they read the directory and hand out the
// last queued first; a few hand them out in directory order. Which one this
// driver does shows in its offsets, counted as the entries were taken:
// mostly falling from one entry to the next means the directory came reversed.
bool HandedOutReversed(const Listing& listing) { return listing.falling >= listing.rising; }

// A hash of the bytes, eight at a time: paths are short, and the table
// wants speed more than a hash of the finest spread.
uint32_t HashOf(std::string_view v) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    uint64_t h = v.size() * kMultiplier;
    std::size_t at = 0;
    for (; v.size() - at >= 8; at += 8) {
        uint64_t w;
        std::memcpy(&w, v.data() + at, sizeof w);
        h = (h ^ w) * kMultiplier;
        h ^= h >> 29;
    }
    if (at < v.size()) {
        uint64_t w = 0;
        std::memcpy(&w, v.data() + at, v.size() - at);
        h = (h ^ w) * kMultiplier;
        h ^= h >> 29;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// A set of views in one open-addressed table: one allocation for a whole
// listing rather than a node per path. The viewed bytes must outlive it.
// The table holds only small slots, so that a large listing's probes stay
// in the caches; the views themselves go in a list in the order taken.
class ViewSet {
public:
    explicit ViewSet(std::size_t expected) {
        views_.reserve(expected);
        Prefault(views_.data(), views_.capacity() * sizeof(std::string_view));
        Resize(expected);
    }

    // Starts loading the slot a view of this hash is looked for first.
    void Prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

    bool Contains(std::string_view v) const { return slots_[SlotOf(v, HashOf(v))].view != 0; }

    // False when v is in the set already; v is hashed once.
    bool Insert(std::string_view v) { return Insert(v, HashOf(v)); }
    // The same with v's HashOf found before.
    bool Insert(std::string_view v, uint32_t hash) {
        std::size_t at = SlotOf(v, hash);
        if (slots_[at].view != 0) return false;
        // At most half full, so that probes stay short.
        if (2 * (views_.size() + 1) > slots_.size()) {
            Resize(slots_.size());
            at = SlotOf(v, hash);
        }
        views_.push_back(v);
        slots_[at] = {static_cast<uint32_t>(views_.size()), hash};
        return true;
    }

private:
    // A view's place in views_ plus one (0: a free slot), with its hash, so
    // that probes compare bytes only on a likely match.
    struct Slot {
        uint32_t view = 0;
        uint32_t hash = 0;
    };

    // v's slot, or the free slot where it would go.
    std::size_t SlotOf(std::string_view v, uint32_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot s = slots_[at];
            if (s.view == 0 || (s.hash == hash && views_[s.view - 1] == v)) return at;
        }
    }

    // Room for at least twice n views, in a power of two of slots.
    void Resize(std::size_t n) {
        std::size_t size = 16;
        while (size < 2 * n + 2) size *= 2;
        std::vector<Slot> old;
        old.reserve(size);
        Prefault(old.data(), size * sizeof(Slot));
        old.resize(size);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot s : old) {
            if (s.view == 0) continue;
            std::size_t at = s.hash & mask;
            while (slots_[at].view != 0) at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    std::vector<std::string_view> views_;
    std::vector<Slot> slots_;
};

// The output paths given out so far. Most paths are the decoded name itself
// and are kept as views of a copy of the name that outlives the placing (the
// row's name while rows stay put, or the stored name where it decodes to
// itself); the others are kept here.
class PlacedPaths {
public:
    explicit PlacedPaths(std::size_t rows) : taken_(rows) {}

    // Takes folders + file for the row whose name has the lasting copy
    // name (empty when it has none), unless a row has it already.
    bool Take(std::string_view name, const std::string& folders, const std::string& file) {
        const std::string_view n = name;
        if (!n.empty() && n.size() == folders.size() + file.size() && n.starts_with(folders) && n.ends_with(file)) {
            return taken_.Insert(n);
        }
        std::string path = folders + file;
        if (taken_.Contains(path)) return false;
        kept_.push_back(std::move(path));
        taken_.Insert(kept_.back());
        return true;
    }

    // Takes path, whose bytes outlive the placing, unless a row has it already.
    bool TakeLasting(std::string_view path) { return taken_.Insert(path); }
    bool TakeLasting(std::string_view path, uint32_t hash) { return taken_.Insert(path, hash); }
    void Prefetch(uint32_t hash) const { taken_.Prefetch(hash); }

private:
    ViewSet taken_;
    std::deque<std::string> kept_;
};

// What placing one row needs for a while; kept from row to row so that its
// strings keep their room.
struct PlaceScratch {
    SafePath safe;
    std::string fileName;
    std::string folderKey;
};

void PlaceOutput(Row& row, std::string_view lastingName, PlacedPaths& used, bool convert, PlaceScratch& scratch) {
    SafePath& safe = scratch.safe;
    SanitizeEntryPathTo(row.name, safe);
    if (!safe.error.empty()) {
        row.refusal = safe.error;
        return;
    }
    if (safe.components.empty()) {
        // An empty name says nothing; a name such as "." that holds data
        // names no file it could be written to, and that is a failure.
        if (row.name.empty() || row.entry->Size <= 0) {
            row.skipped = true;
        } else {
            row.refusal = "names no file to write to: not written";
        }
        return;
    }
    long pid = 0;
    if (IsPrivateFolderName(safe.components.front(), &pid)) {
        // A later run would take such a folder for one a killed run left.
        row.refusal = "the name is kept for qrx's private folders: not written";
        return;
    }
    std::string& fileName = scratch.fileName;
    fileName = safe.components.back();
    safe.components.pop_back();
    std::string& folderKey = scratch.folderKey;
    folderKey.clear();
    for (const auto& c : safe.components) {
        folderKey += c;
        folderKey += '/';
    }
    const auto place = [&](std::string& target, const std::string& wanted) {
        target = wanted;
        for (int n = 1; !used.Take(lastingName, folderKey, target); ++n) target = NumberedName(wanted, n);
    };
    if (convert) {
        // The converter may yet decline the entry, and it is then written
        // as is: that name is kept too, so it cannot clash with another.
        row.convert = true;
        place(row.fileName, convert::ReplaceExtension(fileName, ".png"));
        place(row.rawFileName, fileName);
    } else {
        place(row.fileName, fileName);
    }
    row.folders.assign(safe.components.begin(), safe.components.end());
}

// rows[j] becomes the row that was at from[j]; every row moves once.
void Permute(std::vector<Row>& rows, std::vector<std::size_t> from) {
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (from[start] == start) continue;
        Row held = std::move(rows[start]);
        std::size_t j = start;
        while (from[j] != start) {
            const std::size_t next = from[j];
            rows[j] = std::move(rows[next]);
            from[j] = j;
            j = next;
        }
        rows[j] = std::move(held);
        from[j] = j;
    }
}

// How the entries run against archive order, seen in one pass: forwards,
// backwards (the directory handed out reversed), or neither, when only
// ArchiveOrder's sort puts them in it.
enum class Run { Forwards, Backwards, Neither };

Run RunOf(const Listing& listing) {
    // As ArchiveOrder sees it: with no rise the entries count as reversed,
    // and ties then go last first, as they do taken backwards.
    if (listing.rising == 0) return Run::Backwards;
    if (listing.falling == 0) return Run::Forwards;
    return Run::Neither;
}

// Sixteen bytes as signed numbers: those from 0x80 are then below 0x20 too.
using Bytes16 = int8_t __attribute__((vector_size(16)));

// Whether the eight bytes at p are all from 0x20 to 0x7E and none is a "\".
bool PlainWord(const char* p) {
    const uint64_t v = words::Load(p);
    return ((v | words::BytesBelow(v, 0x20) | words::BytesEqual(v, 0x7F) | words::BytesEqual(v, '\\')) &
            words::kTopBits) == 0;
}

// True when every byte is from 0x20 to 0x7E and none is a "\": such a name
// decodes to itself, has "/" folders already and is shown as it is, with
// nothing to escape. Tested sixteen bytes at a time; the last piece
// overlaps the one before rather than going byte by byte.
bool PlainName(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n >= 16) {
        for (std::size_t i = 0;; i += 16) {
            if (n - i < 16) i = n - 16;
            Bytes16 v;
            std::memcpy(&v, bytes.data() + i, sizeof v);
            const Bytes16 odd = (v < 0x20) | (v == 0x7F) | (v == '\\');
            uint64_t halves[2];
            std::memcpy(halves, &odd, sizeof halves);
            if ((halves[0] | halves[1]) != 0) return false;
            if (i + 16 == n) return true;
        }
    }
    if (n >= 8) return PlainWord(bytes.data()) && PlainWord(bytes.data() + n - 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || b == '\\') return false;
    }
    return true;
}

// GetEntry positions by offset; entries at one offset in the directory's order.
std::vector<std::size_t> ArchiveOrder(const Listing& listing) {
    const std::vector<ListedEntry>& entries = listing.entries;
    std::vector<std::size_t> byArchive(entries.size());
    std::iota(byArchive.begin(), byArchive.end(), std::size_t{0});
    const bool reversed = HandedOutReversed(listing);
    const auto before = [&entries, reversed](std::size_t a, std::size_t b) {
        if (entries[a].Offset != entries[b].Offset) return entries[a].Offset < entries[b].Offset;
        return reversed ? a > b : a < b;
    };
    // Most directories list their data in order, forwards or backwards.
    if (reversed) std::reverse(byArchive.begin(), byArchive.end());
    if (!std::is_sorted(byArchive.begin(), byArchive.end(), before)) std::sort(byArchive.begin(), byArchive.end(), before);
    return byArchive;
}

void FillRow(Row& row, const std::vector<ListedEntry>& entries, std::size_t index, const NameDecoder& decoder) {
    row.index = index;
    row.entry = &entries[index];
    decoder.DecodeTo(row.entry->FileName(), row.name);
    SlashNameTo(row.name, row.shown);
}

// Rows are made in archive order, where the paths are placed; another
// order moves each row once.
std::vector<Row> BuildRows(const OpenArchive& archive, const NameDecoder& decoder, Order order,
                           const std::function<bool(const Row&)>& converts, bool withPaths) {
    const std::vector<ListedEntry>& entries = archive.entries();
    const std::vector<std::size_t> byArchive = ArchiveOrder(archive.listing());
    std::vector<Row> rows(entries.size());
    for (std::size_t k = 0; k < rows.size(); ++k) FillRow(rows[k], entries, byArchive[k], decoder);
    if (withPaths) {
        PlacedPaths used(rows.size());
        PlaceScratch scratch;
        for (Row& row : rows) PlaceOutput(row, row.name, used, converts && converts(row), scratch);
    }
    if (order == Order::Archive) return rows;
    std::vector<std::size_t> from(rows.size());
    if (order == Order::Driver) {
        for (std::size_t k = 0; k < rows.size(); ++k) from[rows[k].index] = k;
    } else {
        std::vector<std::string> keys(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) keys[k] = rows[k].fileName.empty() ? rows[k].shown : rows[k].path();
        std::iota(from.begin(), from.end(), std::size_t{0});
        std::stable_sort(from.begin(), from.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    Permute(rows, std::move(from));
    return rows;
}

}  // namespace

std::vector<Row> MakeRows(const OpenArchive& archive, const NameDecoder& decoder, Order order,
                          const std::function<bool(const Row&)>& converts) {
    return BuildRows(archive, decoder, order, converts, true);
}

std::vector<Row> MakeShownRows(const OpenArchive& archive, const NameDecoder& decoder, Order order) {
    // Ordering by name orders by path, so that order needs the paths.
    return BuildRows(archive, decoder, order, {}, order == Order::Name);
}

namespace {

bool AsciiName(std::string_view bytes) { return AsciiPrefix(bytes) == bytes.size(); }

}  // namespace

// What placing needs from row to row.
struct PlacedRows::State {
    explicit State(std::size_t rows) : used(rows) {}
    PlacedPaths used;
    Row row;  // one row serves every entry placed as MakeRows places it
    PlaceScratch scratch;
    std::string path;
};

ArchivePositions::ArchivePositions(const Listing& listing) {
    switch (RunOf(listing)) {
        case Run::Forwards: break;
        case Run::Backwards: backwards = true; break;
        case Run::Neither: order = ArchiveOrder(listing); break;
    }
}

PlacedRows::PlacedRows(const OpenArchive& archive, const NameDecoder& decoder)
    : entries_(archive.entries()),
      decoder_(decoder),
      keepsAscii_(decoder.KeepsAscii()),
      positions_(archive.listing()) {}

PlacedRows::~PlacedRows() = default;

std::size_t PlacedRows::IndexAt(std::size_t k) const { return positions_.At(k, entries_.size()); }

namespace {

PlacedRows::Hint HintOf(std::string_view stored, bool keepsAscii) {
    PlacedRows::Hint hint;
    long pid = 0;
    hint.quick = keepsAscii && AsciiName(stored) && IsCleanEntryPath(stored) &&
                 !IsPrivateFolderName(stored.substr(0, stored.find('/')), &pid);
    if (hint.quick) hint.hash = HashOf(stored);
    return hint;
}

}  // namespace

void PlacedRows::HintsAt(std::size_t from, std::size_t to, Hint* out) const {
    // Read once: the members beside them change with every row the placing
    // thread takes, and rereading them per row would pull their cache line
    // back and forth.
    const ListedEntry* const entries = entries_.data();
    const std::size_t count = entries_.size();
    const std::size_t* const order = positions_.order.empty() ? nullptr : positions_.order.data();
    const bool backwards = positions_.backwards;
    const bool keepsAscii = keepsAscii_;
    for (std::size_t k = from; k < to; ++k) {
        const std::size_t i = order ? order[k] : backwards ? count - 1 - k : k;
        *out++ = HintOf(entries[i].FileName(), keepsAscii);
    }
}

OwnPathCheck::OwnPathCheck(const PlacedRows& rows) : rows_(rows) {
    std::size_t size = 16;
    while (size < 2 * rows.size() + 2) size *= 2;
    // Zeroed as the allocator can, and its pages got in one call.
    slots_.reset(static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t))));
    if (!slots_) throw std::bad_alloc();
    Prefault(slots_.get(), size * sizeof(uint64_t));
    mask_ = size - 1;
}

std::size_t OwnPathCheck::Look(std::size_t from, std::size_t to, const PlacedRows::Hint* hints) {
    // The table is too large for the caches: the slot a row looks at first
    // is loaded a few rows ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = from; k < to; ++k) {
        if (k + kAhead < to && hints[k + kAhead - from].quick) {
            __builtin_prefetch(&slots_[hints[k + kAhead - from].hash & mask_]);
        }
        const PlacedRows::Hint& h = hints[k - from];
        if (!h.quick) return k;
        // The names are read only when the hashes match: mostly never.
        for (std::size_t at = h.hash & mask_;; at = (at + 1) & mask_) {
            const uint64_t seen = slots_[at];
            if (seen == 0) {
                slots_[at] = (static_cast<uint64_t>(k + 1) << 32) | h.hash;
                break;
            }
            // A repeat of a row before it: numbered, not its own path.
            if (static_cast<uint32_t>(seen) == h.hash &&
                rows_.EntryAt(static_cast<std::size_t>(seen >> 32) - 1).FileName() == rows_.EntryAt(k).FileName()) {
                return k;
            }
        }
    }
    return to;
}

void PlacedRows::Prefetch(const Hint& hint) const {
    if (hint.quick && state_) state_->used.Prefetch(hint.hash);
}

const PlacedRow* PlacedRows::Next(const Hint* hint) {
    if (next_ == entries_.size()) return nullptr;
    const std::size_t i = IndexAt(next_++);
    const ListedEntry& e = entries_[i];
    // Made with the first row: a listing whose rows are all their own
    // paths (OwnPathCheck) never needs the table.
    if (!state_) state_ = std::make_unique<State>(entries_.size());
    State& s = *state_;
    row_.index = i;
    row_.entry = &e;
    // The stored bytes outlive the placing: where the name decodes to
    // itself, the path is kept as a view of them.
    const std::string_view stored = e.FileName();
    bool lasting;
    if (hint && hint->quick) {
        row_.name = stored;
        if (s.used.TakeLasting(stored, hint->hash)) {
            row_.path = stored;
            return &row_;
        }
        // A repeat: numbered below.
        lasting = true;
    } else if (keepsAscii_ && AsciiName(stored)) {
        lasting = true;
        row_.name = stored;
    } else {
        decoder_.DecodeTo(stored, s.row.name);
        lasting = stored == s.row.name;
        row_.name = s.row.name;
    }
    const bool tried = hint && hint->quick;  // and taken already
    if (lasting && !tried && IsCleanEntryPath(stored)) {
        long pid = 0;
        if (!IsPrivateFolderName(stored.substr(0, stored.find('/')), &pid) && s.used.TakeLasting(stored)) {
            // The same view twice tells the writer at once that the path is the name.
            row_.name = stored;
            row_.path = stored;
            return &row_;
        }
    }
    // A name to repair, to decode, to refuse or to number: placed as
    // MakeRows places it.
    Row& row = s.row;
    if (row_.name.data() == stored.data()) row.name.assign(stored);
    row.index = i;
    row.entry = &e;
    row.folders.clear();
    row.fileName.clear();
    row.refusal.clear();
    row.skipped = false;
    PlaceOutput(row, lasting ? stored : std::string_view(), s.used, false, s.scratch);
    s.path.clear();
    if (!row.fileName.empty()) {
        for (const auto& f : row.folders) {
            s.path += f;
            s.path += '/';
        }
        s.path += row.fileName;
    }
    row_.name = row.name;
    row_.path = s.path;
    return &row_;
}

bool Selects(const Selection& selection, const Row& row) { return Selects(selection, row.index, row.shown); }

bool Selects(const Selection& selection, std::size_t index, std::string_view shown) {
    if (selection.empty()) return true;
    for (const long long i : selection.indexes) {
        if (i >= 0 && static_cast<std::size_t>(i) == index) return true;
    }
    if (selection.patterns.empty()) return false;
    const std::string text(shown);  // fnmatch reads up to a NUL
    for (const auto& p : selection.patterns) {
        if (::fnmatch(p.c_str(), text.c_str(), FNM_CASEFOLD) == 0) return true;
        // A pattern copied from a listing with "\" folders: "\" then is no escape.
        if (p.find('\\') != std::string::npos &&
            ::fnmatch(SlashName(p).c_str(), text.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) {
            return true;
        }
    }
    return false;
}

ShownEntries::ShownEntries(const OpenArchive& archive, const NameDecoder& decoder, Order order)
    : entries_(archive.entries()), decoder_(decoder), byName_(order == Order::Name) {
    if (byName_) {
        named_ = MakeShownRows(archive, decoder, order);
        return;
    }
    if (order != Order::Driver) positions_ = ArchivePositions(archive.listing());
}

ShownEntry ShownEntries::At(std::size_t k, ShownScratch& scratch) const {
    if (byName_) {
        const Row& r = named_[k];
        return {r.index, r.entry, r.shown, false};
    }
    const std::size_t i = positions_.At(k, entries_.size());
    const ListedEntry& e = entries_[i];
    ShownEntry row;
    row.index = i;
    row.entry = &e;
    row.plain = decoder_.KeepsAscii() && PlainName(e.FileName());
    if (row.plain) {
        row.shown = e.FileName();
    } else {
        decoder_.DecodeTo(e.FileName(), scratch.name);
        SlashNameTo(scratch.name, scratch.shown);
        row.shown = scratch.shown;
    }
    return row;
}

namespace {

// Whether none of the eight bytes at p is below 0x20 or 0x7F, tested at once.
bool PrintableWord(const char* p) {
    const uint64_t v = words::Load(p);
    // Bytes from 0x80 are printable: they are tested without their top bit
    // and what they flag is dropped (0xFF is no 0x7F).
    const uint64_t low = v & ~words::kTopBits;
    return ((words::BytesBelow(low, 0x20) | words::BytesEqual(low, 0x7F)) & ~v) == 0;
}

}  // namespace

char* PutPrintable(char* out, std::string_view text) {
    std::size_t i = 0;
    while (text.size() - i >= 8 && PrintableWord(text.data() + i)) i += 8;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 && text[i] != 0x7F) ++i;
    // Most names end here: printable throughout, copied in one piece.
    if (i > 0) std::memcpy(out, text.data(), i);
    out += i;
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != 0x7F) {
            *out++ = static_cast<char>(b);
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        const char code[] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
        std::memcpy(out, code, sizeof code);
        out += sizeof code;
    }
    return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + kPrintableRoom * text.size());
    out.resize(static_cast<std::size_t>(PutPrintable(out.data() + at, text) - out.data()));
}

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(out, text);
    return out;
}

}  // namespace qrx::host
