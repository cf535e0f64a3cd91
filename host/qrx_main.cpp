// The command line of qrx: parsed by the same code in qrx and qrx-serve.
#include "qrx_main.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <iostream>

#include "commands.h"
#include "progress.h"
#include "rows.h"

#ifndef QRX_VERSION
#define QRX_VERSION "0.0.0"
#endif

namespace {

// Empty parts are dropped, so "/a::/b:" gives "/a" and "/b"; a null text, as getenv returns for an
// unset variable, gives none.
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

// Must name each command that Run adds: CheckCommandWord refuses a word that is not here before
// the parser sees it.
constexpr const char* kCommands[] = {"drivers", "identify", "list", "extract", "test", "cat", "serve", "help"};

// Edit distance (insert, delete or replace one character), kept in a single row that is rewritten
// for each character of a. "lst" to "list" is 1, "foo" to "cat" is 3.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // The row for an empty a: reaching the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // row[j] still holds the value of the previous row and row[j - 1] already that of this
            // one; diagonal is the previous row's value at j - 1, saved before it was overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is no option (nor the value of --drivers) is the
// command; one qrx does not know is named, with the nearest it does.
// *command is that word, empty when there is none.
bool CheckCommandWord(int argc, char** argv, std::string* command) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Its value is the next argument and must not be taken for the command. The form
        // --drivers=DIR is one argument and falls under the test for "-" below.
        if (word == "--drivers") {
            ++i;
            continue;
        }
        if (word.rfind("-", 0) == 0) continue;
        *command = word;
        for (const char* known : kCommands) {
            if (word == known) return true;
        }
        const char* nearest = kCommands[0];
        for (const char* known : kCommands) {
            // Strictly less, so that on a tie the command earlier in kCommands stays.
            if (Distance(word, known) < Distance(word, nearest)) nearest = known;
        }
        std::fprintf(stderr, "qrx: unknown command '%s'", qrx::host::Printable(word).c_str());
        // A guess is offered only within two edits: "lst" gets "list", while "foo", three away
        // from its nearest, gets no suggestion.
        if (Distance(word, nearest) <= 2) std::fprintf(stderr, "; did you mean '%s'?", nearest);
        std::fprintf(stderr, "\nRun 'qrx --help' for the commands.\n");
        return false;
    }
    // No command word is no error here: --help and --version stand alone, and the parser itself
    // complains when a command is missing.
    return true;
}

// Whether the command was added and named on the command line.
bool Chosen(const CLI::App* command) { return command && *command; }

