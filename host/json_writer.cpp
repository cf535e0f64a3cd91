#include "json_writer.h"

#include <charconv>

#include "convert_entry.h"

namespace qrx::host {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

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

void AppendEscaped(std::string& out, unsigned char b) {
    switch (b) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            static const char kHex[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            out.append(code, sizeof code);
        }
    }
}

template <typename Number>
void AppendNumber(std::string& out, Number n) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    out.append(text, static_cast<std::size_t>(end - text));
}

void AppendField(std::string& out, std::string_view indent, std::string_view key) {
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
}

void AppendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && Plain(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == n) break;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            AppendEscaped(out, b);
            ++i;
            continue;
        }
        const Lead lead = LeadOf(b);
        if (lead.continuations == 0) {
            out += kReplacement;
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
        if (whole) {
            out.append(text.data() + i, k);
        } else {
            out += kReplacement;
        }
        i += k;
    }
    out += '"';
}

bool WriteListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                      const std::vector<const Row*>& rows, const JsonSink& write) {
    std::string out;
    out.reserve(kChunk + 4096);
    out += "{\n";
    AppendField(out, "  ", "file");
    AppendJsonString(out, DecodeFileName(file, decoder));
    out += ",\n";
    AppendField(out, "  ", "driver");
    AppendJsonString(out, DecodeFileName(a.driver().stem(), decoder));
    out += ",\n";
    const std::string format = a.format();
    AppendField(out, "  ", "format");
    AppendJsonString(out, decoder.Decode(format));
    out += ",\n";
    AppendField(out, "  ", "title");
    AppendJsonString(out, decoder.Decode(a.title()));
    out += ",\n";
    AppendField(out, "  ", "separator");
    AppendJsonString(out, decoder.Decode(a.separator()));
    out += ",\n";
    AppendField(out, "  ", "slash_names");
    AppendBool(out, a.info().SlashNames != 0);
    out += ",\n";
    AppendField(out, "  ", "extract_by_driver");
    AppendBool(out, a.info().ExtractByDriver != 0);
    out += ",\n";
    AppendField(out, "  ", "count");
    AppendNumber(out, rows.size());
    if (rows.empty()) {
        out += ",\n  \"entries\": []\n}\n";
        return write(out);
    }
    out += ",\n  \"entries\": [\n";
    const std::string& stem = a.driver().stem();
    std::string path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = *rows[i];
        const ListedEntry& e = *r.entry;
        if (i > 0) out += ",\n";
        out += "    {\n";
        AppendField(out, "      ", "index");
        AppendNumber(out, r.index);
        out += ",\n";
        AppendField(out, "      ", "name");
        AppendJsonString(out, r.name);
        out += ",\n";
        AppendField(out, "      ", "path");
        if (r.fileName.empty()) {
            out += "null";
        } else {
            path.clear();
            for (const auto& f : r.folders) {
                path += f;
                path += '/';
            }
            path += r.fileName;
            AppendJsonString(out, path);
        }
        out += ",\n";
        AppendField(out, "      ", "offset");
        AppendNumber(out, e.Offset);
        out += ",\n";
        AppendField(out, "      ", "size");
        AppendNumber(out, e.Size);
        out += ",\n";
        AppendField(out, "      ", "data_x");
        AppendNumber(out, e.DataX);
        out += ",\n";
        AppendField(out, "      ", "data_y");
        AppendNumber(out, e.DataY);
        if (convert::FindConverter(stem, format, r.name, e.DataX, e.DataY)) {
            out += ",\n";
            AppendField(out, "      ", "convert");
            out += "\"png\"";
        }
        out += "\n    }";
        if (out.size() >= kChunk) {
            if (!write(out)) return false;
            out.clear();
        }
    }
    out += "\n  ]\n}\n";
    return write(out);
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
