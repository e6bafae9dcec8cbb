#pragma once
// Date texts of the item list: dates shifted by one day and the end of a
// start/end pair, as the shown date text or as raw decimal FILETIME text, and
// such a raw text read back as a date.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_time.h"

// The local date of fileTime 24 hours earlier; empty unless that falls after
// 1900. The raw form is that earlier FILETIME.
std::string FormatDateMinusDay(int64_t fileTime, bool raw);

// The local date of fileTime 24 hours later; empty unless that falls after
// 1900. The raw form is that later FILETIME.
std::string FormatDatePlusDay(int64_t fileTime, bool raw);

// The local date of end, when both dates fall after 1900 and start is earlier
// than end; otherwise empty. The raw form is end itself.
std::string FormatDateRange(int64_t start, int64_t end, bool raw);

// The date's calendar fields taken as a FILETIME, without any time-zone
// conversion; 0 for an invalid date.
int64_t DateToFileTime(const platform::LocalDate& date);

// Reads a decimal FILETIME as the C library reads a number (0 without digits)
// and returns its local date, valid or not.
platform::LocalDate FileTimeTextToDate(std::string_view text);
