#include "ese/btree_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ese/catalog.h"
#include "ese/db_file.h"
#include "ese/long_value.h"
#include "ese/temp_record_list.h"
#include "support/fakes.h"
#include "support/synthetic_pages.h"
#include "support/temp_dir.h"

namespace {

using namespace synthetic;

Bytes Key64(uint64_t n) {
    Bytes key;
    for (int i = 7; i >= 0; --i) key.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return key;
}

// A long-value key: the id and the chunk's offset, both big-endian.
Bytes LvKey(uint32_t lid, uint32_t offset) { return Key64((uint64_t{lid} << 32) | offset); }

PageLayout Leaf(uint32_t id) {
    return PageLayout{0, 0, 8, 0x0802, {}, {IdRecordNode(id, Key64(id))}};
}

class Walk : public ::testing::Test {
protected:
    void Load(const std::vector<PageLayout>& pages) {
        m_path = m_dir.Write("db.edb", BuildFile(pages));
        ASSERT_TRUE(m_file.Open(m_path));
        reader.formatUpdate = 9;
        reader.pageSize = kSmallPage;
        reader.fileSize = m_file.Size();
        reader.dbFile = &m_file;
        table.AddColumn("Id", 4, 4, 1, 1, nullptr, false);
    }

    // The file made anew of other pages.
    void Reload(const std::vector<PageLayout>& pages) {
        m_file.Close();
        m_path = m_dir.Write("db.edb", BuildFile(pages));
        ASSERT_TRUE(m_file.Open(m_path));
        reader.fileSize = m_file.Size();
    }

    // The Id of every record read, in order; the records are then dropped.
    std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const auto& r : table.records) {
            const CColumnValue* v = r->GetValue(0);
            ids.push_back(v->Length() == 4 ? static_cast<uint32_t>(v->Data()[0]) : 0xFFFFFFFF);
        }
        table.records.RemoveAll();
        return ids;
    }

    void WalkFrom(uint32_t page, int64_t bound, const WalkContext& context = WalkContext()) {
        std::vector<uint32_t> visited{page};
        reader.WalkBTree(page, visited, &table, bound, "", nullptr, context);
    }

    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir m_dir;
    std::string m_path;
    CDbFile m_file;
    CPageReader reader;
    CTableDef table;
};

// Page 1 is a root over the leaves 2, 3 and 4 with the key numbers 10, 20, 30.
std::vector<PageLayout> ThreeLeaves() {
    PageLayout root{
        0,      0,  8,
        0x0801, {}, {ChildNode(Key64(10), 2), ChildNode(Key64(20), 3), ChildNode(Key64(30), 4)}};
    return {PageLayout{}, root, Leaf(2), Leaf(3), Leaf(4)};
}

TEST_F(Walk, WithoutBoundVisitsEveryLeafInTagOrderAndMovesTheBar) {
    Load(ThreeLeaves());
    FakeProgressBar bar;
    WalkContext context;
    context.progressBar = &bar;
    WalkFrom(1, 0, context);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(bar.positions, (std::vector<int>{33, 66, 100}));
}

TEST_F(Walk, BoundDescendsIntoTheFirstChildWhoseKeyExceedsIt) {
    Load(ThreeLeaves());
    const struct {
        int64_t bound;
        uint32_t leaf;
    } cases[] = {{5, 2}, {15, 3}, {25, 4}, {35, 4}};
    for (const auto& c : cases) {
        WalkFrom(1, c.bound);
        EXPECT_EQ(Ids(), std::vector<uint32_t>{c.leaf}) << "bound " << c.bound;
    }
}

TEST_F(Walk, AVisitedChildIsNotWalkedAgain) {
    Load(ThreeLeaves());
    std::vector<uint32_t> visited{1, 3};
    reader.WalkBTree(1, visited, &table, 0, "", nullptr, WalkContext());
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 4}));
    reader.WalkBTree(1, visited, &table, 15, "", nullptr, WalkContext());
    EXPECT_TRUE(Ids().empty());  // the bounded walk ends at the visited child
}

