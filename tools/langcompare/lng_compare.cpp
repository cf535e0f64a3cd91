/*
 * Loads two language files, compares their tables in memory and writes the differences to a text
 * report, with progress on the console. Both files are loaded before the report path is touched,
 * so a source that fails to load leaves an existing report as it was. WriteReport then runs the
 * basic fields, the entries missing on either side and the changed values in turn, and adds up the
 * counts they return. A ReportError on the way ends the run with false.
 */
#include "lng_compare.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_QLNG.h"
#include "lng_file.h"
#include "report_date.h"
#include "report_file.h"

namespace langcompare {
namespace {

constexpr std::size_t kRuleWidth = 79;

// The first entry of each identifier, as a search from the first slot finds it.
using FirstIndex = std::unordered_map<std::string_view, std::size_t>;

// emplace leaves an existing key alone, so the identifiers A, B, A give A at 0 and B at 1. The
// keys are views into the table's ID strings: the table must outlive the index, and its entries
// must not change meanwhile.
FirstIndex IndexOf(const LngTab& table) {
    FirstIndex index;
    for (std::size_t i = 0; i < table.Entries.size(); ++i) index.emplace(table.Entries[i].ID, i);
    return index;
}

// Cuts blanks, NULs and other control bytes, for printing only; matching uses the full ID. The
// cast keeps bytes from 0x80 up, which a signed char would make negative and so cut.
std::string TrimRight(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(0, end);
}

// Holds the table by reference, so it must not outlive it.
struct Side {
    const LngTab& table;
    std::string name;
};

// "x (Both)" when equal, else "x (name1) / y (name2)"; counts a difference.
std::string Both(const std::string& v1, const std::string& v2, const Side& s1, const Side& s2, int& count) {
    if (v1 == v2) return v1 + " (Both)";
    ++count;
    return v1 + " (" + s1.name + ") / " + v2 + " (" + s2.name + ")";
}

int BasicComparison(ReportFile& report, const Side& s1, const Side& s2) {
    int count = 0;
    report.Line("Basic comparison:");
    report.Line("-----------------");
    report.Line();
    // Both raises count through its reference, so the total has to be written after these lines.
    // Versions 3 and 4 print as "3 (name1) / 4 (name2)" and add 1.
    report.Line("Program ID     : " + Both(s1.table.ProgramID, s2.table.ProgramID, s1, s2, count));
    report.Line("Program Version: " + Both(std::to_string(s1.table.ProgramVersion),
                                           std::to_string(s2.table.ProgramVersion), s1, s2, count));
    report.Line();
    report.Line("  Total: " + std::to_string(count));
    report.Line();
    report.Line();
    return count;
}

// Looks in one direction only; WriteReport calls it twice with the sides swapped. An identifier
// that is repeated in from and absent in other is listed and counted each time.
int MissingEntries(ReportFile& report, const Side& from, const Side& other, const FirstIndex& otherIndex) {
    int count = 0;
    report.Line("Entries found in " + from.name + " but not in " + other.name + ":");
    report.Line();
    for (const auto& entry : from.table.Entries) {
        if (otherIndex.count(entry.ID) != 0) continue;
        ++count;
        const std::string id = TrimRight(entry.ID);
        // Without values only the identifier is printed, since "id=" would look like an empty
        // value.
        report.Line(from.table.NoValues ? id : id + "=" + entry.Value);
    }
    report.Line();
    report.Line("  Total: " + std::to_string(count));
    report.Line();
    return count;
}

int ModifiedValues(ReportFile& report, const Side& s1, const Side& s2, const FirstIndex& index2) {
    int count = 0;
    report.Line("Values comparison:");
    report.Line("------------------");
    report.Line();
    report.Line("Values modified between " + s1.name + " and " + s2.name + ":");
    report.Line();
    for (const auto& entry : s1.table.Entries) {
        const auto match = index2.find(entry.ID);
        // Already counted by MissingEntries, so it must not add to the total again.
        if (match == index2.end()) continue;
        // With repeated identifiers in the second table, this is the first of them.
        const auto& other = s2.table.Entries[match->second];
        if (other.Value == entry.Value) continue;
        ++count;
        const std::string id = TrimRight(entry.ID);
        // The pair is printed in file order: the first file's value, then the second's.
        report.Line(id + "=" + entry.Value);
        report.Line(id + "=" + other.Value);
    }
    report.Line();
    report.Line("  Total: " + std::to_string(count));
    report.Line();
    return count;
}

void WriteReport(ReportFile& report, const Side& s1, const Side& s2, std::ostream& console) {
    const int32_t c1 = s1.table.EntryCount;
    const int32_t c2 = s2.table.EntryCount;
    report.Line("Language Compare Report created " + CurrentReportDate() + " using langcompare v" +
                kProgramVersion + " " + kProgramStage);
    report.Line(std::string(kRuleWidth, '='));
    report.Line();
    report.Line("Language file 1: " + s1.name + " (" + std::to_string(c1) + " entries)");
    report.Line("Language file 2: " + s2.name + " (" + std::to_string(c2) + " entries)");
    report.Line();
    // Widened to 64 bits so that the subtraction cannot overflow. This figure is information only
    // and does not enter the total.
    report.Line("Entries difference: " + std::to_string(std::llabs(int64_t{c1} - int64_t{c2})));
    report.Line();
    report.Line(std::string(kRuleWidth, '-'));
    report.Line();

    console << " + Comparing infos... ";
    int total = BasicComparison(report, s1, s2);
    // Flushed before the OK, so that the console does not confirm lines the report still holds
    // back.
    report.Flush();
    console << "OK\n";

    console << " + Comparing entries... ";
    const FirstIndex index1 = IndexOf(s1.table);
    const FirstIndex index2 = IndexOf(s2.table);
    report.Line("Entries comparison:");
    report.Line("-------------------");
    report.Line();
    total += MissingEntries(report, s1, s2, index2);
    total += MissingEntries(report, s2, s1, index1);
    report.Line();
    report.Flush();
    console << "OK\n";

    // One side without values is enough to leave out the whole section, heading included; the
    // total then covers the basic fields and the entries.
    if (s1.table.NoValues == 0 && s2.table.NoValues == 0) {
        console << " + Comparing values... ";
        total += ModifiedValues(report, s1, s2, index2);
        report.Flush();
        console << "OK\n";
    }

    report.Line(std::string(kRuleWidth, '='));
    const std::string found = "Found " + std::to_string(total) + " difference(s)";
    // Right-aligns the total under the rule: "Found 3 difference(s)" has 21 characters and gets 58
    // blanks. The size test keeps the unsigned subtraction from wrapping.
    report.Line(std::string(found.size() < kRuleWidth ? kRuleWidth - found.size() : 0, ' ') + found);
}

bool Load(const std::string& path, LngTab& table, std::ostream& console) {
    console << " Loading " << FileNameOf(path) << "...\n";
    ReadLanguageFile(path, table, console);
    return table.Loaded == 1;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    // Only '/' separates: "dir/a.lng" gives "a.lng", and a path that ends in '/' gives an empty
    // name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CompareLngFiles(const std::string& source1, const std::string& source2, const std::string& report,
                     std::ostream& console, std::ostream& errors) {
    LngTab table1;
    LngTab table2;
    // When the first file fails, the second is not tried. The reason is already on the console, so
    // nothing goes to errors.
    if (!Load(source1, table1, console) || !Load(source2, table2, console)) return false;

    console << " Creating report file... \n";
    ReportFile file;
    bool midLine = false;  // a step text waits for its "OK"
    bool created = false;
    try {
        if (RegularFileExists(report)) {
            console << " + Exist... Deleting... " << std::flush;
            midLine = true;
            if (std::remove(report.c_str()) != 0) {
                throw ReportError("cannot delete " + report + ": " + std::strerror(errno));
            }
            console << "OK\n";
            midLine = false;
        }
        file.Create(report);
        // Set only once Create has returned, so the handler removes no file that this run did not
        // create.
        created = true;
        midLine = true;
        WriteReport(file, {table1, FileNameOf(source1)}, {table2, FileNameOf(source2)}, console);
        console << " + Closing file... ";
        // Closed inside the try, so that a ReportError from here also removes the report.
        file.Close();
        console << "OK\n";
    } catch (const ReportError& error) {
        // Ends an open step text and flushes the console, so that the error message starts on its
        // own line, after the progress text.
        if (midLine) console << "\n";
        console << std::flush;
        errors << "langcompare: " << error.what() << "\n";
        // A partial report would pass for a whole one.
        if (created) std::remove(report.c_str());
        return false;
    }
    console << " Finished!\n";
    return true;
}

}  // namespace langcompare
