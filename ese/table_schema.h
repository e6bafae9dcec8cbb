#pragma once
// The description of a table's columns (CTableSchema), the table descriptor
// that joins it with the table's name, tree and decoded records (CTableDef),
// and the sort of id lists.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ese/catalog.h"
#include "ese/column_value.h"

// Column type numbers as the record decoder treats them.
enum ColumnType : uint32_t {
    kColumnNil = 0,
    kColumnBit = 1,
    kColumnUnsignedByte = 2,
    kColumnShort = 3,
    kColumnLong = 4,
    kColumnCurrency = 5,
    kColumnSingle = 6,
    kColumnDouble = 7,
    kColumnDateTime = 8,
    kColumnBinary = 9,
    kColumnText = 10,
    kColumnLongBinary = 11,
    kColumnLongText = 12,
    kColumnSlv = 13,
    kColumnBinaryLike = 14,
    kColumnLongLong = 15,
    kColumnGuid = 16,
    kColumnUnsignedShort = 17,
};

// Column id ranges: fixed 1 to 127, variable 128 to 255, tagged from 256.
constexpr uint32_t kFirstVariableColumnId = 128;
constexpr uint32_t kFirstTaggedColumnId = 256;

// Binary, text and the type read like binary are the variable-size types.
inline bool IsVariableColumnType(uint32_t type) {
    return type == kColumnBinary || type == kColumnText || type == kColumnBinaryLike;
}

// One column of a column set.
struct SchemaColumn {
    std::string name;
    uint32_t type = 0;
    uint32_t id = 0;  // the decoder compares the low 16 bits
    int16_t size = 0;
    std::unique_ptr<CColumnValue> defaultValue;  // may be null
    uint8_t keep = 1;                            // copy the column's bytes into decoded values
    uint16_t codePage = 0;                       // as the catalog gives it; 0 when it names none
};

// Text and long text are the types whose values are texts in their column's
// code page; the catalog names a code page for other columns too, which
// says nothing of their bytes.
inline bool IsTextColumnType(uint32_t type) {
    return type == kColumnText || type == kColumnLongText;
}

// The columns of a table in decoding order; owns their default values.
class CTableSchema {
public:
    CTableSchema() = default;
    CTableSchema(const CTableSchema&) = delete;
    CTableSchema& operator=(const CTableSchema&) = delete;

    void Append(std::string name, uint32_t type, uint32_t id, int16_t size,
                std::unique_ptr<CColumnValue> defaultValue, uint8_t keep, uint16_t codePage = 0);
    size_t GetCount() const { return m_columns.size(); }
    const SchemaColumn& Column(size_t i) const { return m_columns[i]; }
    const std::vector<SchemaColumn>& Columns() const { return m_columns; }

    // 1-based position of the named column among the variable-type columns
    // (counting it when it is one); 0xFFFF when no column has the name.
    uint16_t VarColumnOrdinal(const std::string& name) const;
    // Type of the named column; 0 when none.
    uint16_t ColumnType(const std::string& name) const;
    // Bytes taken by the fixed columns before the named one; 0 when none.
    uint16_t FixedColumnOffset(const std::string& name) const;
    // Ascending column id, keeping only the first column of every id.
    void SortByColumnId();
    // The low 16 bits of every column id, ascending; sorted on first use
    // after a change, not for every record decoded.
    const std::vector<uint16_t>& SortedIds() const;
    // The first column with exactly that id; null when none. The decoder
    // asks for every column of every record, so the ids are indexed on
    // first use after a change.
    const SchemaColumn* FirstWithId(uint32_t id) const;
    // The code page each column's values are read as text with, in column
    // order: the column's own for a text column, 0 for any other; made on
    // first use after a change.
    const std::vector<uint16_t>& TextCodePages() const {
        return m_textCodePagesValid ? m_textCodePages : MakeTextCodePages();
    }
    // Changes with every change of the columns; no two sets share a value.
    uint64_t Version() const { return m_version; }

private:
    const SchemaColumn* Find(const std::string& name) const;
    const std::vector<uint16_t>& MakeTextCodePages() const;
    void Changed() {
        m_sortedIdsValid = false;
        m_firstByIdValid = false;
        m_textCodePagesValid = false;
        m_version = NextVersion();
    }
    static uint64_t NextVersion();

    std::vector<SchemaColumn> m_columns;
    mutable std::vector<uint16_t> m_sortedIds;
    mutable bool m_sortedIdsValid = false;
    mutable std::unordered_map<uint32_t, size_t> m_firstById;  // position by id
    mutable bool m_firstByIdValid = false;
    mutable std::vector<uint16_t> m_textCodePages;
    mutable bool m_textCodePagesValid = false;
    uint64_t m_version = NextVersion();
};

// How the record decoder reads one column of a table's primary set: where
// its value lies (the tagged area; the fixed data, by its type's size or by
// the schema's size; the variable area), its id, its size in the fixed data,
// whether its bytes are kept and whether it has a default value. A column
// of the variable area takes the entry of the offset array at its place
// among the set's variable columns.
struct ColumnDecodeStep {
    enum Kind : uint8_t { kTagged, kFixed, kSized, kVariable };
    uint32_t id = 0;
    uint16_t size = 0;
    uint16_t variableIndex = 0;
    uint16_t codePage = 0;  // a text column's, which its values are read in; 0 for others
    Kind kind = kTagged;
    bool keep = true;
    bool hasDefault = false;
};

// One table: its name, object id, root page, column sets and records.
class CTableDef {
public:
    CTableDef() = default;
    CTableDef(const CTableDef&) = delete;
    CTableDef& operator=(const CTableDef&) = delete;

    void SetName(const std::string& name) { this->name = name; }
    // Appends a column to the primary set. With second it also goes to the
    // second set, which keeps the given default value while the primary set
    // receives its own copy.
    // codePage is the one the catalog gives (0 when none).
    void AddColumn(const std::string& name, uint32_t type, int16_t size, uint32_t columnId,
                   uint8_t keep, std::unique_ptr<CColumnValue> defaultValue, bool second,
                   uint16_t codePage = 0);
    // Position of the column in the primary set, which is also the index of
    // its value in every decoded record; -1 when none.
    int FindColumn(const std::string& name) const;
    // Sets isSecond when the first second-set column with that id bears the
    // name; leaves it unchanged otherwise.
    void IsSecondSetColumn(uint32_t columnId, const std::string& name, bool& isSecond) const;

    // The decoder's steps for the primary set, one a column; empty until
    // the decoder makes them, and emptied when either set changes.
    std::vector<ColumnDecodeStep>& DecodeSteps() const;

    // The records read as catalog rows, in the compact form that loading a
    // table's columns reads; made once for the records as they are, and
    // again only after the record list changed.
    const CCatalogColumns& CatalogColumns() const;

    std::string name;
    uint32_t objectId = 0;
    uint32_t rootPage = 0;
    CTableSchema primary;
    CTableSchema second;  // columns a table derived from a template adds itself
    CDbRecordList records;

private:
    mutable std::vector<ColumnDecodeStep> m_decodeSteps;
    mutable uint64_t m_decodeStepsVersions[2] = {0, 0};  // of the primary and second set
    mutable CCatalogColumns m_catalogColumns;
    mutable uint64_t m_catalogColumnsVersion = 0;  // of the record list they were made from
};

// Sorts ascending (unsigned) in place.
void SortDWordList(std::vector<uint32_t>& list);
