#include "json_writer.h"

#include <charconv>
#include <cstring>

#include "convert_entry.h"

namespace qrx::host {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// Whether all eight bytes at p are plain, tested at once: names are mostly
// long runs of them.
bool PlainWord(const char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    const auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const uint64_t below20 = (v - 0x20 * kOnes) & ~v & kHigh;
    return ((v & kHigh) | below20 | hasZero(v ^ ('"' * kOnes)) | hasZero(v ^ ('\\' * kOnes))) == 0;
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

template <std::size_t N>
char* Put(char* p, const char (&literal)[N]) {
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

char* Put(char* p, std::string_view text) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

template <typename Number>
char* PutNumber(char* p, Number n) {
    return std::to_chars(p, p + 24, n).ptr;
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

// text as a JSON string at p, which has room for 2 + kMostPerByte * text.size() bytes.
char* PutJsonString(char* p, std::string_view text) {
    *p++ = '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t run = i;
        while (n - run >= 8 && PlainWord(text.data() + run)) run += 8;
        while (run < n && Plain(static_cast<unsigned char>(text[run]))) ++run;
        p = Put(p, text.substr(i, run - i));
        i = run;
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
class ListingWriter {
public:
    ListingWriter(const OpenArchive& a, const NameDecoder& decoder, const JsonSink& write)
        : a_(a), decoder_(decoder), write_(write) {
        out_.reserve(kChunk + 4096);
    }

    // Everything up to the first entry; count is the number of rows to come.
    bool Begin(const std::string& file, std::size_t count);
    bool Add(const Row& r);
    bool End();

private:
    const OpenArchive& a_;
    const NameDecoder& decoder_;
    const JsonSink& write_;
    std::string out_;
    std::string path_;
    std::vector<const convert::ConverterRow*> converters_;
    std::size_t written_ = 0;
    std::size_t count_ = 0;
};

bool ListingWriter::Begin(const std::string& file, std::size_t count) {
    count_ = count;
    out_ += "{\n  \"file\": ";
    AppendJsonString(out_, DecodeFileName(file, decoder_));
    out_ += ",\n  \"driver\": ";
    AppendJsonString(out_, DecodeFileName(a_.driver().stem(), decoder_));
    const std::string format = a_.format();
    out_ += ",\n  \"format\": ";
    AppendJsonString(out_, decoder_.Decode(format));
    out_ += ",\n  \"title\": ";
    AppendJsonString(out_, decoder_.Decode(a_.title()));
    out_ += ",\n  \"separator\": ";
    AppendJsonString(out_, decoder_.Decode(a_.separator()));
    out_ += ",\n  \"slash_names\": ";
    out_ += a_.info().SlashNames != 0 ? "true" : "false";
    out_ += ",\n  \"extract_by_driver\": ";
    out_ += a_.info().ExtractByDriver != 0 ? "true" : "false";
    out_ += ",\n  \"count\": ";
    AppendNumber(out_, count);
    if (count == 0) {
        out_ += ",\n  \"entries\": []\n}\n";
        return true;
    }
    out_ += ",\n  \"entries\": [\n";
    // The converters for this driver and format, found once: per entry only
    // their own test of the entry is left.
    for (const convert::ConverterRow& c : convert::Converters()) {
        if (!convert::SameText(c.driver, a_.driver().stem())) continue;
        if (!c.format.empty() && !convert::SameText(c.format, format)) continue;
        converters_.push_back(&c);
    }
    return true;
}

bool ListingWriter::Add(const Row& r) {
    const ListedEntry& e = *r.entry;
    path_.clear();
    for (const auto& f : r.folders) {
        path_ += f;
        path_ += '/';
    }
    path_ += r.fileName;
    const std::size_t at = out_.size();
    out_.resize(at + kEntryRoom + kMostPerByte * (r.name.size() + path_.size()));
    char* p = out_.data() + at;
    p = written_ > 0 ? Put(p, ",\n    {\n      \"index\": ") : Put(p, "    {\n      \"index\": ");
    ++written_;
    p = PutNumber(p, r.index);
    p = Put(p, ",\n      \"name\": ");
    const char* const name = p;
    p = PutJsonString(p, r.name);
    const std::size_t nameLength = static_cast<std::size_t>(p - name);
    p = Put(p, ",\n      \"path\": ");
    if (r.fileName.empty()) {
        p = Put(p, "null");
    } else if (path_ == r.name) {
        // Mostly the name needed no repair: its JSON is written already.
        p = Put(p, std::string_view(name, nameLength));
    } else {
        p = PutJsonString(p, path_);
    }
    p = Put(p, ",\n      \"offset\": ");
    p = PutNumber(p, e.Offset);
    p = Put(p, ",\n      \"size\": ");
    p = PutNumber(p, e.Size);
    p = Put(p, ",\n      \"data_x\": ");
    p = PutNumber(p, e.DataX);
    p = Put(p, ",\n      \"data_y\": ");
    p = PutNumber(p, e.DataY);
    for (const convert::ConverterRow* c : converters_) {
        if (c->accepts && !c->accepts(r.name, e.DataX, e.DataY)) continue;
        p = Put(p, ",\n      \"convert\": \"png\"");
        break;
    }
    p = Put(p, "\n    }");
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    if (out_.size() < kChunk) return true;
    const bool ok = write_(out_);
    out_.clear();
    return ok;
}

bool ListingWriter::End() {
    if (count_ > 0) out_ += "\n  ]\n}\n";
    return write_(out_);
}

}  // namespace

bool WriteListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                      const std::vector<const Row*>& rows, const JsonSink& write) {
    ListingWriter writer(a, decoder, write);
    writer.Begin(file, rows.size());
    for (const Row* r : rows) {
        if (!writer.Add(*r)) return false;
    }
    return writer.End();
}

bool WriteWholeListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                           const JsonSink& write) {
    ListingWriter writer(a, decoder, write);
    writer.Begin(file, a.entries().size());
    if (!VisitRows(a, decoder, [&writer](const Row& r) { return writer.Add(r); })) return false;
    return writer.End();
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
