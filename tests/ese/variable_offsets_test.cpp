// The number of a record's variable offsets comes from its header (the last
// variable column id), in both page layouts and on both roads: records
// written by the fixture builder whose bytes would mislead a count guessed
// from the offsets themselves.

#include <gtest/gtest.h>

#include "support/fixture/ese_writer.h"
#include "support/sample_reader.h"
#include "support/temp_dir.h"

namespace {

using namespace fixture;

struct RecordCase {
    const char* name;
    // The row's values by column id, for the layout.
    std::function<std::map<uint32_t, std::string>(const EseLayout&)> values;
};

// The tagged area of one value: its 4-byte entry, the flag byte large pages
// always store, and the value.
size_t TaggedSize(const EseLayout& layout, size_t value) {
    return 4 + (layout.LargePages() ? 1 : 0) + value;
}

std::vector<RecordCase> Cases() {
    return {
        // No variable column: the tagged area follows the fixed data at once.
        // Its first entry (column 256, i.e. the word 0x0100) read as an offset
        // would end exactly at the area's end.
        {"NoVariableColumnBeforeTheTaggedArea",
         [](const EseLayout& layout) {
             const size_t value = 258 - TaggedSize(layout, 0);
             return std::map<uint32_t, std::string>{{1, U32(7)}, {256, std::string(value, 'T')}};
         }},
        // One variable column whose data begins with the number that, read as
        // one more offset, would end exactly at the area's end.
        {"VariableDataThatReadsAsOneMoreOffset",
         [](const EseLayout& layout) {
             const size_t area = 2 + 10 + TaggedSize(layout, 20);
             std::string a = U16(static_cast<uint16_t>(area - 4)) + "variable";
             return std::map<uint32_t, std::string>{
                 {1, U32(7)}, {128, a}, {256, std::string(20, 'T')}};
         }},
        {"BothVariableColumns",
         [](const EseLayout&) {
             return std::map<uint32_t, std::string>{
                 {1, U32(7)}, {128, "first"}, {129, "second"}, {256, "tagged"}};
         }},
    };
}

class VariableOffsets : public ::testing::TestWithParam<EseLayout> {};

TEST_P(VariableOffsets, CountTakenFromTheRecordHeaderOnBothRoads) {
    const EseLayout layout = GetParam();
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::map<uint32_t, std::string> values = c.values(layout);
        TableDef table{"t",
                       "",
                       false,
                       {{"Id", 1, kColLong, 4, 0, {}},
                        {"A", 128, kColBinary, 255, 0, {}},
                        {"B", 129, kColBinary, 255, 0, {}},
                        {"T", 256, kColBinary, 0, 0, {}}},
                       {{KeyInt32(1), values}}};
        TempDir dir;
        const std::string path = dir.Write("t.edb", BuildDatabase(layout, {table}).bytes);
        SampleDatabase db;
        ASSERT_TRUE(db.Open(path));
        for (const bool index : {false, true}) {
            SCOPED_TRACE(index ? "index road" : "tree road");
            const CTableDef& catalog = index ? db.ReadCatalogByIndex() : db.ReadCatalogByTree();
            const CatalogTable* entry = nullptr;
            const std::vector<CatalogTable> entries = SampleDatabase::CatalogTables(catalog);
            for (const CatalogTable& t : entries)
                if (t.type == kCatalogTypeTable && t.name == "t") entry = &t;
            ASSERT_NE(entry, nullptr);
            const std::unique_ptr<CTableDef> read = db.Describe(*entry, nullptr, index);
            if (index)
                db.ReadTableByIndex(*read, entry->objectId);
            else
                db.ReadTableByTree(*read, entry->rootPage);
            ASSERT_EQ(read->records.GetCount(), 1u);
            const CDbRecord& record = *read->records.GetAt(0);
            const auto& columns = read->primary.Columns();
            for (size_t i = 0; i < columns.size(); ++i) {
                const CColumnValue* v = record.GetValue(static_cast<int>(i));
                const std::string got =
                    v && !v->IsEmpty()
                        ? std::string(reinterpret_cast<const char*>(v->Data()), v->Length())
                        : std::string();
                const auto want = values.find(columns[i].id);
                EXPECT_EQ(got, want == values.end() ? std::string() : want->second)
                    << "column " << columns[i].id;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VariableOffsets,
                         ::testing::Values(kOldLayout8K, EseLayout{4096, 20}, kLargeLayout),
                         [](const ::testing::TestParamInfo<EseLayout>& info) {
                             return LayoutName(info.param);
                         });

}  // namespace
