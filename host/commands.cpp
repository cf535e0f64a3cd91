/*
 * Carries out the host's commands and owns what they share in one process: standard output with
 * its first error, and the copy of standard input. List, extract, test and cat check the encoding,
 * open the archive through OpenOrReport, make rows of its entries, narrow them by the selection
 * and return an exit code. Text results pass through WriteOut, while messages go to standard
 * error. A failed write need not change a command's own exit code, so FinishStandardOutput has to
 * run last to bring the error in.
 */
#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "heap_reuse.h"
#include "job_pool.h"
#include "json_writer.h"
#include "listing_lines.h"
#include "output_ring.h"
#include "stdin_spool.h"
#include "verify.h"

namespace qrx::host {

namespace {

using Json = nlohmann::ordered_json;

// The first error of a write to standard output; 0 while every write went through.
int outputError = 0;

// Every result goes through here (stdio, which keeps its own error mark too).
bool WriteOut(std::string_view text) {
    // Empty text writes nothing but still tells the state, so WriteOut("") asks whether output has
    // failed so far.
    if (text.empty()) return outputError == 0;
    errno = 0;
    // A short count is a failure even when errno stayed 0; EIO then stands for the unknown cause,
    // so that outputError is nonzero. The first cause is kept, and the result stays false for the
    // rest of the run.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
    return outputError == 0;
}

// stdio may accept a write into its buffer and meet the error only when it empties it, so a true
// from WriteOut alone does not prove that the bytes arrived.
bool FlushOut() {
    errno = 0;
    if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
    return outputError == 0;
}

// std::cout (the parser's help and version texts) through the same checked writes.
class CheckedStdout : public std::streambuf {
protected:
    // The class sets no put area, so characters are passed on at once and none wait here. An eof
    // argument carries no character and has to be answered with another value, since returning eof
    // means failure.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return WriteOut(std::string_view(&ch, 1)) ? c : traits_type::eof();
    }
    // All or nothing: after a failure the count is 0, even if stdio took part of the text, and the
    // stream sees that its write fell short.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return WriteOut(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
    }
    int sync() override { return FlushOut() ? 0 : -1; }
};

__attribute__((format(printf, 1, 2))) bool Print(const char* format, ...) {
    // vsnprintf returns the length needed without the closing zero, so 511 characters still fit
    // here and 512 take the second pass into a larger string.
    char small[512];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return WriteOut("");
    const auto length = static_cast<std::size_t>(n);
    if (length < sizeof small) return WriteOut(std::string_view(small, length));
    std::string large(length + 1, '\0');
    // The first vsnprintf used up args, so the list has to be started again before it is read a
    // second time.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    // Takes off the closing zero, for which the string was made one byte longer.
    large.pop_back();
    return WriteOut(large);
}

// Texts reach the JSON already decoded; should one still hold stray bytes,
// they become U+FFFD rather than an exception in the middle of the output.
std::string Dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

void PrintJson(const Json& json) { WriteOut(Dump(json) + "\n"); }

// Standard input can be read once: one copy serves the whole run, and goes
// when the program ends.
std::unique_ptr<StdinSpool>& SpoolHolder() {
    static std::unique_ptr<StdinSpool> spool;
    return spool;
}

StdinSpool& Spool() {
    if (!SpoolHolder()) SpoolHolder() = std::make_unique<StdinSpool>();
    return *SpoolHolder();
}

