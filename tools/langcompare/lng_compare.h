// Compares two language files and writes the plain-text report of their
// differences.
#pragma once

#include <ostream>
#include <string>

namespace langcompare {

inline constexpr char kProgramVersion[] = "3.0.1";
inline constexpr char kProgramStage[] = "Beta";

// Loads both files and writes the report. False when a file was missing or
// refused, or the report could not be written (its error text goes to errors).
bool CompareLngFiles(const std::string& source1, const std::string& source2, const std::string& report,
                     std::ostream& console, std::ostream& errors);

// The path without its folders.
std::string FileNameOf(const std::string& path);

}  // namespace langcompare
