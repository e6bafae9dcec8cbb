#include "platform/file_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/db_header.h"
#include "platform/regular_file.h"
#include "support/temp_dir.h"

namespace {

// 2008-03-04 18:05:30 UTC, which is 13:05:30 in New York (EST).
constexpr platform::FileTime kMarch2008 = 128491275300000000ULL;

TEST(FileTime, ConvertsToLocalTimeOfTheZone) {
    ASSERT_STREQ(std::getenv("TZ"), "America/New_York");
    const auto d = platform::FileTimeToLocalDate(kMarch2008);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.year, 2008);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 4);
    EXPECT_EQ(d.hour, 13);
    EXPECT_EQ(d.minute, 5);
    EXPECT_EQ(d.weekday, 2);
    EXPECT_EQ(platform::FormatDateText(d), "Tue 03/04/2008 01:05 PM");
}

TEST(FileTime, RangeLimits) {
    EXPECT_TRUE(platform::FileTimeToLocalDate(0).valid);  // 1600-12-31 local, year in range
    EXPECT_FALSE(platform::FileTimeToLocalDate(0x8000000000000000ULL).valid);
    EXPECT_FALSE(platform::FileTimeToLocalDate(0x7FFFFFFFFFFFFFFFULL).valid);  // year 30828
    EXPECT_EQ(platform::FormatDateText({}), "");
}

TEST(FileTime, CalendarFieldsAndDays) {
    const auto d = platform::MakeLocalDate(2008, 2, 29, 23, 0, 0);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(platform::FormatDateText(platform::AddDays(d, 1)), "Sat 03/01/2008 11:00 PM");
    EXPECT_FALSE(platform::MakeLocalDate(2007, 2, 29, 0, 0, 0).valid);
    platform::FileTime ft = 0;
    ASSERT_TRUE(
        platform::CalendarFieldsToFileTime(platform::MakeLocalDate(1601, 1, 1, 0, 0, 1), ft));
    EXPECT_EQ(ft, 10000000u);
    EXPECT_EQ(platform::FormatDateText(platform::MakeLocalDate(2024, 1, 7, 9, 3, 0)),
              "Sun 01/07/2024 09:03 AM");
}

