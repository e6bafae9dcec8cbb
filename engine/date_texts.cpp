#include "engine/date_texts.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace {

platform::LocalDate DateOf(int64_t fileTime) {
    return platform::FileTimeToLocalDate(static_cast<platform::FileTime>(fileTime));
}

bool IsValidAfter1900(const platform::LocalDate& date) { return date.valid && date.year > 1900; }

// The number at the start of text as strtoll reads it, when it is an
// optional minus and at most 18 digits (so that it cannot overflow); the
// grid's own raw texts always are.
std::optional<int64_t> ShortDecimal(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    size_t i = negative ? 1 : 0;
    int64_t value = 0;
    const size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i - first == 18) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (i == first) return std::nullopt;
    return negative ? -value : value;
}

// A day is 24 hours of FILETIME, shifted before the one conversion to local
// time: the raw text stays a UTC FILETIME, as every raw date text of the
// grid is, and reads back as the shown date.
constexpr int64_t kDay = int64_t{24} * 3600 * 10'000'000;

std::string ShiftedDateText(int64_t fileTime, int64_t shift, bool raw) {
    if ((shift > 0 && fileTime > INT64_MAX - shift) || (shift < 0 && fileTime < INT64_MIN - shift))
        return {};
    const int64_t shifted = fileTime + shift;
    const platform::LocalDate d = DateOf(shifted);
    if (!IsValidAfter1900(d)) return {};
    return raw ? platform::FileTimeDecimalText(shifted) : platform::FormatDateText(d);
}

}  // namespace

std::string FormatDateMinusDay(int64_t fileTime, bool raw) {
    return ShiftedDateText(fileTime, -kDay, raw);
}

std::string FormatDatePlusDay(int64_t fileTime, bool raw) {
    return ShiftedDateText(fileTime, kDay, raw);
}

std::string FormatDateRange(int64_t start, int64_t end, bool raw) {
    const platform::LocalDate s = DateOf(start);
    const platform::LocalDate e = DateOf(end);
    // Both dates are valid here, so their fields order them as the dates do.
    if (!IsValidAfter1900(s) || !IsValidAfter1900(e) || DateToFileTime(s) >= DateToFileTime(e))
        return {};
    return raw ? platform::FileTimeDecimalText(end) : platform::FormatDateText(e);
}

int64_t DateToFileTime(const platform::LocalDate& date) {
    platform::FileTime ft = 0;
    if (!platform::CalendarFieldsToFileTime(date, ft)) return 0;
    return static_cast<int64_t>(ft);
}

platform::LocalDate FileTimeTextToDate(std::string_view text) {
    if (const std::optional<int64_t> value = ShortDecimal(text)) return DateOf(*value);
    const std::string copy(text);
    return DateOf(std::strtoll(copy.c_str(), nullptr, 10));
}