// Walks that share one set of visited pages (the per-mailbox folder tables
// of a store) read no page another walk has read, and their roots are not
// part of it unless a walk reached them as a child.
TEST_F(Walk, ASharedVisitedSetSpansWalks) {
    Load(ThreeLeaves());
    VisitedPageSet visited;
    WalkBTree(reader, 3, visited, &table, 0, "", nullptr, WalkContext());
    EXPECT_EQ(Ids(), std::vector<uint32_t>{3});
    EXPECT_TRUE(visited.empty());
    WalkBTree(reader, 1, visited, &table, 0, "", nullptr, WalkContext());
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(visited, (VisitedPageSet{2, 3, 4}));
    WalkBTree(reader, 1, visited, &table, 0, "", nullptr, WalkContext());
    EXPECT_TRUE(Ids().empty());
}

TEST_F(Walk, AStopRequestEndsTheWalk) {
    Load(ThreeLeaves());
    FakeProgress progress(3);  // the root and the first leaf are read
    WalkContext context;
    context.progress = progress.Fn();
    context.progressContext = progress.Context();
    WalkFrom(1, 0, context);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{2});
}

TEST_F(Walk, CyclesInTheTreeEnd) {
    // Page 1 points to itself and to page 2, which points back to 1 and on to leaf 3.
    PageLayout one{0, 0, 8, 0x0801, {}, {ChildNode(Key64(1), 1), ChildNode(Key64(2), 2)}};
    PageLayout two{0, 0, 8, 0x0800, {}, {ChildNode(Key64(1), 1), ChildNode(Key64(2), 3)}};
    Load({PageLayout{}, one, two, Leaf(3)});
    WalkFrom(1, 0);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{3});
}

// A damaged tree whose internal pages chain on through the whole file must
// not exhaust the stack.
TEST_F(Walk, LongChainsOfInternalPagesDoNotExhaustTheStack) {
    constexpr uint32_t kPages = 6000;
    std::vector<PageLayout> pages(1);
    for (uint32_t n = 1; n < kPages; ++n)
        pages.push_back(PageLayout{0, 0, 8, 0x0800, {}, {ChildNode(Key64(n), n + 1)}});
    pages.push_back(Leaf(7));
    Load(pages);
    WalkFrom(1, 0);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{7});
}

TEST_F(Walk, ChildrenBeyondTheFileAreSkipped) {
    PageLayout root{
        0,  0,
        8,  0x0801,
        {}, {ChildNode(Key64(1), 900), ChildNode(Key64(2), 2), ChildNode(Key64(3), 0xFFFFFFFF)}};
    Load({PageLayout{}, root, Leaf(2)});
    WalkFrom(1, 0);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{2});
    WalkFrom(-1, 0);
    EXPECT_TRUE(Ids().empty());
}

// Large pages keep a node's tag flags in its first word. The walk reads the
// tags twice, and the first reading clears the deleted bit in the buffer:
// the walk decodes a deleted node, the page-index read does not.
TEST_F(Walk, DeletedNodesOfLargePages) {
    Bytes deleted = IdRecordNode(2, Key64(2));
    deleted[1] |= 0x40;  // tag flag 2: deleted
    PageLayout leaf{0, 0, 8, 0x0802, {}, {IdRecordNode(1, Key64(1)), deleted}};
    m_path = m_dir.Write("large.edb", BuildFile({PageLayout{}, leaf}, kLargePage));
    ASSERT_TRUE(m_file.Open(m_path));
    reader.formatUpdate = 17;
    reader.pageSize = kLargePage;
    reader.fileSize = m_file.Size();
    reader.dbFile = &m_file;
    table.AddColumn("Id", 4, 4, 1, 1, nullptr, false);
    WalkFrom(1, 0);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2}));

    CTempRecordList offsets(8, "H5_TEST_OFF"), owners(4, "H5_TEST_FDP");
    const int64_t offset = 2 * kLargePage;
    const uint32_t owner = 8;
    offsets.Append(&offset);
    owners.Append(&owner);
    reader.ReadTableFromIndex(&table, 8, offsets, owners, WalkContext());
    EXPECT_EQ(Ids(), std::vector<uint32_t>{1});
}

