#include "platform/file_time.h"

#include <time.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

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

// The zone's offset from UTC at an instant, as the C library gives it.
std::optional<int64_t> LibraryOffsetAt(int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm.tm_gmtoff;
}

// The zone's offsets over one UTC day: the offset at its start, and where it
// changes within the day (a daylight-saving change), the second of the
// change and the offset from then on. Asking the C library for every date
// of a large listing costs more than all the rest of a row; the zone's
// rules change the offset at most a few times a year.
struct DayOffsets {
    int64_t day = INT64_MIN;  // UTC days since 1970; INT64_MIN: not filled
    int64_t change = INT64_MAX;
    int32_t before = 0;
    int32_t after = 0;
};

constexpr size_t kCachedDays = 1024;

std::array<DayOffsets, kCachedDays>& OffsetCache() {
    thread_local std::array<DayOffsets, kCachedDays> cache;
    return cache;
}

std::optional<DayOffsets> OffsetsOfDay(int64_t day) {
    const int64_t start = day * 86400;
    const int64_t last = start + 86399;
    const auto first = LibraryOffsetAt(start);
    const auto end = LibraryOffsetAt(last);
    if (!first || !end) return std::nullopt;
    DayOffsets d{day, INT64_MAX, static_cast<int32_t>(*first), static_cast<int32_t>(*end)};
    if (*first == *end) return d;
    // The first second with the day's last offset: a zone changes at most
    // once a day.
    int64_t low = start, high = last;  // offset(low) is the first, offset(high) the last
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        const auto at = LibraryOffsetAt(mid);
        if (!at) return std::nullopt;
        (*at == *end ? high : low) = mid;
    }
    d.change = high;
    return d;
}

std::optional<int64_t> LocalOffsetAt(int64_t utc) {
    int64_t day = utc / 86400;
    if (utc % 86400 < 0) --day;
    DayOffsets& cached = OffsetCache()[static_cast<uint64_t>(day) % kCachedDays];
    if (cached.day != day) {
        const std::optional<DayOffsets> filled = OffsetsOfDay(day);
        if (!filled) return LibraryOffsetAt(utc);
        cached = *filled;
    }
    return utc < cached.change ? cached.before : cached.after;
}

}  // namespace

LocalDate FileTimeToLocalDate(FileTime ft) {
    if (static_cast<int64_t>(ft) < 0) return {};
    const int64_t utc = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDifference;
    const std::optional<int64_t> offset = LocalOffsetAt(utc);
    if (!offset) return {};
    return FromUnixSeconds(utc + *offset);
}

void ResetLocalTimeCache() {
    tzset();
    for (DayOffsets& day : OffsetCache()) day = DayOffsets{};
}

LocalDate MakeLocalDate(int year, int month, int day, int hour, int minute, int second) {
    if (!DaysInRange(year) || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return {};
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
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
    // "%a %m/%d/%Y %I:%M %p" as the C library writes it in the "C" locale,
    // written here: it is the text of every listed row.
    static constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char buf[32];
    char* p = buf;
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    const int weekday = date.weekday >= 0 && date.weekday < 7 ? date.weekday : 0;
    std::memcpy(p, kWeekdays[weekday], 3);
    p += 3;
    *p++ = ' ';
    two(date.month);
    *p++ = '/';
    two(date.day);
    *p++ = '/';
    // The year without padding, as %Y writes it (years 100 to 9999 here).
    if (date.year >= 1000) *p++ = static_cast<char>('0' + date.year / 1000 % 10);
    if (date.year >= 100) *p++ = static_cast<char>('0' + date.year / 100 % 10);
    two(date.year % 100);
    *p++ = ' ';
    const int hour12 = date.hour % 12 == 0 ? 12 : date.hour % 12;
    two(hour12);
    *p++ = ':';
    two(date.minute);
    *p++ = ' ';
    *p++ = date.hour < 12 ? 'A' : 'P';
    *p++ = 'M';
    return std::string(buf, static_cast<size_t>(p - buf));
}

}  // namespace platform
