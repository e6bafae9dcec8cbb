// Long values assembled from real long-value trees written by the fixture
// builder, on both roads (the walk along the chain of pages and the page
// index of the advance scan), after the edits that real stores and damage
// make: chunks stored 7-bit packed, chunk pages that lie out of order in
// the file, a page whose tags all lead to one compressed node, a root that
// declares less than the chunks hold, a chunk far past the end.

#include "ese/long_value.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

#include "support/fixture/compression_writer.h"
#include "support/fixture/damage.h"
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

// Reads the value from the file on both roads: a bounded walk of its tree
// and the page index.
void ExpectOnBothRoads(const std::string& file, const StoredLongValue& stored,
                       const std::string& byTree, const std::string& byIndex) {
    TempDir dir;
    const std::string path = dir.Write("lv.edb", file);
    SampleDatabase reader;
    ASSERT_TRUE(reader.Open(path));
    const std::string tree = reader.LongValueByTree(stored.treeRoot, stored.lid);
    const std::string index = reader.LongValueByIndex(stored.treeObjectId, stored.lid);
    EXPECT_EQ(tree.size(), byTree.size());
    EXPECT_TRUE(tree == byTree) << "tree road";
    EXPECT_EQ(index.size(), byIndex.size());
    EXPECT_TRUE(index == byIndex) << "index road";
}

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

// A database of table "t" whose one row holds the value as a long value;
// stored gets where the builder put it, chunks its chunks as stored.
BuiltDatabase OneLongValue(const EseLayout& layout, const std::string& value,
                           StoredLongValue& stored, std::vector<std::string>& chunks) {
    TableDef table{"t",
                   "",
                   false,
                   {{"Id", 1, kColLong, 4, 0, {}}, {"Data", 256, kColLongBinary, 0, 0, {}}},
                   {}};
    table.rows.push_back({KeyInt32(1), {{1, U32(1)}, {256, value}}});
    BuiltDatabase db = BuildDatabase(layout, {table});
    const BuiltTable& built = *db.Find("t");
    stored = {0, built.lvObjid, built.lvRootPage, {}};
    for (const StoredValue& v : built.rows[0])
        if (v.columnId == 256)
            stored.lid = v.lid, stored.chunkPages = v.chunkPages, chunks = v.chunks;
    return db;
}

TEST(LongValues, AssembledAtTheirOffsetsRestoredAndBoundedOnBothRoads) {
    ASSERT_LE(kBomb.size(), 18u);
    for (const LongValueCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        StoredLongValue stored;
        std::vector<std::string> chunks;
        BuiltDatabase db = OneLongValue(c.layout, c.value, stored, chunks);
        ASSERT_NE(stored.lid, 0u);
        if (c.edit) c.edit(db.bytes, stored);
        if (::testing::Test::HasFatalFailure()) return;

        ExpectOnBothRoads(db.bytes, stored, c.expected, c.expected);
    }
}

// ------------------------------------------------------------ chunk places

// Long values whose chunks are judged against the value's chunk stride and
// bounded by what their chunks can hold, on stores whose pages hold their
// chunks otherwise than the builder's own layout: a root that ends the page
// before chunk 0, chunks lost beside raw chunks whose first byte names a
// scheme, roots that declare too much or are gone, a page of many chunks
// that each restore to more than a page, a child pointer into another
// table's long-value tree. Each road has its expected bytes (the tree road
// stops where the chain of pages breaks; the index road reads every page).

constexpr size_t kSmallChunk = 4096 - 40 - 96;

struct ChunkCase {
    const char* name;
    EseLayout layout;
    bool rootsEndPages;
    std::string value;
    std::function<void(std::string& file, const StoredLongValue& stored, const BuiltDatabase& db)>
        edit;
    std::string byTree;
    std::string byIndex;
};

// Drops the node of chunk i (the last node of its page).
void DropChunk(std::string& file, const EseLayout& layout, uint32_t page) {
    std::vector<PageTagValue> tags;
    ASSERT_TRUE(ReadPageTags(file, layout, page, tags));
    tags.pop_back();
    ASSERT_TRUE(RewritePageTags(file, layout, page, tags));
}

