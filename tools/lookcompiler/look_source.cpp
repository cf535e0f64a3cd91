/*
 * Turns the text of a look source into a LookSource. ParseLookSource reads the lines and hands
 * each one to Parser, which fills the result and tracks the open block and section in three flags.
 * The first error text ends the reading, and nothing is returned then. Bitmaps are only measured
 * here; their contents are read when the compiled file is written.
 */
#include "look_source.h"

#include <fstream>
#include <limits>

#include "look_files.h"

namespace lookcompiler {
namespace {

// The longest text a one-byte length can describe in the compiled file.
constexpr std::size_t kMaxHeaderText = 255;

// Control characters count as blanks. The cast keeps bytes from 0x80 up from being negative, which
// would make them blanks as well.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimLeft(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    return text.substr(start);
}

std::string TrimRight(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return text.substr(0, end);
}

// Changes ASCII letters only, whatever the locale.
std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A section is open only inside the look block, and header and body are never open together; the
// conditions in Tag keep this true. It writes into the caller's LookSource, which must outlive it.
class Parser {
public:
    explicit Parser(LookSource& look) : look_(look) {}

    // An error text, or empty when the line is accepted.
    std::string Line(const std::string& raw) {
        // Only the left side is trimmed, so blanks at the end of a value are kept.
        const std::string line = TrimLeft(raw);
        if (line.empty() || line[0] == '#') return {};
        ++look_.UsedLines;
        if (line[0] == '{') return Tag(UpperCase(TrimRight(line)));
        return Instruction(line);
    }

    // A rejected line leaves the flags unchanged, so this shows the state in which it was refused.
    std::string State() const {
        return std::string("IsLSF=") + Flag(isLsf_) + " IsHeader=" + Flag(isHeader_) + " IsBody=" + Flag(isBody_);
    }

private:
    static const char* Flag(bool value) { return value ? "-1" : "0"; }

    // A closed section may be opened again: later header values replace earlier ones, while
    // further bitmaps are added to the list.
    std::string Tag(const std::string& tag) {
        if (tag == "{LOOK}") {
            isLsf_ = true;
        } else if (tag == "{HEADER}" && isLsf_ && !isBody_) {
            isHeader_ = true;
        } else if (tag == "{BODY}" && isLsf_ && !isHeader_) {
            isBody_ = true;
        } else if (tag == "{/HEADER}" && isLsf_ && isHeader_) {
            isHeader_ = false;
        } else if (tag == "{/BODY}" && isLsf_ && isBody_) {
            isBody_ = false;
        } else if (tag == "{/LOOK}" && isLsf_ && !isHeader_ && !isBody_) {
            isLsf_ = false;
        } else {
            return "Unknown tag or forbidden here - " + tag;
        }
        return {};
    }

    std::string Instruction(const std::string& line) {
        if (!isLsf_) return "Not a LSF file";
        if (!isHeader_ && !isBody_) return "Instruction not in header or body";
        // Splits at the first '=', so "COMMENT = a=b" gives the key "COMMENT" and the value "a=b".
        const std::size_t equal = line.find('=');
        if (equal == std::string::npos) return "Equal (=) symbol not found but needed";
        const std::string key = TrimRight(line.substr(0, equal));
        const std::string value = TrimLeft(line.substr(equal + 1));
        // Header keywords match in either case; body keys are kept as written because they go into
        // the compiled file.
        return isHeader_ ? HeaderLine(UpperCase(key), value) : BodyLine(key, value);
    }

    std::string HeaderLine(const std::string& key, const std::string& value) {
        std::string* text = key == "NAME"      ? &look_.Name
                            : key == "EMAIL"   ? &look_.Email
                            : key == "AUTHOR"  ? &look_.Author
                            : key == "COMMENT" ? &look_.Comment
                                               : nullptr;
        // Handled before the null check below, as this key has no entry in the table above and
        // would be refused as unknown.
        if (key == "OUTFILE") {
            look_.OutFile = value;  // not stored in the compiled file, so not limited
            return {};
        }
        if (text == nullptr) return "Unknown header keyword [" + key + "]";
        if (value.size() > kMaxHeaderText) {
            return "Header text longer than " + std::to_string(kMaxHeaderText) + " characters [" + key + "]";
        }
        *text = value;
        return {};
    }

    std::string BodyLine(const std::string& key, const std::string& path) {
        // The path is used as written and is not joined to the source's folder.
        const int64_t size = RegularFileSize(path);
        if (size <= 0) return {};  // missing or empty bitmaps are left out silently
        // LookEntry holds the size as int32_t, so 2147483647 bytes is the most an entry can
        // describe.
        if (size > std::numeric_limits<int32_t>::max()) {
            return "Bitmap file too large for a compiled look [" + path + "]";
        }
        // The key always ends up four bytes long: "AB" gets two spaces and "TITLE" becomes "TITL".
        std::string padded = key.substr(0, kKeySize);
        padded.resize(kKeySize, ' ');
        look_.Bitmaps.push_back({padded, static_cast<int32_t>(size), path});
        // The writer sizes its copy buffer by this maximum.
        if (size > look_.LargestSize) look_.LargestSize = static_cast<int32_t>(size);
        return {};
    }

    LookSource& look_;
    bool isLsf_ = false;
    bool isHeader_ = false;
    bool isBody_ = false;
};

}  // namespace

std::optional<LookSource> ParseLookSource(const std::string& path, std::ostream& console) {
    std::ifstream in;
    if (RegularFileExists(path)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        console << "  - File not found.. Aborting!\n";
        return std::nullopt;
    }
    console << " - Reading file..... " << std::flush;
    LookSource look;
    Parser parser(look);
    std::string line;
    while (std::getline(in, line)) {
        // Counted before parsing, so an error names the line itself, starting from 1.
        ++look.Lines;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF line ends
        const std::string error = parser.Line(line);
        if (!error.empty()) {
            console << "Error line " << look.Lines << "\n"
                    << "    Info: " << error << "\n"
                    << "   State: " << parser.State() << "\n";
            return std::nullopt;
        }
    }
    console << "OK [" << look.Lines << " lines - " << look.UsedLines << " used]\n";
    return look;
}

}  // namespace lookcompiler
