#include "ese/page_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>

#include "ese/db_file.h"
#include "ese/decompress.h"
#include "support/temp_dir.h"

namespace {

void Put16(PageBuffer& page, size_t at, uint16_t v) {
    page[at] = static_cast<uint8_t>(v);
    page[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(PageBuffer& page, size_t at, uint32_t v) {
    Put16(page, at, static_cast<uint16_t>(v));
    Put16(page, at + 2, static_cast<uint16_t>(v >> 16));
}

// Lays out a page in a fresh buffer for a reader of the given format update.
class PageBuilder {
public:
    PageBuilder(int32_t formatUpdate, int64_t pageSize) : m_page(NewPageBuffer()) {
        reader.formatUpdate = formatUpdate;
        reader.pageSize = pageSize;
    }

    PageBuffer& Page() { return *m_page; }
    size_t H() const { return reader.HeaderSize(); }
    void SetFlags(uint32_t flags) { Put32(*m_page, 36, flags); }
    void SetTagCount(uint16_t count) { Put16(*m_page, 34, count); }
    // Writes the two raw words of tag slot i.
    void SetTag(int i, uint16_t sizeWord, uint16_t offsetWord) {
        const size_t slot = static_cast<size_t>(reader.pageSize) - 4 * (i + 1);
        Put16(*m_page, slot, sizeWord);
        Put16(*m_page, slot + 2, offsetWord);
    }
    // Writes bytes at a value offset (relative to the end of the header).
    void SetValue(uint16_t offset, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), m_page->begin() + H() + offset);
    }
    std::vector<PageTag> Tags() {
        std::vector<PageTag> tags;
        reader.ReadTags(*m_page, tags);
        return tags;
    }

    CPageReader reader;

private:
    std::unique_ptr<PageBuffer> m_page;
};

TEST(ClassifyPageFlags, FirstMatchingRuleWins) {
    const struct {
        uint32_t flags;
        PageKind kind;
    } cases[] = {
        {0x2882, PAGE_LV_LEAF},  {0x0802, PAGE_LEAF},    {0x0805, PAGE_ROOT},
        {0x0880, PAGE_INTERNAL}, {0x0081, PAGE_LV_ROOT}, {0x0006, PAGE_LEAF},
        {0x0000, PAGE_INTERNAL}, {0x0082, PAGE_LV_LEAF}, {0x0001, PAGE_ROOT},
        {0x0803, PAGE_LEAF},     {0x0881, PAGE_ROOT},    {0x0800, PAGE_INTERNAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPageFlags(c.flags), c.kind) << std::hex << c.flags;
}

TEST(PageReader, PageHeaderTakesEveryFieldFromItsOffset) {
    auto page = NewPageBuffer();
    for (size_t i = 0; i < 40; ++i) (*page)[i] = static_cast<uint8_t>(i + 1);
    const PageHeader h = *PageHeaderOf(BufferView(*page));
    EXPECT_EQ(h.checksum, 0x04030201u);
    EXPECT_EQ(h.checkWord2, 0x08070605u);
    EXPECT_EQ(h.dbTime, 0x100F0E0D0C0B0A09u);
    EXPECT_EQ(h.prevPage, 0x14131211u);
    EXPECT_EQ(h.nextPage, 0x18171615u);
    EXPECT_EQ(h.objId, 0x1C1B1A19);
    EXPECT_EQ(h.freeBytes, 0x1E1D);
    EXPECT_EQ(h.uncommittedFreeBytes, 0x201F);
    EXPECT_EQ(h.firstFreeOffset, 0x2221);
    EXPECT_EQ(h.tagCount, 0x2423);
    EXPECT_EQ(h.flags, 0x28272625u);
}

// Real files of format update 20 come with 4 KiB pages (40-byte header, old
// tags) and with 32 KiB pages (80-byte header, large-page tags): the page
// size decides the layout, the format update only whether values are
// restored from their compressed form.
TEST(PageReader, PageSizeDecidesTheLayoutFormatUpdateTheCompression) {
    const struct {
        int64_t pageSize;
        int32_t formatUpdate;
        size_t headerSize;
        bool large;
        bool restores;
    } cases[] = {
        {4096, 9, 40, false, false},  {4096, 20, 40, false, true}, {8192, 17, 40, false, true},
        {8192, 11, 40, false, false}, {16384, 9, 80, true, false}, {16384, 17, 80, true, true},
        {32768, 17, 80, true, true},  {32768, 20, 80, true, true},
    };
    for (const auto& c : cases) {
        CPageReader r;
        r.pageSize = c.pageSize;
        r.formatUpdate = c.formatUpdate;
        EXPECT_EQ(r.HeaderSize(), c.headerSize) << c.pageSize << " " << c.formatUpdate;
        EXPECT_EQ(r.IsLargePageLayout(), c.large) << c.pageSize << " " << c.formatUpdate;
        EXPECT_EQ(r.RestoresCompressedValues(), c.restores) << c.pageSize << " " << c.formatUpdate;
    }
}

TEST(PageReader, OldLayoutSplitsFlagsFromOffsetAndKeepsSize) {
    // Format update 20 on a small page: still the old tags.
    PageBuilder b(20, 8192);
    b.SetTagCount(2);
    b.SetTag(0, 0x0004, 0x0000);
    b.SetTag(1, 0x1010, 0x6123);
    const auto before = b.Page();
    const auto tags = b.Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].size, 0x1010);
    EXPECT_EQ(tags[1].offset, 0x0123);
    EXPECT_EQ(tags[1].flags, 3);
    EXPECT_EQ(b.Page(), before);  // the old layout leaves the buffer alone
}

