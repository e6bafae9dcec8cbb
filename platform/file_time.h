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
    int month = 0;    // 1 to 12
    int day = 0;      // 1 to 31
    int hour = 0;     // 0 to 23
    int minute = 0;   // 0 to 59
    int second = 0;   // 0 to 59
    int weekday = 0;  // 0 Sunday to 6 Saturday
};

// Converts a FILETIME taken as UTC to the local date (time zone from TZ, as
// the C library's localtime_r gives it). Invalid when the value is negative
// as a signed number or the year lies outside 100 to 9999. The zone's offsets
// are kept per day once asked for.
LocalDate FileTimeToLocalDate(FileTime ft);

// FormatDateText(FileTimeToLocalDate(ft)) when that date is valid and its
// year at least minYear; empty otherwise. Local days are kept once met.
std::string FileTimeToDateText(FileTime ft, int minYear = 0);

// The FILETIME as a mail's Date header writes it (RFC 5322): the local date
// and time on the 24-hour clock with the zone's offset at that moment and
// English names ("Tue, 15 Jun 2021 14:35:00 -0400"); empty when the local
// date is not valid or its year is 1900 or earlier.
std::string FileTimeToMailDate(FileTime ft);

// The FILETIME in decimal, as the raw date texts of the item list give it.
std::string FileTimeDecimalText(int64_t fileTime);

// Reads the time zone again (TZ may have changed) and forgets the offsets kept.
void ResetLocalTimeCache();

// Takes the calendar fields of a date as a FILETIME without any time-zone
// conversion (the fields are read as UTC). Returns false for an invalid date.
bool CalendarFieldsToFileTime(const LocalDate& date, FileTime& out);

// Builds a valid LocalDate from calendar fields (weekday computed); invalid
// when the fields do not form a date in the years 100 to 9999.
LocalDate MakeLocalDate(int year, int month, int day, int hour, int minute, int second);

// Adds whole days to a date; the result is invalid when it leaves 100 to 9999.
LocalDate AddDays(const LocalDate& date, int days);

// Formats a date as "%a %m/%d/%Y %I:%M %p" does in the C library's default
// locale: a 12-hour clock with AM or PM ("Tue 03/04/2008 01:05 PM"); empty
// for an invalid date.
std::string FormatDateText(const LocalDate& date);

}  // namespace platform
