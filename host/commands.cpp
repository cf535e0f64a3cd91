#include "commands.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "archive.h"

namespace qrx::host {

namespace {

using Json = nlohmann::ordered_json;

// The first error of a write to standard output; 0 while every write went through.
int outputError = 0;

// Every result goes through here (stdio, which keeps its own error mark too).
bool WriteOut(std::string_view text) {
    if (text.empty()) return outputError == 0;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
    return outputError == 0;
}

bool FlushOut() {
    errno = 0;
    if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
    return outputError == 0;
}

// std::cout (the parser's help and version texts) through the same checked writes.
class CheckedStdout : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return WriteOut(std::string_view(&ch, 1)) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return WriteOut(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
    }
    int sync() override { return FlushOut() ? 0 : -1; }
};

__attribute__((format(printf, 1, 2))) bool Print(const char* format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return WriteOut("");
    const auto length = static_cast<std::size_t>(n);
    if (length < sizeof small) return WriteOut(std::string_view(small, length));
    std::string large(length + 1, '\0');
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.pop_back();
    return WriteOut(large);
}

// Texts reach the JSON already decoded; should one still hold stray bytes,
// they become U+FFFD rather than an exception in the middle of the output.
std::string Dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

void PrintJson(const Json& json) { WriteOut(Dump(json) + "\n"); }

constexpr std::size_t kJsonChunk = 1 << 16;

OpenResult OpenOrReport(const DriverList& drivers, const CommonOptions& options, const std::string& file) {
    OpenResult result = Open(drivers, file, {!options.shallow, options.driver, options.progress});
    if (!result.archive) std::fprintf(stderr, "qrx: %s\n", result.message.c_str());
    return result;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool CheckEncoding(const NameDecoder& decoder, const CommonOptions& options) {
    if (decoder.valid()) return true;
    std::fprintf(stderr, "qrx: unknown encoding %s\n", options.encoding.c_str());
    return false;
}

}  // namespace

int RunDrivers(const DriverList& drivers, const CommonOptions& options) {
    // Identity texts are 8-bit; decode them like entry names so the JSON stays valid.
    NameDecoder decoder;
    if (options.json) {
        Json list = Json::array();
        for (const auto& d : drivers) {
            Json formats = Json::array();
            for (const auto& f : d->formats()) {
                formats.push_back({{"extensions", decoder.Decode(f.extensions)}, {"games", decoder.Decode(f.games)}});
            }
            list.push_back({{"file", DecodeFileName(d->stem(), decoder)},
                            {"name", decoder.Decode(d->name())},
                            {"author", decoder.Decode(d->author())},
                            {"version", decoder.Decode(d->version())},
                            {"comment", decoder.Decode(d->comment())},
                            {"number", d->numVersion()},
                            {"contract", d->contractVersion()},
                            {"formats", formats}});
        }
        PrintJson(list);
        return kExitOk;
    }
    for (const auto& d : drivers) {
        if (!Print("%s: %s %s (%zu formats)\n", d->stem().c_str(), decoder.Decode(d->name()).c_str(),
                   decoder.Decode(d->version()).c_str(), d->formats().size())) {
            break;
        }
        for (const auto& f : d->formats()) {
            Print("  %-16s %s\n", decoder.Decode(f.extensions).c_str(), decoder.Decode(f.games).c_str());
        }
    }
    if (drivers.empty()) std::fprintf(stderr, "qrx: no drivers found\n");
    return drivers.empty() ? kExitFailure : kExitOk;
}

// Plain-text results name files by the bytes the user gave, as other tools
// do; JSON needs text, so there file names are decoded.
int RunIdentify(const DriverList& drivers, const CommonOptions& options, const std::vector<std::string>& files) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    int exitCode = kExitOk;
    Json list = Json::array();
    for (const auto& file : files) {
        OpenResult result = Open(drivers, file, {!options.shallow, options.driver, options.progress});
        if (result.archive) {
            const OpenArchive& a = *result.archive;
            if (options.json) {
                list.push_back({{"file", DecodeFileName(file, decoder)},
                                {"driver", DecodeFileName(a.driver().stem(), decoder)},
                                {"format", decoder.Decode(a.format())},
                                {"count", a.entries().size()}});
            } else {
                Print("%s: %s (%s), %zu entries\n", file.c_str(), decoder.Decode(a.format()).c_str(),
                      a.driver().stem().c_str(), a.entries().size());
            }
        } else {
            exitCode = kExitFailure;
            if (options.json) {
                list.push_back({{"file", DecodeFileName(file, decoder)},
                                {"driver", nullptr},
                                {"error", DecodeFileName(result.message, decoder)}});
            } else {
                Print("%s: not recognised\n", file.c_str());
                std::fprintf(stderr, "qrx: %s\n", result.message.c_str());
            }
        }
    }
    if (options.json) PrintJson(list);
    return exitCode;
}

