#include "platform/file_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/db_header.h"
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
    EXPECT_EQ(platform::FormatDateText(d), "Tue 03/04/2008 13:05 PM");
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
    EXPECT_EQ(platform::FormatDateText(platform::AddDays(d, 1)), "Sat 03/01/2008 23:00 PM");
    EXPECT_FALSE(platform::MakeLocalDate(2007, 2, 29, 0, 0, 0).valid);
    platform::FileTime ft = 0;
    ASSERT_TRUE(platform::CalendarFieldsToFileTime(platform::MakeLocalDate(1601, 1, 1, 0, 0, 1), ft));
    EXPECT_EQ(ft, 10000000u);
    EXPECT_EQ(platform::FormatDateText(platform::MakeLocalDate(2024, 1, 7, 9, 3, 0)),
              "Sun 01/07/2024 09:03 AM");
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

}  // namespace