// Long-value leaf pages 1 and 2: two long values interleaved, the 8-byte
// header node of long value 1, a last chunk of exactly 8 bytes (data, not a
// header: its key holds the offset), and a chain from page 2 back to page 1.
std::vector<PageLayout> LongValuePages() {
    PageLayout one{
        0,
        2,
        9,
        0x0882,
        {},
        {ChunkNode(Bytes{0, 0, 0, 1}, Bytes(8, 0x11)), ChunkNode(LvKey(1, 0), Text("hello ")),
         ChunkNode(LvKey(2, 0), Text("other")), ChunkNode(LvKey(1, 6), Text("world"))}};
    PageLayout two{
        1,  1,
        9,  0x0882,
        {}, {ChunkNode(LvKey(1, 11), Text("!")), ChunkNode(LvKey(1, 12), Text(" 8 bytes"))}};
    PageLayout space{0, 0, 9, 0x08A2, {}, {ChunkNode(LvKey(1, 12), Text("space"))}};
    return {PageLayout{}, one, two, space};
}

TEST_F(Walk, LongValueChunksFollowTheChainUntilItLoops) {
    Load(LongValuePages());
    const std::string path = m_dir.Path() + "/lv";
    std::vector<uint32_t> visited{1};
    reader.WalkBTree(1, visited, nullptr, int64_t{1} << 32, path, nullptr, WalkContext());
    EXPECT_EQ(ReadFile(path), "hello world! 8 bytes");
    reader.WalkBTree(1, visited, nullptr, int64_t{2} << 32, path, nullptr, WalkContext());
    EXPECT_EQ(ReadFile(path), "other");
}

TEST_F(Walk, LongValuesWithoutChunksOrFileLeaveNothing) {
    Load(LongValuePages());
    const std::string path = m_dir.Path() + "/lv";
    std::vector<uint32_t> visited{1};
    reader.WalkBTree(1, visited, nullptr, int64_t{5} << 32, path, nullptr, WalkContext());
    EXPECT_FALSE(std::filesystem::exists(path));
    reader.WalkBTree(1, visited, &table, int64_t{1} << 32, "", nullptr, WalkContext());
    EXPECT_TRUE(table.records.IsEmpty());
}

