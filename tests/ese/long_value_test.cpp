// Long values assembled from real long-value trees written by the fixture
// builder, on both roads (the walk along the chain of pages and the page
// index of the advance scan), after the edits that real stores and damage
// make: chunks stored 7-bit packed, chunk pages that lie out of order in
// the file, a page whose tags all lead to one compressed node, a root that
// declares less than the chunks hold, a chunk far past the end.

#include "ese/long_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/fixture/compression_writer.h"
#include "support/fixture/ese_writer.h"
#include "support/fixture/page_edit.h"
#include "support/sample_reader.h"
#include "support/temp_dir.h"

namespace {

using namespace fixture;

constexpr EseLayout kSmallUpdate20{4096, 20};

// Printable text that Xpress compresses, so the builder stores chunks compressed.
std::string Text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"mailbox ", "recovered ", "attachment ", "bytes ",
                                         "exactly ", "chunk ",     "value ",      "page "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) text += kWords[rng() % 8];
    text.resize(size);
    return text;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

std::string Utf16(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) wide += std::string{c, '\0'};
    return wide;
}

// Where the builder put the value: its long-value tree and the page of each chunk.
struct StoredLongValue {
    uint32_t lid = 0;
    uint32_t treeObjectId = 0;
    uint32_t treeRoot = 0;
    std::vector<uint32_t> chunkPages;
};

// Each chunk of a value fills a page of its own: the page's key prefix (tag
// 0) is the chunk's key, and its last node the chunk (a 4-byte prefix and
// suffix length, then the data); the first page also holds the value's root.

void SetChunk(std::string& file, const EseLayout& layout, uint32_t page, const std::string& data,
              uint32_t copies = 1) {
    std::vector<PageTagValue> tags;
    ASSERT_TRUE(ReadPageTags(file, layout, page, tags));
    tags.back().value = tags.back().value.substr(0, 4) + data;
    ASSERT_TRUE(RewritePageTags(file, layout, page, tags, copies));
}

// Drops the value's root node (tag 1) from its first chunk page.
void DropRoot(std::string& file, const EseLayout& layout, uint32_t page) {
    std::vector<PageTagValue> tags;
    ASSERT_TRUE(ReadPageTags(file, layout, page, tags));
    ASSERT_EQ(tags.size(), 3u);
    tags.erase(tags.begin() + 1);
    ASSERT_TRUE(RewritePageTags(file, layout, page, tags));
}

std::string BigEndian32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A damaged page's tags lead to one node: a Plain LZ77 stream of 65,535 bytes.
const std::string kBomb = CompressXpress(std::string(65535, 'A'));

struct LongValueCase {
    const char* name;
    EseLayout layout;
    std::string value;
    std::function<void(std::string& file, const StoredLongValue& stored)> edit;
    std::string expected;
};

