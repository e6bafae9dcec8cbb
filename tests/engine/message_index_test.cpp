// The message-id and long-value indexes over hand-made pages of the older
// layout, listed in the page index as the whole-file pass would list them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/store_engine.h"
#include "ese/long_value.h"
#include "support/fakes.h"
#include "support/index_pairs.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr int16_t kNodeCount = INT16_MIN;  // the tag count of a page: its number of nodes

std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// One page: nodes laid out after the header, their tags at the end of the
// page. Pages of 16 KiB and more have the 80-byte header and keep a node's
// tag flags in the top bits of its value's first word; smaller pages the
// 40-byte header and the flags in the tag.
struct Page {
    uint32_t number;
    std::vector<std::pair<std::string, uint8_t>> nodes;  // value, tag flags
    int16_t tagCount = kNodeCount;
    uint64_t dbTime = 0;

    std::string Bytes(uint32_t pageSize = kPageSize) const {
        const bool large = pageSize >= 16384;
        const size_t header = large ? 80 : 40;
        std::string p(pageSize, '\0');
        const int16_t count =
            tagCount == kNodeCount ? static_cast<int16_t>(nodes.size()) : tagCount;
        std::memcpy(&p[34], &count, 2);
        std::memcpy(&p[8], &dbTime, 8);
        uint16_t offset = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::string value = nodes[i].first;
            const uint8_t flags = nodes[i].second;
            if (large) value[1] = static_cast<char>(value[1] | flags << 5);
            p.replace(header + offset, value.size(), value);
            const uint16_t offsetWord =
                large ? offset : static_cast<uint16_t>(offset | flags << 13);
            const std::string tag = U16(static_cast<uint16_t>(value.size())) + U16(offsetWord);
            p.replace(pageSize - 4 * (i + 1), 4, tag);
            offset = static_cast<uint16_t>(offset + value.size());
        }
        return p;
    }
};

// A node that begins with its key length (tag flags 0): two key bytes,
// then the record with one fixed 4-byte column and what follows it.
std::string RecordNode(uint8_t lastVariable, uint16_t fixedEnd, const std::string& rest) {
    return U16(2) + "kk" + std::string(1, '\x01') + static_cast<char>(lastVariable) +
           U16(fixedEnd) + "NNNN" + rest;
}

// A record whose only variable column holds value.
std::string VariableIdNode(const std::string& value) {
    return RecordNode(128, 8, U16(static_cast<uint16_t>(value.size())) + value);
}

// A record whose second fixed column is the 8-byte id.
std::string FixedIdNode(const std::string& id) { return RecordNode(0, 16, id); }

class MessageIndex : public ::testing::Test {
protected:
    MessageIndex() : engine(dir.Path() + "/") {
        engine.database.pageSize = kPageSize;
        engine.database.formatUpdate = 9;
        engine.ports.counterText = &counter;
        engine.ports.progressBar = &bar;
        msg.SetName("Msg");
        msg.AddColumn("Num", 4, 4, 1, 1, nullptr, false);
        msg.AddColumn("N67b0", 9, 255, 128, 1, nullptr, false);
        attachments.SetName("1-23");
        attachments.AddColumn("Num", 4, 4, 1, 1, nullptr, false);
        attachments.AddColumn("Q3f88", 15, 8, 2, 1, nullptr, false);
    }

    // Writes the pages and lists them in the page index with their owners.
    void Index(const std::vector<Page>& pages, const std::vector<uint32_t>& owners,
               bool longValues = false) {
        const auto pageSize = static_cast<uint32_t>(engine.database.pageSize);
        uint32_t last = 0;
        for (const Page& p : pages) last = std::max(last, p.number);
        std::string file(size_t{last + 2} * pageSize, '\0');
        for (const Page& p : pages)
            file.replace(size_t{p.number + 1} * pageSize, pageSize, p.Bytes(pageSize));
        ASSERT_TRUE(engine.database.dbFile.Open(dir.Write("db.edb", file)));
        CTempRecordList& offsets = longValues ? *engine.database.pageScanner.offPageLong
                                              : *engine.database.pageScanner.offPage;
        CTempRecordList& fdp =
            longValues ? *engine.database.pageScanner.fdpLong : *engine.database.pageScanner.fdp;
        for (size_t i = 0; i < pages.size(); ++i) {
            const int64_t offset = int64_t{pages[i].number + 1} * pageSize;
            offsets.Append(&offset);
            fdp.Append(&owners[i]);
        }
    }

