#include "ese/table_schema.h"

#include <gtest/gtest.h>

#include "ese/btree_walk.h"
#include "ese/catalog.h"

namespace {

std::unique_ptr<CColumnValue> Bytes(const std::string& s) {
    return std::make_unique<CColumnValue>(reinterpret_cast<const uint8_t*>(s.data()),
                                          static_cast<uint32_t>(s.size()));
}

// Columns: name, type, id.
struct Col {
    const char* name;
    uint32_t type;
    uint32_t id;
};

void AddAll(CTableDef& t, std::initializer_list<Col> cols) {
    for (const Col& c : cols) t.AddColumn(c.name, c.type, 0, c.id, 1, nullptr, false);
}

TEST(TableSchema, LookupsByExactName) {
    CTableDef t;
    AddAll(t, {{"S3001", kColumnText, 200},
               {"N1", kColumnLong, 1},
               {"B1", kColumnBinary, 201},
               {"F1", kColumnShort, 2},
               {"X", kColumnBinaryLike, 202}});
    EXPECT_EQ(t.FindColumn("S3001"), 0);
    EXPECT_EQ(t.FindColumn("s3001"), -1);
    EXPECT_EQ(t.FindColumn("X"), 4);
    EXPECT_EQ(t.FindColumn(""), -1);

    const CTableSchema& s = t.primary;
    EXPECT_EQ(s.VarColumnOrdinal("S3001"), 1);
    EXPECT_EQ(s.VarColumnOrdinal("F1"), 2);  // a fixed column after two variable ones
    EXPECT_EQ(s.VarColumnOrdinal("X"), 3);
    EXPECT_EQ(s.VarColumnOrdinal("none"), 0xFFFF);
    EXPECT_EQ(s.ColumnType("B1"), kColumnBinary);
    EXPECT_EQ(s.ColumnType("b1"), 0);
}

TEST(TableSchema, FixedColumnOffsetCountsSomeTypesAsZero) {
    CTableDef t;
    AddAll(t, {{"A", kColumnLong, 1},
               {"B", kColumnShort, 2},
               {"C", kColumnLongLong, 3},
               {"D", kColumnGuid, 4},
               {"E", kColumnDateTime, 5},
               {"F", kColumnBit, 6}});
    const CTableSchema& s = t.primary;
    EXPECT_EQ(s.FixedColumnOffset("A"), 0);
    EXPECT_EQ(s.FixedColumnOffset("D"), 6);  // types 4, 3 and 15: 4 + 2 + 0
    EXPECT_EQ(s.FixedColumnOffset("F"), 14);
    EXPECT_EQ(s.FixedColumnOffset("missing"), 0);
}

TEST(TableSchema, SortByColumnIdKeepsFirstOfEachId) {
    CTableSchema s;
    s.Append("third", kColumnText, 300, 10, Bytes("c"), 1);
    s.Append("first", kColumnLong, 1, 4, nullptr, 0);
    s.Append("dup", kColumnShort, 300, 2, Bytes("d"), 1);
    s.Append("second", kColumnBinary, 128, 0, Bytes("b"), 1);
    const CColumnValue* oldDefault = s.Column(0).defaultValue.get();
    s.SortByColumnId();
    ASSERT_EQ(s.GetCount(), 3u);
    EXPECT_EQ(s.Column(0).name, "first");
    EXPECT_EQ(s.Column(0).keep, 0);
    EXPECT_EQ(s.Column(0).defaultValue, nullptr);
    EXPECT_EQ(s.Column(1).name, "second");
    EXPECT_EQ(s.Column(2).name, "third");
    EXPECT_EQ(s.Column(2).size, 10);
    ASSERT_NE(s.Column(2).defaultValue, nullptr);
    EXPECT_NE(s.Column(2).defaultValue.get(), oldDefault);  // a copy
    EXPECT_EQ(s.Column(2).defaultValue->AsString(), "c");
}

TEST(TableSchema, SecondSetColumnsHaveTheirOwnDefaultCopies) {
    CTableDef t;
    t.AddColumn("P", kColumnLongText, 0, 256, 1, Bytes("x"), false);
    t.AddColumn("Q", kColumnLongText, 0, 257, 1, Bytes("y"), true);
    t.AddColumn("R", kColumnLongText, 0, 258, 1, nullptr, true);
    ASSERT_EQ(t.primary.GetCount(), 3u);
    ASSERT_EQ(t.second.GetCount(), 2u);
    const CColumnValue* inPrimary = t.primary.Column(1).defaultValue.get();
    const CColumnValue* inSecond = t.second.Column(0).defaultValue.get();
    ASSERT_NE(inPrimary, nullptr);
    ASSERT_NE(inSecond, nullptr);
    EXPECT_NE(inPrimary, inSecond);
    EXPECT_EQ(inPrimary->AsString(), "y");
    EXPECT_EQ(inSecond->AsString(), "y");
    EXPECT_EQ(t.primary.Column(2).defaultValue, nullptr);
    EXPECT_EQ(t.second.Column(1).defaultValue, nullptr);
}

TEST(TableSchema, IsSecondSetColumnNeedsIdAndNameOfFirstOccurrence) {
    CTableDef t;
    t.AddColumn("Q", kColumnLongText, 0, 257, 1, nullptr, true);
    t.AddColumn("Q2", kColumnLongText, 0, 257, 1, nullptr, true);
    const struct {
        uint32_t id;
        const char* name;
        bool expected;
    } cases[] = {{257, "Q", true}, {257, "Q2", false}, {258, "Q", false}, {257, "q", false}};
    for (const auto& c : cases) {
        bool isSecond = false;
        t.IsSecondSetColumn(c.id, c.name, isSecond);
        EXPECT_EQ(isSecond, c.expected) << c.id << " " << c.name;
    }
    bool already = true;  // an unmatched column leaves the flag alone
    t.IsSecondSetColumn(999, "Q", already);
    EXPECT_TRUE(already);

    // Columns added after a lookup are found by the next one; a later column
    // with an id already there does not take the first one's place.
    t.AddColumn("R", kColumnLongText, 0, 258, 1, nullptr, true);
    t.AddColumn("Q3", kColumnLongText, 0, 257, 1, nullptr, true);
    bool added = false, later = false, first = false;
    t.IsSecondSetColumn(258, "R", added);
    t.IsSecondSetColumn(257, "Q3", later);
    t.IsSecondSetColumn(257, "Q", first);
    EXPECT_TRUE(added);
    EXPECT_FALSE(later);
    EXPECT_TRUE(first);
}

TEST(TableSchema, SortDWordListSortsUnsigned) {
    std::vector<uint32_t> list = {5, 0xFFFFFFFF, 1, 5, 0};
    SortDWordList(list);
    EXPECT_EQ(list, (std::vector<uint32_t>{0, 1, 5, 5, 0xFFFFFFFF}));
    std::vector<uint32_t> empty;
    SortDWordList(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Catalog, LookupsIgnoreCaseAndTakeFirstMatch) {
    CCatalog c;
    c.AddEntry(10, 100, "Mailbox", "");
    c.AddEntry(11, 110, "Folders", "TemplateFolders");
    c.AddEntry(12, 120, "MAILBOX", "other");
    EXPECT_EQ(c.GetObjectId("mailbox"), 10u);
    EXPECT_EQ(c.GetRootPage("MailBox"), 100u);
    EXPECT_EQ(c.GetTemplateName("folders"), "TemplateFolders");
    EXPECT_EQ(c.GetTemplateName("Mailbox"), "");
    EXPECT_EQ(c.GetRootPageOf(12, "mailbox"), 120u);
    EXPECT_EQ(c.GetRootPageOf(11, "Mailbox"), 0u);  // name matches, object id does not
    EXPECT_EQ(c.GetObjectId("Msg"), 0u);
    EXPECT_EQ(c.GetRootPage("Msg"), 0u);
    EXPECT_EQ(c.GetTemplateName("Msg"), "");
}

// The advance scan reads the catalog and its shadow copy, which repeats
// every row: a repeated entry adds nothing, while entries that differ in any
// field (a second table of the same name, the same name under another
// object) are kept and the first still answers.
TEST(Catalog, RepeatedEntriesAddNothingDifferingOnesStay) {
    CCatalog c;
    for (int copy = 0; copy < 2; ++copy) {
        c.AddEntry(10, 100, "Folders-1-5e", "");
        c.AddEntry(11, 110, "Msg", "Template");
    }
    EXPECT_EQ(c.GetCount(), 2u);
    c.AddEntry(10, 101, "Folders-1-5e", "");  // another root page
    c.AddEntry(12, 100, "FOLDERS-1-5E", "");  // another object, the name in capitals
    c.AddEntry(11, 110, "Msg", "Template2");  // another template
    c.AddEntry(11, 110, "Ms", "gTemplate");   // the same letters split differently
    c.AddEntry(10, 101, "Folders-1-5e", "");  // repeats of entries that came later
    c.AddEntry(12, 100, "FOLDERS-1-5E", "");
    EXPECT_EQ(c.GetCount(), 6u);
    EXPECT_EQ(c.GetName(2), "Folders-1-5e");
    EXPECT_EQ(c.GetRootPage("folders-1-5e"), 100u);
    EXPECT_EQ(c.GetObjectId("folders-1-5e"), 10u);
    EXPECT_EQ(c.GetRootPageOf(12, "Folders-1-5E"), 100u);
    EXPECT_EQ(c.GetRootPageOf(10, "Folders-1-5E"), 100u);
    EXPECT_EQ(c.GetTemplateName("MSG"), "Template");
    EXPECT_EQ(c.GetTemplateName("ms"), "gTemplate");
}

// The catalog names each column's code page where a table row keeps its page
// count; a text column's values are read by it, any other column's bytes
// are not (the catalog names 1252 for binary columns too). Columns that
// differ only in their code page stay apart.
std::unique_ptr<CDbRecord> ColumnRow(uint32_t objid, uint32_t id, uint32_t type,
                                     const std::string& name, uint32_t codePage,
                                     const std::string& defaultValue = "") {
    auto number = [](uint32_t v, size_t size) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
        return bytes;
    };
    auto record = std::make_unique<CDbRecord>();
    for (int i = 0; i < 24; ++i) {
        std::string bytes;
        if (i == kCatalogObjidTable) bytes = number(objid, 4);
        if (i == kCatalogType) bytes = number(kCatalogTypeColumn, 2);
        if (i == kCatalogId) bytes = number(id, 4);
        if (i == kCatalogColtypOrPgnoFDP) bytes = number(type, 4);
        if (i == kCatalogPagesOrLocale) bytes = number(codePage, 4);
        if (i == kCatalogName) bytes = name;
        if (i == kCatalogDefaultValue) bytes = defaultValue;
        record->Append(Bytes(bytes));
    }
    return record;
}

TEST(TableSchema, TextColumnsTakeTheirCodePagesFromTheCatalog) {
    CTableDef catalog;
    catalog.records.Append(ColumnRow(8, 256, kColumnLongText, "S3001", 1200));
    catalog.records.Append(ColumnRow(8, 257, kColumnLongText, "Se1d", 1251));
    catalog.records.Append(ColumnRow(8, 128, kColumnText, "S42", 932, "\x96\xBC"));
    catalog.records.Append(ColumnRow(8, 258, kColumnLongBinary, "N1013", 1252));
    catalog.records.Append(ColumnRow(8, 259, kColumnLongText, "S1000", 0));
    catalog.records.Append(ColumnRow(8, 260, kColumnLongText, "S3613", 0x10000 + 1251));
    // The same column in another table, in another code page.
    catalog.records.Append(ColumnRow(9, 257, kColumnLongText, "Se1d", 1200));
    CTableDef table;
    LoadTableSchema(catalog, table, 8, false);
    ASSERT_EQ(table.primary.GetCount(), 6u);
    EXPECT_EQ(table.primary.Column(1).codePage, 1251);
    EXPECT_EQ(table.primary.Column(3).codePage, 1252);
    EXPECT_EQ(table.primary.TextCodePages(), (std::vector<uint16_t>{1200, 1251, 932, 0, 0, 0}));
    // A default value reads as its column's values do.
    EXPECT_EQ(table.primary.Column(2).defaultValue->AsString(), "名");

    CTableDef other;
    LoadTableSchema(catalog, other, 9, false);
    ASSERT_EQ(other.primary.GetCount(), 1u);
    EXPECT_EQ(other.primary.TextCodePages(), (std::vector<uint16_t>{1200}));

    // Sorting and the second set keep the code pages.
    table.AddColumn("S3d", kColumnLongText, 0, 200, 1, nullptr, true, 1251);
    EXPECT_EQ(table.second.TextCodePages(), (std::vector<uint16_t>{1251}));
    table.primary.SortByColumnId();
    EXPECT_EQ(table.primary.TextCodePages(),
              (std::vector<uint16_t>{932, 1251, 1200, 1251, 0, 0, 0}));
}

}  // namespace
