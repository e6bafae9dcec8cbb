#include "ese/table_schema.h"

#include <algorithm>
#include <numeric>

namespace {

// Size of a fixed column as the offset sum counts it: the 64-bit integer,
// GUID and unsigned 16-bit types count 0 there.
uint16_t OffsetSizeOfType(uint32_t type) {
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

void CTableSchema::Append(std::string name, uint32_t type, uint32_t id, int16_t size,
                          std::unique_ptr<CColumnValue> defaultValue, uint8_t keep) {
    m_columns.push_back(
        SchemaColumn{std::move(name), type, id, size, std::move(defaultValue), keep});
    m_sortedIdsValid = false;
}

const std::vector<uint16_t>& CTableSchema::SortedIds() const {
    if (!m_sortedIdsValid) {
        m_sortedIds.clear();
        m_sortedIds.reserve(m_columns.size());
        for (const SchemaColumn& c : m_columns) m_sortedIds.push_back(static_cast<uint16_t>(c.id));
        std::sort(m_sortedIds.begin(), m_sortedIds.end());
        m_sortedIdsValid = true;
    }
    return m_sortedIds;
}

const SchemaColumn* CTableSchema::Find(const std::string& name) const {
    for (const SchemaColumn& c : m_columns)
        if (c.name == name) return &c;
    return nullptr;
}

uint16_t CTableSchema::VarColumnOrdinal(const std::string& name) const {
    uint16_t count = 0;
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
        if (c.name == name) return offset;
        offset = static_cast<uint16_t>(offset + OffsetSizeOfType(c.type));
    }
    return 0;
}

void CTableSchema::SortByColumnId() {
    m_sortedIdsValid = false;
    // A stable sort by id keeps, within one id, the old order, so the first
    // column of each run is the one that was first.
    std::vector<size_t> order(m_columns.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return m_columns[a].id < m_columns[b].id; });
    std::vector<SchemaColumn> sorted;
    for (size_t k = 0; k < order.size(); ++k) {
        const SchemaColumn& c = m_columns[order[k]];
        if (k > 0 && m_columns[order[k - 1]].id == c.id) continue;
        sorted.push_back(
            SchemaColumn{c.name, c.type, c.id, c.size, CopyOf(c.defaultValue.get()), c.keep});
    }
    m_columns = std::move(sorted);
}

void CTableDef::AddColumn(const std::string& name, uint32_t type, int16_t size, uint32_t columnId,
                          uint8_t keep, std::unique_ptr<CColumnValue> defaultValue, bool second) {
    if (second) {
        primary.Append(name, type, columnId, size, CopyOf(defaultValue.get()), keep);
        this->second.Append(name, type, columnId, size, std::move(defaultValue), keep);
    } else {
        primary.Append(name, type, columnId, size, std::move(defaultValue), keep);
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
    for (const SchemaColumn& c : second.Columns()) {
        if (c.id != columnId) continue;
        if (c.name == name) isSecond = true;
        return;
    }
}

const std::vector<const CDbRecord*>& CTableDef::RecordsWithNumber(int position,
                                                                  uint32_t number) const {
    NumberIndex& index = m_numberIndex;
    if (index.position != position || index.version != records.Version()) {
        index.records.clear();
        for (const auto& record : records) {
            const CColumnValue* value = record->GetValue(position);
            if (value == nullptr || value->Length() != 4) continue;
            uint32_t n = 0;
            for (uint32_t i = 0; i < 4; ++i) n |= uint32_t{value->Data()[i]} << (8 * i);
            index.records[n].push_back(record.get());
        }
        index.position = position;
        index.version = records.Version();
    }
    static const std::vector<const CDbRecord*> kNone;
    const auto it = index.records.find(number);
    return it == index.records.end() ? kNone : it->second;
}

void SortDWordList(std::vector<uint32_t>& list) { std::sort(list.begin(), list.end()); }