    TempDir dir;
    FakeStatusText counter;
    FakeProgressBar bar;
    CStoreEngine engine;
    CTableDef msg, attachments;
};

const std::string kId("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
const uint64_t kIdNumber = 0x0807060504030201u;

TEST_F(MessageIndex, IdsOfVariableAndFixedColumns) {
    Index({{3, {{VariableIdNode(kId), 0}, {VariableIdNode(kId.substr(0, 7)), 0}}},
           {5, {{FixedIdNode(kId), 0}, {FixedIdNode(kId), 0}}},
           {6, {{VariableIdNode(kId), 0}}, -3},
           {7, {{VariableIdNode(kId), 0}}, 1015}},
          {40, 41, 40, 40});
    engine.IndexMessageIds(&msg, 40);
    engine.IndexMessageIds(&attachments, 41);
    // The 7-byte id and the pages with a bad tag count add nothing.
    EXPECT_EQ(ReadPairs<uint64_t>(engine.advanceIndexes.msgIndex),
              (std::vector<std::pair<uint32_t, uint64_t>>{{3, kIdNumber}}));
    EXPECT_EQ(ReadPairs<uint64_t>(engine.advanceIndexes.index1_23),
              (std::vector<std::pair<uint32_t, uint64_t>>{{5, kIdNumber}, {5, kIdNumber}}));
}

TEST_F(MessageIndex, NothingWithoutAUsableIdColumn) {
    Index({{3, {{FixedIdNode(kId), 0}}}}, {40});
    CTableDef noId, other;
    noId.SetName("Msg");
    noId.AddColumn("Num", 4, 4, 1, 1, nullptr, false);
    other.SetName("Folders");
    other.AddColumn("Num", 4, 4, 1, 1, nullptr, false);
    other.AddColumn("Q3f88", 15, 8, 2, 1, nullptr, false);
    for (CTableDef* t : {&noId, &other}) engine.IndexMessageIds(t, 40);
    engine.IndexMessageIds(&attachments, 0);
    for (IndexListPair* p : {&engine.advanceIndexes.msgIndex, &engine.advanceIndexes.index1_A,
                             &engine.advanceIndexes.index1_23})
        EXPECT_EQ(p->ids->GetCount(), 0u);
    EXPECT_TRUE(bar.positions.empty());
}

// A fixed id column at offset 0 of the fixed data is the table's first
// fixed column, not a missing one: its ids are indexed like any other's.
TEST_F(MessageIndex, AFixedIdThatIsTheFirstColumnIsIndexed) {
    const std::string firstIdNode =
        U16(2) + "kk" + std::string(1, '\x01') + std::string(1, '\0') + U16(12) + kId;
    Index({{3, {{firstIdNode, 0}, {firstIdNode, 0}}}}, {40});
    CTableDef firstColumn;
    firstColumn.SetName("1-A");
    firstColumn.AddColumn("Q3f88", 15, 8, 1, 1, nullptr, false);
    firstColumn.AddColumn("Q674a", 15, 8, 2, 1, nullptr, false);
    engine.IndexMessageIds(&firstColumn, 40);
    EXPECT_EQ(ReadPairs<uint64_t>(engine.advanceIndexes.index1_A),
              (std::vector<std::pair<uint32_t, uint64_t>>{{3, kIdNumber}, {3, kIdNumber}}));
}

TEST_F(MessageIndex, CounterAndBarOnEveryTenthPage) {
    std::vector<Page> pages;
    for (uint32_t n = 0; n < 57; ++n) pages.push_back({n + 1, {}});
    Index(pages, std::vector<uint32_t>(57, 99));
    engine.IndexMessageIds(&msg, 40);
    ASSERT_GE(counter.texts.size(), 2u);
    EXPECT_EQ(counter.texts[1], "processing 20 of 57 ");
    EXPECT_EQ(bar.positions, (std::vector<int>{17, 35, 52, 70, 87}));
    EXPECT_EQ(engine.advanceIndexes.msgIndex.ids->GetCount(), 0u);
}

TEST_F(MessageIndex, StopRequestEndsAtTheNextPage) {
    Index({{3, {{VariableIdNode(kId), 0}}}, {4, {{VariableIdNode(kId), 0}}}}, {40, 40});
    FakeProgress progress(2);
    engine.ports.progressCallback = progress.Fn();
    engine.ports.callbackContext = progress.Context();
    engine.IndexMessageIds(&msg, 40);
    EXPECT_EQ(ReadPairs<uint64_t>(engine.advanceIndexes.msgIndex).size(), 1u);
}

TEST_F(MessageIndex, LongValueIdsFromPrefixAndSuffix) {
    const std::string prefix("\x00\x00\x01", 3);
    const std::string compressed =
        U16(3) + U16(5) + std::string("\x02\x00\x00\x00\x00", 5) + "data";
    const std::string plain = U16(8) + std::string("\x00\x00\x01\x03\x00\x00\x00\x00", 8) + "data";
    const std::string zero = U16(8) + std::string(8, '\0') + "data";
    Index({{9, {{prefix, 0}, {compressed, 4}, {plain, 0}, {zero, 0}}},
           {10, {{prefix, 0}, {plain, 0}}}},
          {77, 78}, true);
    engine.IndexLongValues(&msg, 77);
    EXPECT_EQ(ReadPairs<uint32_t>(engine.advanceIndexes.lvMsgIndex),
              (std::vector<std::pair<uint32_t, uint32_t>>{{9, 258}, {9, 259}}));
    // Every long-value page redraws the counter.
    EXPECT_EQ(counter.texts,
              (std::vector<std::string>{"processing 1 of 2 ", "processing 2 of 2 "}));
    engine.IndexLongValues(&msg, 0);
    EXPECT_EQ(engine.advanceIndexes.lvMsgIndex.ids->GetCount(), 2u);
}

// The pass gathers every long-value page's ids while it reads the file;
// the index made from them is the one made by reading the pages, also where
// the gathered lists end early (a list that could not be written) and the
// remaining pages are read.
TEST_F(MessageIndex, GatheredLongValueIdsGiveTheIndexThePagesGive) {
    const std::string prefix("\x00\x00\x01", 3);
    const std::string compressed =
        U16(3) + U16(5) + std::string("\x02\x00\x00\x00\x00", 5) + "data";
    const std::string plain = U16(8) + std::string("\x00\x00\x01\x03\x00\x00\x00\x00", 8) + "data";
    const std::string longPrefix = U16(7) + U16(2) + std::string("\x04\x05", 2) + "data";
    const std::vector<Page> pages = {{9, {{prefix, 0}, {compressed, 4}, {plain, 0}}},
                                     {10, {{prefix, 0}, {plain, 0}}},
                                     {11, {{prefix, 0}, {plain, 0}}, -2},
                                     {12, {{std::string(9, '\x07'), 0}, {longPrefix, 4}}}};
    const std::vector<uint32_t> owners = {77, 78, 77, 77};
    Index(pages, owners, true);
    engine.IndexLongValues(&msg, 77);  // from the pages
    const auto fromPages = ReadPairs<uint32_t>(engine.advanceIndexes.lvMsgIndex);
    ASSERT_EQ(fromPages.size(), 3u);

    CTableDef* const tables[] = {&attachments, &engine.olderLayout.attTable1_24};
    engine.olderLayout.attTable1_24.SetName("1-24");
    for (size_t gathered : {pages.size(), size_t{1}}) {
        SCOPED_TRACE(gathered);
        engine.advanceIndexes.lvIdCounts = std::make_unique<CTempRecordList>(2, "T_LV_COUNT");
        engine.advanceIndexes.lvIds = std::make_unique<CTempRecordList>(4, "T_LV_ID");
        std::vector<PageTag> tags;
        for (size_t i = 0; i < gathered; ++i)
            engine.GatherLongValueIds(reinterpret_cast<const uint8_t*>(pages[i].Bytes().data()),
                                      tags);
        CTableDef& table = *tables[gathered == 1 ? 1 : 0];
        engine.IndexLongValues(&table, 77);
        IndexListPair& pair =
            gathered == 1 ? engine.advanceIndexes.lvIndex1_24 : engine.advanceIndexes.lvIndex1_23;
        EXPECT_EQ(ReadPairs<uint32_t>(pair), fromPages);
    }
}

// 32 KiB pages (an Exchange 2013 or later file) have the 80-byte header and
// the large-page tags, whose flags share the value's first word with the
// key or prefix length: the indexes read that word without them.
TEST_F(MessageIndex, LargePagesReadWithTheirOwnLayout) {
    engine.database.pageSize = 32768;
    const std::string prefix("\x00\x00\x01", 3);
    const std::string compressed =
        U16(3) + U16(5) + std::string("\x02\x00\x00\x00\x00", 5) + "data";
    const std::string plain = U16(8) + std::string("\x00\x00\x01\x03\x00\x00\x00\x00", 8) + "data";
    Index({{3, {{VariableIdNode(kId), 1}, {FixedIdNode(kId), 0}}}}, {40});
    engine.IndexMessageIds(&msg, 40);
    EXPECT_EQ(ReadPairs<uint64_t>(engine.advanceIndexes.msgIndex),
              (std::vector<std::pair<uint32_t, uint64_t>>{{3, kIdNumber}}));

    engine.database.dbFile.Close();
    Index({{4, {{prefix, 0}, {compressed, 4}, {plain, 1}}}}, {77}, true);
    engine.IndexLongValues(&msg, 77);
    EXPECT_EQ(ReadPairs<uint32_t>(engine.advanceIndexes.lvMsgIndex),
              (std::vector<std::pair<uint32_t, uint32_t>>{{4, 258}, {4, 259}}));
}

// Where pages hold copies of one record, lookups take the first entry of
// its id: the copy on the page of the newest database time (none of these
// pages is reached by a tree), of equal times the one read first. Every
// record stays listed.
struct CopyOrderCase {
    const char* name;
    std::vector<uint64_t> times;  // of pages 3, 4, 5, ... each holding the copied record
    uint32_t expected;            // the page a lookup gives
};

void PrintTo(const CopyOrderCase& c, std::ostream* out) { *out << c.name; }

const CopyOrderCase kCopyOrderCases[] = {
    {"EqualTimesKeepFileOrder", {5, 5, 5}, 3}, {"NewerLaterPage", {5, 9}, 4},
    {"NewerEarlierPage", {9, 5}, 3},           {"NewestInTheMiddle", {5, 9, 7}, 4},
    {"TwoNewestOfEqualTime", {5, 9, 7, 9}, 4},
};

class RecordCopyOrder : public MessageIndex, public ::testing::WithParamInterface<CopyOrderCase> {};

TEST_P(RecordCopyOrder, NewestCopyFirstEveryRecordKept) {
    const CopyOrderCase& c = GetParam();
    const std::string other("\x11\x12\x13\x14\x15\x16\x17\x18", 8);
    std::vector<Page> pages;
    std::vector<std::pair<uint32_t, uint64_t>> expectedPairs;
    for (uint32_t i = 0; i < c.times.size(); ++i) {
        // Each page also holds a record of its own, before and after the copy.
        std::string own = other;
        own[7] = static_cast<char>(i);
        uint64_t ownNumber = 0;
        std::memcpy(&ownNumber, own.data(), 8);
        Page page{3 + i, {{VariableIdNode(own), 0}, {VariableIdNode(kId), 0}}};
        if (i % 2) std::swap(page.nodes[0], page.nodes[1]);
        page.dbTime = c.times[i];
        pages.push_back(page);
        expectedPairs.emplace_back(3 + i, kIdNumber);
        expectedPairs.emplace_back(3 + i, ownNumber);
    }
    Index(pages, std::vector<uint32_t>(pages.size(), 40));
    engine.IndexMessageIds(&msg, 40);
    IndexListPair& index = engine.advanceIndexes.msgIndex;
    EXPECT_EQ(FindPageOfRecordId(static_cast<int64_t>(kIdNumber), *index.pageNumbers, *index.ids),
              c.expected);
    auto pairs = ReadPairs<uint64_t>(index);
    std::sort(pairs.begin(), pairs.end());
    std::sort(expectedPairs.begin(), expectedPairs.end());
    EXPECT_EQ(pairs, expectedPairs);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordCopyOrder, ::testing::ValuesIn(kCopyOrderCases),
                         [](const ::testing::TestParamInfo<CopyOrderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
