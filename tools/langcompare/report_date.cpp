/*
 * Builds the report's time stamp from the local time and the separators of the user's locale.
 * LocaleSeparators reduces the locale's two patterns to one character each through SeparatorOf,
 * and FormatReportDate puts the fields in place. Only the separators follow the locale; the order
 * day, month, year is fixed.
 */
#include "report_date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "os.h"

namespace langcompare {

char SeparatorOf(const std::string& pattern, char fallback) {
    const std::size_t percent = pattern.find('%');
    if (percent == std::string::npos) return fallback;
    std::size_t at = percent + 1;
    // Skip the flags, width and E/O modifier of the first conversion.
    while (at < pattern.size() && std::strchr("_-0^#", pattern[at]) != nullptr) ++at;
    while (at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at]))) ++at;
    if (at < pattern.size() && (pattern[at] == 'E' || pattern[at] == 'O')) ++at;
    // For "%-d.%m" the index has passed '-' and now passes 'd', which leaves it on '.'.
    ++at;  // the conversion letter
    if (at >= pattern.size()) return fallback;
    const unsigned char c = static_cast<unsigned char>(pattern[at]);
    // Bytes from 0x80 up are refused, since one byte of a multibyte character would be broken text
    // by itself.
    const bool plainSeparator = c < 0x80 && c != '%' && (std::ispunct(c) || c == ' ');
    return plainSeparator ? static_cast<char>(c) : fallback;
}

DateSeparators LocaleSeparators() {
    DateSeparators separators;
    // The struct's default serves as the fallback.
    separators.date = SeparatorOf(qrx::os::LocaleDatePattern(), separators.date);
    separators.time = SeparatorOf(qrx::os::LocaleTimePattern(), separators.time);
    return separators;
}

std::string FormatReportDate(const std::tm& local, DateSeparators separators) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d%c%02d%c%04d %02d%c%02d%c%02d",
                  local.tm_mday, separators.date, local.tm_mon + 1, separators.date, local.tm_year + 1900,
                  local.tm_hour, separators.time, local.tm_min, separators.time, local.tm_sec);
    return text;
}

std::string CurrentReportDate() {
    const std::time_t now = std::time(nullptr);
    return FormatReportDate(qrx::os::LocalTime(now), LocaleSeparators());
}

}  // namespace langcompare
