#include "engine/date_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The FILETIME of a winter local time in New York (EST, five hours behind UTC).
int64_t WinterLocal(int year, int month, int day, int hour, int minute) {
    return DateToFileTime(platform::MakeLocalDate(year, month, day, hour, minute, 0)) +
           int64_t{5} * 3600 * 10'000'000;
}

// A day of FILETIME: 24 hours.
constexpr int64_t kDay = int64_t{24} * 3600 * 10'000'000;

TEST(DateTexts, MinusDay) {
    const int64_t jan2 = WinterLocal(1901, 1, 2, 10, 0);
    EXPECT_EQ(FormatDateMinusDay(jan2, false), "Tue 01/01/1901 10:00 AM");
    // The raw form is the earlier FILETIME, not the one given.
    EXPECT_EQ(FormatDateMinusDay(jan2, true), std::to_string(jan2 - kDay));

    const int64_t jan1 = WinterLocal(1901, 1, 1, 10, 0);
    EXPECT_EQ(FormatDateMinusDay(jan1, false), "");
    EXPECT_EQ(FormatDateMinusDay(jan1, true), "");
    EXPECT_EQ(FormatDateMinusDay(0, true), "");
    EXPECT_EQ(FormatDateMinusDay(-1, false), "");
}

TEST(DateTexts, PlusDay) {
    const int64_t dec31 = WinterLocal(1900, 12, 31, 23, 0);
    EXPECT_EQ(FormatDatePlusDay(dec31, false), "Tue 01/01/1901 11:00 PM");
    // The raw form is the later FILETIME, converted to local time once when
    // read back, not local fields taken as UTC.
    EXPECT_EQ(FormatDatePlusDay(dec31, true), std::to_string(dec31 + kDay));
    EXPECT_EQ(FormatDatePlusDay(WinterLocal(1900, 12, 30, 23, 0), false), "");
    EXPECT_EQ(FormatDatePlusDay(-1, true), "");
}

TEST(DateTexts, Range) {
    const int64_t start = WinterLocal(2008, 3, 4, 13, 5);
    const int64_t oneMinute = int64_t{60} * 10'000'000;
    EXPECT_EQ(FormatDateRange(start, start, false), "");
    EXPECT_EQ(FormatDateRange(start + oneMinute, start, false), "");
    EXPECT_EQ(FormatDateRange(start - oneMinute, start, false), "Tue 03/04/2008 01:05 PM");
    EXPECT_EQ(FormatDateRange(start - oneMinute, start, true), std::to_string(start));
    EXPECT_EQ(FormatDateRange(0, start, false), "");  // a start in 1601
    EXPECT_EQ(FormatDateRange(start, -1, false), "");
}

TEST(DateTexts, DateToFileTime) {
    EXPECT_EQ(DateToFileTime(platform::LocalDate{}), 0);
    EXPECT_EQ(DateToFileTime(platform::MakeLocalDate(1601, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(DateToFileTime(platform::MakeLocalDate(2008, 3, 4, 18, 5, 30)),
              int64_t{128491275300000000});
}

TEST(DateTexts, FileTimeTextToDate) {
    const platform::LocalDate d = FileTimeTextToDate("  128491275300000000 trailing");
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(platform::FormatDateText(d), "Tue 03/04/2008 01:05 PM");

    for (const char* zero : {"", "abc", "x128491275300000000"}) {
        const platform::LocalDate z = FileTimeTextToDate(zero);
        EXPECT_TRUE(!z.valid || z.year <= 1601) << zero;
    }
    EXPECT_FALSE(FileTimeTextToDate("-5").valid);

    // Every raw text reads back as the date it stands for: the range's end
    // as itself, the day before and the day after 24 hours away.
    const int64_t end = WinterLocal(2008, 3, 4, 13, 5);
    const platform::LocalDate back = FileTimeTextToDate(FormatDateRange(end - 1, end, true));
    EXPECT_EQ(platform::FormatDateText(back), "Tue 03/04/2008 01:05 PM");
    EXPECT_EQ(platform::FormatDateText(FileTimeTextToDate(FormatDateMinusDay(end, true))),
              "Mon 03/03/2008 01:05 PM");
    EXPECT_EQ(platform::FormatDateText(FileTimeTextToDate(FormatDatePlusDay(end, true))),
              "Wed 03/05/2008 01:05 PM");
}

}  // namespace