TEST_F(Walk, LongValueFromTheIndexReadsEveryIndexedPageOnce) {
    Load(LongValuePages());
    CTempRecordList pages(4, "H5_TEST_LV_PG"), ids(4, "H5_TEST_LV_ID");
    for (uint32_t page : {2u, 1u, 2u, 3u, 1u}) {
        const uint32_t lid = 1;
        pages.Append(&page);
        ids.Append(&lid);
    }
    const std::string path = m_dir.Path() + "/lv";
    ExtractLongValueFromIndex(reader, path, int64_t{1} << 32, pages, ids);
    // Each page once, every chunk at its offset whatever the order of the
    // pages; the space-tree page 3 holds no chunks.
    EXPECT_EQ(ReadFile(path), "hello world! 8 bytes");
    ExtractLongValueFromIndex(reader, path, int64_t{3} << 32, pages, ids);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The index held in memory gives each value's pages in list order, each
// page read once, as the lists do; pairs past the shorter list are not listed.
TEST_F(Walk, LongValueFromTheIndexInMemoryMatchesTheLists) {
    Load(LongValuePages());
    CTempRecordList pages(4, "H5_TEST_LV_PG"), ids(4, "H5_TEST_LV_ID");
    const std::pair<uint32_t, uint32_t> pairs[] = {{2, 1}, {1, 2}, {1, 1}, {2, 1}, {3, 1}};
    for (const auto& [page, lid] : pairs) {
        pages.Append(&page);
        ids.Append(&lid);
    }
    const uint32_t unpaired = 1;
    pages.Append(&unpaired);
    CLongValueIndex index;
    index.Build(pages, ids);
    EXPECT_EQ(index.PagesOf(1), (std::vector<uint32_t>{2, 1, 2, 3}));
    EXPECT_EQ(index.PagesOf(2), std::vector<uint32_t>{1});
    const std::string path = m_dir.Path() + "/lv";
    for (int64_t lid : {1, 2, 3}) {
        ExtractLongValueFromIndex(reader, path, lid << 32, pages, ids);
        const std::string fromLists = std::filesystem::exists(path) ? ReadFile(path) : "-";
        ExtractLongValueFromIndex(reader, path, lid << 32, index);
        const std::string fromIndex = std::filesystem::exists(path) ? ReadFile(path) : "-";
        EXPECT_EQ(fromIndex, fromLists) << "long value " << lid;
    }
    ExtractLongValueFromIndex(reader, path, int64_t{1} << 32, index);
    EXPECT_EQ(ReadFile(path), "hello world! 8 bytes");
}

// A copy of a long value asks whether to stop for each page it reads and
// each chunk it writes (a value can fill the file), and once asked, reads and
// writes nothing more: the file of a stopped copy holds nothing.
TEST_F(Walk, ALongValueCopyEndsWhereAStopIsAsked) {
    Load(LongValuePages());
    CTempRecordList pages(4, "H5_TEST_LV_PG"), ids(4, "H5_TEST_LV_ID");
    for (uint32_t page : {1u, 2u}) {
        const uint32_t lid = 1;
        pages.Append(&page);
        ids.Append(&lid);
    }
    CLongValueIndex index;
    index.Build(pages, ids);
    struct StopFrom {
        int call;  // the first call that answers stop; 0: none does
        int calls = 0;
        static bool Ask(void* self) {
            auto* s = static_cast<StopFrom*>(self);
            return ++s->calls >= s->call && s->call > 0;
        }
    };
    const struct {
        const char* name;
        bool walk;  // along the tree's chain, else from the index
        int stopFrom;
        const char* value;  // null: no file
    } cases[] = {
        {"walk, no stop", true, 0, "hello world! 8 bytes"},
        {"walk, stop at the chain's first page", true, 2, nullptr},
        {"walk, stop at the chain's second page", true, 3, nullptr},
        {"index, no stop", false, 0, "hello world! 8 bytes"},
        {"index, stop at the first page", false, 1, nullptr},
        {"index, stop at the second page", false, 2, nullptr},
    };
    const std::string path = m_dir.Path() + "/lv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopFrom stop{c.stopFrom};
        if (c.walk) {
            WalkContext context;
            context.progress = &StopFrom::Ask;
            context.progressContext = &stop;
            std::vector<uint32_t> visited;
            reader.WalkBTree(1, visited, nullptr, int64_t{1} << 32, path, nullptr, context);
        } else {
            ExtractLongValueFromIndex(reader, path, int64_t{1} << 32, index, kWholeLongValue,
                                      &StopFrom::Ask, &stop);
        }
        if (c.value)
            EXPECT_EQ(ReadFile(path), c.value);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
        std::filesystem::remove(path);
    }
}

TEST(FindPageOfRecordId, FirstMatchingIdWins) {
    CTempRecordList pages(4, "H5_TEST_REC_PG"), ids(8, "H5_TEST_REC_ID");
    const std::pair<uint32_t, int64_t> entries[] = {{10, 5}, {11, 7}, {12, 5}};
    for (const auto& [page, id] : entries) {
        pages.Append(&page);
        ids.Append(&id);
    }
    EXPECT_EQ(FindPageOfRecordId(7, pages, ids), 11u);
    EXPECT_EQ(FindPageOfRecordId(5, pages, ids), 10u);
    EXPECT_EQ(FindPageOfRecordId(9, pages, ids), 0u);
}