TEST(PageReader, LargeLayoutTakesFlagsFromValueAndClearsThem) {
    // Format update 9 on a large page: still the large-page tags.
    PageBuilder b(9, 32768);
    b.SetTagCount(2);
    b.SetTag(0, 0x0000, 0x0000);
    b.SetTag(1, 0x8010, 0x8010);
    b.SetValue(0x10, {0x00, 0xE5});
    auto before = b.Page();

    auto tags = b.Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].size, 0x0010);
    EXPECT_EQ(tags[1].offset, 0x0010);
    EXPECT_EQ(tags[1].flags, 7);
    EXPECT_EQ(b.Page()[b.H() + 0x11], 0x85);
    // Only that byte changed (tag 0's second byte was 0 already).
    before[b.H() + 0x11] = 0x85;
    EXPECT_EQ(b.Page(), before);

    tags = b.Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].flags, 4);
}

TEST(PageReader, TagReachingPageEndIsDropped) {
    for (int64_t pageSize : {4096, 32768}) {
        PageBuilder b(17, pageSize);
        const auto lastTaken = static_cast<uint16_t>(pageSize - b.H() - 1);
        b.SetTagCount(3);
        b.SetTag(0, 0x0000, 0x0000);
        b.SetTag(1, lastTaken + 1, 0);  // header + offset + size = page size
        b.SetTag(2, lastTaken, 0);
        const auto tags = b.Tags();
        ASSERT_EQ(tags.size(), 2u) << pageSize;
        EXPECT_EQ(tags[1].size, lastTaken);
    }
}

TEST(PageReader, ImpossibleTagCountsGiveNoTags) {
    // One more than fits between the header and the page end: 1,015 and 8,173.
    for (auto [pageSize, tooMany] : {std::pair<int64_t, uint16_t>{4096, 1015}, {32768, 8173}}) {
        for (uint16_t count :
             {uint16_t{0x0000}, uint16_t{0x8000}, uint16_t{0xFFFF}, tooMany, uint16_t{0x7FFF}}) {
            PageBuilder b(17, pageSize);
            b.SetFlags(0x802);
            b.SetTagCount(count);
            EXPECT_TRUE(b.Tags().empty()) << pageSize << " " << count;
        }
    }
    // The largest count that fits between the header and the page end.
    PageBuilder b(9, 4096);
    b.SetTagCount(1014);
    EXPECT_EQ(b.Tags().size(), 1014u);
}

