#include "ese/record_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ese/page_reader.h"
#include "ese/table_schema.h"
#include "support/synthetic_pages.h"

namespace {

using synthetic::Bytes;
using synthetic::RecordLayout;
using synthetic::TaggedArea;
using synthetic::Text;

Bytes Node(const RecordLayout& r) { return synthetic::RecordNode(r); }

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

class RecordDecoder : public ::testing::Test {
protected:
    void SetUpReader(int32_t formatUpdate, int64_t pageSize) {
        reader.formatUpdate = formatUpdate;
        reader.pageSize = pageSize;
    }

    void Column(const std::string& name, uint32_t type, int16_t size, uint32_t id,
                const Bytes& defaultValue = {}) {
        std::unique_ptr<CColumnValue> value;
        if (!defaultValue.empty())
            value = std::make_unique<CColumnValue>(defaultValue.data(),
                                                   static_cast<uint32_t>(defaultValue.size()));
        table.AddColumn(name, type, size, id, 1, std::move(value), false);
    }

    // Puts the node on a leaf page as its first node after tag 0 and
    // decodes the page. Returns the number of records decoded.
    size_t Parse(const Bytes& node, int64_t messageKey = 0, uint64_t folderKey = 0) {
        const size_t before = table.records.GetCount();
        auto page = NewPageBuffer();
        const size_t h = reader.HeaderSize();
        const bool large = reader.IsLargePageLayout();
        const size_t size = static_cast<size_t>(reader.pageSize);
        // Tag 0: a 4-byte key prefix at offset 0; tag 1: the node at offset 16.
        const uint8_t prefix[] = {0x7F, 0x80, 0x00, 0x00};
        std::copy(std::begin(prefix), std::end(prefix), page->begin() + h);
        std::copy(node.begin(), node.end(), page->begin() + h + 16);
        auto put16 = [&](size_t at, uint16_t v) {
            (*page)[at] = static_cast<uint8_t>(v);
            (*page)[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        put16(34, 2);
        put16(36, 0x0802);
        put16(size - 4, 4);
        put16(size - 2, 0);
        put16(size - 8,
              large ? static_cast<uint16_t>(node.size()) : static_cast<uint16_t>(node.size()));
        put16(size - 6, 16);
        reader.ParseLeafPage(*page, &table, messageKey, nullptr, folderKey);
        return table.records.GetCount() - before;
    }

    std::string Value(size_t record, int column) const {
        const CColumnValue* v = table.records.GetAt(record)->GetValue(column);
        return v && !v->IsEmpty()
                   ? std::string(reinterpret_cast<const char*>(v->Data()), v->Length())
                   : std::string();
    }

    CPageReader reader;
    CTableDef table;
};

TEST_F(RecordDecoder, VariableEntriesEndingAtTheFrameEndLeaveNoTaggedArea) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("A", kColumnText, 255, 128);
    Column("B", kColumnText, 255, 129);
    RecordLayout r;
    r.lastFixed = 1;
    r.lastVariable = 129;
    r.fixed = {1, 0, 0, 0, 0};  // the value and a null bitmap byte
    r.variableOffsets = {0x0005, 0x0009};
    r.variableData = Text("abcdefghi");
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), "abcde");
    EXPECT_EQ(Value(0, 2), "fghi");
}

TEST_F(RecordDecoder, NullVariableEntriesAreEmptyAndTaggedDataFollowsTheArray) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("A", kColumnText, 255, 128);
    Column("B", kColumnText, 255, 129, Text("dflt"));
    Column("T", kColumnLongText, 0, 256);
    Column("U", kColumnLongText, 0, 257);
    RecordLayout r;
    r.lastFixed = 1;
    r.lastVariable = 129;
    r.fixed = {1, 0, 0, 0, 0};
    r.variableOffsets = {0x8000, 0x8000};
    // The second value runs to the frame's last byte.
    r.tagged = TaggedArea({{256, 8}, {257, 11}}, Text("xyzlast"));
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), "");
    EXPECT_EQ(Value(0, 2), "dflt");  // a null entry gives the column's default value
    EXPECT_EQ(Value(0, 3), "xyz");
    EXPECT_EQ(Value(0, 4), "last");
}