// Opens file, or with "-" the copy of standard input, named "-" in messages.
OpenResult OpenFile(const DriverList& drivers, const CommonOptions& options, const std::string& file) {
    // Filled by position (deep, driverName, progress), so this line depends on the order of the
    // fields in ChooseOptions.
    ChooseOptions choose{!options.shallow, options.driver, options.progress};
    choose.counted = options.counted;
    if (file != "-") return Open(drivers, file, choose);
    OpenResult result;
    std::string error;
    // An empty path means that nothing was copied yet. Once it is set, another "-" in the same run
    // opens the same copy.
    if (Spool().path().empty() && !Spool().Fill(&error)) {
        result.code = kCannotOpen;
        result.message = "-: ";
        result.message += error;
        return result;
    }
    result = Open(drivers, Spool().path(), choose);
    // Some drivers know their files by extension alone: try the copy under
    // each extension the drivers (or the one named) read, in driver order.
    std::set<std::string> tried;
    for (const auto& d : drivers) {
        if (result.archive) break;
        // The name is resolved as Open resolves it, so the plug-in's file name, with or without
        // ".so", and its Name all lead to one driver. Extensions of the others would be tried in
        // vain, as Open asks the named one alone.
        if (!options.driver.empty() && d.get() != FindDriver(drivers, options.driver)) continue;
        for (const FormatSlotInfo& slot : d->formats()) {
            std::size_t start = 0;
            // Steps through a list such as "*.pak;*.wad": the first turn takes the five bytes
            // "*.pak" and moves start to 6, past the semicolon.
            while (!result.archive && start < slot.extensions.size()) {
                std::size_t end = slot.extensions.find(';', start);
                if (end == std::string::npos) end = slot.extensions.size();
                const std::string pattern = slot.extensions.substr(start, end - start);
                start = end + 1;
                if (pattern.rfind("*.", 0) != 0 || pattern.find_first_of("*?", 2) != std::string::npos) continue;
                const std::string extension = pattern.substr(2);
                // An extension shared by several drivers is tried once, because Open already asks
                // each driver that claims the file. If the copy cannot take the extension, the
                // pattern is skipped.
                if (!tried.insert(extension).second || !Spool().SetExtension(extension)) continue;
                OpenResult again = Open(drivers, Spool().path(), choose);
                // A failed attempt is dropped, so if none succeeds the refusal shown is still that
                // of the first open.
                if (again.archive) result = std::move(again);
            }
        }
    }
    // The kept refusal begins with the path without an extension, so that path must be back before
    // the comparison below can find it. After a success the name stays, as a driver may open its
    // archive by name again.
    if (!result.archive) Spool().SetExtension("");
    if (result.message.rfind(Spool().path(), 0) == 0) {
        std::string shown(1, '-');  // appended, not replaced in place: GCC 12 warns falsely on that form
        shown.append(result.message, Spool().path().size(), std::string::npos);
        result.message = std::move(shown);
    }
    return result;
}

OpenResult OpenOrReport(const DriverList& drivers, const CommonOptions& options, const std::string& file) {
    OpenResult result = OpenFile(drivers, options, file);
    if (!result.archive) std::fprintf(stderr, "qrx: %s\n", Printable(result.message).c_str());
    return result;
}

// The format as people call it: the driver's own title when it gives one,
// "Quake PAK (PACK)"; else, when the file's extension points at one format
// slot of the driver, that slot's first game: "Giants: Citizen Kabuto GZP".
std::string FormatForPeople(const OpenArchive& a, const NameDecoder& decoder, const std::string& file) {
    const std::string format = decoder.Decode(a.format());
    if (!a.title().empty()) return decoder.Decode(a.title()) + (format.empty() ? "" : " (" + format + ")");
    const auto dot = file.rfind('.');
    // A dot with a slash after it belongs to a folder: "a.b/file" has no extension.
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return format;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const FormatSlotInfo* only = nullptr;
    int matches = 0;
    for (const FormatSlotInfo& slot : a.driver().formats()) {
        // The added semicolon ends the last pattern like the others, so that a search for "*.pa;"
        // does not match inside "*.pak;".
        std::string lower = slot.extensions + ";";
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("*." + ext + ";") == std::string::npos) continue;
        only = &slot;
        ++matches;
    }
    // When several slots share the extension it does not settle the game, so the bare format is
    // the answer.
    if (matches != 1 || only->games.empty()) return format;
    // Games are separated by "|" and may carry a note in parentheses: "Game A (demo)|Game B" gives
    // "Game A".
    std::string game = only->games.substr(0, only->games.find('|'));
    game = game.substr(0, game.find(" ("));
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The format is left out when it would repeat the extension: "gzp" with the format "GZP" shows
    // GZP once.
    return decoder.Decode(game) + " " + upper + (format.empty() || format == upper ? "" : " (" + format + ")");
}