// Rewrites the size the value's root declares (tag 1 of its page).
void SetDeclaredSize(std::string& file, const EseLayout& layout, uint32_t page, uint32_t size) {
    std::vector<PageTagValue> tags;
    ASSERT_TRUE(ReadPageTags(file, layout, page, tags));
    ASSERT_GE(tags.size(), 3u);
    tags[1].value = tags[1].value.substr(0, tags[1].value.size() - 4) + U32(size);
    ASSERT_TRUE(RewritePageTags(file, layout, page, tags));
}

// A chunk node on a chunk page: the first 4 bytes of the page's key prefix
// (the value's id), then the chunk's own offset as key suffix.
std::string ChunkNodeAt(const std::string& original, uint32_t offset, const std::string& data) {
    const uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(original[0]) |
                                                (static_cast<uint8_t>(original[1]) << 8));
    return U16(static_cast<uint16_t>((word & 0xE000) | 4)) + U16(4) + BigEndian32(offset) + data;
}

// A page of many tiny LZ77 chunks, each at its own offset 65,535 bytes apart
// and each restoring to 65,535 bytes; the value's root is gone.
constexpr uint32_t kBombChunks = 1000;
constexpr uint32_t kBombStride = 65535;

void WriteMultiOffsetBomb(std::string& file, const EseLayout& layout, const StoredLongValue& s) {
    DropRoot(file, layout, s.chunkPages[0]);
    std::vector<PageTagValue> tags;
    ASSERT_TRUE(ReadPageTags(file, layout, s.chunkPages[0], tags));
    const std::string original = tags.back().value;
    const uint8_t flags = tags.back().flags;
    tags.pop_back();
    for (uint32_t k = 0; k < kBombChunks; ++k)
        tags.push_back({ChunkNodeAt(original, k * kBombStride, kBomb), flags});
    ASSERT_TRUE(RewritePageTags(file, layout, s.chunkPages[0], tags));
}

// Random bytes whose chunk at each given offset begins with the given byte.
std::string RawWithFirstBytes(size_t size, uint32_t seed,
                              std::initializer_list<std::pair<size_t, char>> firsts) {
    std::string bytes = RandomBytes(size, seed);
    for (const auto& [at, first] : firsts) bytes[at] = first;
    return bytes;
}

// Points the child link of t's long-value root that leads to the value's
// first page at the page of table u that holds the same id's first chunk.
std::function<void(std::string&, const StoredLongValue&, const BuiltDatabase&)> PointIntoTableU(
    const EseLayout& layout) {
    return [layout](std::string& file, const StoredLongValue& s, const BuiltDatabase& db) {
        const BuiltTable& t = *db.Find("t");
        const BuiltTable& u = *db.Find("u");
        ASSERT_EQ(t.lvInternalPages, std::vector<uint32_t>{t.lvRootPage});
        const auto at = std::find(t.lvLeafPages.begin(), t.lvLeafPages.end(), s.chunkPages[0]);
        ASSERT_NE(at, t.lvLeafPages.end());
        uint32_t other = 0;
        for (const StoredValue& v : u.rows[0])
            if (v.lid == s.lid) other = v.chunkPages[0];
        ASSERT_NE(other, 0u);
        ASSERT_TRUE(SetChildLink(file, layout, t.lvRootPage,
                                 static_cast<uint32_t>(at - t.lvLeafPages.begin()) + 1, other));
    };
}