TEST(PageReader, EverySlotReadsAllSlotsOfNewFormatLeafPages) {
    const struct {
        int32_t formatUpdate;
        int64_t pageSize;
        uint32_t flags;
        bool everySlot;
        size_t expected;
    } cases[] = {
        {17, 32768, 0x802, true, 8172}, {17, 32768, 0x802, false, 0}, {9, 4096, 0x802, true, 1014},
        {9, 8192, 0x802, true, 2038},   {9, 4096, 0x002, true, 0},    {9, 4096, 0x801, true, 0},
    };
    for (const auto& c : cases) {
        PageBuilder b(c.formatUpdate, c.pageSize);
        b.reader.everySlot = c.everySlot;
        b.SetFlags(c.flags);
        b.SetTagCount(0);
        // A zero slot is a tag of size 0 at offset 0, which passes the test.
        EXPECT_EQ(b.Tags().size(), c.expected) << c.pageSize << " " << c.flags;
    }
}

// Reading every slot of a large page leaves the nodes and tags that the
// header counts as a normal reading leaves them: a slot over a counted
// node's bytes is not taken (nor cleared), one over free space is.
TEST(PageReader, EverySlotLeavesTheCountedNodesAsStored) {
    auto build = [](bool everySlot) {
        auto b = std::make_unique<PageBuilder>(17, 32768);
        b->reader.everySlot = everySlot;
        b->SetFlags(0x802);
        b->SetTagCount(3);
        b->SetTag(0, 4, 0x0000);
        b->SetTag(1, 0x40, 0x0010);
        b->SetTag(2, 0x20, 0x0060);
        b->SetValue(0x10, {0x06, 0x20});  // version flag, key length 6
        // Record bytes that read as slots: one into this node's own bytes,
        // one into free space, where an orphan node begins.
        b->SetValue(0x13, {0xFF});
        b->SetValue(0x14, {0x08, 0x00, 0x12, 0x00, 0x08, 0x00, 0x00, 0x02});
        b->SetValue(0x60, {0x06, 0xE0});
        b->SetValue(0x200, {0x06, 0x20});
        return b;
    };
    auto off = build(false);
    auto on = build(true);
    const std::vector<PageTag> offTags = off->Tags();
    const std::vector<PageTag> onTags = on->Tags();
    ASSERT_EQ(offTags.size(), 3u);
    ASSERT_EQ(onTags.size(), 4u);
    for (size_t i = 0; i < offTags.size(); ++i) {
        EXPECT_EQ(onTags[i].offset, offTags[i].offset);
        EXPECT_EQ(onTags[i].size, offTags[i].size);
        EXPECT_EQ(onTags[i].flags, offTags[i].flags);
    }
    EXPECT_EQ(onTags[1].flags, 1);
    EXPECT_EQ(onTags[3].offset, 0x200);
    EXPECT_EQ(onTags[3].size, 8);
    EXPECT_EQ(onTags[3].flags, 1);
    EXPECT_EQ(on->Page()[on->H() + 0x13], 0xFF) << "a record byte of a counted node";
    // The only byte that differs is the orphan node's flag byte.
    EXPECT_EQ(on->Page()[on->H() + 0x201], 0x00);
    on->Page()[on->H() + 0x201] = off->Page()[off->H() + 0x201];
    EXPECT_EQ(on->Page(), off->Page());
}

TEST(PageReader, PageSizeBeyondBufferGivesNoTags) {
    PageBuilder b(9, 4096);
    b.SetTagCount(1);
    b.reader.pageSize = 131072;
    EXPECT_TRUE(b.Tags().empty());
}

TEST(PageReader, SplitWithoutTagsReturnsNull) {
    PageBuilder b(9, 4096);
    std::vector<BranchNode> nodes;
    EXPECT_EQ(b.reader.SplitInternalNodes(b.Page(), {}, 4096, nodes), nullptr);
    EXPECT_TRUE(nodes.empty());
}

TEST(PageReader, SplitWithOnlyTagZeroReturnsPrefix) {
    PageBuilder b(9, 4096);
    b.SetTagCount(1);
    b.SetTag(0, 3, 0);
    b.SetValue(0, {0x7F, 0x01, 0x02});
    std::vector<BranchNode> nodes;
    const auto prefix = b.reader.SplitInternalNodes(b.Page(), b.Tags(), 4096, nodes);
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->AsHex(), " 7f 01 02");
    EXPECT_TRUE(nodes.empty());
}

