// qrx: list and extract game archives through the driver plug-ins.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands.h"
#include "progress.h"

#ifndef QRX_VERSION
#define QRX_VERSION "0.0.0"
#endif

namespace {

std::vector<std::string> SplitColons(const char* text) {
    std::vector<std::string> parts;
    if (!text) return parts;
    std::string s = text;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(':', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int Run(int argc, char** argv) {
    using namespace qrx::host;
    CheckStandardOutput();
    // Drivers turn stored dates into times once per entry; with TZ unset the
    // C library checks the zone file again on every conversion (a stat per
    // entry). Naming the same default zone file lets it read it once.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
    CLI::App app{"qrx - list and extract the archives of old PC games"};
    app.set_version_flag("--version", std::string("qrx ") + QRX_VERSION);
    app.require_subcommand(1);

    CommonOptions common;
    std::vector<std::string> driverFolders;
    app.add_option("--drivers", driverFolders, "Also load the drivers of this folder (repeatable)");

    auto addChoice = [&](CLI::App* cmd, bool withDriver) {
        cmd->add_flag("--shallow", common.shallow, "Recognise by extension only, not by content");
        if (withDriver) cmd->add_option("--driver", common.driver, "Use only this driver (file name or name)");
        cmd->add_option("--encoding", common.encoding, "Code page of entry names (default WINDOWS-1252)");
    };

    auto* drivers = app.add_subcommand("drivers", "Show the drivers found, their identity and formats");
    drivers->add_flag("--json", common.json, "Print JSON");

    std::vector<std::string> identifyFiles;
    auto* identify = app.add_subcommand("identify", "Tell which driver reads each file");
    identify->add_flag("--json", common.json, "Print JSON");
    addChoice(identify, true);
    identify->add_option("FILE", identifyFiles, "Archive files")->required();

    std::string file;
    auto* list = app.add_subcommand("list", "List the entries of an archive");
    list->add_flag("--json", common.json, "Print JSON");
    addChoice(list, true);
    list->add_option("FILE", file, "Archive file")->required();

    ExtractOptions extract;
    auto* ext = app.add_subcommand("extract", "Write entries of an archive to files");
    addChoice(ext, true);
    ext->add_option("-o,--output", extract.outDir, "Output folder (default: the current folder)");
    ext->add_flag("--overwrite", extract.overwrite, "Replace files that exist already");
    ext->add_flag("--quiet", common.quiet, "No progress line");
    ext->add_option("FILE", file, "Archive file")->required();
    ext->add_option("PATTERN", extract.patterns, "Only entries matching these shell patterns (case-insensitive)");

    std::string entry;
    auto* cat = app.add_subcommand("cat", "Write one entry to standard output");
    addChoice(cat, true);
    cat->add_option("FILE", file, "Archive file")->required();
    cat->add_option("ENTRY", entry, "Entry name")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    for (const auto& folder : SplitColons(std::getenv("QRX_DRIVERS"))) driverFolders.push_back(folder);
    const DriverList loaded = DiscoverDrivers(driverFolders);
    Progress progress;
    progress.Enable(::isatty(STDERR_FILENO) && !common.quiet);
    common.progress = &progress;

    if (*drivers) return RunDrivers(loaded, common);
    if (loaded.empty()) {
        std::fprintf(stderr, "qrx: no drivers found in %s/data/drivers\n", ExecutableFolder().c_str());
        return kExitFailure;
    }
    if (*identify) return RunIdentify(loaded, common, identifyFiles);
    if (*list) return RunList(loaded, common, file);
    if (*ext) return RunExtract(loaded, common, file, extract);
    if (*cat) return RunCat(loaded, common, file, entry);
    return kExitUsage;
}

}  // namespace

// No input may abort the program: whatever escapes a command is reported
// as a failure, and standard output is checked either way.
int main(int argc, char** argv) {
    using namespace qrx::host;
    int exitCode = kExitFailure;
    try {
        exitCode = Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qrx: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qrx: unexpected failure\n");
    }
    return FinishStandardOutput(exitCode);
}