// Small pages: a tagged value begins with a flag byte only when bit 0x4000
// of its offset word says so, and the offset is the word's low 13 bits.
TEST_F(RecordDecoder, OldLayoutFlagByteOnlyWhenTheOffsetWordSaysSo) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("Plain", kColumnBinary, 0, 256);
    Column("Flagged", kColumnBinary, 0, 257);
    RecordLayout r;
    r.lastFixed = 1;
    r.fixed = {1, 0, 0, 0, 0};
    r.tagged = TaggedArea({{256, 0x0008}, {257, 0x400B}}, {0x01, 0x02, 0x03, 0x08, 0x04, 0x05});
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), std::string("\x01\x02\x03"));
    EXPECT_EQ(Value(0, 2), std::string("\x04\x05"));  // 0x08 is the flag byte
}

// A value is a long-value reference only where the record marks it so: a
// tagged value whose flag byte has the separated bit, in every layout. A
// tagged value stored without a flag byte, and every fixed and variable
// value, is the value itself however short.
TEST_F(RecordDecoder, OnlyTheFlagByteMakesAValueALongValueReference) {
    const Bytes oldest = {0x00, 0x01, 0x03, 0x00, 'h', 'i', '!', 0x01,
                          0x01, 0x05, 0x80, 0x04, 1,   0,   0,   0};
    const struct {
        const char* name;
        int32_t formatUpdate;
        int64_t pageSize;
        Bytes tagged;
        std::string first;  // column 256, never a reference
        bool secondIsReference;
    } cases[] = {
        {"small pages, no flag byte", 9, 4096,
         TaggedArea({{256, 0x0008}, {257, 0x400B}}, {'h', 'i', '!', 0x05, 1, 0, 0, 0}), "hi!",
         true},
        {"small pages, flag byte without the separated bit", 9, 4096,
         TaggedArea({{256, 0x4008}, {257, 0x400B}}, {0x01, 'h', 'i', 0x01, 'x'}), "hi", false},
        {"large pages", 17, 32768,
         TaggedArea({{256, 0x0008}, {257, 0x000B}}, {0x00, 'h', 'i', 0x04, 1, 0, 0, 0}), "hi",
         true},
        {"oldest format", 2, 4096, oldest, "hi!", true},
    };
    Column("Id", kColumnLong, 4, 1);
    Column("V", kColumnText, 255, 128);
    Column("T", kColumnLongBinary, 0, 256);
    Column("U", kColumnLongBinary, 0, 257);
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpReader(c.formatUpdate, c.pageSize);
        RecordLayout r;
        r.lastFixed = 1;
        r.lastVariable = 128;
        r.fixed = {1, 0, 0, 0, 0};
        r.variableOffsets = {0x0002};
        r.variableData = Text("ab");
        r.tagged = c.tagged;
        ASSERT_EQ(Parse(Node(r)), 1u);
        const CDbRecord& record = *table.records.GetAt(at);
        EXPECT_FALSE(record.GetValue(0)->IsLongValueReference());
        EXPECT_EQ(Value(at, 1), "ab");
        EXPECT_FALSE(record.GetValue(1)->IsLongValueReference());
        EXPECT_EQ(Value(at, 2), c.first);
        EXPECT_FALSE(record.GetValue(2)->IsLongValueReference());
        EXPECT_EQ(record.GetValue(3)->IsLongValueReference(), c.secondIsReference);
        ++at;
    }
}

// The entries end where the first value begins: value bytes that happen to
// look like one more entry (a known column id and a growing offset) are data.
TEST_F(RecordDecoder, TaggedEntriesEndWhereTheFirstValueBegins) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("First", kColumnBinary, 0, 256);
    Column("Second", kColumnBinary, 0, 257);
    RecordLayout r;
    r.lastFixed = 1;
    r.fixed = {1, 0, 0, 0, 0};
    // The first value's bytes read as the entry (257, 8).
    const Bytes value = {0x01, 0x01, 0x08, 0x00, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    r.tagged = TaggedArea({{256, 0x0004}}, value);
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), std::string(value.begin(), value.end()));
    EXPECT_EQ(Value(0, 2), "");
}

