// The langcompare command line: banner, usage text, parameters, comparison.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace langcompare {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// args: the command-line arguments after the program name. Returns the exit code.
int RunLangCompare(const std::vector<std::string>& args, std::ostream& console, std::ostream& errors);

}  // namespace langcompare