std::vector<LongValueCase> Cases() {
    const std::string text = Text(8600, 1);
    const std::string wide = Utf16(Text(4300, 2));
    std::string raw = RandomBytes(8600, 3);
    raw[3960] = 0x10;  // the second and third chunks start with bytes that name a scheme
    raw[7920] = 0x0B;
    const std::string attachment = RandomBytes(20009, 4);
    const std::string large = Text(40000, 5);
    constexpr size_t kLargeChunk = 32768 - 80 - 96;
    return {
        {"SevenBitAsciiChunks", kSmallUpdate20, text,
         [text](std::string& file, const StoredLongValue& s) {
             for (size_t i : {1, 2})
                 SetChunk(file, kSmallUpdate20, s.chunkPages[i],
                          *Compress7Bit(text.substr(i * 3960, 3960), false));
         },
         text},
        {"SevenBitUnicodeChunk", kSmallUpdate20, wide,
         [wide](std::string& file, const StoredLongValue& s) {
             SetChunk(file, kSmallUpdate20, s.chunkPages[1],
                      *Compress7Bit(wide.substr(3960, 3960), true));
         },
         wide},
        {"RawChunksWhoseFirstByteNamesAScheme", kSmallUpdate20, raw, nullptr, raw},
        {"SwappedChunkPages", kOldLayout8K, attachment,
         [](std::string& file, const StoredLongValue& s) {
             ASSERT_TRUE(SwapPages(file, kOldLayout8K, s.chunkPages[1], s.chunkPages[2]));
         },
         attachment},
        {"BombPageAfterTheRoot", kLargeLayout, large,
         [](std::string& file, const StoredLongValue& s) {
             // 8,164 tags: the key prefix and 8,163 times the one node.
             SetChunk(file, kLargeLayout, s.chunkPages[1], kBomb, 8163);
         },
         large.substr(0, kLargeChunk) + std::string(40000 - kLargeChunk, 'A')},
        {"BombPageWithoutRoot", kLargeLayout, large,
         [](std::string& file, const StoredLongValue& s) {
             DropRoot(file, kLargeLayout, s.chunkPages[0]);
             SetChunk(file, kLargeLayout, s.chunkPages[0], kBomb, 8163);
         },
         std::string(kLargeChunk, 'A') + large.substr(kLargeChunk)},
        {"RootDeclaresLessThanTheChunksHold", kLargeLayout, large,
         [](std::string& file, const StoredLongValue& s) {
             std::vector<PageTagValue> tags;
             ASSERT_TRUE(ReadPageTags(file, kLargeLayout, s.chunkPages[0], tags));
             tags[1].value = tags[1].value.substr(0, 8) + U32(10000);
             ASSERT_TRUE(RewritePageTags(file, kLargeLayout, s.chunkPages[0], tags));
         },
         large.substr(0, 10000)},
        {"ChunkPastTheCapWithoutRoot", kLargeLayout, large,
         [](std::string& file, const StoredLongValue& s) {
             DropRoot(file, kLargeLayout, s.chunkPages[0]);
             std::vector<PageTagValue> tags;
             ASSERT_TRUE(ReadPageTags(file, kLargeLayout, s.chunkPages[1], tags));
             tags[0].value = BigEndian32(s.lid) + BigEndian32(kLongValueSizeCap);
             ASSERT_TRUE(RewritePageTags(file, kLargeLayout, s.chunkPages[1], tags));
         },
         large.substr(0, kLargeChunk)},
    };
}

TEST(LongValues, AssembledAtTheirOffsetsRestoredAndBoundedOnBothRoads) {
    ASSERT_LE(kBomb.size(), 18u);
    for (const LongValueCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TableDef table{"t",
                       "",
                       false,
                       {{"Id", 1, kColLong, 4, 0, {}}, {"Data", 256, kColLongBinary, 0, 0, {}}},
                       {}};
        table.rows.push_back({KeyInt32(1), {{1, U32(1)}, {256, c.value}}});
        BuiltDatabase db = BuildDatabase(c.layout, {table});
        const BuiltTable& built = *db.Find("t");
        StoredLongValue stored{0, built.lvObjid, built.lvRootPage, {}};
        for (const StoredValue& v : built.rows[0])
            if (v.columnId == 256) stored.lid = v.lid, stored.chunkPages = v.chunkPages;
        ASSERT_NE(stored.lid, 0u);
        if (c.edit) c.edit(db.bytes, stored);
        if (::testing::Test::HasFatalFailure()) return;

        TempDir dir;
        const std::string path = dir.Write("lv.edb", db.bytes);
        SampleDatabase reader;
        ASSERT_TRUE(reader.Open(path));
        const std::string byTree = reader.LongValueByTree(stored.treeRoot, stored.lid);
        const std::string byIndex = reader.LongValueByIndex(stored.treeObjectId, stored.lid);
        EXPECT_EQ(byTree.size(), c.expected.size());
        EXPECT_TRUE(byTree == c.expected) << "tree road";
        EXPECT_EQ(byIndex.size(), c.expected.size());
        EXPECT_TRUE(byIndex == c.expected) << "index road";
    }
}

}  // namespace
