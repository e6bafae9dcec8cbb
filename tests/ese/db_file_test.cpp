#include "ese/db_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>

#include "support/temp_dir.h"

namespace {

class DbFileTest : public ::testing::Test {
protected:
    void SetUp() override { path = dir.Write("file.bin", "0123456789"); }
    TempDir dir;
    std::string path;
};

TEST_F(DbFileTest, ReadsFromTheCurrentPosition) {
    CDbFile f;
    ASSERT_TRUE(f.Open(path));
    char buf[8] = {};
    EXPECT_EQ(f.Seek(3, 0), 3);
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(f.Seek(0, 1), 7);
    EXPECT_EQ(f.Seek(-2, 1), 5);
    EXPECT_EQ(f.Seek(-1, 2), 9);
    EXPECT_EQ(f.Read(buf, 8), 1u);  // short at the end
    EXPECT_EQ(buf[0], '9');
}

TEST_F(DbFileTest, ReadEdgeCases) {
    CDbFile f;
    ASSERT_TRUE(f.Open(path));
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(f.Read(buf, 0), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(f.Seek(0, 2), 10);  // the file size
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(f.ReadAt(8, buf, 4), 2u);
    EXPECT_EQ(f.ReadAt(-1, buf, 4), 0u);
    EXPECT_EQ(f.Size(), 10);
}

TEST_F(DbFileTest, SeekResults) {
    CDbFile f;
    ASSERT_TRUE(f.Open(path));
    // A position whose low half is all ones is a valid result.
    EXPECT_EQ(f.Seek(4294967295, 0), 4294967295);
    char buf[2];
    EXPECT_EQ(f.Read(buf, 2), 0u);
    EXPECT_EQ(f.Seek(-1, 0), -1);
    EXPECT_EQ(f.Seek(0, 1), 4294967295);  // a failed move keeps the position
    EXPECT_EQ(f.Seek(0, 3), -1);
    // Moves that would overflow fail instead of wrapping.
    EXPECT_EQ(f.Seek(INT64_MAX, 1), -1);
    EXPECT_EQ(f.Seek(INT64_MAX, 2), -1);
    EXPECT_EQ(f.Seek(INT64_MAX, 0), INT64_MAX);
    EXPECT_EQ(f.Read(buf, 2), 0u);
}

TEST_F(DbFileTest, ClosedFileReadsNothing) {
    CDbFile f;
    char buf[2];
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read(buf, 2), 0u);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.Size(), -1);
    f.Close();
    ASSERT_TRUE(f.Open(path));
    f.Close();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(DbFileTest, OpenRefusesWhatIsNotAPlainUnlockedFile) {
    CDbFile first;
    ASSERT_TRUE(first.Open(path));
    CDbFile second;
    EXPECT_FALSE(second.Open(path));  // no sharing while the first holds it
    first.Close();
    EXPECT_TRUE(second.Open(path));

    CDbFile other;
    EXPECT_FALSE(other.Open(dir.Path()));
    EXPECT_FALSE(other.Open(dir.Path() + "/missing"));
    // A named pipe without a writer must not block the open.
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(other.Open(fifo));
}

TEST_F(DbFileTest, ReopenClosesTheOldFileFirst) {
    const std::string other = dir.Write("other.bin", "abc");
    CDbFile f;
    ASSERT_TRUE(f.Open(path));
    ASSERT_TRUE(f.Open(other));
    EXPECT_EQ(f.Size(), 3);
    CDbFile g;
    EXPECT_TRUE(g.Open(path));  // the first file's lock is gone
}

// Read buffers start on a page boundary, a buffer given back serves the next
// one, and buffers alive at once never share a block.
TEST(ReadBuffer, PageAlignedReusedInTurnNeverShared) {
    const auto aligned = [](const ReadBuffer& b) {
        return reinterpret_cast<uintptr_t>(b.get()) % 4096 == 0;
    };
    uint8_t* first = nullptr;
    {
        ReadBuffer a(512 * 1024);
        EXPECT_TRUE(aligned(a));
        EXPECT_GE(a.size(), 512u * 1024);
        first = a.get();
    }
    ReadBuffer b(1 << 20);
    EXPECT_EQ(b.get(), first);
    ReadBuffer c(1 << 20);  // the kept block is in use by b
    EXPECT_NE(c.get(), b.get());
    EXPECT_TRUE(aligned(c));
    ReadBuffer d(4 << 20);  // larger than any block so far
    EXPECT_GE(d.size(), 4u << 20);
    d.get()[d.size() - 1] = 1;
}

}  // namespace
