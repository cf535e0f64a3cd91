// The local date and time of the report's first line: dd/mm/yyyy hh:nn:ss,
// with the user's date and time separators in place of "/" and ":".
#pragma once

#include <ctime>
#include <string>

namespace langcompare {

struct DateSeparators {
    char date = '/';
    char time = ':';
};

// The separator that follows the first field of a strftime pattern such as
// "%d.%m.%Y", or fallback when the pattern shows none.
char SeparatorOf(const std::string& pattern, char fallback);

// Separators of the current LC_TIME locale.
DateSeparators LocaleSeparators();

std::string FormatReportDate(const std::tm& local, DateSeparators separators);

// The current local date and time, formatted for the report.
std::string CurrentReportDate();

}  // namespace langcompare
