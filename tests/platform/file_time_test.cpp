#include "platform/file_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
