#include "platform/file_time.h"

#include <cstdio>
#include <ctime>
#include <locale.h>
#include <time.h>

namespace platform {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kEpochDifference = 11'644'473'600;

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

bool DaysInRange(int year) { return year >= 100 && year <= 9999; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

LocalDate FromUnixSeconds(int64_t secs) {
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    LocalDate d;
    CivilFromDays(days, d.year, d.month, d.day);
    d.hour = static_cast<int>(rem / 3600);
    d.minute = static_cast<int>(rem % 3600 / 60);
    d.second = static_cast<int>(rem % 60);
    d.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1 January 1970 was a Thursday
    d.valid = DaysInRange(d.year);
    return d;
}

}  // namespace

LocalDate FileTimeToLocalDate(FileTime ft) {
    if (static_cast<int64_t>(ft) < 0) return {};
    const int64_t utc = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDifference;
    // The local offset comes from the C library for the instant itself.
    std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    return FromUnixSeconds(utc + tm.tm_gmtoff);
}

LocalDate MakeLocalDate(int year, int month, int day, int hour, int minute, int second) {
    if (!DaysInRange(year) || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return {};
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return FromUnixSeconds(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool CalendarFieldsToFileTime(const LocalDate& date, FileTime& out) {
    if (!date.valid) return false;
    const int64_t days = DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                       static_cast<unsigned>(date.day));
    const int64_t secs =
        days * 86400 + date.hour * 3600 + date.minute * 60 + date.second + kEpochDifference;
    if (secs < 0) return false;
    out = static_cast<FileTime>(secs) * kTicksPerSecond;
    return true;
}

LocalDate AddDays(const LocalDate& date, int days) {
    if (!date.valid) return {};
    const int64_t base = DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                       static_cast<unsigned>(date.day));
    return FromUnixSeconds((base + days) * 86400 + date.hour * 3600 + date.minute * 60 +
                           date.second);
}

std::string FormatDateText(const LocalDate& date) {
    if (!date.valid) return {};
    // The C library's own formatting in the "C" locale, whatever the user's locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = date.hour;
    tm.tm_min = date.minute;
    tm.tm_sec = date.second;
    tm.tm_wday = date.weekday;
    char buf[64];
    const size_t n = strftime_l(buf, sizeof buf, "%a %m/%d/%Y %H:%M %p", &tm, cLocale);
    return std::string(buf, n);
}

}  // namespace platform
