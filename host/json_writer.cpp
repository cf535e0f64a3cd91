#include "json_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <span>
#include <type_traits>

#include "byte_words.h"
#include "convert_entry.h"
#include "job_pool.h"
#include "output_ring.h"
#include "short_copy.h"

namespace qrx::host {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// Whether all eight bytes at p are plain, tested at once: names are mostly
// long runs of them.
bool PlainWord(const char* p) {
    const uint64_t v = words::Load(p);
    return ((v & words::kTopBits) | words::BytesBelow(v, 0x20) | words::BytesEqual(v, '"') |
            words::BytesEqual(v, '\\')) == 0;
}

// The bytes allowed right after a lead byte; those after it are always 0x80..0xBF.
struct Lead {
    int continuations;
    unsigned char low, high;
};

Lead LeadOf(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};  // no overlong forms
    if (b == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};  // nothing past U+10FFFF
    return {0, 0, 0};
}

// The most one byte of text takes in a JSON string: "\u00XX".
constexpr std::size_t kMostPerByte = 6;
// Room for one entry's JSON besides its name and path.
constexpr std::size_t kEntryRoom = 300;
// What a buffer keeps free past the text that makes it full: most entries fit.
constexpr std::size_t kRoomAfterChunk = kEntryRoom + 4096;

template <std::size_t N>
char* Put(char* p, const char (&literal)[N]) {
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

char* Put(char* p, std::string_view text) {
    // Mostly a few dozen bytes, such as a name's JSON again for its path.
    CopyShort(p, text.data(), text.size());
    return p + text.size();
}

// The eight decimal digits of v < 10^8, leading zeros included, as eight
// bytes from 0 to 9, the first digit in the lowest byte: made for all digits
// at once by halving the places twice in the lanes of one word.
uint64_t EightDigits(uint64_t v) {
    // Two four-digit halves, the high one first: 32-bit lanes.
    const uint64_t fours = (v / 10000) | ((v % 10000) << 32);
    // Each lane to two-digit 16-bit lanes: x / 100 as (x * 10486) >> 20,
    // exact below 10^4.
    const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007F;
    const uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
    // Each of those to digits in bytes: x / 10 as (x * 103) >> 10, exact below 100.
    const uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000F;
    return tens | ((twos - tens * 10) << 8);
}

// v in decimal at p, which has room for 20 bytes (some past the digits may
// be written over).
char* PutUnsigned(char* p, uint64_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    constexpr uint64_t kZeros = 0x3030303030303030;  // "0" in every byte
    constexpr uint64_t kEight = 100000000;
    if constexpr (std::endian::native == std::endian::little) {
        if (v < kEight) {
            const uint64_t digits = EightDigits(v);
            // The digits from the first that is not 0.
            const int leading = __builtin_ctzll(digits) / 8;
            const uint64_t text = (digits + kZeros) >> (8 * leading);
            std::memcpy(p, &text, sizeof text);
            return p + 8 - leading;
        }
        // The digits above the last eight, then those eight.
        p = PutUnsigned(p, v / kEight);
        const uint64_t text = EightDigits(v % kEight) + kZeros;
        std::memcpy(p, &text, sizeof text);
        return p + 8;
    }
    constexpr std::size_t kMost = 20;  // digits of the largest uint64_t
    char digits[kMost];
    char* q = digits + kMost;
    for (; v > 0; v /= 10) *--q = static_cast<char>('0' + v % 10);
    std::memcpy(p, q, static_cast<std::size_t>(digits + kMost - q));
    return p + (digits + kMost - q);
}

// n at p, which has room for 21 bytes.
template <typename Number>
char* PutNumber(char* p, Number n) {
    if constexpr (std::is_signed_v<Number>) {
        if (n < 0) {
            *p++ = '-';
            return PutUnsigned(p, 0 - static_cast<uint64_t>(n));
        }
    }
    return PutUnsigned(p, static_cast<uint64_t>(n));
}

char* PutEscaped(char* p, unsigned char b) {
    switch (b) {
        case '"': return Put(p, "\\\"");
        case '\\': return Put(p, "\\\\");
        case '\b': return Put(p, "\\b");
        case '\f': return Put(p, "\\f");
        case '\n': return Put(p, "\\n");
        case '\r': return Put(p, "\\r");
        case '\t': return Put(p, "\\t");
        default: {
            static const char kHex[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            std::memcpy(p, code, sizeof code);
            return p + sizeof code;
        }
    }
}

// Copies the run of plain bytes of text from i to p, eight at a time where
// it can; returns where the run ends and moves p past the copy, which
// writes no byte beyond it.
std::size_t CopyPlainRun(char*& p, std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    const char* const s = text.data();
    const std::size_t start = i;
    for (; n - i >= 8 && PlainWord(s + i); i += 8, p += 8) std::memcpy(p, s + i, 8);
    if (i < n && n - i < 8 && n - start >= 8 && PlainWord(s + n - 8)) {
        // The last eight bytes, the first of them copied already: all
        // plain, so the run goes to the end, stored as one word.
        std::memcpy(p - (i - (n - 8)), s + n - 8, 8);
        p += n - i;
        return n;
    }
    for (; i < n && Plain(static_cast<unsigned char>(s[i])); ++i) *p++ = s[i];
    return i;
}

// text as a JSON string at p, which has room for 2 + kMostPerByte * text.size() bytes.
char* PutJsonString(char* p, std::string_view text) {
    *p++ = '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        i = CopyPlainRun(p, text, i);
        if (i == n) break;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            p = PutEscaped(p, b);
            ++i;
            continue;
        }
        const Lead lead = LeadOf(b);
        if (lead.continuations == 0) {
            p = Put(p, kReplacement);
            ++i;
            continue;
        }
        // A sequence broken off is replaced as a whole; the byte that broke
        // it is read again, since it may well start the next character.
        std::size_t k = 1;
        bool whole = true;
        for (; k <= static_cast<std::size_t>(lead.continuations); ++k) {
            if (i + k >= n) {
                whole = false;
                break;
            }
            const auto c = static_cast<unsigned char>(text[i + k]);
            const unsigned char low = k == 1 ? lead.low : 0x80;
            const unsigned char high = k == 1 ? lead.high : 0xBF;
            if (c < low || c > high) {
                whole = false;
                break;
            }
        }
        p = Put(p, whole ? text.substr(i, k) : kReplacement);
        i += k;
    }
    *p++ = '"';
    return p;
}