// The result points into rows, which must stay alive and unmoved while it is used. The order of
// rows is kept.
std::vector<const Row*> Chosen(const std::vector<Row>& rows, const Selection& selection) {
    std::vector<const Row*> out;
    if (selection.empty()) out.reserve(rows.size());
    for (const Row& r : rows) {
        if (Selects(selection, r)) out.push_back(&r);
    }
    return out;
}

// Compares byte by byte. The casts matter: tolower is undefined for a negative char, which bytes
// from 0x80 up are where char is signed.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The commands that take an encoding call this before they open a file, so an unknown one is a
// usage error with no driver asked.
bool CheckEncoding(const NameDecoder& decoder, const CommonOptions& options) {
    if (decoder.valid()) return true;
    std::fprintf(stderr, "qrx: unknown encoding %s\n", Printable(options.encoding).c_str());
    return false;
}

}  // namespace

std::string CountText(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string SizeText(uint64_t bytes) {
    if (bytes < 1024) return CountText(bytes, "byte", "bytes");
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so 2048 TiB is shown as such instead of reading past the table. 1536
    // bytes take no turn here and give "1.5 KiB".
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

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
        // With no drivers this prints an empty array and counts as success, while the plain form
        // below returns a failure.
        PrintJson(list);
        return kExitOk;
    }
    for (const auto& d : drivers) {
        // Once a write has failed, more drivers would only fail too. The exit code needs no change
        // here, since outputError is already set.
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
namespace {

// The files identify looks at: each argument, and with recursive the
// regular files below each folder, in name order (links are not followed).
std::vector<std::string> FilesToIdentify(const std::vector<std::string>& args, bool recursive) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const auto& arg : args) {
        std::error_code ec;
        // symlink_status does not follow links, so a link to a folder is kept as a plain argument.
        // A missing path is kept as well and gets its line when the open fails.
        if (!recursive || arg == "-" || !fs::is_directory(fs::symlink_status(arg, ec))) {
            files.push_back(arg);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(arg, fs::directory_options::skip_permission_denied, ec);
        // The error_code forms report a trouble in ec instead of throwing. The walk then ends, and
        // the files found up to there are still identified.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_regular_file follows links, so it is the is_symlink test that leaves linked files
            // out.
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) found.push_back(it->path().string());
        }
        if (ec) std::fprintf(stderr, "qrx: %s: cannot read the folder: %s\n", Printable(arg).c_str(),
                             ec.message().c_str());
        // A folder is walked in whatever order the file system gives. Sorting is per argument; the
        // arguments themselves keep the order in which they were given.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// One line for a file no driver lists: missing, not recognised, or the
// most telling refusal.
std::string IdentifyFailure(const std::string& file, const OpenResult& result) {
    struct stat st;
    // Says "missing" for ENOENT alone; another stat failure, such as a folder that may not be
    // entered, keeps the message of the open. "-" names no path and is not looked up.
    if (file != "-" && ::stat(file.c_str(), &st) != 0 && errno == ENOENT) return file + ": missing";
    // Must equal the text that Open builds for a file nobody claims, word for word; if the wording
    // there changes, the short form no longer appears. A refusal by a driver the user named reads
    // differently and passes unchanged.
    if (result.code == kNotThisDriver && result.message == file + ": no driver recognises this file") {
        return file + ": not recognised";
    }
    return result.message;
}

}  // namespace

int RunIdentify(const DriverList& drivers, const CommonOptions& options, const std::vector<std::string>& args) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    // A file that fails sets the code, and the loop goes on with the rest.
    int exitCode = kExitOk;
    Json list = Json::array();
    for (const auto& file : FilesToIdentify(args, options.recursive)) {
        // Declared inside the loop so that each archive is closed, by the destructor of
        // OpenArchive, before the next file is opened.
        OpenResult result = OpenFile(drivers, options, file);
        if (result.archive) {
            const OpenArchive& a = *result.archive;
            if (options.json) {
                list.push_back({{"file", DecodeFileName(file, decoder)},
                                {"driver", DecodeFileName(a.driver().stem(), decoder)},
                                {"format", decoder.Decode(a.format())},
                                {"title", decoder.Decode(a.title())},
                                {"count", a.entries().size()}});
            } else {
                Print("%s: %s (%s), %s\n", Printable(file).c_str(), decoder.Decode(a.format()).c_str(),
                      a.driver().stem().c_str(), CountText(a.entries().size(), "entry", "entries").c_str());
            }
        } else {
            exitCode = kExitFailure;
            if (options.json) {
                list.push_back({{"file", DecodeFileName(file, decoder)},
                                {"driver", nullptr},
                                {"error", DecodeFileName(result.message, decoder)}});
            } else {
                Print("%s\n", Printable(IdentifyFailure(file, result)).c_str());
            }
        }
    }
    if (options.json) PrintJson(list);
    return exitCode;
}

