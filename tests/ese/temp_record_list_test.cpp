#include "ese/temp_record_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/temp_folder.h"

namespace {

namespace fs = std::filesystem;

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

std::vector<uint32_t> ReadAll32(CTempRecordList& list) {
    std::vector<uint32_t> out;
    uint32_t value = 0;
    while (list.Next(&value)) out.push_back(value);
    return out;
}

std::vector<uint32_t> Sequence(uint32_t from, uint32_t count) {
    std::vector<uint32_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = from + i;
    return out;
}

void Append32(CTempRecordList& list, const std::vector<uint32_t>& values) {
    for (uint32_t v : values) list.Append(&v);
}

TEST(TempRecordList, FileLivesInThePrivateFolderAndIsReplacedAndRemoved) {
    const std::string& folder = platform::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind(platform::SystemTempFolder() + "/", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string path = folder + "FDP.htw";
    std::ofstream(path) << "left over";
    {
        auto list = std::make_unique<CTempRecordList>(4, "FDP");
        EXPECT_EQ(list->FilePath(), path);
        EXPECT_EQ(FileSize(path), 0);
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempRecordList, FlushWritesOneWholeBlockWhenTheBufferOverflows) {
    CTempRecordList list(8, "FLUSH8");
    for (uint64_t i = 0; i < 8192; ++i) list.Append(&i);
    EXPECT_EQ(FileSize(list.FilePath()), 0);
    const uint64_t last = 8192;
    list.Append(&last);
    EXPECT_EQ(FileSize(list.FilePath()), 65536);
    EXPECT_EQ(list.GetCount(), 8193u);

    list.Rewind();
    uint64_t value = 0;
    for (uint64_t i = 0; i <= 8192; ++i) {
        ASSERT_TRUE(list.Next(&value));
        ASSERT_EQ(value, i);
    }
    EXPECT_FALSE(list.Next(&value));
}

TEST(TempRecordList, ReadsFileBlocksThenTheBufferInAppendOrder) {
    CTempRecordList list(4, "SEQ4");
    const auto values = Sequence(100, 20000);
    Append32(list, values);
    EXPECT_EQ(FileSize(list.FilePath()), 65536);  // 16,384 records flushed, 3,616 buffered
    for (int pass = 0; pass < 2; ++pass) {
        list.Rewind();
        EXPECT_EQ(ReadAll32(list), values);
        uint32_t out = 7;
        EXPECT_FALSE(list.Next(&out));
        EXPECT_EQ(out, 7u);
    }
}

TEST(TempRecordList, EmptyListReadsNothingUntilRewound) {
    CTempRecordList list(4, "EMPTY");
    uint32_t out = 0;
    EXPECT_FALSE(list.Next(&out));
    const uint32_t v = 5;
    list.Append(&v);
    EXPECT_FALSE(list.Next(&out));  // the end stays reached until a rewind
    list.Rewind();
    EXPECT_TRUE(list.Next(&out));
    EXPECT_EQ(out, 5u);
}

TEST(TempRecordList, ContainsSearchesBufferAndFileWholeRecordsOnly) {
    CTempRecordList list(4, "CONTAINS");
    Append32(list, Sequence(0x01000000, 16384 + 10));  // first block in the file
    const uint32_t inFile = 0x01000005;
    const uint32_t inBuffer = 0x01004005;
    const uint32_t absent = 0x7FFFFFFF;
    EXPECT_TRUE(list.Contains(&inFile));
    EXPECT_TRUE(list.Contains(&inBuffer));
    EXPECT_FALSE(list.Contains(&absent));

    // Records 0x11223344 and 0x55667788 stored little-endian: the bytes
    // 44 33 22 11 88 77 66 55; the four in the middle are no record.
    CTempRecordList pair(4, "STRADDLE");
    Append32(pair, {0x11223344, 0x55667788});
    const uint32_t straddle = 0x77881122;  // bytes 22 11 88 77
    EXPECT_FALSE(pair.Contains(&straddle));

    // Searching leaves sequential reading where it was.
    list.Rewind();
    uint32_t out = 0;
    ASSERT_TRUE(list.Next(&out));
    EXPECT_TRUE(list.Contains(&inBuffer));
    ASSERT_TRUE(list.Next(&out));
    EXPECT_EQ(out, 0x01000001u);
}

TEST(TempRecordList, AppendsDuringReadingAreSeenUntilTheTailIsTaken) {
    CTempRecordList list(4, "MIXED");
    Append32(list, {1, 2});
    list.Rewind();
    uint32_t out = 0;
    Append32(list, {3});  // the tail is not taken yet
    EXPECT_EQ(ReadAll32(list), (std::vector<uint32_t>{1, 2, 3}));

    list.Rewind();
    ASSERT_TRUE(list.Next(&out));  // takes the tail 1, 2, 3
    Append32(list, {4});
    EXPECT_EQ(ReadAll32(list), (std::vector<uint32_t>{2, 3}));
    list.Rewind();
    EXPECT_EQ(ReadAll32(list), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(TempRecordList, TwoListsOfOneNameKeepTheirOwnRecords) {
    auto first = std::make_unique<CTempRecordList>(4, "TWIN");
    Append32(*first, Sequence(0, 16385));
    auto second = std::make_unique<CTempRecordList>(4, "TWIN");
    Append32(*second, Sequence(50000, 16385));
    first.reset();  // must not delete the second list's file
    EXPECT_TRUE(fs::exists(second->FilePath()));
    second->Rewind();
    EXPECT_EQ(ReadAll32(*second), Sequence(50000, 16385));
}

TEST(TempRecordList, WithoutAFileReadsBackOnlyAnUnbrokenPrefix) {
    // A name that cannot be a file name in the folder: no file is created.
    CTempRecordList list(4, "no/such");
    EXPECT_TRUE(list.FilePath().empty());
    Append32(list, Sequence(0, 100));
    list.Rewind();
    EXPECT_EQ(ReadAll32(list), Sequence(0, 100));  // still in the buffer

    Append32(list, Sequence(100, 16384));  // the flush fails: records are lost from here
    EXPECT_EQ(list.GetCount(), 16484u);
    list.Rewind();
    EXPECT_TRUE(ReadAll32(list).empty());
    const uint32_t first = 0;
    EXPECT_FALSE(list.Contains(&first));
}

}  // namespace

namespace {

// Reading at a place takes records from the file and from the buffer not
// yet written, leaves sequential reading where it was, and stops where the
// records end.
TEST(TempRecordList, ReadAtTakesFileAndBufferWithoutMovingTheReading) {
    CTempRecordList list(4, "READAT");
    const auto values = Sequence(7, 16384 + 100);  // one block in the file, 100 buffered
    Append32(list, values);
    list.Rewind();
    uint32_t out = 0;
    ASSERT_TRUE(list.Next(&out));
    const struct {
        uint32_t index, count, expected;
    } cases[] = {{0, 3, 3},      {16380, 10, 10}, {16384, 100, 100},
                 {16480, 10, 4}, {16484, 1, 0},   {UINT32_MAX, 5, 0}};
    for (const auto& c : cases) {
        std::vector<uint32_t> got(c.count, 0);
        ASSERT_EQ(list.ReadAt(c.index, c.count, got.data()), c.expected) << c.index;
        got.resize(c.expected);
        EXPECT_EQ(got, Sequence(7 + c.index, c.expected)) << c.index;
    }
    ASSERT_TRUE(list.Next(&out));
    EXPECT_EQ(out, 8u);
    EXPECT_EQ(list.KeptCount(), values.size());

    // Without a file, nothing is kept once a flush failed.
    CTempRecordList lost(4, "no/such");
    Append32(lost, Sequence(0, 16385));
    EXPECT_EQ(lost.KeptCount(), 0u);
    EXPECT_EQ(lost.ReadAt(0, 1, &out), 0u);
}

}  // namespace
