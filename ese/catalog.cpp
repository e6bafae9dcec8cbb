#include "ese/catalog.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ese/btree_walk.h"
#include "platform/text_codec.h"

namespace {

// The fields joined so that no two different entries give the same text:
// the numbers have a fixed width and the names are length-prefixed.
std::string WholeKey(uint32_t objectId, uint32_t rootPage, const std::string& name,
                     const std::string& templateName) {
    std::string key(reinterpret_cast<const char*>(&objectId), 4);
    key.append(reinterpret_cast<const char*>(&rootPage), 4);
    key += std::to_string(name.size()) + ':' + name;
    key += templateName;
    return key;
}

// The first four bytes of a value as a little-endian number, fewer bytes
// zero-extended, 0 for an empty or missing value.
uint32_t CatalogNumber(const CColumnValue* value) {
    if (value == nullptr) return 0;
    uint32_t n = 0;
    const uint32_t len = value->Length() < 4 ? value->Length() : 4;
    for (uint32_t i = 0; i < len; ++i) n |= static_cast<uint32_t>(value->Data()[i]) << (8 * i);
    return n;
}

}  // namespace

std::string CCatalog::ObjectKey(uint32_t objectId, const std::string& upperName) {
    std::string key(reinterpret_cast<const char*>(&objectId), 4);
    return key + upperName;
}

void CCatalog::AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                        const std::string& templateName) {
    if (!m_whole.insert(WholeKey(objectId, rootPage, name, templateName)).second) return;
    const size_t at = m_entries.size();
    m_entries.push_back(Entry{objectId, rootPage, name, templateName, platform::AsciiUpper(name)});
    const std::string& upper = m_entries.back().upperName;
    m_firstByName.emplace(upper, at);
    m_firstByObject.emplace(ObjectKey(objectId, upper), at);
}

const CCatalog::Entry* CCatalog::Find(const std::string& name) const {
    const auto it = m_firstByName.find(platform::AsciiUpper(name));
    return it == m_firstByName.end() ? nullptr : &m_entries[it->second];
}

std::string CCatalog::GetTemplateName(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->templateName : std::string();
}

uint32_t CCatalog::GetObjectId(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->objectId : 0;
}

uint32_t CCatalog::GetRootPage(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->rootPage : 0;
}

uint32_t CCatalog::GetRootPageOf(uint32_t objectId, const std::string& name) const {
    const auto it = m_firstByObject.find(ObjectKey(objectId, platform::AsciiUpper(name)));
    return it == m_firstByObject.end() ? 0 : m_entries[it->second].rootPage;
}

std::unique_ptr<CColumnValue> CCatalogColumns::DefaultValue(const Column& column) const {
    auto value = std::make_unique<CColumnValue>();
    if (column.defaultLength != 0)
        value->SetData(
            reinterpret_cast<const uint8_t*>(m_text.data()) + column.text + column.nameLength,
            column.defaultLength);
    value->SetLongValueMark(column.defaultMark);
    return value;
}

void CCatalogColumns::ShrinkToFit() {
    for (auto& [objectId, table] : m_tables) {
        table.columns.shrink_to_fit();
        table.ids.shrink_to_fit();
    }
    m_text.shrink_to_fit();
}

void CCatalogColumns::Add(const CDbRecord& row) {
    const CColumnValue* objid = row.GetValue(kCatalogObjidTable);
    const CColumnValue* typeValue = row.GetValue(kCatalogType);
    if (objid == nullptr || objid->Length() != 4) return;
    if (typeValue == nullptr || typeValue->Length() != 2) return;
    const auto type = static_cast<uint16_t>(CatalogNumber(typeValue));
    if (type == kCatalogTypeTable || type == kCatalogTypeIndex) return;

    Table& table = m_tables[CatalogNumber(objid)];
    uint32_t id = CatalogNumber(row.GetValue(kCatalogId));
    if (type == kCatalogTypeLongValue) {
        if (!table.hasLongValue) table.firstLongValueId = id;
        table.hasLongValue = true;
        if (table.longValueTree == 0) table.longValueTree = id;
        id = kLongValueColumnId;
    }
    const auto at = std::lower_bound(table.ids.begin(), table.ids.end(), id);
    if (at != table.ids.end() && *at == id) return;
    table.ids.insert(at, id);

    Column column;
    column.text = m_text.size();
    if (const CColumnValue* n = row.GetValue(kCatalogName); n && !n->IsEmpty())
        m_text += platform::Cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(n->Data()),
                             strnlen(reinterpret_cast<const char*>(n->Data()), n->Length())));
    column.nameLength = static_cast<uint32_t>(m_text.size() - column.text);
    if (const CColumnValue* d = row.GetValue(kCatalogDefaultValue)) {
        if (!d->IsEmpty()) m_text.append(reinterpret_cast<const char*>(d->Data()), d->Length());
        column.defaultLength = d->Length();
        column.defaultMark = d->GetLongValueMark();
    }
    column.id = id;
    column.type = CatalogNumber(row.GetValue(kCatalogColtypOrPgnoFDP));
    column.size = static_cast<int16_t>(CatalogNumber(row.GetValue(kCatalogSpaceUsage)));
    table.columns.push_back(column);
}

const CCatalogColumns::Table* CCatalogColumns::Find(uint32_t objectId) const {
    const auto it = m_tables.find(objectId);
    return it == m_tables.end() ? nullptr : &it->second;
}