int RunList(const DriverList& drivers, const CommonOptions& options, const std::string& file,
            const Selection& selection) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    KeepFreedMemoryForReuse();
    // Without a selection or another order, rows can be written in runs as they are made; any
    // other JSON listing needs them complete first.
    const bool whole = options.json && selection.empty() && options.order == Order::Archive;
    ListingJobs jobs;
    jobs.threads = whole ? std::min(ProcessorCount(), 6u) : 1;
    LineJobs lineJobs;
    // The threads that make a large listing's JSON or lines start while its
    // entries are taken: starting them takes as long as a few runs' worth.
    std::optional<JobPool> pool;
    // A copy, because the callback set below refers to locals of this call and must not reach the
    // caller's options.
    CommonOptions opening = options;
    if (jobs.threads > 1) {
        opening.counted = [&pool, &jobs](int32_t count) {
            // A listing that fits one run gets no pool. The count is reported only when a driver
            // has taken the file, and opening ends there, so the pool is made at most once.
            if (static_cast<std::size_t>(count) > jobs.chunkRows) jobs.pool = &pool.emplace(jobs.threads);
        };
    } else if (!options.json && selection.empty() && decoder.ThreadSafe()) {
        // Prepared only when names may be decoded on several threads, and when no selection makes
        // the number of lines differ from the count.
        opening.counted = [&pool, &lineJobs](int32_t count) {
            lineJobs = LineJobsFor(static_cast<std::size_t>(count));
            if (lineJobs.threads > 0) lineJobs.pool = &pool.emplace(lineJobs.threads);
        };
    }
    OpenResult result = OpenOrReport(drivers, opening, file);
    if (!result.archive) return kExitFailure;
    const OpenArchive& a = *result.archive;
    if (whole) {
        // The usual listing: every entry, each run of rows written as it is
        // made, by a thread of the ring's while this one places rows; a
        // failed write is reported from outputError as any other. Buffers
        // of 256 KiB fault in fewer pages than larger ones and write as
        // well; past six threads making the JSON, more gain little.
        OutputRing out(WriteOut, 3, 1 << 18);
        WriteWholeListingJson(a, decoder, file, out, jobs);
        return kExitOk;
    }
    if (options.json) {
        // Only the JSON shows the paths extract writes.
        const std::vector<Row> rows = MakeRows(a, decoder, options.order);
        const std::vector<const Row*> chosen = Chosen(rows, selection);
        // A selection that matches nothing still gets its JSON document, without entries; the
        // message and the exit code tell of the miss.
        if (!selection.empty() && chosen.empty()) {
            std::fprintf(stderr, "qrx: %s: no entry matched\n", Printable(file).c_str());
        }
        WriteListingJson(a, decoder, file, chosen, WriteOut);
        return !selection.empty() && chosen.empty() ? kExitFailure : kExitOk;
    }
    ListingOut lines(WriteOut);
    if (options.longList) {
        lines.Append("      Offset          Size      Data X      Data Y  Name\n"
                     "------------  ------------  ----------  ----------  ----\n");
    }
    const ShownEntries rows(a, decoder, options.order);
    LineTotals totals;
    // With a pool, lineJobs was already fitted to the count and must keep its pointer; otherwise
    // the work is divided here.
    if (!lineJobs.pool) lineJobs = LineJobsFor(rows.size());
    if (!PutListingLines(rows, selection, options.longList, lineJobs, lines, &totals)) return kExitFailure;
    const uint64_t total = totals.size;
    const std::size_t shown = totals.shown;
    const std::size_t all = a.entries().size();
    if (!selection.empty() && shown == 0) std::fprintf(stderr, "qrx: %s: no entry matched\n", Printable(file).c_str());
    const int exitCode = !selection.empty() && shown == 0 ? kExitFailure : kExitOk;
    if (options.longList) {
        char line[128];
        // The 14 blanks cover the Offset column and its gap, so the sum stands under Size in the
        // same 12 places.
        std::snprintf(line, sizeof line, "              ------------                          ----\n"
                      "              %12llu                          %s\n",
                      static_cast<unsigned long long>(total), CountText(shown, "entry", "entries").c_str());
        lines.Append(line);
    }
    // The summary goes straight to WriteOut, so lines still held here would come out after it
    // without this flush.
    lines.Flush();
    // The total is added only when entries were left out: "3 of 10 entries" instead of "10
    // entries".
    const std::string count = shown == all ? CountText(all, "entry", "entries")
                                           : std::to_string(shown) + " of " + CountText(all, "entry", "entries");
    Print("%s, %s, %s via %s\n", count.c_str(), SizeText(total).c_str(), FormatForPeople(a, decoder, file).c_str(),
          a.driver().stem().c_str());
    return exitCode;
}

