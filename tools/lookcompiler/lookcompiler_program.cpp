#include "lookcompiler_program.h"

#include <chrono>

#include "look_source.h"
#include "look_writer.h"

namespace lookcompiler {

bool CompileLook(const std::string& path, std::ostream& console) {
    const auto started = std::chrono::steady_clock::now();
    console << " Compiling from " << path << "...\n";
    const auto look = ParseLookSource(path, console);
    return look && WriteCompiledLook(*look, started, console);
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
    for (std::size_t i = 1; i < args.size(); ++i) console << "  - Unknown parameter: " << args[i] << "\n";
    return CompileLook(args[0], console) ? kExitSuccess : kExitFailure;
}

}  // namespace lookcompiler