// Large pages: 15-bit offsets (bit 15 marks a column of a derived table), a
// flag byte before every value; compressed values of ids from 256 restored.
TEST_F(RecordDecoder, LargePagesTakeFifteenBitOffsetsAndRestoreCompressedValues) {
    SetUpReader(17, 32768);
    Column("Id", kColumnLong, 4, 1);
    Column("Variable", kColumnLongBinary, 0, 255);
    Column("Tagged", kColumnLongBinary, 0, 256);
    Column("Derived", kColumnLongBinary, 0, 300);
    RecordLayout r;
    r.lastFixed = 1;
    r.fixed = {1, 0, 0, 0, 0};
    const Bytes packed = {0x0C, 0x61, 0xF1, 0x18};  // "abc" in 7-bit characters
    Bytes data = {0x02};
    Append(data, packed);
    data.push_back(0x02);
    Append(data, packed);
    data.push_back(0x00);
    Append(data, Text("de"));
    r.tagged = TaggedArea({{255, 12}, {256, 17}, {300, 0x8000 | 22}}, data);
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), std::string(packed.begin(), packed.end()));  // id 255: as stored
    EXPECT_EQ(Value(0, 2), "abc");
    EXPECT_EQ(Value(0, 3), "de");
}

// Every format update from 17 on stores compressed values (real files say
// 20); before 17 a value's bytes are kept as they are.
TEST_F(RecordDecoder, CompressedValuesRestoredFromFormatUpdate17On) {
    const Bytes packed = {0x0C, 0x61, 0xF1, 0x18};  // "abc" in 7-bit characters
    Column("Id", kColumnLong, 4, 1);
    Column("Tagged", kColumnLongBinary, 0, 256);
    size_t record = 0;
    for (const auto& [formatUpdate, restored] :
         {std::pair{9, false}, std::pair{16, false}, std::pair{17, true}, std::pair{20, true}}) {
        SCOPED_TRACE(formatUpdate);
        SetUpReader(formatUpdate, 32768);
        RecordLayout r;
        r.lastFixed = 1;
        r.fixed = {1, 0, 0, 0, 0};
        Bytes data = {0x02};
        Append(data, packed);
        r.tagged = TaggedArea({{256, 4}}, data);
        ASSERT_EQ(Parse(Node(r)), 1u);
        EXPECT_EQ(Value(record++, 1), restored ? "abc" : std::string(packed.begin(), packed.end()));
    }
}

TEST_F(RecordDecoder, FixedColumnsFollowTheCursorAndTheRecordHeader) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("Big", kColumnLongLong, 8, 2);
    Column("Flag", kColumnBit, 1, 3);
    Column("Missing", kColumnShort, 2, 4, {0x34, 0x12});
    Column("Long", kColumnLongBinary, 0, 5);  // type 11 comes from the tagged area
    RecordLayout r;
    r.lastFixed = 3;
    r.fixed = {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0x00};  // ends with the bitmap
    r.tagged = TaggedArea({{5, 4}}, Text("tag"));
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), std::string("\x01\x02\x03\x04\x05\x06\x07\x08"));
    // A 1-byte last fixed column starts 2 bytes before the variable-offset
    // array; the record header counts it, so it is read.
    EXPECT_EQ(Value(0, 2), std::string("\xFF"));
    EXPECT_EQ(Value(0, 3), std::string("\x34\x12"));  // beyond the fixed data: the default
    EXPECT_EQ(Value(0, 4), "tag");
}