int RunExtract(const DriverList& drivers, const CommonOptions& options, const std::string& file,
               const ExtractOptions& extract) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const OpenArchive& archive = *result.archive;
    // Stays empty unless conversion is on. Otherwise MakeRows learns which entries have a
    // converter, by the same lookup that cat uses.
    std::function<bool(const Row&)> converts;
    if (options.convert.enabled) {
        converts = [&archive](const Row& r) { return ConverterFor(archive, r.name, *r.entry) != nullptr; };
    }
    const std::vector<Row> rows = MakeRows(archive, decoder, options.order, converts);
    // A copy, since the conversion settings and the callback are added for this run alone.
    ExtractOptions withOutput = extract;
    if (options.convert.enabled) withOutput.convert = &options.convert;
    withOutput.onWritten = [](const Row& r) { Print("%s\n", Printable(r.path()).c_str()); };
    // Without verbose there is no callback at all, so paths are not printed, and one that came in
    // with extract is dropped too.
    if (!extract.verbose) withOutput.onWritten = nullptr;
    const ExtractSummary s = ExtractEntries(*result.archive, rows, withOutput, options.progress);
    if (s.existing) {
        std::fprintf(stderr,
                     "qrx: %s not written: %s (use --overwrite to replace %s or --skip-existing to keep %s)\n",
                     CountText(s.existing, "entry", "entries").c_str(),
                     s.existing == 1 ? "the file exists" : "the files exist", s.existing == 1 ? "it" : "them",
                     s.existing == 1 ? "it" : "them");
    }
    // The line is put together from parts, and counts of zero are left out: "8 of 10 entries
    // written to out, 2 kept (the files exist)". The total is that of the whole archive, even
    // under a selection.
    Print("%zu of %s written to %s", s.written, CountText(rows.size(), "entry", "entries").c_str(),
          Printable(extract.outDir).c_str());
    if (s.kept) Print(", %zu kept (the files exist)", s.kept);
    if (s.existing) Print(", %zu not written (the files exist)", s.existing);
    if (s.skipped) Print(", %zu without a name skipped", s.skipped);
    if (s.empty) Print(", %zu written empty", s.empty);
    if (s.failed) Print(", %zu failed", s.failed);
    const bool noMatch = !extract.selection.empty() && s.matched == 0;
    if (noMatch) Print(" (no entry matched)");
    Print("\n");
    // Entries that were kept, skipped or written empty are mentioned but leave the run a success.
    // A failure, a file in the way or a selection without a match does not.
    return s.failed || s.existing || noMatch ? kExitFailure : kExitOk;
}