std::vector<ChunkCase> ChunkCases() {
    const std::string fourChunks = RawWithFirstBytes(
        3 * kSmallChunk + 500, 11, {{kSmallChunk, 0x0A}, {3 * kSmallChunk, 0x09}});
    std::string lostThird = fourChunks;
    std::fill(lostThird.begin() + 2 * kSmallChunk, lostThird.begin() + 3 * kSmallChunk, '\0');
    const std::string threeFull = RawWithFirstBytes(
        3 * kSmallChunk, 12, {{0, 0x12}, {kSmallChunk, 0x12}, {2 * kSmallChunk, 0x12}});
    const std::string oneChunk = RawWithFirstBytes(1100, 13, {{0, 0x1B}});
    constexpr size_t kLargeChunk = 32768 - 80 - 96;
    const std::string largeRaw = RawWithFirstBytes(2 * kLargeChunk + 5000, 14,
                                                   {{kLargeChunk, 0x0A}, {2 * kLargeChunk, 0x0D}});
    // Nothing past twice the chunk count times the page size: the chunk at
    // 3,000 MiB is left out, the others keep their places.
    std::string farOff = largeRaw;
    std::fill(farOff.begin() + kLargeChunk, farOff.begin() + 2 * kLargeChunk, '\0');
    const std::string oldRaw = RawWithFirstBytes(2 * (8192 - 40 - 96) + 100, 15, {});
    // A compressed first chunk whose neighbour is lost: restored, though it
    // fills less than the rest of the value its root declares.
    const std::string twoCompressed = Text(kLargeChunk + 108, 16);
    return {
        {"LostSecondChunkBesideACompressedFirst", kLargeLayout, false, twoCompressed,
         [](std::string& file, const StoredLongValue& s, const BuiltDatabase& db) {
             for (const StoredValue& v : db.Find("t")->rows[0])
                 if (v.lid == s.lid) {
                     ASSERT_LT(v.chunks.at(0).size(), kLargeChunk / 2);
                 }
             DropChunk(file, kLargeLayout, s.chunkPages[1]);
         },
         twoCompressed.substr(0, kLargeChunk), twoCompressed.substr(0, kLargeChunk)},
        {"LargeRootEndsItsPage", kLargeLayout, true, largeRaw, nullptr, largeRaw, largeRaw},
        {"OldRootEndsItsPage", kOldLayout8K, true, oldRaw, nullptr, oldRaw, oldRaw},
        {"MissingChunkBesideARawChunkBeginning0x0A", kSmallUpdate20, false, fourChunks,
         [](std::string& file, const StoredLongValue& s, const BuiltDatabase&) {
             DropChunk(file, kSmallUpdate20, s.chunkPages[2]);
         },
         fourChunks.substr(0, 2 * kSmallChunk), lostThird},
        {"RootDeclaresMoreThanTheChunksHold", kSmallUpdate20, false, fourChunks,
         // The size is taken by value: the cases outlive this function.
         [declared = fourChunks.size() + 5000](std::string& file, const StoredLongValue& s,
                                               const BuiltDatabase&) {
             SetDeclaredSize(file, kSmallUpdate20, s.chunkPages[0],
                             static_cast<uint32_t>(declared));
         },
         fourChunks, fourChunks},
        {"FullRawChunksWithoutRoot", kSmallUpdate20, false, threeFull,
         [](std::string& file, const StoredLongValue& s, const BuiltDatabase&) {
             DropRoot(file, kSmallUpdate20, s.chunkPages[0]);
         },
         threeFull, threeFull},
        {"OldChildPointerIntoAnotherTable", kOldLayout8K, false, oldRaw,
         PointIntoTableU(kOldLayout8K), "", oldRaw},
        {"LargeChildPointerIntoAnotherTable", kLargeLayout, false, largeRaw,
         PointIntoTableU(kLargeLayout), "", largeRaw},
        {"RootDeclaresEverythingAndAChunkLiesFarOff", kLargeLayout, false, largeRaw,
         [](std::string& file, const StoredLongValue& s, const BuiltDatabase&) {
             SetDeclaredSize(file, kLargeLayout, s.chunkPages[0], 0xFFFFFFFFu);
             std::vector<PageTagValue> tags;
             ASSERT_TRUE(ReadPageTags(file, kLargeLayout, s.chunkPages[1], tags));
             tags[0].value = BigEndian32(s.lid) + BigEndian32(3000u << 20);
             ASSERT_TRUE(RewritePageTags(file, kLargeLayout, s.chunkPages[1], tags));
         },
         farOff, farOff},
        {"OneRawChunkWithoutRoot", kLargeLayout, false, oneChunk,
         [](std::string& file, const StoredLongValue& s, const BuiltDatabase&) {
             DropRoot(file, kLargeLayout, s.chunkPages[0]);
         },
         oneChunk, oneChunk},
    };
}

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class ChunkPlaces : public ::testing::TestWithParam<ChunkCase> {};