// Decoding only some columns: the others are empty, and the columns after
// them are still found where the fixed, variable and tagged columns left
// out put them; the filter holds for its table and its scope only.
TEST_F(RecordDecoder, OnlyTheColumnsAskedForAreDecoded) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("Big", kColumnLongLong, 8, 2);
    Column("A", kColumnText, 255, 128);
    Column("B", kColumnText, 255, 129);
    Column("T", kColumnLongText, 0, 256);
    Column("U", kColumnLongText, 0, 257);
    RecordLayout r;
    r.lastFixed = 2;
    r.lastVariable = 129;
    r.fixed = {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x00};
    r.variableOffsets = {0x0005, 0x0009};
    r.variableData = Text("abcdefghi");
    r.tagged = TaggedArea({{256, 8}, {257, 11}}, Text("xyzlast"));
    const Bytes node = Node(r);
    {
        const DecodedColumnsScope only(table, {false, true, false, true, false, true});
        CTableDef other;  // another descriptor's records are not filtered
        const DecodedColumnsScope none(other, {false, false, false, false, false, false});
        ASSERT_EQ(Parse(node), 1u);
    }
    ASSERT_EQ(table.records.GetAt(0)->GetCount(), 6u);
    EXPECT_EQ(Value(0, 0), "");
    EXPECT_EQ(Value(0, 1), std::string("\x01\x02\x03\x04\x05\x06\x07\x08"));
    EXPECT_EQ(Value(0, 2), "");
    EXPECT_EQ(Value(0, 3), "fghi");
    EXPECT_EQ(Value(0, 4), "");
    EXPECT_EQ(Value(0, 5), "last");
    // Without the scope every column is decoded again.
    ASSERT_EQ(Parse(node), 1u);
    EXPECT_EQ(Value(1, 0), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Value(1, 2), "abcde");
    EXPECT_EQ(Value(1, 4), "xyz");
}

// A derived table's own tagged columns follow its template's, so a record's
// entries need not rise by id; ids may share their low byte, and an id met
// twice gives its first value. Absent columns stay empty, with or without a
// column filter, and a record of hundreds of entries reads the same.
TEST_F(RecordDecoder, TaggedEntriesFoundWhateverTheirOrder) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    for (const auto& [name, id] : std::vector<std::pair<std::string, uint32_t>>{
             {"A", 256}, {"B", 512}, {"C", 300}, {"D", 257}, {"E", 768}})
        Column(name, kColumnBinary, 0, id);
    RecordLayout r;
    r.lastFixed = 1;
    r.fixed = {1, 0, 0, 0, 0};
    r.tagged = TaggedArea({{512, 16}, {256, 18}, {300, 20}, {512, 22}}, Text("b1a1c1b2"));
    const Bytes node = Node(r);
    ASSERT_EQ(Parse(node), 1u);
    {
        const DecodedColumnsScope some(table, {false, true, true, true, true, true});
        ASSERT_EQ(Parse(node), 1u);
    }
    for (size_t record : {0u, 1u}) {
        EXPECT_EQ(Value(record, 1), "a1") << record;
        EXPECT_EQ(Value(record, 2), "b1") << record;
        EXPECT_EQ(Value(record, 3), "c1") << record;
        EXPECT_EQ(Value(record, 4), "") << record;
        EXPECT_EQ(Value(record, 5), "") << record;
    }

    // 300 entries, ids falling: more than the table of places holds.
    CTableDef many;
    many.AddColumn("Id", kColumnLong, 4, 1, 1, nullptr, false);
    std::vector<std::pair<uint16_t, uint16_t>> entries;
    Bytes data;
    for (uint16_t i = 0; i < 300; ++i) {
        many.AddColumn("T" + std::to_string(i), kColumnBinary, 0, 256u + i, 1, nullptr, false);
        entries.push_back(
            {static_cast<uint16_t>(256 + 299 - i), static_cast<uint16_t>(1200 + 2 * i)});
        data.push_back(static_cast<uint8_t>(299 - i));
        data.push_back(static_cast<uint8_t>((299 - i) >> 8));
    }
    r.tagged = TaggedArea(entries, data);
    auto page = NewPageBuffer();
    const Bytes big = Node(r);
    std::copy(big.begin(), big.end(), page->begin() + 100);
    ASSERT_TRUE(
        reader.ReadRecord(&many, *page, 98, static_cast<uint16_t>(big.size() + 2), 0, nullptr, 0));
    ASSERT_EQ(many.records.GetCount(), 1u);
    const CDbRecord& record = *many.records.GetAt(0);
    for (int i = 0; i < 300; ++i) {
        const CColumnValue* v = record.GetValue(1 + i);
        ASSERT_TRUE(v && v->Length() == 2) << i;
        EXPECT_EQ(v->Data()[0] | v->Data()[1] << 8, i) << i;
    }
}