int RunTest(const DriverList& drivers, const CommonOptions& options, const std::string& file,
            const Selection& selection) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const std::vector<Row> rows = MakeRows(*result.archive, decoder, options.order);
    const std::vector<const Row*> chosen = Chosen(rows, selection);
    const TestSummary s = TestEntries(*result.archive, chosen, options.progress);
    // The count is of the chosen entries, not of the whole archive as in the summary of extract.
    Print("%s tested in %s: %zu passed", CountText(chosen.size(), "entry", "entries").c_str(),
          Printable(file).c_str(), s.passed);
    if (s.empty) Print(" (%zu made empty)", s.empty);
    if (s.skipped) Print(", %zu without data to test", s.skipped);
    Print(", %zu failed", s.failed);
    const bool noMatch = !selection.empty() && chosen.empty();
    if (noMatch) Print(" (no entry matched)");
    Print("\n");
    // Entries without data and entries made empty do not fail the test. An empty archive passes
    // when there is no selection that could miss.
    return s.failed || noMatch ? kExitFailure : kExitOk;
}

namespace {

// The entry cat means by text: its name (folders with "/" or "\"), then the
// path extract writes, each exactly and then ignoring case, then a pattern
// that matches one entry. Several pattern matches are a usage error.
int FindForCat(const std::vector<Row>& rows, const std::string& text, const Row** found,
               std::vector<const Row*>* several) {
    // Used by the name passes; the pattern further down gets the text as it was typed.
    const std::string wanted = SlashName(text);
    // Passes 0 and 1 compare exactly, 2 and 3 ignore case; even passes look at the name, odd ones
    // at the path. Each pass goes through the rows before the next begins, so an exact match near
    // the end beats a looser one at the top: "A.txt" finds "A.txt" even when "a.txt" comes first.
    // Among equal names the first row wins.
    for (int pass = 0; pass < 4; ++pass) {
        for (const Row& r : rows) {
            const std::string& candidate = pass % 2 == 0 ? r.shown : r.path();
            if (candidate.empty()) continue;
            if (pass < 2 ? candidate == wanted : EqualsIgnoreCase(candidate, wanted)) {
                *found = &r;
                return kExitOk;
            }
        }
    }
    Selection byPattern;
    byPattern.patterns.push_back(text);
    *several = Chosen(rows, byPattern);
    if (several->size() == 1) {
        *found = several->front();
        return kExitOk;
    }
    // The code tells the caller which message to give; on a usage error the matches remain in
    // several, to be listed for the user.
    return several->empty() ? kExitFailure : kExitUsage;
}

// cat --convert: the converter's first output (the picture itself); an
// entry it declines goes out as is.
bool CatConverted(const OpenArchive& archive, const convert::ConverterRow& converter, const Row& row,
                  const ConvertSettings& settings, std::string* error) {
    // The bytes are kept after the conversion, since an entry for which the converter makes no
    // file is sent out from them unchanged.
    const auto bytes = ReadEntryBytes(archive, *row.entry, error);
    if (!bytes) return false;
    const convert::ConvertResult result = ConvertBytes(archive, converter, row.name, *row.entry, *bytes, settings);
    // Goes to standard error, so that standard output carries nothing but the entry's data.
    if (!result.warning.empty()) {
        std::fprintf(stderr, "qrx: warning: %s: %s\n", Printable(row.shown).c_str(), result.warning.c_str());
    }
    std::vector<uint8_t> encoded;
    // The picture is encoded completely before the first byte goes out, so a failed encoding
    // leaves no half of it on standard output.
    if (!result.files.empty() && !EncodeOutput(result.files.front(), settings.pngLevel, encoded, error)) return false;
    const std::vector<uint8_t>& out = result.files.empty() ? *bytes : encoded;
    // The flush keeps entries in order, as the next one may be written to the descriptor past
    // stdio's buffer. A failure here leaves error as it was, and the caller prints a message only
    // when there is text in it.
    return WriteOut(std::string_view(reinterpret_cast<const char*>(out.data()), out.size())) && FlushOut();
}

}  // namespace

