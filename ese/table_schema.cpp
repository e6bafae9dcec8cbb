/*
 * Keeps a table's column sets and the lookups the record decoder makes into them. Append and
 * SortByColumnId change a set and call Changed, which clears the flags of the sorted ids, the id
 * index and the text code pages and takes a new version number. Each of those lookups is rebuilt
 * on its first use after that. CTableDef compares the versions of both sets to empty its decode
 * steps, and the record list's version to rebuild its catalog columns.
 */
#include "ese/table_schema.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "platform/charset.h"

namespace {

// Size of a fixed column as the offset sum counts it: the 64-bit integer,
// GUID and unsigned 16-bit types count 0 there.
uint16_t OffsetSizeOfType(uint32_t type) {
    // Only the listed fixed types add to the offset sum; every other type, the variable ones
    // included, adds 0. So for Long, Short and then the named column, FixedColumnOffset gives 4 +
    // 2 = 6.
    switch (type) {
        case kColumnNil:
        case kColumnBit:
        case kColumnUnsignedByte:
            return 1;
        case kColumnShort:
            return 2;
        case kColumnLong:
        case kColumnSingle:
            return 4;
        case kColumnCurrency:
        case kColumnDouble:
        case kColumnDateTime:
            return 8;
        default:
            return 0;
    }
}

std::unique_ptr<CColumnValue> CopyOf(const CColumnValue* value) {
    return value ? value->Clone() : nullptr;
}

}  // namespace

uint64_t CTableSchema::NextVersion() {
    // One counter shared by all schemas, so no two sets get the same version, and 0, which
    // CTableDef starts its recorded versions at, is never handed out.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void CTableSchema::Append(std::string name, uint32_t type, uint32_t id, int16_t size,
                          std::unique_ptr<CColumnValue> defaultValue, uint8_t keep,
                          uint16_t codePage) {
    // A default value is read as its column's values are.
    if (defaultValue && IsTextColumnType(type)) defaultValue->SetCodePage(codePage);
    // The default value takes the code page as it was passed, before ResolveCodePage sees it.
    if (IsTextColumnType(type)) platform::ResolveCodePage(codePage);
    m_columns.push_back(
        SchemaColumn{std::move(name), type, id, size, std::move(defaultValue), keep, codePage});
    // Clears every cached lookup, so the next SortedIds, FirstWithId or TextCodePages call
    // rebuilds it from the new column list.
    Changed();
}

const std::vector<uint16_t>& CTableSchema::MakeTextCodePages() const {
    m_textCodePages.clear();
    m_textCodePages.reserve(m_columns.size());
    for (const SchemaColumn& c : m_columns)
        m_textCodePages.push_back(IsTextColumnType(c.type) ? c.codePage : 0);
    m_textCodePagesValid = true;
    return m_textCodePages;
}

const std::vector<uint16_t>& CTableSchema::SortedIds() const {
    if (!m_sortedIdsValid) {
        m_sortedIds.clear();
        m_sortedIds.reserve(m_columns.size());
        // Ids are cut to their low 16 bits, and duplicates are kept.
        for (const SchemaColumn& c : m_columns) m_sortedIds.push_back(static_cast<uint16_t>(c.id));
        std::sort(m_sortedIds.begin(), m_sortedIds.end());
        m_sortedIdsValid = true;
    }
    return m_sortedIds;
}

const SchemaColumn* CTableSchema::FirstWithId(uint32_t id) const {
    // An empty set returns before the index is built, so its valid flag stays false.
    if (m_columns.empty()) return nullptr;
    if (!m_firstByIdValid) {
        m_firstById.clear();
        // emplace leaves an existing key alone, so for a repeated id the index keeps the first
        // position.
        for (size_t i = 0; i < m_columns.size(); ++i) m_firstById.emplace(m_columns[i].id, i);
        m_firstByIdValid = true;
    }
    const auto it = m_firstById.find(id);
    return it == m_firstById.end() ? nullptr : &m_columns[it->second];
}

const SchemaColumn* CTableSchema::Find(const std::string& name) const {
    for (const SchemaColumn& c : m_columns)
        if (c.name == name) return &c;
    return nullptr;
}

