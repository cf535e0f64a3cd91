/*
 * Turns command-line arguments into one compilation and an exit code. RunLookCompiler settles the
 * source and optional output path before any file work, then hands both to CompileLook, which
 * parses the source and passes the result to the writer. Progress and argument errors go to the
 * caller's console stream.
 */
#include "lookcompiler_program.h"

#include <chrono>
#include <optional>
#include <string_view>

#include "look_source.h"
#include "look_writer.h"

namespace lookcompiler {

namespace {

constexpr std::string_view kOutputOption = "--output";

// Cuts at the last slash: "looks/a.look" gives "looks", "/a.look" gives "/", and a bare "a.look"
// gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CompileLook(const std::string& path, std::ostream& console, const std::string& outputPath) {
    // Taken before parsing so that the writer's closing time covers parsing too.
    const auto started = std::chrono::steady_clock::now();
    console << " Compiling from " << path << "...\n";
    const auto look = ParseLookSource(path, console);
    // The && keeps an empty parse result from being dereferenced.
    return look && WriteCompiledLook(*look, {FolderOf(path), outputPath}, started, console);
}

int RunLookCompiler(const std::vector<std::string>& args, std::ostream& console) {
    console << "Morvane - QRX5 LOOK Compiler           Version: 1.0.1 Beta\n"
            << "Part of the Quarrox data-file tools\n"
            << "\n";
    if (args.empty()) {
        console << " This program will compile a Quarrox LOOK source file (plus BMP files)\n"
                << " to a QRX5 compiled LOOK file (QXLK).\n"
                << "\n"
                << " Usage: lookcompiler <sourcefile.look> [options]\n"
                << "\n"
                << " Output format: QLOOK version 1\n"
                << "\n"
                << " Options:  None\n";
        return kExitSuccess;
    }
    console << " Parsing parameters...\n";
    std::optional<std::string> source;
    std::string output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kOutputOption || arg.starts_with(std::string(kOutputOption) + "=")) {
            const bool joined = arg.size() > kOutputOption.size();
            // "--output=a.bin" yields "a.bin"; the separate form advances i, so the path isn't
            // then read as the source.
            output = joined ? arg.substr(kOutputOption.size() + 1) : i + 1 < args.size() ? args[++i] : "";
            // An empty path must stop here, since CompileLook would take it as a request for
            // OUTFILE.
            if (output.empty()) {
                console << "  - Missing file name after " << kOutputOption << ".. Aborting!\n";
                return kExitFailure;
            }
            console << "  - Output file set to " << output << "\n";
        } else if (!source) {
            source = arg;
        } else {
            // Extra arguments are reported but not fatal; the first source stands.
            console << "  - Unknown parameter: " << arg << "\n";
        }
    }
    if (!source) {
        console << "  - No look source given.. Aborting!\n";
        return kExitFailure;
    }
    return CompileLook(*source, console, output) ? kExitSuccess : kExitFailure;
}

}  // namespace lookcompiler