// The hour of a 12-hour clock with its AM or PM: midnight is 12 AM, noon 12 PM.
TEST(FileTime, DateTextsUseATwelveHourClock) {
    const struct {
        int hour, minute;
        const char* text;
    } cases[] = {
        {0, 21, "Tue 03/04/2008 12:21 AM"},  {1, 5, "Tue 03/04/2008 01:05 AM"},
        {11, 59, "Tue 03/04/2008 11:59 AM"}, {12, 0, "Tue 03/04/2008 12:00 PM"},
        {13, 5, "Tue 03/04/2008 01:05 PM"},  {23, 59, "Tue 03/04/2008 11:59 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            platform::FormatDateText(platform::MakeLocalDate(2008, 3, 4, c.hour, c.minute, 0)),
            c.text);
    // Years below 1000 are written without padding, as the C library does.
    EXPECT_EQ(platform::FormatDateText(platform::MakeLocalDate(105, 1, 2, 9, 3, 0)),
              "Fri 01/02/105 09:03 AM");
}

// The local date of every instant, with the zone's offsets kept per day,
// as the C library's localtime_r gives it: in zones with daylight-saving
// changes (whole and half hours), a zone without them, and over the years of
// local mean time before standard zones.
TEST(FileTime, LocalDatesAgreeWithTheCLibraryAcrossZoneChanges) {
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    constexpr int64_t kEpoch = 11'644'473'600;  // seconds from 1601 to 1970
    for (const char* zone : {"America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                             "Asia/Kathmandu", "Europe/London", "UTC"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        platform::ResetLocalTimeCache();
        int mismatches = 0;
        auto check = [&](int64_t utc) {
            const std::time_t t = static_cast<std::time_t>(utc);
            std::tm tm{};
            ASSERT_NE(localtime_r(&t, &tm), nullptr);
            const auto d = platform::FileTimeToLocalDate(
                static_cast<platform::FileTime>((utc + kEpoch) * 10'000'000));
            ASSERT_TRUE(d.valid);
            const bool same = d.year == tm.tm_year + 1900 && d.month == tm.tm_mon + 1 &&
                              d.day == tm.tm_mday && d.hour == tm.tm_hour &&
                              d.minute == tm.tm_min && d.second == tm.tm_sec &&
                              d.weekday == tm.tm_wday;
            if (!same && ++mismatches <= 5) ADD_FAILURE() << "at " << utc;
        };
        // Every 7,919 seconds (about 2.2 hours) from 1880 to 2040, and every
        // second around each change of the offset met on the way.
        int64_t previousOffset = INT64_MIN;
        for (int64_t utc = -2'840'140'800; utc < 2'208'988'800; utc += 7'919) {
            check(utc);
            const std::time_t t = static_cast<std::time_t>(utc);
            std::tm tm{};
            localtime_r(&t, &tm);
            if (previousOffset != INT64_MIN && tm.tm_gmtoff != previousOffset)
                for (int64_t s = utc - 7'919; s <= utc; ++s) check(s);
            previousOffset = tm.tm_gmtoff;
        }
        EXPECT_EQ(mismatches, 0);
    }
    setenv("TZ", saved.c_str(), 1);
    platform::ResetLocalTimeCache();
}

// The date text of a FILETIME, made from the local days and the table of
// times kept, reads as the C library writes the same instant: every minute
// of the days around New York's daylight-saving changes (the hour that is
// skipped and the one that is repeated), and dates taken in turns from days
// that share a place among the kept days (1,024 days apart), so that each
// finds the other's day there.
TEST(FileTime, DateTextsOfKeptDaysMatchTheCLibraryAcrossDaylightSaving) {
    ASSERT_STREQ(std::getenv("TZ"), "America/New_York");
    constexpr int64_t kEpoch = 11'644'473'600;  // seconds from 1601 to 1970
    auto libraryText = [](int64_t utc) {
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm tm{};
        EXPECT_NE(localtime_r(&t, &tm), nullptr);
        char buf[64];
        std::strftime(buf, sizeof buf, "%a %m/%d/%Y %I:%M %p", &tm);
        return std::string(buf);
    };
    auto fileTime = [](int64_t utc) {
        return static_cast<platform::FileTime>((utc + kEpoch) * 10'000'000 + 1234567);
    };
    int mismatches = 0;
    auto check = [&](int64_t utc) {
        const platform::FileTime ft = fileTime(utc);
        const std::string cached = platform::FileTimeToDateText(ft);
        const std::string fields = platform::FormatDateText(platform::FileTimeToLocalDate(ft));
        if ((cached != libraryText(utc) || cached != fields) && ++mismatches <= 5)
            ADD_FAILURE() << "at " << utc << ": " << cached << " / " << fields << " / "
                          << libraryText(utc);
    };
    // 2024-03-10 and 2024-11-03, 07:00 UTC: 2 AM EST and 2 AM EDT.
    for (const int64_t change : {int64_t{1'710'054'000}, int64_t{1'730'617'200}})
        for (int64_t utc = change - 36 * 3600; utc <= change + 36 * 3600; utc += 60) check(utc);
    constexpr int64_t kKeptDaysApart = int64_t{1024} * 86400;
    for (int64_t utc = 1'700'000'000; utc < 1'700'000'000 + 3 * 86400; utc += 3607) {
        check(utc);
        check(utc + kKeptDaysApart);
        check(utc - kKeptDaysApart);
    }
    EXPECT_EQ(mismatches, 0);
}

// The year limit and the dates that have no text.
TEST(FileTime, DateTextsOnlyFromTheYearGiven) {
    constexpr platform::FileTime kMarch2008Text = 128491275300000000ULL;
    EXPECT_EQ(platform::FileTimeToDateText(kMarch2008Text, 2008), "Tue 03/04/2008 01:05 PM");
    EXPECT_EQ(platform::FileTimeToDateText(kMarch2008Text, 2009), "");
    // 1 January 1901 05:00 UTC is midnight in New York; an hour earlier is 1900.
    platform::FileTime newYear = 0;
    ASSERT_TRUE(
        platform::CalendarFieldsToFileTime(platform::MakeLocalDate(1901, 1, 1, 5, 0, 0), newYear));
    EXPECT_EQ(platform::FileTimeToDateText(newYear, 1901), "Tue 01/01/1901 12:00 AM");
    EXPECT_EQ(platform::FileTimeToDateText(newYear - 36'000'000'000ull, 1901), "");
    EXPECT_EQ(platform::FileTimeToDateText(newYear - 36'000'000'000ull), "Mon 12/31/1900 11:00 PM");
    EXPECT_EQ(platform::FileTimeToDateText(0), "Sun 12/31/1600 07:03 PM");
    EXPECT_EQ(platform::FileTimeToDateText(0x8000000000000000ULL), "");
    EXPECT_EQ(platform::FileTimeToDateText(0x7FFFFFFFFFFFFFFFULL), "");  // year 30828
}

TEST(DbHeader, ReadsTheFieldsAndRejectsOtherFiles) {
    TempDir dir;
    std::string header(4096, '\0');
    auto put32 = [&header](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) header[at + k] = static_cast<char>(v >> (8 * k));
    };
    put32(4, 0x89ABCDEF);
    put32(8, 0x620);
    put32(232, 17);
    put32(236, 32768);
    const std::string good = dir.Write("good.edb", header);
    platform::DbHeaderInfo info;
    ASSERT_TRUE(platform::QueryDbHeader(good, info));
    EXPECT_EQ(info.formatVersion, 0x620u);
    EXPECT_EQ(info.formatUpdate, 17u);
    EXPECT_EQ(info.pageSize, 32768u);

    put32(4, 0x12345678);
    EXPECT_FALSE(platform::QueryDbHeader(dir.Write("nosig.edb", header), info));
    EXPECT_FALSE(platform::QueryDbHeader(dir.Write("short.edb", header.substr(0, 200)), info));
    EXPECT_FALSE(platform::QueryDbHeader(dir.Path() + "/missing.edb", info));
}

// A named pipe in the database's place is refused at once, whether or not
// something would write a header into it; so is a device.
TEST(DbHeader, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string fifo = dir.Path() + "/pipe.edb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string header(4096, '\0');
    header[4] = '\xEF', header[5] = '\xCD', header[6] = '\xAB', header[7] = '\x89';
    header[237] = '\x20';  // page size 8192
    // A writer that turns up only while a reader waits in the open: a query
    // that waited would get a valid header after a second.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;  // no reader
        [[maybe_unused]] const ssize_t n = ::write(fd, header.data(), header.size());
        ::close(fd);
    });
    platform::DbHeaderInfo info;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::QueryDbHeader(fifo, info));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    writer.join();
    EXPECT_FALSE(platform::RegularFileSize(fifo));

    EXPECT_FALSE(platform::QueryDbHeader("/dev/zero", info));
    EXPECT_FALSE(platform::QueryDbHeader(dir.Path(), info));
    EXPECT_EQ(platform::RegularFileSize(dir.Write("empty.edb", "")), 0);
    EXPECT_EQ(platform::RegularFileSize(dir.Write("header.edb", header)), 4096);
}

}  // namespace