uint16_t CTableSchema::VarColumnOrdinal(const std::string& name) const {
    uint16_t count = 0;
    // For Long a, Binary b and Text c, c gives 2. A non-variable column gives the count of
    // variable columns before it, so a gives 0.
    for (const SchemaColumn& c : m_columns) {
        if (IsVariableColumnType(c.type)) ++count;
        if (c.name == name) return count;
    }
    return 0xFFFF;
}

uint16_t CTableSchema::ColumnType(const std::string& name) const {
    const SchemaColumn* c = Find(name);
    return c ? static_cast<uint16_t>(c->type) : 0;
}

uint16_t CTableSchema::FixedColumnOffset(const std::string& name) const {
    uint16_t offset = 0;
    for (const SchemaColumn& c : m_columns) {
        // A missing name also gives 0, which is the same answer as for the first column.
        if (c.name == name) return offset;
        offset = static_cast<uint16_t>(offset + OffsetSizeOfType(c.type));
    }
    return 0;
}

void CTableSchema::SortByColumnId() {
    Changed();
    // A stable sort by id keeps, within one id, the old order, so the first
    // column of each run is the one that was first.
    std::vector<size_t> order(m_columns.size());
    // Positions are sorted rather than the columns, so that each column is read in place and
    // copied once into the new list.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return m_columns[a].id < m_columns[b].id; });
    std::vector<SchemaColumn> sorted;
    for (size_t k = 0; k < order.size(); ++k) {
        const SchemaColumn& c = m_columns[order[k]];
        // Because the sort is stable, only the first column of each run of equal ids is kept. For
        // ids 5, 3, 5 the order is 1, 0, 2, and the result is 3 and then the 5 that stood at
        // position 0.
        if (k > 0 && m_columns[order[k - 1]].id == c.id) continue;
        // Default values are cloned, and the old ones go away with the old list at the move below.
        sorted.push_back(SchemaColumn{c.name, c.type, c.id, c.size, CopyOf(c.defaultValue.get()),
                                      c.keep, c.codePage});
    }
    m_columns = std::move(sorted);
}

void CTableDef::AddColumn(const std::string& name, uint32_t type, int16_t size, uint32_t columnId,
                          uint8_t keep, std::unique_ptr<CColumnValue> defaultValue, bool second,
                          uint16_t codePage) {
    if (second) {
        // The parameter named second hides the member, hence this->second on the next line. The
        // clone must be taken before the original is moved into the second set.
        primary.Append(name, type, columnId, size, CopyOf(defaultValue.get()), keep, codePage);
        this->second.Append(name, type, columnId, size, std::move(defaultValue), keep, codePage);
    } else {
        primary.Append(name, type, columnId, size, std::move(defaultValue), keep, codePage);
    }
}

int CTableDef::FindColumn(const std::string& name) const {
    const auto& columns = primary.Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return static_cast<int>(i);
    return -1;
}

void CTableDef::IsSecondSetColumn(uint32_t columnId, const std::string& name,
                                  bool& isSecond) const {
    // Only the first second-set column with that id is checked; a later column with the same id
    // and the name never sets the flag.
    const SchemaColumn* c = second.FirstWithId(columnId);
    if (c != nullptr && c->name == name) isSecond = true;
}

std::vector<ColumnDecodeStep>& CTableDef::DecodeSteps() const {
    // Either set changing clears the steps; the caller gets a mutable reference and fills them
    // again.
    if (m_decodeStepsVersions[0] != primary.Version() ||
        m_decodeStepsVersions[1] != second.Version()) {
        m_decodeSteps.clear();
        m_decodeStepsVersions[0] = primary.Version();
        m_decodeStepsVersions[1] = second.Version();
    }
    return m_decodeSteps;
}

const CCatalogColumns& CTableDef::CatalogColumns() const {
    // The rebuild happens whenever the list's version differs from the one recorded at the last
    // build.
    if (m_catalogColumnsVersion != records.Version()) {
        m_catalogColumns.Clear();
        for (const auto& record : records) m_catalogColumns.Add(*record);
        m_catalogColumnsVersion = records.Version();
    }
    return m_catalogColumns;
}

void SortDWordList(std::vector<uint32_t>& list) { std::sort(list.begin(), list.end()); }
