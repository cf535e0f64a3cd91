// The lookcompiler command line: banner, usage text, parameters, compilation.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lookcompiler {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Compiles the look source at path into the file its OUTFILE names inside
// the source's folder, or into outputPath when that is not empty; false when
// the source is missing or wrong, or the output could not be written.
bool CompileLook(const std::string& path, std::ostream& console, const std::string& outputPath = "");

// args: the command-line arguments after the program name: the source, and
// "--output PATH" (or "--output=PATH") anywhere. Returns the exit code.
int RunLookCompiler(const std::vector<std::string>& args, std::ostream& console);

}  // namespace lookcompiler
