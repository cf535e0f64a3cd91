// langcompare: compares two compiled language files and writes a report.
#include <clocale>
#include <iostream>

#include "langcompare_program.h"

int main(int argc, char** argv) {
    // The report's date takes the user's date and time separators.
    std::setlocale(LC_TIME, "");
    return langcompare::RunLangCompare(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