int RunCat(const DriverList& drivers, const CommonOptions& options, const std::string& file,
           const std::string& entryName, const Selection& selection) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    // Archive order whatever the options say, so that among entries of the same name FindForCat
    // takes the archive's first.
    const std::vector<Row> rows = MakeRows(*result.archive, decoder, Order::Archive);
    std::vector<const Row*> wanted;
    for (const long long i : selection.indexes) {
        // Indexes run from 0 to one less than the count: with three entries, 3 is refused. This
        // happens before any output, so a bad index means that nothing is written, even for good
        // ones ahead of it.
        if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) {
            std::fprintf(stderr, "qrx: %s: no entry has index %lld (the archive has %s)\n", Printable(file).c_str(),
                         i, CountText(rows.size(), "entry", "entries").c_str());
            return kExitFailure;
        }
        for (const Row& r : rows) {
            if (r.index == static_cast<std::size_t>(i)) wanted.push_back(&r);
        }
    }
    if (!entryName.empty()) {
        const Row* found = nullptr;
        std::vector<const Row*> several;
        const int code = FindForCat(rows, entryName, &found, &several);
        if (code == kExitUsage) {
            std::fprintf(stderr, "qrx: %s: %s matches %zu entries; name one of them (or use --index):\n",
                         Printable(file).c_str(), Printable(entryName).c_str(), several.size());
            // Each match is shown with its index, the value --index takes, because names alone may
            // not tell the entries apart.
            for (const Row* r : several) std::fprintf(stderr, "  %zu  %s\n", r->index, Printable(r->shown).c_str());
            return kExitUsage;
        }
        if (!found) {
            std::fprintf(stderr, "qrx: %s: no entry named %s\n", Printable(file).c_str(), Printable(entryName).c_str());
            return kExitFailure;
        }
        wanted.push_back(found);
    }
    // WriteEntryTo writes to the descriptor itself, so text still in stdio's buffer would
    // otherwise come out after the entry's bytes.
    if (!FlushOut()) return kExitFailure;
    Scratch scratch;  // one private folder for every entry a driver makes
    for (const Row* r : wanted) {
        std::string error;
        const convert::ConverterRow* converter =
            options.convert.enabled ? ConverterFor(*result.archive, r->name, *r->entry) : nullptr;
        if (converter) {
            if (!CatConverted(*result.archive, *converter, *r, options.convert, &error)) {
                // A failed write to standard output has said so already.
                if (!error.empty()) std::fprintf(stderr, "qrx: %s: %s\n", Printable(r->shown).c_str(), error.c_str());
                // The first entry that fails ends the command; those before it have already gone
                // out.
                return kExitFailure;
            }
            continue;
        }
        if (!WriteEntryTo(*result.archive, *r->entry, STDOUT_FILENO, &error, &scratch)) {
            std::fprintf(stderr, "qrx: %s: %s\n", Printable(r->shown).c_str(), error.c_str());
            return kExitFailure;
        }
    }
    return kExitOk;
}

// Resets the holder directly, because Spool() would create a copy object just to destroy it when
// standard input was not used.
void RemoveStdinCopy() { SpoolHolder().reset(); }

void CheckStandardOutput() {
    // Never destroyed: std::cout may still be flushed while the program ends.
    static auto* const buffer = new CheckedStdout;
    // From here on std::cout and Print share stdio's buffer, so their texts keep the order in
    // which they were written.
    std::cout.rdbuf(buffer);
}

int FinishStandardOutput(int exitCode) {
    // Brings out errors that still wait in stdio's buffer. This must be the last use of standard
    // output, since the stream is closed below.
    FlushOut();
    std::cout.rdbuf(nullptr);  // nothing may reach stdout once it is closed
    // Catches a failed write that reached stdout without passing through WriteOut. Its cause is no
    // longer known here, so EIO is reported.
    if (std::ferror(stdout) && outputError == 0) outputError = EIO;
    // With everything flushed, a close that fails only because standard
    // output was never open has lost nothing.
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF && outputError == 0) outputError = errno != 0 ? errno : EIO;
    if (outputError == 0) return exitCode;
    std::fprintf(stderr, "qrx: cannot write to standard output: %s\n", std::strerror(outputError));
    // Lost output turns a success into a failure, while a command's own code, such as kExitUsage,
    // is kept as the more telling one.
    return exitCode == kExitOk ? kExitFailure : exitCode;
}

}  // namespace qrx::host