// The null bitmap closes the fixed data: one bit per fixed column up to the
// record's last one, column 1 in the lowest bit of the first byte, unused
// bits set. A column whose bit is set holds the engine's filler "*" and has
// no value: not its bytes, not its default, and no key matches it.
TEST_F(RecordDecoder, NullBitmapMarksFixedColumnsWithoutValue) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string bytes;  // as stored; "*" filler where the bit is set
        bool null;
    } columns[] = {
        {"Id", "\x01\0\0\0"s, false}, {"When", "********", true}, {"Code", "****", true},
        {"B4", "\x04", false},        {"B5", "\x05", false},      {"B6", "*", true},
        {"B7", "\x07", false},        {"B8", "\x08", false},      {"Q6748", "********", true},
        {"Short", "**", true},        {"Last", "\xFF", false},
    };
    // Bits 1, 2 and 5 of the first byte; 0 and 1 of the second, 3 to 7 unused.
    const Bytes bitmap = {0x26, 0xFB};
    Column("Id", kColumnLong, 4, 1);
    Column("When", kColumnCurrency, 8, 2);
    Column("Code", kColumnBinary, 4, 3);  // a variable type among the fixed columns
    for (uint32_t id = 4; id <= 8; ++id) Column("B" + std::to_string(id), kColumnBit, 1, id);
    Column("Q6748", kColumnCurrency, 8, 9);
    Column("Short", kColumnShort, 2, 10, {0x34, 0x12});
    Column("Last", kColumnBit, 1, 11);  // starts less than 4 bytes before the array
    RecordLayout r;
    r.lastFixed = 11;
    for (const auto& c : columns) r.fixed.insert(r.fixed.end(), c.bytes.begin(), c.bytes.end());
    r.fixed.insert(r.fixed.end(), bitmap.begin(), bitmap.end());
    const Bytes node = Node(r);
    for (const auto& [formatUpdate, pageSize] : {std::pair{9, 4096}, std::pair{17, 32768}}) {
        SCOPED_TRACE(formatUpdate);
        SetUpReader(formatUpdate, pageSize);
        table.records.RemoveAll();
        ASSERT_EQ(Parse(node), 1u);
        for (size_t i = 0; i < std::size(columns); ++i) {
            SCOPED_TRACE(columns[i].name);
            EXPECT_EQ(Value(0, static_cast<int>(i)), columns[i].null ? "" : columns[i].bytes);
        }
        // The filler of the null "Q6748" is no folder key.
        if (formatUpdate >= 17) {
            EXPECT_EQ(Parse(node, 0, 0x2A2A2A2A2A2A2A2Aull), 0u);
        }
    }
}

TEST_F(RecordDecoder, EightByteColumnAtFourBytesBeforeTheArrayIsStillRead) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("Big", kColumnLongLong, 8, 2);
    RecordLayout r;
    r.lastFixed = 1;
    r.lastVariable = 128;
    r.fixed = {1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    r.variableOffsets = {0x0002};
    r.variableData = Text("zz");
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), std::string("\xAA\xBB\xCC\xDD\x02\x00zz", 8));
}