// Goes from the command word to the parsed options, then the drivers and palettes, and last to the
// one command chosen, whose exit code it returns. Each stage that fails returns before the next
// starts, so a usage error found by the parser costs no loading of drivers. The drivers go into
// the caller's list, which lives on after this returns.
int Run(int argc, char** argv, qrx::host::DriverList& loaded, qrx::host::ServeRunner runServe) {
    using namespace qrx::host;
    CheckStandardOutput();
    // Drivers turn stored dates into times once per entry; with TZ unset the
    // C library checks the zone file again on every conversion (a stat per
    // entry). Naming the same default zone file lets it read it once.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
    std::string command;
    if (!CheckCommandWord(argc, argv, &command)) return kExitUsage;
    // Building the commands and their options is most of the parser's cost,
    // and only the named command is ever parsed (a later command word is an
    // argument of the first). Without a command, or for help, every command
    // is built, so that the list of commands and their help stay as they are.
    const auto build = [&](std::string_view name) { return command.empty() || command == "help" || command == name; };
    CLI::App app{"qrx - list and extract the archives of old PC games", "qrx"};
    app.set_version_flag("--version", std::string("qrx ") + QRX_VERSION);
    // Exactly one: fewer is a parse error, and the chain of Chosen tests at the end can rely on a
    // single match.
    app.require_subcommand(1);
    app.footer("Run 'qrx help COMMAND' for the options of a command; 'man qrx' explains them all.");

    // The command, or nullptr when it is not built.
    const auto add = [&](const char* name, const char* description) {
        // The nullptr is why each block below tests its pointer before adding options, and why
        // Chosen accepts one.
        return build(name) ? app.add_subcommand(name, description) : nullptr;
    };

    // The parser keeps references to the variables bound to options and fills them during parse,
    // so those declared from here on must stay in place at this level, not inside the blocks that
    // use them.
    CommonOptions common;
    std::vector<std::string> driverFolders;
    auto addDrivers = [&](CLI::App* cmd) {
        // Added to the app and to commands alike, so that it is accepted on either side of the
        // command word. Without allow_extra_args(false) a vector option would go on taking words,
        // and "--drivers DIR FILE" would swallow FILE.
        cmd->add_option("--drivers", driverFolders, "Also load the drivers of this folder (repeatable)")
            ->check(CLI::ExistingDirectory)
            ->allow_extra_args(false);
    };
    addDrivers(&app);

    std::string order = "archive";
    auto addChoice = [&](CLI::App* cmd, bool withDriver) {
        cmd->add_flag("--shallow", common.shallow, "Recognise by extension only, not by content");
        if (withDriver) cmd->add_option("--driver", common.driver, "Use only this driver (file name or name)");
        cmd->add_option("--encoding", common.encoding, "Code page of entry names (default WINDOWS-1252)");
        addDrivers(cmd);
    };
    auto addOrder = [&](CLI::App* cmd) {
        cmd->add_option("--order", order,
                        "Entry order: archive (by the data's place in the archive, the default), driver (as the "
                        "driver hands them out) or name")
            ->check(CLI::IsMember({"archive", "driver", "name"}));
    };
    Selection selection;
    auto addIndex = [&](CLI::App* cmd) {
        // One value for each --index, for the same reason as --drivers: "--index 3 FILE" must
        // leave FILE to the positional argument.
        cmd->add_option("--index", selection.indexes, "The entry with this index, as the JSON listing gives it (repeatable; with patterns, in addition)")
            ->check(CLI::NonNegativeNumber)
            ->allow_extra_args(false);
    };

    std::string paletteFile;
    std::string paletteFrom;
    auto addConvert = [&](CLI::App* cmd) {
        cmd->add_flag("--convert", common.convert.enabled, "Write textures, pictures and palettes a converter knows as PNG");
        cmd->add_flag("--mipmaps", common.convert.mipmaps, "With --convert: every mip map, as NAME.mip1.png, ...");
        cmd->add_option("--palette", paletteFile, "With --convert: the palette (768-byte RGB, PALETTE.DAT, palette.lmp, JASC-PAL, GIMP .gpl)");
        cmd->add_option("--palette-from", paletteFrom, "With --convert: the PALETTE.DAT or palette.lmp inside this archive");
        cmd->add_option("--png-level", common.convert.pngLevel, "With --convert: zlib level of the PNG files, 0-9 (default 1)")
            ->check(CLI::Range(0, 9));
    };

    auto* drivers = add("drivers", "Show the drivers found, their identity and formats");
    if (drivers) {
        drivers->add_flag("--json", common.json, "Print JSON");
        addDrivers(drivers);
    }

    std::vector<std::string> identifyFiles;
    auto* identify = add("identify", "Tell which driver reads each file");
    if (identify) {
        identify->add_flag("--json", common.json, "Print JSON");
        identify->add_flag("-r,--recursive", common.recursive, "Look at every file below each folder");
        addChoice(identify, true);
        identify->add_option("FILE", identifyFiles, "Archive files (with -r also folders; - for standard input)")
            ->required();
    }

    // Shared by list, extract, test and cat, as is selection: only one command is parsed, so they
    // cannot disturb each other.
    std::string file;
    auto* list = add("list", "List the entries of an archive");
    if (list) {
        list->add_flag("--json", common.json, "Print JSON");
        list->add_flag("-l,--long", common.longList, "Also show each entry's offset and the driver's fields");
        addChoice(list, true);
        addOrder(list);
        list->add_option("FILE", file, "Archive file (- reads it from standard input)")->required();
        // Positional words are filled in the order the options were added: the first goes to FILE,
        // which holds one, and the rest come here. Adding this before FILE would change what the
        // words mean.
        list->add_option("PATTERN", selection.patterns, "Only entries matching these shell patterns (case-insensitive)");
    }

    ExtractOptions extract;
    auto* ext = add("extract", "Write entries of an archive to files");
    if (ext) {
        addChoice(ext, true);
        addOrder(ext);
        addIndex(ext);
        ext->add_option("-o,--output", extract.outDir, "Output folder (default: the current folder)");
        auto* overwrite = ext->add_flag("--overwrite", extract.overwrite, "Replace files that exist already");
        // Giving both flags is a parse error, so extract is not told to replace and to keep the
        // same file.
        ext->add_flag("-n,--skip-existing", extract.skipExisting, "Keep files that exist already and go on")
            ->excludes(overwrite);
        ext->add_flag("-v,--verbose", extract.verbose, "Print each path as it is written");
        ext->add_flag("--quiet", common.quiet, "No progress line");
        ext->add_option("-j,--jobs", extract.jobs,
                        "Threads copying entries that qrx copies itself (default: one per processor)")
            ->check(CLI::PositiveNumber);
        addConvert(ext);
        ext->add_option("FILE", file, "Archive file (- reads it from standard input)")->required();
        ext->add_option("PATTERN", selection.patterns, "Only entries matching these shell patterns (case-insensitive)");
    }

    auto* test = add("test", "Check that every entry of an archive can be extracted whole");
    if (test) {
        addChoice(test, true);
        addOrder(test);
        addIndex(test);
        test->add_flag("--quiet", common.quiet, "No progress line");
        test->add_option("FILE", file, "Archive file (- reads it from standard input)")->required();
        test->add_option("PATTERN", selection.patterns, "Only entries matching these shell patterns (case-insensitive)");
    }

    std::string entry;
    auto* cat = add("cat", "Write one entry to standard output");
    if (cat) {
        addChoice(cat, true);
        addIndex(cat);
        addConvert(cat);
        cat->add_option("FILE", file, "Archive file (- reads it from standard input)")->required();
        // Not marked required, since --index can name the entry instead; the check after parse
        // asks for one of the two.
        cat->add_option("ENTRY", entry, "Entry name, its path as extract writes it, or a pattern matching one entry");
    }

    qrx::host::serve::ServeOptions serveOptions;
    std::vector<std::string> servePaths;
    bool noOpen = false;
    auto* serve = add("serve", "Browse archives in a web browser, on a page served on 127.0.0.1");
    if (serve) {
        // The one command without --driver, so common.driver is not set from the command line when
        // serving.
        addChoice(serve, false);
        serve->add_option("--port", serveOptions.port, "Port to listen on (default: any free port)")
            ->check(CLI::Range(0, 65535));
        serve->add_flag("--no-open", noOpen, "Do not start a browser; only print the address");
        serve->add_option("PATH", servePaths, "Folders to search for archives, and archive files")->required();
    }

    std::string helpTopic;
    auto* help = add("help", "Show the help of qrx or of one command");
    if (help) help->add_option("COMMAND", helpTopic, "The command to explain");

    try {
        app.parse(argc, argv);
        // Thrown inside the try, so that a missing entry is printed and turned into an exit code
        // just like the parser's own errors.
        if (Chosen(cat) && entry.empty() && selection.indexes.empty()) {
            throw CLI::RequiredError("ENTRY or --index");
        }
    } catch (const CLI::ParseError& e) {
        // Requests for help and for the version arrive here as exceptions too. exit prints their
        // text and returns 0; the parser's various other codes all become kExitUsage.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    // Answered before any driver is loaded, so help works where no drivers are installed.
    if (Chosen(help)) {
        if (helpTopic.empty()) {
            // help() of an app whose "help" command was chosen would explain that command.
            std::cout << app.get_formatter()->make_help(&app, "qrx", CLI::AppFormatMode::Normal);
            return kExitOk;
        }
        // An empty filter gives the commands that were added, not just the parsed one. With "help"
        // as the command word build has added them all, so each topic can be found.
        for (CLI::App* sub : app.get_subcommands({})) {
            if (sub->get_name() == helpTopic) {
                std::cout << sub->help("qrx");
                return kExitOk;
            }
        }
        std::fprintf(stderr, "qrx: no command named '%s'\n", Printable(helpTopic).c_str());
        return kExitUsage;
    }
    // IsMember has let only the three known names through, and commands without --order keep
    // "archive", so order needs no further check.
    ParseOrder(order, &common.order);
    // Copied only now that parse has filled selection; a copy made where extract is declared would
    // be empty. RunExtract finds it in its options, while list, test and cat get it as an
    // argument.
    extract.selection = selection;

    // Folders from the environment follow those of the command line: "--drivers /x" with
    // QRX_DRIVERS=/a:/b gives /x, /a, /b. Unlike the option's, they are not checked to exist here.
    for (const auto& folder : SplitColons(std::getenv("QRX_DRIVERS"))) driverFolders.push_back(folder);
    loaded = DiscoverDrivers(driverFolders);
    Progress progress;
    progress.Enable(::isatty(STDERR_FILENO) && !common.quiet);
    // Points to a local of Run, so nothing may use it after Run returns.
    common.progress = &progress;

    // Comes before the test for an empty list, so that this command also runs when no driver was
    // found.
    if (Chosen(drivers)) return RunDrivers(loaded, common);
    if (loaded.empty()) {
        std::fprintf(stderr, "qrx: no drivers found in %s/data/drivers\n", ExecutableFolder().c_str());
        return kExitFailure;
    }
    // Checked once here for all commands, before an archive is opened, and answered with the names
    // that would have worked.
    if (!common.driver.empty() && !FindDriver(loaded, common.driver)) {
        std::string names;
        for (const auto& d : loaded) names += (names.empty() ? "" : ", ") + d->stem();
        std::fprintf(stderr, "qrx: no driver named %s; the drivers are: %s\n", Printable(common.driver).c_str(),
                     names.c_str());
        return kExitUsage;
    }
    // Refused rather than ignored, and before either palette is read. Only extract and cat have
    // these options; for the other commands both strings are empty.
    if ((!paletteFile.empty() || !paletteFrom.empty()) && !common.convert.enabled) {
        std::fprintf(stderr, "qrx: --palette and --palette-from need --convert\n");
        return kExitUsage;
    }
    std::string paletteError;
    // A palette that cannot be loaded ends the run before the command starts, so extract leaves no
    // half-finished output behind. It counts as a failure, not as wrong usage.
    if (!paletteFile.empty() && !LoadPaletteFile(paletteFile, common.convert, &paletteError)) {
        std::fprintf(stderr, "qrx: %s\n", Printable(paletteError).c_str());
        return kExitFailure;
    }
    // Needs the loaded drivers because the palette lies inside an archive, hence its place after
    // DiscoverDrivers. With both options given, both are loaded into the same convert options,
    // this one second.
    if (!paletteFrom.empty() && !LoadPaletteFrom(loaded, paletteFrom, common.convert, &paletteError)) {
        std::fprintf(stderr, "qrx: %s\n", Printable(paletteError).c_str());
        return kExitFailure;
    }
    if (Chosen(identify)) return RunIdentify(loaded, common, identifyFiles);
    if (Chosen(list)) return RunList(loaded, common, file, selection);
    if (Chosen(ext)) return RunExtract(loaded, common, file, extract);
    if (Chosen(test)) return RunTest(loaded, common, file, selection);
    if (Chosen(cat)) return RunCat(loaded, common, file, entry, selection);
    if (Chosen(serve)) {
        // serve takes its own options instead of CommonOptions, so the shared ones are carried
        // over by hand; a new shared option that serve should follow must be added here. Two of
        // the flags are turned round on the way: --no-open clears open and --shallow clears deep.
        serveOptions.open = !noOpen;
        serveOptions.deep = !common.shallow;
        serveOptions.encoding = common.encoding;
        serveOptions.convert = common.convert;
        return runServe(loaded, serveOptions, servePaths, argv);
    }
    // Not reached after a successful parse, which demands a command, and each command has returned
    // above.
    return kExitUsage;
}

}  // namespace