template <typename Number>
void AppendNumber(std::string& out, Number n) {
    char text[24];
    out.append(text, static_cast<std::size_t>(PutNumber(text, n) - text));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + 2 + kMostPerByte * text.size());
    const char* end = PutJsonString(out.data() + at, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

// The document in three steps, so that rows may be written as they are made.
// Text goes into one buffer that is handed to write whenever it holds
// kChunk bytes: no allocation, no zero-filling per entry.
class ListingWriter {
public:
    ListingWriter(const OpenArchive& a, const NameDecoder& decoder, const JsonSink& write)
        : a_(a), decoder_(decoder), write_(&write), chunk_(kChunk), out_(kChunk + kRoomAfterChunk, '\0') {}
    // The same handing its buffers to ring, which writes them meanwhile.
    ListingWriter(const OpenArchive& a, const NameDecoder& decoder, OutputRing& ring)
        : a_(a),
          decoder_(decoder),
          ring_(&ring),
          chunk_(ring.size() > 2 * kRoomAfterChunk ? ring.size() - kRoomAfterChunk : ring.size() / 2),
          out_(kRoomAfterChunk, '\0') {}  // grown as rows come; the ring's are full size

    // Everything up to the first entry; count is the number of rows to come.
    bool Begin(const std::string& file, std::size_t count);
    // One entry; a path that is empty is written as null.
    bool Add(std::size_t index, const ListedEntry& e, std::string_view name, std::string_view path);
    // here: written as FlushHere writes.
    bool End(bool here = false);
    // Hands on what is buffered.
    bool Flush() {
        const bool ok = ring_ ? ring_->Hand(out_, used_) : (*write_)(std::string_view(out_.data(), used_));
        used_ = 0;
        return ok;
    }
    // The same written on this thread, after what the ring holds.
    bool FlushHere() {
        const std::string_view text(out_.data(), used_);
        const bool ok = ring_ ? ring_->WriteHere(text) : (*write_)(text);
        used_ = 0;
        return ok;
    }
    const std::vector<const convert::ConverterRow*>& converters() const { return converters_; }

private:
    // Room for need more bytes from the end of the text.
    char* Room(std::size_t need) {
        if (out_.size() - used_ < need) out_.resize(used_ + need);
        return out_.data() + used_;
    }
    void Append(std::string_view text) {
        char* p = Room(text.size());
        used_ = static_cast<std::size_t>(Put(p, text) - out_.data());
    }
    void AppendString(std::string_view text) {
        char* p = Room(2 + kMostPerByte * text.size());
        used_ = static_cast<std::size_t>(PutJsonString(p, text) - out_.data());
    }

    const OpenArchive& a_;
    const NameDecoder& decoder_;
    const JsonSink* write_ = nullptr;
    OutputRing* ring_ = nullptr;
    std::size_t chunk_;      // text handed on once it is this long
    std::string out_;        // text from 0 to used_, room after it
    std::size_t used_ = 0;
    std::vector<const convert::ConverterRow*> converters_;
    std::size_t written_ = 0;
    std::size_t count_ = 0;
};

bool ListingWriter::Begin(const std::string& file, std::size_t count) {
    count_ = count;
    Append("{\n  \"file\": ");
    AppendString(DecodeFileName(file, decoder_));
    Append(",\n  \"driver\": ");
    AppendString(DecodeFileName(a_.driver().stem(), decoder_));
    const std::string format = a_.format();
    Append(",\n  \"format\": ");
    AppendString(decoder_.Decode(format));
    Append(",\n  \"title\": ");
    AppendString(decoder_.Decode(a_.title()));
    Append(",\n  \"separator\": ");
    AppendString(decoder_.Decode(a_.separator()));
    Append(",\n  \"slash_names\": ");
    Append(a_.info().SlashNames != 0 ? "true" : "false");
    Append(",\n  \"extract_by_driver\": ");
    Append(a_.info().ExtractByDriver != 0 ? "true" : "false");
    Append(",\n  \"count\": ");
    char number[24];
    Append(std::string_view(number, static_cast<std::size_t>(PutNumber(number, count) - number)));
    if (count == 0) {
        Append(",\n  \"entries\": []\n}\n");
        return true;
    }
    Append(",\n  \"entries\": [\n");
    // The converters for this driver and format, found once: per entry only
    // their own test of the entry is left.
    for (const convert::ConverterRow& c : convert::Converters()) {
        if (!convert::SameText(c.driver, a_.driver().stem())) continue;
        if (!c.format.empty() && !convert::SameText(c.format, format)) continue;
        converters_.push_back(&c);
    }
    return true;
}

// One entry's JSON at p, which has room for EntryRoom(name, path) bytes;
// first says it opens the list of entries (no comma before it).
char* PutEntry(char* p, bool first, const std::vector<const convert::ConverterRow*>& converters, std::size_t index,
               const ListedEntry& e, std::string_view name, std::string_view path) {
    // Each field's line break, indentation and key are one literal.
    p = first ? Put(p, "    {\n      \"index\": ") : Put(p, ",\n    {\n      \"index\": ");
    p = PutNumber(p, index);
    p = Put(p, ",\n      \"name\": ");
    const char* const nameJson = p;
    p = PutJsonString(p, name);
    const std::size_t nameLength = static_cast<std::size_t>(p - nameJson);
    p = Put(p, ",\n      \"path\": ");
    if (path.empty()) {
        p = Put(p, "null");
    } else if ((path.data() == name.data() && path.size() == name.size()) || path == name) {
        // Mostly the name needed no repair: its JSON is written already.
        p = Put(p, std::string_view(nameJson, nameLength));
    } else {
        p = PutJsonString(p, path);
    }
    p = Put(p, ",\n      \"offset\": ");
    p = PutNumber(p, e.Offset);
    p = Put(p, ",\n      \"size\": ");
    p = PutNumber(p, e.Size);
    p = Put(p, ",\n      \"data_x\": ");
    p = PutNumber(p, e.DataX);
    p = Put(p, ",\n      \"data_y\": ");
    p = PutNumber(p, e.DataY);
    for (const convert::ConverterRow* c : converters) {
        if (c->accepts && !c->accepts(name, e.DataX, e.DataY)) continue;
        p = Put(p, ",\n      \"convert\": \"png\"");
        break;
    }
    return Put(p, "\n    }");
}

std::size_t EntryRoom(std::string_view name, std::string_view path) {
    return kEntryRoom + kMostPerByte * (name.size() + path.size());
}

bool ListingWriter::Add(std::size_t index, const ListedEntry& e, std::string_view name, std::string_view path) {
    char* p = Room(EntryRoom(name, path));
    p = PutEntry(p, written_ == 0, converters_, index, e, name, path);
    ++written_;
    used_ = static_cast<std::size_t>(p - out_.data());
    return used_ < chunk_ || Flush();
}

bool ListingWriter::End(bool here) {
    if (count_ > 0) Append("\n  ]\n}\n");
    return here ? FlushHere() : Flush();
}

}  // namespace

