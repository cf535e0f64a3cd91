// langcompare: compares two compiled language files and writes a report.
#include <clocale>
#include <iostream>

#include "checked_stdout.h"
#include "langcompare_program.h"

int main(int argc, char** argv) {
    // The report's date takes the user's date and time separators.
    std::setlocale(LC_TIME, "");
    tools::CheckedStdout out;
    std::ostream console(&out);
    const int exitCode =
        langcompare::RunLangCompare(std::vector<std::string>(argv + 1, argv + argc), console, std::cerr);
    return out.Finish("langcompare") ? exitCode : langcompare::kExitFailure;
}