// One catalog row with the values the schema loader reads by position.
std::unique_ptr<CDbRecord> CatalogRow(uint32_t objid, uint16_t type, uint32_t id, uint32_t coltyp,
                                      const std::string& name,
                                      const std::string& defaultValue = "") {
    auto record = std::make_unique<CDbRecord>();
    for (int i = 0; i < 24; ++i) {
        Bytes bytes;
        if (i == kCatalogObjidTable) Append32(bytes, objid);
        if (i == kCatalogType) Append16(bytes, type);
        if (i == kCatalogId) Append32(bytes, id);
        if (i == kCatalogColtypOrPgnoFDP) Append32(bytes, coltyp);
        if (i == kCatalogSpaceUsage) Append32(bytes, 4);
        if (i == kCatalogName) bytes = Text(name);
        if (i == kCatalogDefaultValue) bytes = Text(defaultValue);
        record->Append(
            std::make_unique<CColumnValue>(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    return record;
}

TEST(LoadTableSchema, FirstRowOfAnIdWinsAndTheLongValueTreeAddsColumn5000) {
    CTableDef catalog;
    catalog.records.Append(CatalogRow(8, 1, 8, 31, "table"));
    catalog.records.Append(CatalogRow(8, 2, 1, 4, "First"));
    catalog.records.Append(CatalogRow(8, 2, 1, 4, "Again"));
    catalog.records.Append(CatalogRow(8, 3, 2, 33, "index"));
    catalog.records.Append(CatalogRow(9, 2, 2, 4, "Elsewhere"));
    catalog.records.Append(CatalogRow(8, 4, 12, 32, "LV"));
    CTableDef table;
    EXPECT_EQ(LoadTableSchema(catalog, table, 8, false), 12u);
    ASSERT_EQ(table.primary.GetCount(), 2u);
    EXPECT_EQ(table.primary.Column(0).name, "First");
    EXPECT_EQ(table.primary.Column(1).name, "LV");
    EXPECT_EQ(table.primary.Column(1).id, kLongValueColumnId);
    EXPECT_EQ(table.primary.Column(1).type, 32u);
}

// Only the first row of a column id is kept for loads, yet every long-value
// row counts until one gives a tree: the first row with a non-zero id gives
// the tree the columns are loaded with, while the table's own tree is the
// first long-value row's, even 0. A column row with id 5000 before them
// keeps its place.
TEST(LoadTableSchema, LaterLongValueRowsStillGiveTheTree) {
    CTableDef catalog;
    catalog.records.Append(CatalogRow(8, 2, kLongValueColumnId, 4, "Column5000"));
    catalog.records.Append(CatalogRow(8, 4, 0, 32, "LV0"));
    catalog.records.Append(CatalogRow(8, 4, 12, 32, "LV12"));
    catalog.records.Append(CatalogRow(8, 4, 13, 32, "LV13"));
    CTableDef table;
    EXPECT_EQ(LoadTableSchema(catalog, table, 8, false), 12u);
    ASSERT_EQ(table.primary.GetCount(), 1u);
    EXPECT_EQ(table.primary.Column(0).name, "Column5000");
    EXPECT_EQ(FindLongValueTree(catalog, 8), 0u);
}

// Columns equal in every field are kept once for all the tables that have
// them; a column that differs in any field is a column of its own.
TEST(LoadTableSchema, TablesWithEqualColumnsEachLoadTheirOwn) {
    CTableDef catalog;
    catalog.records.Append(CatalogRow(8, 2, 1, 4, "Same"));
    catalog.records.Append(CatalogRow(9, 2, 1, 4, "Same"));
    catalog.records.Append(CatalogRow(9, 2, 2, 4, "same"));
    catalog.records.Append(CatalogRow(10, 2, 1, 5, "Same"));
    catalog.records.Append(CatalogRow(11, 2, 1, 4, "Same", "x"));
    catalog.records.Append(CatalogRow(12, 2, 1, 4, "Sam", "ex"));
    const struct {
        uint32_t objid;
        std::vector<std::string> names;
        uint32_t type;
        std::string defaultValue;
    } cases[] = {{8, {"Same"}, 4, ""},
                 {9, {"Same", "same"}, 4, ""},
                 {10, {"Same"}, 5, ""},
                 {11, {"Same"}, 4, "x"},
                 {12, {"Sam"}, 4, "ex"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objid);
        CTableDef table;
        LoadTableSchema(catalog, table, c.objid, false);
        ASSERT_EQ(table.primary.GetCount(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(table.primary.Column(i).name, c.names[i]);
        EXPECT_EQ(table.primary.Column(0).type, c.type);
        const CColumnValue* d = table.primary.Column(0).defaultValue.get();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->Data()), d->Length()),
                  c.defaultValue);
    }
}

// Once the catalog is read its column store gives back its working room;
// a row coming after that still repeats no column id.
TEST(LoadTableSchema, RowsAfterTheStoreWasShrunkStillRepeatNoId) {
    CCatalogColumns columns;
    columns.Add(*CatalogRow(8, 2, 1, 4, "First"));
    columns.Add(*CatalogRow(8, 4, 12, 32, "LV"));
    columns.ShrinkToFit();
    columns.Add(*CatalogRow(8, 2, 1, 4, "Again"));
    columns.Add(*CatalogRow(8, 4, 13, 32, "LV13"));
    columns.Add(*CatalogRow(8, 2, 2, 4, "Second"));
    CTableDef table;
    EXPECT_EQ(LoadTableSchema(columns, table, 8, false), 12u);
    ASSERT_EQ(table.primary.GetCount(), 3u);
    EXPECT_EQ(table.primary.Column(0).name, "First");
    EXPECT_EQ(table.primary.Column(1).name, "LV");
    EXPECT_EQ(table.primary.Column(2).name, "Second");
}

// The loader finds an object's rows through an index of the catalog rows;
// rows appended after a load, and rows read again from the start, are what
// the next load sees.
TEST(LoadTableSchema, RowsAddedOrReadAgainAfterALoadCount) {
    CTableDef catalog;
    catalog.records.Append(CatalogRow(8, 2, 1, 4, "First"));
    CTableDef before;
    EXPECT_EQ(LoadTableSchema(catalog, before, 8, false), 0u);
    EXPECT_EQ(before.primary.GetCount(), 1u);

    catalog.records.Append(CatalogRow(8, 4, 12, 32, "LV"));
    catalog.records.Append(CatalogRow(8, 2, 3, 4, "Later"));
    CTableDef appended;
    EXPECT_EQ(LoadTableSchema(catalog, appended, 8, false), 12u);
    ASSERT_EQ(appended.primary.GetCount(), 3u);
    EXPECT_EQ(appended.primary.Column(2).name, "Later");
    EXPECT_EQ(FindLongValueTree(catalog, 8), 12u);

    catalog.records.RemoveAll();
    for (uint32_t objid : {8u, 8u, 8u})
        catalog.records.Append(CatalogRow(objid, 2, 7, 4, "Reread"));
    CTableDef reread;
    EXPECT_EQ(LoadTableSchema(catalog, reread, 8, false), 0u);
    ASSERT_EQ(reread.primary.GetCount(), 1u);
    EXPECT_EQ(reread.primary.Column(0).name, "Reread");
    EXPECT_EQ(FindLongValueTree(catalog, 8), 0u);
}

TEST(FindTable, ExactNameOnly) {
    std::vector<std::unique_ptr<CTableDef>> tables;
    tables.push_back(std::make_unique<CTableDef>());
    tables.back()->SetName("MSysObjects");
    EXPECT_EQ(FindTable(tables, "MSysObjects"), tables[0].get());
    EXPECT_EQ(FindTable(tables, "msysobjects"), nullptr);
}

// A damaged owner id that names no tree of the catalog (0, or an id no
// tree has) says nothing of another tree: a page the walk reaches with one
// is the tree's own, but for a space tree's page and, on a data leaf, the
// records of another shape than the table's. A page that names another
// tree is not read. Without a catalog only 0 is known to name no tree.
TEST_F(Walk, APageWhoseOwnerIdNamesNoTreeIsTheTreesOwn) {
    Load(ThreeLeaves());
    CCatalog catalog;
    catalog.AddEntry(8, 1, "Table", "");
    catalog.AddEntry(10, 20, "Other", "");
    catalog.AddTree(9);  // a long-value tree
    RecordLayout twoColumns;
    twoColumns.key = Key64(3);
    twoColumns.lastFixed = 2;
    twoColumns.fixed = {3, 0, 0, 0, 3, 0, 0, 0, 0};
    const struct {
        const char* name;
        int32_t owner;
        uint32_t flags;
        bool otherShape;
        bool withCatalog;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"OwnerIdZero", 0, 0x0802, false, true, {2, 3, 4}},
        {"OwnerIdNoTreeHas", 0x7FFF0000, 0x0802, false, true, {2, 3, 4}},
        {"AnotherTablesPage", 10, 0x0802, false, true, {2, 4}},
        {"AnotherTreesPage", 9, 0x0802, false, true, {2, 4}},
        {"RecordsOfAnotherShape", 0, 0x0802, true, true, {2, 4}},
        {"RecordsOfTheTablesShapeOwnPage", 8, 0x0802, true, true, {2, 3, 4}},
        {"SpaceTreePage", 0, 0x0822, false, true, {2, 4}},
        {"NoCatalogOwnerIdZero", 0, 0x0802, false, false, {2, 3, 4}},
        {"NoCatalogOwnerIdNoTreeHas", 0x7FFF0000, 0x0802, false, false, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageLayout> pages = ThreeLeaves();
        pages[3].objectId = c.owner;
        pages[3].flags = c.flags;
        if (c.otherShape) pages[3].nodes = {RecordNode(twoColumns)};
        Reload(pages);
        reader.catalog = c.withCatalog ? &catalog : nullptr;
        WalkFrom(1, 0);
        // The own page is read whatever its records; 3 is read as column 1.
        EXPECT_EQ(Ids(), c.ids);
    }
    // The first page's owner id damaged: the tree is the table whose root
    // the catalog says it is.
    for (const int32_t owner : {0, 0x7FFF0000}) {
        std::vector<PageLayout> pages = ThreeLeaves();
        pages[1].objectId = owner;
        Reload(pages);
        reader.catalog = &catalog;
        WalkFrom(1, 0);
        EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3, 4})) << owner;
    }
}

// The same for the pages of a long value's chain: a page of another tree,
// or one that is no long-value page, adds none of its chunks.
TEST_F(Walk, ALongValuePageWhoseOwnerIdNamesNoTreeIsTheTreesOwn) {
    Load(LongValuePages());
    CCatalog catalog;
    catalog.AddEntry(8, 1, "Table", "");
    catalog.AddTree(9);
    const struct {
        int32_t owner;
        uint32_t flags;
        std::string value;
    } cases[] = {
        {0, 0x0882, "hello world! 8 bytes"},
        {0x7FFF0000, 0x0882, "hello world! 8 bytes"},
        {8, 0x0882, "hello world"},
        {0, 0x0802, "hello world"},
    };
    const std::string path = m_dir.Path() + "/lv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        std::vector<PageLayout> pages = LongValuePages();
        pages[2].objectId = c.owner;
        pages[2].flags = c.flags;
        Reload(pages);
        reader.catalog = &catalog;
        std::vector<uint32_t> visited{1};
        reader.WalkBTree(1, visited, nullptr, int64_t{1} << 32, path, nullptr, WalkContext());
        EXPECT_EQ(ReadFile(path), c.value);
    }
}

}  // namespace