bool WriteListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                      const std::vector<const Row*>& rows, const JsonSink& write) {
    ListingWriter writer(a, decoder, write);
    writer.Begin(file, rows.size());
    std::string path;
    for (const Row* r : rows) {
        path.clear();
        if (!r->fileName.empty()) {
            for (const auto& f : r->folders) {
                path += f;
                path += '/';
            }
            path += r->fileName;
        }
        if (!writer.Add(r->index, *r->entry, r->name, path)) return false;
    }
    return writer.End();
}

bool WriteWholeListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                           const JsonSink& write) {
    ListingWriter writer(a, decoder, write);
    writer.Begin(file, a.entries().size());
    PlacedRows rows(a, decoder);
    while (const PlacedRow* r = rows.Next()) {
        if (!writer.Add(r->index, *r->entry, r->name, r->path)) return false;
    }
    return writer.End();
}

namespace {

// A run of rows placed in archive order, its JSON made on a pool thread.
struct alignas(64) Chunk {
    struct Entry {
        std::size_t index;
        const ListedEntry* entry;
        std::string_view name;
        std::string_view path;
    };
    std::vector<Entry> rows;  // sized once, on the pool: its first count are this run's
    std::size_t count = 0;
    std::vector<PlacedRows::Hint> hints;  // of the run's rows, while they are taken to be their own paths
    std::deque<std::string> kept;  // names and paths that are no views of the stored bytes; never move
    std::string text;
    std::size_t used = 0;
    bool first = false;  // holds the first entry of the document
    bool busy = false;   // its JSON is being made
    uint64_t ticket = 0;
};

// The JSON of count rows, row(n) giving the n-th, into c's text.
template <typename RowAt>
void PutRows(Chunk& c, const std::vector<const convert::ConverterRow*>& converters, std::size_t count,
             const RowAt& row) {
    // The buffer grows as the worst case of each entry needs, and stays
    // grown: buffers go round between the chunks and the ring.
    // The text is kept in locals: the chunk's own fields share cache
    // lines that the placing thread writes.
    std::string text = std::move(c.text);
    std::size_t used = 0;
    bool first = c.first;
    char* base = text.data();
    std::size_t size = text.size();
    for (std::size_t n = 0; n < count; ++n) {
        const Chunk::Entry r = row(n);
        const std::size_t room = EntryRoom(r.name, r.path);
        if (size - used < room) {
            text.resize(std::max(2 * size, used + room));
            base = text.data();
            size = text.size();
        }
        used = static_cast<std::size_t>(PutEntry(base + used, first, converters, r.index, *r.entry, r.name, r.path) - base);
        first = false;
    }
    c.text = std::move(text);
    c.used = used;
}

void PutChunk(Chunk& c, const std::vector<const convert::ConverterRow*>& converters) {
    PutRows(c, converters, c.count, [&c](std::size_t n) { return c.rows[n]; });
}

// The JSON of the rows at positions from to to, each its own path.
void PutOwnPaths(Chunk& c, const std::vector<const convert::ConverterRow*>& converters, const PlacedRows& rows,
                 const std::vector<ListedEntry>& entries, std::size_t from, std::size_t to) {
    PutRows(c, converters, to - from, [&rows, &entries, from](std::size_t n) {
        const std::size_t i = rows.IndexAt(from + n);
        const ListedEntry& e = entries[i];
        return Chunk::Entry{i, &e, e.FileName(), e.FileName()};
    });
}

// A view that outlives the placing: of the stored bytes, or of a copy kept in the chunk.
std::string_view Lasting(std::string_view v, std::string_view stored, std::deque<std::string>& kept) {
    if (v.empty() || (v.data() >= stored.data() && v.data() + v.size() <= stored.data() + stored.size())) return v;
    return kept.emplace_back(v);
}

}  // namespace