// The listing as one JSON object, laid out as dump(2) lays it out, but
// written entry by entry: a whole document of a large archive would take
// several times the memory of its entries. Stops at the first failed write.
void PrintListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file) {
    const Json head = {{"file", DecodeFileName(file, decoder)},
                       {"driver", DecodeFileName(a.driver().stem(), decoder)},
                       {"format", decoder.Decode(a.format())},
                       {"separator", decoder.Decode(a.separator())},
                       {"slash_names", a.info().SlashNames != 0},
                       {"extract_by_driver", a.info().ExtractByDriver != 0},
                       {"count", a.entries().size()}};
    std::string out = Dump(head);
    out.pop_back();  // the closing brace: entries follow
    out.pop_back();  // the new line before it
    if (a.entries().empty()) {
        out += ",\n  \"entries\": []\n}\n";
        WriteOut(out);
        return;
    }
    out += ",\n  \"entries\": [\n";
    std::size_t index = 0;
    for (const FormatEntry& e : a.entries()) {
        const Json entry = {{"index", index},
                            {"name", decoder.Decode(FromCounted(e.FileName))},
                            {"offset", e.Offset},
                            {"size", e.Size},
                            {"data_x", e.DataX},
                            {"data_y", e.DataY}};
        if (index++ > 0) out += ",\n";
        out += "    ";
        for (const char c : Dump(entry)) {
            out += c;
            if (c == '\n') out += "    ";
        }
        if (out.size() >= kJsonChunk) {
            if (!WriteOut(out)) return;
            out.clear();
        }
    }
    out += "\n  ]\n}\n";
    WriteOut(out);
}

int RunList(const DriverList& drivers, const CommonOptions& options, const std::string& file) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const OpenArchive& a = *result.archive;
    if (options.json) {
        PrintListingJson(a, decoder, file);
        return kExitOk;
    }
    int64_t total = 0;
    std::string out;
    for (const FormatEntry& e : a.entries()) {
        char size[32];
        std::snprintf(size, sizeof size, "%12lld  ", static_cast<long long>(e.Size));
        out += size;
        out += decoder.Decode(FromCounted(e.FileName));
        out += '\n';
        total += e.Size > 0 ? e.Size : 0;
        if (out.size() >= kJsonChunk) {
            if (!WriteOut(out)) return kExitFailure;
            out.clear();
        }
    }
    WriteOut(out);
    Print("%zu entries, %lld bytes (%s, driver %s)\n", a.entries().size(), static_cast<long long>(total),
          decoder.Decode(a.format()).c_str(), a.driver().stem().c_str());
    return kExitOk;
}

int RunExtract(const DriverList& drivers, const CommonOptions& options, const std::string& file,
               const ExtractOptions& extract) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const ExtractSummary s = ExtractEntries(*result.archive, decoder, extract, options.progress);
    Print("%zu of %zu entries written to %s", s.written, result.archive->entries().size(), extract.outDir.c_str());
    if (s.skipped) Print(", %zu without a name skipped", s.skipped);
    if (s.failed) Print(", %zu failed", s.failed);
    if (!extract.patterns.empty() && s.matched == 0) Print(" (no entry matched)");
    Print("\n");
    return s.failed || (!extract.patterns.empty() && s.matched == 0) ? kExitFailure : kExitOk;
}

int RunCat(const DriverList& drivers, const CommonOptions& options, const std::string& file,
           const std::string& entryName) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const std::string wanted = SlashName(entryName);
    const FormatEntry* found = nullptr;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (const FormatEntry& e : result.archive->entries()) {
            const std::string name = SlashName(decoder.Decode(FromCounted(e.FileName)));
            const bool same = pass == 0 ? name == wanted : EqualsIgnoreCase(name, wanted);
            if (same) {
                found = &e;
                break;
            }
        }
    }
    if (!found) {
        std::fprintf(stderr, "qrx: %s: no entry named %s\n", file.c_str(), entryName.c_str());
        return kExitFailure;
    }
    if (!FlushOut()) return kExitFailure;
    std::string error;
    if (!WriteEntryTo(*result.archive, *found, STDOUT_FILENO, &error)) {
        std::fprintf(stderr, "qrx: %s: %s\n", entryName.c_str(), error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

void CheckStandardOutput() {
    // Never destroyed: std::cout may still be flushed while the program ends.
    static auto* const buffer = new CheckedStdout;
    std::cout.rdbuf(buffer);
}

int FinishStandardOutput(int exitCode) {
    FlushOut();
    std::cout.rdbuf(nullptr);  // nothing may reach stdout once it is closed
    if (std::ferror(stdout) && outputError == 0) outputError = EIO;
    // With everything flushed, a close that fails only because standard
    // output was never open has lost nothing.
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF && outputError == 0) outputError = errno != 0 ? errno : EIO;
    if (outputError == 0) return exitCode;
    std::fprintf(stderr, "qrx: cannot write to standard output: %s\n", std::strerror(outputError));
    return exitCode == kExitOk ? kExitFailure : exitCode;
}

}  // namespace qrx::host
