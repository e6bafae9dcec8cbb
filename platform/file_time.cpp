#include "platform/file_time.h"

#include <time.h>

#include <array>
#include <charconv>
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

// "%a %m/%d/%Y " as the C library writes it in the "C" locale; returns the
// end of what it wrote (at most 15 characters for the years 100 to 9999).
char* WriteDayPart(char* p, int year, int month, int day, int weekday) {
    static constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    std::memcpy(p, kWeekdays[weekday >= 0 && weekday < 7 ? weekday : 0], 3);
    p += 3;
    *p++ = ' ';
    two(month);
    *p++ = '/';
    two(day);
    *p++ = '/';
    // The year without padding, as %Y writes it (years 100 to 9999 here).
    if (year >= 1000) *p++ = static_cast<char>('0' + year / 1000 % 10);
    if (year >= 100) *p++ = static_cast<char>('0' + year / 100 % 10);
    two(year % 100);
    *p++ = ' ';
    return p;
}

// "%I:%M %p" likewise: a 12-hour clock with AM or PM (8 characters).
constexpr char* WriteTimePart(char* p, int hour, int minute) {
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    *p++ = static_cast<char>('0' + hour12 / 10);
    *p++ = static_cast<char>('0' + hour12 % 10);
    *p++ = ':';
    *p++ = static_cast<char>('0' + minute / 10 % 10);
    *p++ = static_cast<char>('0' + minute % 10);
    *p++ = ' ';
    *p++ = hour < 12 ? 'A' : 'P';
    *p++ = 'M';
    return p;
}

// The time part of every minute of a day, as WriteTimePart writes it.
constexpr size_t kTimePartLength = 8;
constexpr auto kTimeParts = [] {
    std::array<std::array<char, kTimePartLength>, 24 * 60> parts{};
    for (int minute = 0; minute < 24 * 60; ++minute)
        WriteTimePart(parts[static_cast<size_t>(minute)].data(), minute / 60, minute % 60);
    return parts;
}();

// One calendar day's fields and, for a day of the years 100 to 9999, the
// start of its date text. Working out a day's fields costs more than all the
// rest of a date, and the dates of a folder fall on a few hundred days.
struct CivilDay {
    int64_t day = INT64_MIN;  // days since 1970; INT64_MIN: not filled
    int32_t year = 0;
    int8_t month = 0;
    int8_t mday = 0;
    int8_t weekday = 0;
    uint8_t textLength = 0;
    char text[16] = {};
};

constexpr size_t kCachedCivilDays = 1024;

std::array<CivilDay, kCachedCivilDays>& CivilDayCache() {
    thread_local std::array<CivilDay, kCachedCivilDays> cache;
    return cache;
}

const CivilDay& CivilDayOf(int64_t days) {
    CivilDay& cached = CivilDayCache()[static_cast<uint64_t>(days) % kCachedCivilDays];
    if (cached.day != days) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(days, y, m, d);
        cached.day = days;
        cached.year = y;
        cached.month = static_cast<int8_t>(m);
        cached.mday = static_cast<int8_t>(d);
        cached.weekday = static_cast<int8_t>(((days % 7) + 7 + 4) % 7);  // 1 January 1970: Thursday
        cached.textLength =
            DaysInRange(y) ? static_cast<uint8_t>(
                                 WriteDayPart(cached.text, y, m, d, cached.weekday) - cached.text)
                           : 0;
    }
    return cached;
}

// Whole days and the second of the day.
void SplitSeconds(int64_t secs, int64_t& days, int64_t& rem) {
    days = secs / 86400;
    rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
}

LocalDate FromUnixSeconds(int64_t secs) {
    int64_t days = 0, rem = 0;
    SplitSeconds(secs, days, rem);
    const CivilDay& civil = CivilDayOf(days);
    LocalDate d;
    d.year = civil.year;
    d.month = civil.month;
    d.day = civil.mday;
    d.hour = static_cast<int>(rem / 3600);
    d.minute = static_cast<int>(rem % 3600 / 60);
    d.second = static_cast<int>(rem % 60);
    d.weekday = civil.weekday;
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

namespace {

// The local time of a FILETIME taken as UTC, in seconds since 1970.
std::optional<int64_t> LocalSeconds(FileTime ft) {
    if (static_cast<int64_t>(ft) < 0) return std::nullopt;
    const int64_t utc = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDifference;
    const std::optional<int64_t> offset = LocalOffsetAt(utc);
    if (!offset) return std::nullopt;
    return utc + *offset;
}

}  // namespace

LocalDate FileTimeToLocalDate(FileTime ft) {
    const std::optional<int64_t> local = LocalSeconds(ft);
    return local ? FromUnixSeconds(*local) : LocalDate{};
}

std::string FileTimeToDateText(FileTime ft, int minYear) {
    const std::optional<int64_t> local = LocalSeconds(ft);
    if (!local) return {};
    int64_t days = 0, rem = 0;
    SplitSeconds(*local, days, rem);
    const CivilDay& civil = CivilDayOf(days);
    if (!DaysInRange(civil.year) || civil.year < minYear) return {};
    char buf[sizeof civil.text + kTimePartLength];
    std::memcpy(buf, civil.text, sizeof civil.text);
    std::memcpy(buf + civil.textLength, kTimeParts[static_cast<size_t>(rem / 60)].data(),
                kTimePartLength);
    return std::string(buf, civil.textLength + kTimePartLength);
}

std::string FileTimeToMailDate(FileTime ft) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (static_cast<int64_t>(ft) < 0) return {};
    const int64_t utc = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDifference;
    // The offset of this very moment: on the day of a daylight-saving change
    // the hours before and after it have different ones.
    const std::optional<int64_t> offset = LocalOffsetAt(utc);
    if (!offset) return {};
    const LocalDate d = FromUnixSeconds(utc + *offset);
    if (!d.valid || d.year <= 1900) return {};
    const int64_t minutes = (*offset < 0 ? -*offset : *offset) / 60;
    char header[64];
    std::snprintf(header, sizeof header, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                  kDays[d.weekday], d.day, kMonths[d.month - 1], d.year, d.hour, d.minute, d.second,
                  *offset < 0 ? '-' : '+', static_cast<int>(minutes / 60 % 100),
                  static_cast<int>(minutes % 60));
    return header;
}

std::string FileTimeDecimalText(int64_t fileTime) {
    char buf[24];
    const char* end = std::to_chars(buf, buf + sizeof buf, fileTime).ptr;
    return std::string(buf, static_cast<size_t>(end - buf));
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
    char buf[32];
    char* p = WriteDayPart(buf, date.year, date.month, date.day, date.weekday);
    p = WriteTimePart(p, date.hour, date.minute);
    return std::string(buf, static_cast<size_t>(p - buf));
}

}  // namespace platform
