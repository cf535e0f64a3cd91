/*
 * Turns the argument list into one comparison run. The banner goes out first, a wrong number of
 * arguments ends in the usage text, and otherwise the two source paths and the report path pass to
 * CompareLngFiles, whose bool becomes the exit code.
 */
#include "langcompare_program.h"

#include "lng_compare.h"

namespace langcompare {

constexpr char kDefaultReport[] = "report.txt";

int RunLangCompare(const std::vector<std::string>& args, std::ostream& console, std::ostream& errors) {
    console << "Morvane - Language Compare             Version: " << kProgramVersion << " " << kProgramStage
            << "\n"
            << "Part of the Quarrox data-file tools\n"
            << "\n";
    // Two sources are required and the report path is optional; other counts print the usage text
    // and still return 0.
    if (args.size() < 2 || args.size() > 3) {
        console << " This program will compare two Morvane Language files (LNG) and\n"
                << " create a detailled report of differences.\n"
                << "\n"
                << " Usage: langcompare <srcfile1.lng> <srcfile2.lng> [reportfile.txt]\n"
                << "\n"
                << " Input format: QLNG version 3\n";
        return kExitSuccess;
    }

    console << " Parsing parameters...\n";
    std::string report = kDefaultReport;
    if (args.size() == 2) {
        console << "  - Report file set to default (" << kDefaultReport << ")\n";
    } else {
        report = args[2];
        console << "  - Report file set to " << report << "\n";
    }
    return CompareLngFiles(args[0], args[1], report, console, errors) ? kExitSuccess : kExitFailure;
}

}  // namespace langcompare