// The value of the first row of table "t" (and, for the cases that need a
// second tree, the same id's value in table "u").
BuiltDatabase BuildTwoTables(const ChunkCase& c) {
    auto table = [&](const char* name, const std::string& value) {
        TableDef t{name,
                   "",
                   false,
                   {{"Id", 1, kColLong, 4, 0, {}}, {"Data", 256, kColLongBinary, 0, 0, {}}},
                   {}};
        t.rows.push_back({KeyInt32(1), {{1, U32(1)}, {256, value}}});
        t.rows.push_back({KeyInt32(2), {{1, U32(2)}, {256, RandomBytes(3000, 99)}}});
        return t;
    };
    BuildOptions options;
    options.longValueRootsEndPages = c.rootsEndPages;
    return BuildDatabase(c.layout, {table("t", c.value), table("u", Utf16(Text(9000, 7)))},
                         options);
}

TEST_P(ChunkPlaces, EveryChunkAtItsPlaceAsStoredOrRestored) {
    const ChunkCase& c = GetParam();
    BuiltDatabase db = BuildTwoTables(c);
    const BuiltTable& built = *db.Find("t");
    StoredLongValue stored{0, built.lvObjid, built.lvRootPage, {}};
    uint32_t rootPage = 0;
    for (const StoredValue& v : built.rows[0])
        if (v.columnId == 256)
            stored.lid = v.lid, stored.chunkPages = v.chunkPages, rootPage = v.rootPage;
    ASSERT_NE(stored.lid, 0u);
    if (c.rootsEndPages) {
        ASSERT_NE(rootPage, stored.chunkPages[0]) << "the root ends a page";
    }
    if (c.edit) c.edit(db.bytes, stored, db);
    if (::testing::Test::HasFatalFailure()) return;

    ExpectOnBothRoads(db.bytes, stored, c.byTree, c.byIndex);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkPlaces, ::testing::ValuesIn(ChunkCases()),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------- raw or compressed

// Large-page long values whose chunks the engine stores raw although they
// begin with a byte that names Plain LZ77 (0x18 to 0x1F): random bytes, and
// chunks that are, byte for byte, well-formed streams restoring more than a
// chunk holds; beside them values whose chunks are stored compressed. Every
// value reads back exactly on both roads, with its root and without.

// A raw chunk of size bytes that begins with first and reads from its
// second byte on as a Plain LZ77 output length and stream restoring
// `restores` bytes: random literals, one long match repeating the last of
// them, and up to four random bytes after it.
std::string StreamLikeChunk(uint8_t first, size_t size, uint16_t restores, uint32_t seed) {
    // n literals and one match of the long form (match word, half-byte,
    // length byte 255 and length word) after a flag word for every 32.
    const auto bytesFor = [](size_t n) { return 3 + 4 * ((n + 32) / 32) + n + 6; };
    size_t n = 1;
    while (bytesFor(n + 1) <= size) ++n;
    std::mt19937 rng(seed);
    std::string chunk = {static_cast<char>(first), static_cast<char>(restores & 0xFF),
                         static_cast<char>(restores >> 8)};
    for (size_t element = 0; element <= n; ++element) {
        if (element % 32 == 0) chunk += U32(element + 32 > n ? 1u << (31 - (n - element)) : 0);
        if (element < n)
            chunk.push_back(static_cast<char>(rng()));
        else
            chunk += U16(0x0007) + "\x0F\xFF" + U16(static_cast<uint16_t>(restores - n - 3));
    }
    while (chunk.size() < size) chunk.push_back(static_cast<char>(rng()));
    return chunk;
}

const size_t kStride = LongValueChunkSize(kLargeLayout);

// Chunks of the stride beginning with 0x18 to 0x1F in turn, raw random
// bytes or stream-like as `streamLike` says of each, and a raw last chunk.
std::string RawChunks(size_t chunks, size_t last, uint32_t seed,
                      const std::function<bool(size_t)>& streamLike) {
    std::string value;
    for (size_t i = 0; i < chunks; ++i) {
        const auto first = static_cast<uint8_t>(0x18 + i % 8);
        if (streamLike(i)) {
            value += StreamLikeChunk(first, kStride, static_cast<uint16_t>(40000 + i), seed + i);
        } else {
            value += RandomBytes(kStride, seed + static_cast<uint32_t>(i));
            value[i * kStride] = static_cast<char>(first);
        }
    }
    std::string tail = RandomBytes(last, seed - 1);
    if (!tail.empty()) tail[0] = 0x1F;
    return value + tail;
}

struct RawOrPackedCase {
    const char* name;
    std::string value;
    bool dropRoot;
    bool packed;  // the builder stores chunks compressed
};

std::vector<RawOrPackedCase> RawOrPackedCases() {
    const std::string eightFirsts = RawChunks(16, 5000, 31, [](size_t i) { return i < 8; });
    const std::string text = Text(3 * kStride + 9000, 32);
    return {
        {"FullStrideChunksBeginning0x18To0x1F", eightFirsts, false, false},
        {"FullStrideChunksBeginning0x18To0x1FWithoutRoot", eightFirsts, true, false},
        {"Random20MegabytesOfSuchChunks",
         RawChunks((20u << 20) / kStride, (20u << 20) % kStride, 33,
                   [](size_t i) { return i % 64 == 5; }),
         false, false},
        {"CompressedChunks", text, false, true},
        {"CompressedChunksWithoutRoot", text, true, true},
    };
}

TEST(RawOrCompressedChunks, ReadExactlyOnBothRoads) {
    for (const RawOrPackedCase& c : RawOrPackedCases()) {
        SCOPED_TRACE(c.name);
        StoredLongValue stored;
        std::vector<std::string> chunks;
        BuiltDatabase db = OneLongValue(kLargeLayout, c.value, stored, chunks);
        ASSERT_NE(stored.lid, 0u);
        // As stored: raw chunks fill the stride, compressed ones are shorter.
        for (size_t i = 0; i + 1 < chunks.size(); ++i)
            ASSERT_EQ(chunks[i].size() < kStride, c.packed) << "chunk " << i;
        if (c.dropRoot) DropRoot(db.bytes, kLargeLayout, stored.chunkPages[0]);
        if (::testing::Test::HasFatalFailure()) return;

        ExpectOnBothRoads(db.bytes, stored, c.value, c.value);
    }
}

// A page of a thousand chunks that each restore to 65,535 bytes: no chunk
// gives more than a page, and the value no more than twice its chunk count
// times the page size.
TEST(LongValueBound, AMultiOffsetBombPageGivesAtMostAPagePerChunk) {
    {
        const EseLayout layout = kLargeLayout;
        ChunkCase c{"bomb", layout, false, Text(3 * 3960, 21), nullptr, {}, {}};
        BuiltDatabase db = BuildTwoTables(c);
        const BuiltTable& built = *db.Find("t");
        StoredLongValue stored{0, built.lvObjid, built.lvRootPage, {}};
        for (const StoredValue& v : built.rows[0])
            if (v.columnId == 256) stored.lid = v.lid, stored.chunkPages = v.chunkPages;
        WriteMultiOffsetBomb(db.bytes, layout, stored);
        if (::testing::Test::HasFatalFailure()) return;
        TempDir dir;
        const std::string path = dir.Write("lv.edb", db.bytes);
        SampleDatabase reader;
        ASSERT_TRUE(reader.Open(path));
        for (const std::string& value :
             {reader.LongValueByTree(stored.treeRoot, stored.lid),
              reader.LongValueByIndex(stored.treeObjectId, stored.lid)}) {
            const size_t written = static_cast<size_t>(
                std::count_if(value.begin(), value.end(), [](char ch) { return ch != 0; }));
            EXPECT_LE(value.size(), 2ull * (kBombChunks + 2) * layout.pageSize);
            EXPECT_LE(written, size_t{kBombChunks} * layout.pageSize);
            EXPECT_GT(written, 0u);
        }
    }
}

// The file a long value is written to is never reached through a symbolic
// link put in its place: the file the link names stays as it was.
TEST(LongValueFile, IsNotOpenedThroughALink) {
    TempDir dir;
    const std::string theirs = dir.Write("theirs.txt", "kept");
    const std::string path = dir.Path() + "/lv.bin";
    ASSERT_EQ(::symlink(theirs.c_str(), path.c_str()), 0);
    const int fd = OpenLongValueFile(path);
    EXPECT_LT(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(ReadFileBytes(theirs), "kept");
}

}  // namespace