// A record of a table whose columns are all tagged has no fixed data at all.
TEST_F(RecordDecoder, RecordWithoutFixedColumns) {
    SetUpReader(9, 4096);
    Column("objid", kColumnLong, 0, 256);
    Column("type", kColumnShort, 0, 257);
    RecordLayout r;
    r.tagged = TaggedArea({{256, 0x0008}, {257, 0x000C}}, {2, 0, 0, 0, 1, 0});
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 0), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(Value(0, 1), std::string("\x01\x00", 2));
}

// The catalog's rows carry more variable columns than its fixed column list
// names; the header's last variable id still tells where their data starts.
TEST_F(RecordDecoder, VariableColumnsBeyondTheColumnSet) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    Column("Name", kColumnText, 255, 128);
    RecordLayout r;
    r.lastFixed = 1;
    r.lastVariable = 130;
    r.fixed = {1, 0, 0, 0, 0};
    r.variableOffsets = {0x0004, 0x8004, 0x0007};
    r.variableData = Text("nameXYZ");
    ASSERT_EQ(Parse(Node(r)), 1u);
    EXPECT_EQ(Value(0, 1), "name");
}

TEST_F(RecordDecoder, KeyFiltersOfTheLargeLayout) {
    SetUpReader(17, 32768);
    Column("N", kColumnLong, 4, 1);
    Column("Q6748", kColumnLongLong, 8, 2);
    Column("N67b0", kColumnLongLong, 8, 3);
    RecordLayout r;
    r.lastFixed = 3;
    r.fixed = {1, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    const Bytes node = Node(r);
    EXPECT_EQ(Parse(node, 0, 0x11), 1u);
    EXPECT_EQ(Parse(node, 0, 0x12), 0u);
    // The message key is the stored bytes read big-endian.
    EXPECT_EQ(Parse(node, 0x0102030405060708, 0), 1u);
    EXPECT_EQ(Parse(node, 0x0807060504030201, 0), 0u);
}

TEST_F(RecordDecoder, FolderFilterFailsBehindAVariableColumn) {
    SetUpReader(17, 32768);
    Column("S", kColumnText, 255, 128);
    Column("Q6748", kColumnLongLong, 8, 2);
    RecordLayout r;
    r.lastFixed = 2;
    r.fixed = {0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Parse(Node(r), 0, 0x11), 0u);
}

// Refuses every row and counts them.
struct RefusingSink : IRowSink {
    bool OnRow(CTableDef&, CDbRecord*, int64_t, RowTarget*) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST_F(RecordDecoder, RefusedRecordsAreFreedButCountAsDecoded) {
    SetUpReader(9, 4096);
    Column("Id", kColumnLong, 4, 1);
    RefusingSink sink;
    reader.rowSink = &sink;
    RecordLayout r;
    r.lastFixed = 1;
    r.fixed = {1, 0, 0, 0, 0};
    const Bytes node = Node(r);
    auto page = NewPageBuffer();
    std::copy(node.begin(), node.end(), page->begin() + 100);
    EXPECT_TRUE(reader.ReadRecord(&table, *page, 98, static_cast<uint16_t>(node.size() + 2), 0,
                                  nullptr, 0));
    EXPECT_EQ(sink.calls, 1);
    EXPECT_TRUE(table.records.IsEmpty());
}

// Damaged nodes: every header field and offset arbitrary. Nothing may be
// read outside the frame (the sanitizers watch), and every decoded record
// has one value per column.
TEST_F(RecordDecoder, ArbitraryNodesNeverLeaveTheirFrame) {
    for (int32_t formatUpdate : {2, 9, 17}) {
        SetUpReader(formatUpdate, formatUpdate == 17 ? 32768 : 4096);
        table.records.RemoveAll();
        if (table.primary.GetCount() == 0) {
            Column("Id", kColumnLong, 4, 1);
            Column("Pad", kColumnText, 300, 2);
            Column("Name", kColumnText, 255, 128);
            Column("Other", kColumnBinary, 255, 129);
            Column("Tagged", kColumnLongBinary, 0, 256);
            Column("More", kColumnLongText, 0, 257);
        }
        std::mt19937 random(formatUpdate);
        for (int round = 0; round < 3000; ++round) {
            Bytes node(4 + random() % 120);
            for (uint8_t& b : node) b = static_cast<uint8_t>(random());
            node[0] = static_cast<uint8_t>(random() % 8);
            node[1] = 0;
            auto page = NewPageBuffer();
            // Near the end of the buffer, so that offsets past the frame
            // would also run past the buffer.
            const size_t at = kPageBufferSize - node.size();
            std::copy(node.begin(), node.end(), page->begin() + at);
            reader.ReadRecord(&table, *page, at - 2, static_cast<uint16_t>(node.size() + 2), 0,
                              nullptr, 0);
            reader.ReadRecord(&table, *page, at, static_cast<uint16_t>(node.size()), 0, nullptr, 0);
        }
        for (const auto& record : table.records) EXPECT_EQ(record->GetCount(), 6u);
    }
}

// Whole leaf pages of random bytes, both layouts: every tag and node
// arbitrary. Nothing is read outside the page buffer.
TEST_F(RecordDecoder, RandomLeafPages) {
    Column("Id", kColumnLong, 4, 1);
    Column("Name", kColumnText, 255, 128);
    Column("Tagged", kColumnLongBinary, 0, 256);
    for (const auto& [formatUpdate, pageSize] :
         {std::pair{9, 4096}, std::pair{9, 8192}, std::pair{17, 32768}}) {
        SetUpReader(formatUpdate, pageSize);
        std::mt19937 random(static_cast<uint32_t>(pageSize));
        for (int round = 0; round < 200; ++round) {
            auto page = NewPageBuffer();
            for (auto& b : *page) b = static_cast<uint8_t>(random());
            (*page)[34] = static_cast<uint8_t>(random() % 64);
            (*page)[35] = 0;
            (*page)[36] = 0x02;
            (*page)[37] = 0x08;
            reader.ParseLeafPage(*page, &table, 0, nullptr, 0);
            table.records.RemoveAll();
        }
    }
}

// A record of another table read with this table's columns: its header
// says whether it could be one of this table's. Columns of both sets count;
// a fixed column the table does not know leaves the fixed data's length open.
TEST(RecordShapeFits, ByTheLastColumnIdsAndTheLengthOfTheFixedData) {
    CTableDef table;
    table.AddColumn("Long", kColumnLong, 4, 1, 1, nullptr, false);
    table.AddColumn("Currency", kColumnCurrency, 8, 2, 1, nullptr, false);
    table.AddColumn("Binary", kColumnBinary, 6, 3, 1, nullptr, false);  // its length from its size
    table.AddColumn("Guid", kColumnGuid, 16, 5, 1, nullptr, false);     // no column 4
    table.AddColumn("Text", kColumnText, 0, 128, 1, nullptr, false);
    table.AddColumn("Second", kColumnText, 0, 140, 1, nullptr, true);
    struct Case {
        uint8_t lastFixedId, lastVariableId;
        uint16_t fixedEnd;
        bool fits;
    };
    const Case cases[] = {
        {0, 127, 4, true},          // no fixed nor variable column
        {0, 127, 5, false},         // fixed data where none can be
        {1, 127, 4 + 1 + 4, true},  // one null-bitmap byte per 8 fixed columns
        {2, 128, 4 + 1 + 12, true},
        {2, 128, 4 + 1 + 13, false},  // a byte more than the columns hold
        {2, 128, 4 + 1 + 11, false},
        {3, 140, 4 + 1 + 18, true},   // the second set's variable column
        {3, 141, 4 + 1 + 18, false},  // a variable column the table lacks
        {6, 128, 4 + 1 + 34, false},  // a fixed column the table lacks
        {5, 128, 9, true},            // column 4 unknown: any length
        {0, 255, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordShapeFits(table, c.lastFixedId, c.lastVariableId, c.fixedEnd), c.fits)
            << int(c.lastFixedId) << " " << int(c.lastVariableId) << " " << c.fixedEnd;
}

}  // namespace