// Leak checking runs when the program ends normally.
#if defined(__SANITIZE_ADDRESS__)
#define QRX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// GCC announces the sanitizer by a macro, Clang by __has_feature. Either way RunQrx then returns
// instead of calling _exit, which would skip the check.
#define QRX_LEAK_CHECKED 1
#endif
#endif

namespace qrx::host {

// No input may abort the program: whatever escapes a command is reported
// as a failure, and standard output is checked either way.
int RunQrx(int argc, char** argv, ServeRunner runServe) {
    // Stays a failure when Run throws, since the assignment below is then never made.
    int exitCode = kExitFailure;
    // Outlives Run: unloading the drivers is left to the end of the process.
    DriverList drivers;
    try {
        exitCode = Run(argc, argv, drivers, runServe);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qrx: %s\n", e.what());
    } catch (...) {
        // Catches what is not derived from std::exception, which has no message to print.
        std::fprintf(stderr, "qrx: unexpected failure\n");
    }
    // Done by an explicit call on every path, after an exception too: _exit below runs neither
    // destructors nor atexit handlers that could do it later.
    RemoveStdinCopy();
    // Takes the command's code and gives back the final one, so its result must replace exitCode.
    exitCode = FinishStandardOutput(exitCode);
#ifdef QRX_LEAK_CHECKED
    // Here the destructors do run, drivers included, so that what is still held at the end is a
    // real leak.
    return exitCode;
#else
    // Everything that must outlast the run is flushed or removed above; the
    // drivers' unloading and the destructors would take longer than a small
    // listing itself.
    std::fflush(stderr);
    ::_exit(exitCode);
#endif
}

}  // namespace qrx::host