namespace {

// The entries of a whole listing in runs of jobs.chunkRows rows, each run's
// JSON made on a pool thread and handed to ring in order.
bool WriteRunsOnPool(const OpenArchive& a, PlacedRows& rows, const std::vector<const convert::ConverterRow*>& converters,
                     OutputRing& ring, const ListingJobs& jobs, const std::function<bool()>& flushStart) {
    const std::vector<ListedEntry>& entries = a.entries();
    const std::size_t total = rows.size();
    const std::size_t runs = (total + jobs.chunkRows - 1) / jobs.chunkRows;
    // A run's text starts at the size most runs need (most rows' JSON fits
    // in kRowText bytes) and grows for the rest: buffers larger than needed
    // only cost pages that must be faulted in.
    constexpr std::size_t kRowText = 256;
    const std::size_t textSize = std::min(ring.size(), jobs.chunkRows * kRowText);
    const auto fromOf = [&jobs](std::size_t k) { return k * jobs.chunkRows; };
    const auto toOf = [&jobs, total](std::size_t k) { return std::min(total, (k + 1) * jobs.chunkRows); };
    // Each run is first taken to be its rows' own paths: its task finds
    // their hints and makes their JSON, and this thread, in order, checks
    // that they are so before it writes the run.
    std::vector<PlacedRows::Hint> hints;  // of every row, once rows are placed in turn
    std::vector<Chunk> chunks(2 * static_cast<std::size_t>(jobs.threads));
    // Last: every task has run before what the tasks use goes.
    PoolInUse pooled(jobs.pool, jobs.threads);
    JobPool& pool = pooled.get();
    const auto ownRun = [&](std::size_t k) {
        Chunk& c = chunks[k % chunks.size()];
        c.first = k == 0;
        c.busy = true;
        c.ticket = pool.Submit([&c, &rows, &converters, &entries, textSize, from = fromOf(k), to = toOf(k)] {
            c.hints.resize(to - from);
            rows.HintsAt(from, to, c.hints.data());
            if (c.text.size() < textSize) c.text.resize(textSize);
            PutOwnPaths(c, converters, rows, entries, from, to);
        });
    };
    for (std::size_t k = 0; k < std::min(runs, chunks.size()); ++k) ownRun(k);
    // The document's start goes out, and the check's table is made, while
    // the first runs are made.
    bool ok = flushStart();
    OwnPathCheck check(rows);
    std::size_t k = 0;
    for (; ok && k < runs; ++k) {
        Chunk& c = chunks[k % chunks.size()];
        // This thread makes runs too while the one it writes next is made.
        pool.WaitRunning(c.ticket);
        c.busy = false;
        // From the first row that is not its own path, rows are placed in turn.
        if (check.Look(fromOf(k), toOf(k), c.hints.data()) < toOf(k)) break;
        // Written here: this thread would only wait while another wrote.
        ok = ring.WriteHere(std::string_view(c.text.data(), c.used));
        if (ok && k + chunks.size() < runs) ownRun(k + chunks.size());
    }
    if (!ok || k == runs) return ok;

    // From run k on, rows are placed in turn on this thread, as Next places
    // them after the rows before; the JSON of each run is still made on the pool.
    for (Chunk& c : chunks) {
        if (c.busy) pool.Wait(c.ticket);
        c.busy = false;
    }
    hints.resize(total);
    std::vector<uint64_t> tickets;
    const std::size_t threads = jobs.threads;
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t from = total * t / threads;
        const std::size_t to = total * (t + 1) / threads;
        tickets.push_back(pool.Submit([&rows, &hints, from, to] { rows.HintsAt(from, to, hints.data() + from); }));
    }
    for (Chunk& c : chunks) {
        tickets.push_back(pool.Submit([&c, &jobs, textSize] {
            c.rows.resize(jobs.chunkRows);
            if (c.text.size() < textSize) c.text.resize(textSize);
        }));
    }
    for (const uint64_t t : tickets) pool.Wait(t);
    for (std::size_t p = 0; p < fromOf(k); ++p) rows.Next(&hints[p]);
    for (; ok && k < runs; ++k) {
        Chunk& c = chunks[k % chunks.size()];
        if (c.busy) {
            pool.Wait(c.ticket);
            c.busy = false;
            ok = ring.Hand(c.text, c.used);
            if (!ok) break;
        }
        c.kept.clear();
        c.first = k == 0;
        const std::size_t from = fromOf(k);
        const std::size_t to = toOf(k);
        constexpr std::size_t kPrefetchAhead = 8;
        for (std::size_t p = from; p < to; ++p) {
            if (p + kPrefetchAhead < to) rows.Prefetch(hints[p + kPrefetchAhead]);
            const PlacedRow* r = rows.Next(&hints[p]);
            const std::string_view stored = r->entry->FileName();
            c.rows[p - from] = {r->index, r->entry, Lasting(r->name, stored, c.kept), Lasting(r->path, stored, c.kept)};
        }
        c.count = to - from;
        c.busy = true;
        c.ticket = pool.Submit([&c, &converters] { PutChunk(c, converters); });
    }
    // The chunks still being made, oldest first.
    for (std::size_t n = 0; n < chunks.size(); ++n) {
        Chunk& c = chunks[(k + n) % chunks.size()];
        if (!c.busy) continue;
        pool.Wait(c.ticket);
        c.busy = false;
        ok = ok && ring.Hand(c.text, c.used);
    }
    return ok;
}

}  // namespace

bool WriteWholeListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                           OutputRing& ring, const ListingJobs& jobs) {
    ListingWriter writer(a, decoder, ring);
    writer.Begin(file, a.entries().size());
    PlacedRows rows(a, decoder);
    bool ok = true;
    const bool pooled = jobs.threads > 1 && a.entries().size() > jobs.chunkRows;
    if (!pooled) {
        while (const PlacedRow* r = rows.Next()) {
            if (!writer.Add(r->index, *r->entry, r->name, r->path)) {
                ok = false;
                break;
            }
        }
    } else {
        // The runs are written by this thread where it would only wait, so
        // the start and end of the document are written here too.
        ok = WriteRunsOnPool(a, rows, writer.converters(), ring, jobs, [&writer] { return writer.FlushHere(); });
    }
    ok = ok && writer.End(pooled);
    return ring.Finish() && ok;
}

std::string ListingJson(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                        const std::vector<const Row*>& rows) {
    std::string document;
    WriteListingJson(archive, decoder, file, rows, [&document](std::string_view piece) {
        document += piece;
        return true;
    });
    return document;
}

}  // namespace qrx::host