TEST(PageReader, SplitReadsPlainAndPrefixedNodes) {
    for (int64_t pageSize : {8192, 32768}) {
        PageBuilder b(17, pageSize);
        const bool large = pageSize == 32768;
        b.SetTagCount(4);
        b.SetTag(0, 0, 0);  // an empty prefix value
        // Plain node: key length 2, key AA BB, child page 0x11223344.
        b.SetTag(1, 8, 0x10);
        b.SetValue(0x10, {0x02, 0x00, 0xAA, 0xBB, 0x44, 0x33, 0x22, 0x11});
        // Prefixed node (flags 4): prefix length 0xE005, key length 1, key CC, child 7.
        b.SetTag(2, 9, large ? 0x20 : (4 << 13) | 0x20);
        b.SetValue(0x20,
                   {0x05, large ? uint8_t{0x80} : uint8_t{0xE0}, 0x01, 0x00, 0xCC, 7, 0, 0, 0});
        // Plain node whose key length reads 0xFFFF: empty key, child 9.
        b.SetTag(3, 6, 0x30);
        b.SetValue(0x30, {0xFF, 0xFF, 9, 0, 0, 0});

        std::vector<BranchNode> nodes;
        const auto prefix = b.reader.SplitInternalNodes(b.Page(), b.Tags(), pageSize, nodes);
        ASSERT_NE(prefix, nullptr);
        EXPECT_TRUE(prefix->IsEmpty());
        ASSERT_EQ(nodes.size(), 3u) << pageSize;
        EXPECT_EQ(nodes[0].childPage, 0x11223344u);
        EXPECT_EQ(CopyOf(nodes[0].key).AsHex(), " aa bb");
        EXPECT_EQ(nodes[0].prefixLength, 0);
        EXPECT_EQ(nodes[1].childPage, 7u);
        EXPECT_EQ(CopyOf(nodes[1].key).AsHex(), " cc");
        // The large-page layout keeps the low 13 bits of the prefix length.
        EXPECT_EQ(nodes[1].prefixLength, large ? 0x0005 : 0xE005);
        EXPECT_EQ(nodes[2].childPage, 9u);
        EXPECT_TRUE(nodes[2].key.empty());
    }
}

TEST(PageReader, SplitGivesEmptyKeyWhenLengthExceedsNode) {
    PageBuilder b(9, 4096);
    b.SetTagCount(2);
    b.SetTag(0, 0, 0);
    b.SetTag(1, 6, 0x10);
    b.SetValue(0x10, {0x07, 0x00, 1, 0, 0, 0});
    std::vector<BranchNode> nodes;
    b.reader.SplitInternalNodes(b.Page(), b.Tags(), 4096, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].key.empty());
    EXPECT_EQ(nodes[0].childPage, 1u);
}

TEST(PageReader, SplitSkipsNodesBeyondTheLimitOrTheBuffer) {
    PageBuilder b(17, 32768);
    std::vector<PageTag> tags = {
        {0, 0, 0},
        {8, 0x100, 0},        // o + 2 + s = 0x10A: skipped with a limit of 0x10A
        {0x7FFF, 0x7FFF, 4},  // reaches past the 65,536-byte buffer
        {0xFFFF, 0xFFFF, 0},  // not a tag ReadTags would give
    };
    std::vector<BranchNode> nodes;
    b.reader.SplitInternalNodes(b.Page(), tags, 0x10A, nodes);
    EXPECT_TRUE(nodes.empty());
    b.reader.SplitInternalNodes(b.Page(), tags, 0x10B, nodes);
    EXPECT_EQ(nodes.size(), 1u);
    nodes.clear();
    b.reader.SplitInternalNodes(b.Page(), tags, 1 << 20, nodes);
    EXPECT_EQ(nodes.size(), 1u);
}

TEST(PageReader, HighDwordIsTheUpperHalf) {
    EXPECT_EQ(CPageReader::HighDword(0x0000000100000002), 1u);
    EXPECT_EQ(CPageReader::HighDword(-1), 0xFFFFFFFFu);
}

