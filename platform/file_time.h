#pragma once
// FILETIME values (100-nanosecond units since 1 January 1601, UTC) and their
// local calendar dates.

#include <cstdint>
#include <string>

namespace platform {

using FileTime = uint64_t;

// A local calendar date and time with a validity flag, in the manner of the
// date type of the Windows framework (valid for the years 100 to 9999).
struct LocalDate {
    bool valid = false;
    int year = 0;
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 59
    int weekday = 0; // 0 Sunday to 6 Saturday
};

// Converts a FILETIME taken as UTC to the local date (time zone from TZ).
// Invalid when the value is negative as a signed number or the year lies
// outside 100 to 9999.
LocalDate FileTimeToLocalDate(FileTime ft);

// Takes the calendar fields of a date as a FILETIME without any time-zone
// conversion (the fields are read as UTC). Returns false for an invalid date.
bool CalendarFieldsToFileTime(const LocalDate& date, FileTime& out);

// Builds a valid LocalDate from calendar fields (weekday computed); invalid
// when the fields do not form a date in the years 100 to 9999.
LocalDate MakeLocalDate(int year, int month, int day, int hour, int minute, int second);

// Adds whole days to a date; the result is invalid when it leaves 100 to 9999.
LocalDate AddDays(const LocalDate& date, int days);

// Formats a date with "%a %m/%d/%Y %H:%M %p" as the C library does in its
// default locale ("Tue 03/04/2008 13:05 PM"); empty for an invalid date.
std::string FormatDateText(const LocalDate& date);

}  // namespace platform
