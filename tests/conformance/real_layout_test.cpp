// Values of the real samples that only a reader of the real record layout
// gets right, each named by file, table and column.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sample_reader.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

std::string Bytes(const CColumnValue* v) {
    return v == nullptr || v->IsEmpty()
               ? std::string()
               : std::string(reinterpret_cast<const char*>(v->Data()), v->Length());
}

class RealLayout : public ::testing::Test {
protected:
    bool Load(const std::string& gzName) {
        const std::string path = UnpackSample(m_dir, gzName);
        if (path.empty() || !m_db.Open(path)) return false;
        m_catalog = &m_db.ReadCatalogByTree();
        return true;
    }

    // The table read by its tree (advance: from the page index).
    std::unique_ptr<CTableDef> Table(const std::string& name, bool advance = false) {
        for (const CatalogTable& t : SampleDatabase::CatalogTables(*m_catalog)) {
            if (t.type != kCatalogTypeTable || t.name != name) continue;
            auto table = m_db.Describe(t, nullptr, advance);
            if (advance)
                m_db.ReadTableByIndex(*table, t.objectId);
            else
                m_db.ReadTableByTree(*table, t.rootPage);
            return table;
        }
        return std::make_unique<CTableDef>();
    }

    static std::string Value(const CTableDef& table, size_t record, const std::string& column) {
        const CDbRecord* r = table.records.GetAt(record);
        return r ? Bytes(r->GetValue(table.FindColumn(column))) : std::string("(no record)");
    }

    TempDir m_dir;
    SampleDatabase m_db;
    const CTableDef* m_catalog = nullptr;
};

#define LOAD_OR_SKIP(name) \
    if (!Load(name)) GTEST_SKIP() << "sample " << name << " not found (ESE_SAMPLES_DIR)"

// Tag 0 of a leaf page is its key prefix: decoded as a record it added a
// row of garbage per page. The catalog of basic.edb has 87 rows.
TEST_F(RealLayout, BasicCatalogHasNoRowPerPagePrefix) {
    LOAD_OR_SKIP("basic.edb.gz");
    EXPECT_EQ(m_catalog->records.GetCount(), 87u);
    EXPECT_EQ(Value(*m_catalog, 0, "Name"), "MSysObjects");
}

// "RootFlag", the catalog's 1-byte last fixed column, starts less than four
// bytes before the variable-offset array.
TEST_F(RealLayout, BasicCatalogRootFlag) {
    LOAD_OR_SKIP("basic.edb.gz");
    EXPECT_EQ(Value(*m_catalog, 0, "RootFlag"), "\xFF");
}

// "MSysObjids" has tagged columns only: its records have no fixed data.
TEST_F(RealLayout, BasicObjidsWithoutFixedColumns) {
    LOAD_OR_SKIP("basic.edb.gz");
    const auto table = Table("MSysObjids");
    ASSERT_EQ(table->records.GetCount(), 7u);
    EXPECT_EQ(Value(*table, 0, "objid"), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(Value(*table, 0, "type"), std::string("\x01\x00", 2));
}

// Index rows of the catalog carry the variable column "SortID" (id 137),
// which the catalog's fixed column list does not name.
TEST_F(RealLayout, CurrentCatalogIndexRowBeyondTheFixedList) {
    LOAD_OR_SKIP("Current.mdb.gz");
    bool found = false;
    for (size_t i = 0; i < m_catalog->records.GetCount(); ++i)
        found |= Value(*m_catalog, i, "Name") == "Username_RoleGuid_TenantId_index";
    EXPECT_TRUE(found);
}

// Small pages: a tagged value has a flag byte only when its offset word says so.
TEST_F(RealLayout, TextTaggedValuesWithAndWithoutFlagByte) {
    LOAD_OR_SKIP("text.edb.gz");
    const auto table = Table("text");
    EXPECT_EQ(Value(*table, 0, "TaggedASCII"), "Tagged ASCII text");
    EXPECT_EQ(Value(*table, 0, "LongTinyASCII"), "Tiny ASCII");
}

// The space trees of a table are leaf pages with the table's object id.
TEST_F(RealLayout, TextIndexReadSkipsSpaceTreePages) {
    LOAD_OR_SKIP("text.edb.gz");
    EXPECT_EQ(Table("text", true)->records.GetCount(), 1u);
}

// A tagged column absent from the record gives its default value.
TEST_F(RealLayout, DefaultLongASCII) {
    LOAD_OR_SKIP("default.edb.gz");
    const auto table = Table("default");
    EXPECT_EQ(Value(*table, 0, "LongASCII").rfind("Long default ASCII", 0), 0u);
}

// Every value of the table "large" of large.edb, which libesedb cannot read:
// 16 records, record k holding "Column" + i = i (little-endian u16) for i
// from 4,096 k to 4,096 k + 4,095 (at most 64,992), every other column absent.
// Records are taken in key order (the Id column): the page index gives file order.
TEST_F(RealLayout, LargeTableEveryValueOnBothRoads) {
    LOAD_OR_SKIP("large.edb.gz");
    for (bool advance : {false, true}) {
        SCOPED_TRACE(advance ? "advance" : "automatic");
        const auto table = Table("large", advance);
        ASSERT_EQ(table->records.GetCount(), 16u);
        std::vector<const CDbRecord*> records;
        for (size_t i = 0; i < table->records.GetCount(); ++i)
            records.push_back(table->records.GetAt(i));
        const int id = table->FindColumn("Id");
        auto idOf = [&](const CDbRecord* r) {
            const std::string b = Bytes(r->GetValue(id));
            uint32_t n = 0;
            for (size_t i = 0; i < b.size() && i < 4; ++i)
                n |= uint32_t{static_cast<unsigned char>(b[i])} << (8 * i);
            return n;
        };
        std::stable_sort(records.begin(), records.end(),
                         [&](const CDbRecord* a, const CDbRecord* b) { return idOf(a) < idOf(b); });
        size_t wrong = 0;
        for (uint32_t i = 0; i <= 64992; ++i) {
            const int column = table->FindColumn("Column" + std::to_string(i));
            ASSERT_GE(column, 0) << i;
            for (size_t k = 0; k < 16; ++k) {
                std::string want;
                if (i / 4096 == k) want = {static_cast<char>(i & 0xFF), static_cast<char>(i >> 8)};
                if (Bytes(records[k]->GetValue(column)) != want && ++wrong < 10)
                    ADD_FAILURE() << "record " << k << " Column" << i << " holds "
                                  << Bytes(records[k]->GetValue(column)).size() << " bytes";
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Large pages: 15-bit tagged offsets and a flag byte before every value.
TEST_F(RealLayout, LargeTaggedColumns) {
    LOAD_OR_SKIP("large.edb.gz");
    const auto table = Table("large");
    ASSERT_EQ(table->records.GetCount(), 16u);
    EXPECT_EQ(Value(*table, 0, "Column0"), std::string("\x00\x00", 2));
    EXPECT_EQ(Value(*table, 0, "Column4095"), "\xFF\x0F");
    EXPECT_EQ(Value(*table, 0, "Column4096"), "");
    EXPECT_EQ(Value(*table, 15, "Column64992"), "\xE0\xFD");
}

}  // namespace