// The bytes past the page are never touched; what a short read does not
// fill of the page is zero, as the walks need of a buffer they reuse.
TEST(PageReader, ReadPageAtReadsOnePageAndZeroesWhatAShortReadLeaves) {
    TempDir dir;
    std::string bytes(4096 * 2 + 100, '\x11');
    const std::string path = dir.Write("db", bytes);
    CDbFile file;
    ASSERT_TRUE(file.Open(path));
    auto page = NewPageBuffer();
    page->fill(0xEE);
    ReadPageAt(file, 4096, 4096, *page);
    EXPECT_EQ((*page)[4095], 0x11);
    EXPECT_EQ((*page)[4096], 0xEE);

    page->fill(0xEE);
    ReadPageAt(file, 8192, 4096, *page);  // only 100 bytes remain
    EXPECT_EQ((*page)[99], 0x11);
    EXPECT_EQ((*page)[100], 0);
    EXPECT_EQ((*page)[4095], 0);
    EXPECT_EQ((*page)[4096], 0xEE);

    // A page size the buffer cannot hold reads no more than the buffer.
    ReadPageAt(file, 0, 1 << 20, *page);
    EXPECT_EQ((*page)[0], 0x11);
}

// Reads one after another share the reader's scratch; a read nested in
// another gets its own. A scratch lent for a smaller page than it last held
// is zero past that page, as a new buffer is, so the larger page's bytes
// cannot pass for tags or records of the smaller one.
TEST(PageReader, LentScratchesAreSharedInTurnAndZeroPastThePage) {
    TempDir dir;
    CDbFile file;
    ASSERT_TRUE(file.Open(dir.Write("db", std::string(32768, '\x11'))));
    CPageReader reader;
    reader.pageSize = 32768;
    const PageScratch* first = nullptr;
    const PageScratch* nested = nullptr;
    {
        const CPageReader::ScratchLease outer = reader.LeaseScratch();
        outer->ReadPage(file, 0, reader.pageSize);
        outer->tags.push_back(PageTag{});
        first = &*outer;
        const CPageReader::ScratchLease inner = reader.LeaseScratch();
        nested = &*inner;
        EXPECT_NE(nested, first);
    }
    reader.pageSize = 8192;
    const CPageReader::ScratchLease again = reader.LeaseScratch();
    ASSERT_EQ(&*again, first);  // the last one given back is lent first
    EXPECT_TRUE(again->tags.empty());
    EXPECT_EQ(again->page[8191], 0x11);
    EXPECT_TRUE(std::all_of(again->page.begin() + 8192, again->page.end(),
                            [](uint8_t b) { return b == 0; }));
}

// Pages of random bytes must never lead the reader outside its buffers.
TEST(PageReader, RandomPagesStayInsideTheirBuffers) {
    const struct {
        int32_t formatUpdate;
        int64_t pageSize;
    } layouts[] = {{9, 4096}, {9, 8192}, {17, 32768}, {20, 4096}, {20, 32768}, {9, 16384}};
    for (const auto& layout : layouts) {
        for (bool everySlot : {false, true}) {
            std::mt19937 rng(
                static_cast<uint32_t>(layout.formatUpdate * 131 + layout.pageSize + everySlot));
            for (int iteration = 0; iteration < 40; ++iteration) {
                PageBuilder b(layout.formatUpdate, layout.pageSize);
                b.reader.everySlot = everySlot;
                for (size_t i = 0; i < kPageBufferSize; i += 4) Put32(b.Page(), i, rng());
                // Small tag counts and leaf flags make every path reachable.
                if (iteration % 2) b.SetTagCount(static_cast<uint16_t>(rng() % 64));
                if (iteration % 3 == 0) b.SetFlags(0x802);

                const auto tags = b.Tags();
                for (const PageTag& t : tags)
                    ASSERT_LT(b.H() + t.offset + t.size, static_cast<size_t>(layout.pageSize));
                std::vector<BranchNode> nodes;
                b.reader.SplitInternalNodes(b.Page(), tags, layout.pageSize, nodes);
                ASSERT_LE(nodes.size(), tags.empty() ? 0 : tags.size() - 1);
                // Node values as compressed columns, with the flag marking them
                // compressed (a sample of them: every-slot pages have thousands).
                for (size_t i = 0; i < tags.size(); i += 1 + tags.size() / 8) {
                    const PageTag& t = tags[i];
                    std::vector<uint8_t> value(b.Page().begin() + b.H() + t.offset,
                                               b.Page().begin() + b.H() + t.offset + t.size);
                    if (!value.empty() && rng() % 2) value[0] = kLz77Header;
                    DecompressColumn(value, kCompressedValueFlag);
                    ASSERT_LE(value.size(), 65536u);
                }
            }
        }
    }
}

}  // namespace
