#include "commands.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "archive.h"

namespace qrx::host {

namespace {

using Json = nlohmann::ordered_json;

void PrintJson(const Json& json) { std::printf("%s\n", json.dump(2).c_str()); }

constexpr std::size_t kJsonChunk = 1 << 16;

OpenResult OpenOrReport(const DriverList& drivers, const CommonOptions& options, const std::string& file) {
    OpenResult result = Open(drivers, file, {!options.shallow, options.driver});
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
    if (options.json) {
        Json list = Json::array();
        for (const auto& d : drivers) {
            Json formats = Json::array();
            for (const auto& f : d->formats()) formats.push_back({{"extensions", f.extensions}, {"games", f.games}});
            // Identity texts are 8-bit; decode them like entry names so the JSON stays valid.
            NameDecoder decoder;
            for (auto& f : formats) {
                f["extensions"] = decoder.Decode(f["extensions"].get<std::string>());
                f["games"] = decoder.Decode(f["games"].get<std::string>());
            }
            list.push_back({{"file", d->stem()},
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
    NameDecoder decoder;
    for (const auto& d : drivers) {
        std::printf("%s: %s %s (%zu formats)\n", d->stem().c_str(), decoder.Decode(d->name()).c_str(),
                    decoder.Decode(d->version()).c_str(), d->formats().size());
        for (const auto& f : d->formats()) {
            std::printf("  %-16s %s\n", decoder.Decode(f.extensions).c_str(), decoder.Decode(f.games).c_str());
        }
    }
    if (drivers.empty()) std::fprintf(stderr, "qrx: no drivers found\n");
    return drivers.empty() ? kExitFailure : kExitOk;
}

int RunIdentify(const DriverList& drivers, const CommonOptions& options, const std::vector<std::string>& files) {
    int exitCode = kExitOk;
    Json list = Json::array();
    for (const auto& file : files) {
        OpenResult result = Open(drivers, file, {!options.shallow, options.driver});
        if (result.archive) {
            const OpenArchive& a = *result.archive;
            if (options.json) {
                list.push_back({{"file", file}, {"driver", a.driver().stem()}, {"format", a.format()},
                                {"count", a.entries().size()}});
            } else {
                std::printf("%s: %s (%s), %zu entries\n", file.c_str(), a.format().c_str(), a.driver().stem().c_str(),
                            a.entries().size());
            }
        } else {
            exitCode = kExitFailure;
            if (options.json) {
                list.push_back({{"file", file}, {"driver", nullptr}, {"error", NameDecoder().Decode(result.message)}});
            } else {
                std::printf("%s: not recognised\n", file.c_str());
                std::fprintf(stderr, "qrx: %s\n", result.message.c_str());
            }
        }
    }
    if (options.json) PrintJson(list);
    return exitCode;
}

// The listing as one JSON object, laid out as dump(2) lays it out, but
// written entry by entry: a whole document of a large archive would take
// several times the memory of its entries.
void PrintListingJson(const OpenArchive& a, const NameDecoder& decoder, const std::string& file) {
    const Json head = {{"file", file},
                       {"driver", a.driver().stem()},
                       {"format", decoder.Decode(a.format())},
                       {"separator", a.separator()},
                       {"slash_names", a.info().SlashNames != 0},
                       {"extract_by_driver", a.info().ExtractByDriver != 0},
                       {"count", a.entries().size()}};
    std::string out = head.dump(2);
    out.pop_back();  // the closing brace: entries follow
    out.pop_back();  // the new line before it
    if (a.entries().empty()) {
        out += ",\n  \"entries\": []\n}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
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
        for (const char c : entry.dump(2)) {
            out += c;
            if (c == '\n') out += "    ";
        }
        if (out.size() >= kJsonChunk) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += "\n  ]\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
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
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::printf("%zu entries, %lld bytes (%s, driver %s)\n", a.entries().size(), static_cast<long long>(total),
                decoder.Decode(a.format()).c_str(), a.driver().stem().c_str());
    return kExitOk;
}

int RunExtract(const DriverList& drivers, const CommonOptions& options, const std::string& file,
               const ExtractOptions& extract) {
    NameDecoder decoder(options.encoding);
    if (!CheckEncoding(decoder, options)) return kExitUsage;
    OpenResult result = OpenOrReport(drivers, options, file);
    if (!result.archive) return kExitFailure;
    const ExtractSummary s = ExtractEntries(*result.archive, decoder, extract);
    std::printf("%zu of %zu entries written to %s", s.written, result.archive->entries().size(),
                extract.outDir.c_str());
    if (s.skipped) std::printf(", %zu without a name skipped", s.skipped);
    if (s.failed) std::printf(", %zu failed", s.failed);
    if (!extract.patterns.empty() && s.matched == 0) std::printf(" (no entry matched)");
    std::printf("\n");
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
    std::fflush(stdout);
    std::string error;
    if (!WriteEntryTo(*result.archive, *found, STDOUT_FILENO, &error)) {
        std::fprintf(stderr, "qrx: %s: %s\n", entryName.c_str(), error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace qrx::host
