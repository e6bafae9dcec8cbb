#include "engine/date_texts.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

platform::LocalDate DateOf(int64_t fileTime) {
    return platform::FileTimeToLocalDate(static_cast<platform::FileTime>(fileTime));
}

bool IsValidAfter1900(const platform::LocalDate& date) { return date.valid && date.year > 1900; }

std::string RawText(int64_t fileTime) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, fileTime);
    return buf;
}

}  // namespace

std::string FormatDateMinusDay(int64_t fileTime, bool raw) {
    const platform::LocalDate d = platform::AddDays(DateOf(fileTime), -1);
    if (!IsValidAfter1900(d)) return {};
    return raw ? RawText(fileTime) : platform::FormatDateText(d);
}

std::string FormatDatePlusDay(int64_t fileTime, bool raw) {
    const platform::LocalDate d = platform::AddDays(DateOf(fileTime), 1);
    if (!IsValidAfter1900(d)) return {};
    return raw ? RawText(DateToFileTime(d)) : platform::FormatDateText(d);
}

std::string FormatDateRange(int64_t start, int64_t end, bool raw) {
    const platform::LocalDate s = DateOf(start);
    const platform::LocalDate e = DateOf(end);
    // Both dates are valid here, so their fields order them as the dates do.
    if (!IsValidAfter1900(s) || !IsValidAfter1900(e) || DateToFileTime(s) >= DateToFileTime(e))
        return {};
    return raw ? RawText(DateToFileTime(e)) : platform::FormatDateText(e);
}

int64_t DateToFileTime(const platform::LocalDate& date) {
    platform::FileTime ft = 0;
    if (!platform::CalendarFieldsToFileTime(date, ft)) return 0;
    return static_cast<int64_t>(ft);
}

platform::LocalDate FileTimeTextToDate(std::string_view text) {
    const std::string copy(text);
    return DateOf(std::strtoll(copy.c_str(), nullptr, 10));
}
