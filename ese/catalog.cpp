/*
 * Keeps two indexes built from decoded catalog rows. CCatalog holds one entry per distinct (object
 * id, root page, name, template name) and threads each entry onto three hash chains through its
 * next links: exact whole-entry duplicates, name, and object id plus name. Name lookups ignore the
 * case of ASCII letters. It also records which object ids name a tree and which object first
 * claimed each root page, and OwnerOfPage uses that to judge a page's owner id. CCatalogColumns
 * groups column rows by table object id and stores identical columns once, with their names and
 * defaults packed into one text buffer.
 */
#include "ese/catalog.h"

#include <cstring>
#include <string_view>

#include "ese/btree_walk.h"
#include "platform/text_codec.h"

namespace {

// Ends a same-hash chain in m_nextSameHash and caps the column count, so positions fit in 32 bits.
constexpr uint32_t kNoColumn = UINT32_MAX;

// Names match without regard to the case of ASCII letters.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a to z are folded; bytes above 127 must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

size_t Mix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Hashes the folded letters, so names that SameName treats as equal land on one kByName chain.
size_t NameHash(const std::string& name) {
    size_t h = 0xcbf29ce484222325ull;  // FNV-1a over the upper-case bytes
    for (char c : name) h = (h ^ static_cast<unsigned char>(Upper(c))) * 0x100000001b3ull;
    return h;
}

size_t ObjectHash(uint32_t objectId, const std::string& name) {
    return Mix(NameHash(name), objectId);
}

// Hashes the names exactly because the duplicate test in AddEntry compares them exactly: "Foo" and
// "FOO" stay separate entries.
size_t WholeHash(uint32_t objectId, uint32_t rootPage, const std::string& name,
                 const std::string& templateName) {
    const std::hash<std::string> exact;
    return Mix(Mix(Mix(exact(name), exact(templateName)), objectId), rootPage);
}

// A catalog number: the value's low four bytes, 0 for a missing value.
uint32_t CatalogNumber(const CColumnValue* value) { return value ? value->LowU32() : 0; }

}  // namespace

// A new hash starts a chain whose first and last are both this entry; later entries are appended
// after the last, so each chain lists entries in the order added. Entries with different keys can
// share a chain, so lookups still compare fields.
void CCatalog::Link(ChainKind kind, size_t hash, uint32_t at) {
    const auto [it, added] = m_chains[kind].try_emplace(hash, Chain{at, at});
    if (added) return;
    m_entries[it->second.last].next[kind] = at;
    it->second.last = at;
}

void CCatalog::AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                        const std::string& templateName) {
    // Positions are 32-bit; a catalog that large is not a store's.
    if (m_entries.size() >= kNoEntry) return;
    const size_t whole = WholeHash(objectId, rootPage, name, templateName);
    // An exact repeat of an existing entry adds nothing.
    if (First(kWhole, whole, [&](const Entry& e) {
            return e.objectId == objectId && e.rootPage == rootPage && e.name == name &&
                   e.templateName == templateName;
        }))
        return;
    const auto at = static_cast<uint32_t>(m_entries.size());
    m_entries.push_back(Entry{objectId, rootPage, name, templateName});
    // NamesTree is answered from this set.
    m_trees.insert(objectId);
    // try_emplace keeps the first object id for a root page; a later entry with the same root page
    // does not replace it.
    m_rootOwners.try_emplace(rootPage, objectId);
    Link(kWhole, whole, at);
    Link(kByName, NameHash(name), at);
    Link(kByObject, ObjectHash(objectId, name), at);
}

const CCatalog::Entry* CCatalog::Find(const std::string& name) const {
    return First(kByName, NameHash(name), [&](const Entry& e) { return SameName(e.name, name); });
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
    // Both the object id and the name must match; the name is compared without regard to ASCII
    // case.
    const Entry* e = First(kByObject, ObjectHash(objectId, name), [&](const Entry& x) {
        return x.objectId == objectId && SameName(x.name, name);
    });
    return e ? e->rootPage : 0;
}

// Worked cases, with a catalog naming tree 9: page 7 in tree 7 gives kTree; page 0 gives kNone;
// page 5 gives kNone; page 9 gives kAnother. With no catalog, any nonzero id other than the tree's
// gives kAnother.
PageOwner OwnerOfPage(const CCatalog* catalog, uint32_t pageOwner, uint32_t treeOwner) {
    if (pageOwner == treeOwner) return PageOwner::kTree;
    // No tree has the id 0.
    if (pageOwner == 0 || (catalog && !catalog->NamesTree(pageOwner))) return PageOwner::kNone;
    return PageOwner::kAnother;
}

// Shared stores a column's default bytes directly after its name in m_text. A zero length gives a
// value with no data, but the long-value mark is still copied.
std::unique_ptr<CColumnValue> CCatalogColumns::DefaultValue(const Column& column) const {
    auto value = std::make_unique<CColumnValue>();
    if (column.defaultLength != 0)
        value->SetData(
            reinterpret_cast<const uint8_t*>(m_text.data()) + column.text + column.nameLength,
            column.defaultLength);
    value->SetLongValueMark(column.defaultMark);
    return value;
}

void CCatalogColumns::Clear() {
    m_tables.clear();
    m_columns.clear();
    m_text.clear();
    m_firstByHash.clear();
    m_nextSameHash.clear();
}

// Emptying the id sets is undone lazily: Add rebuilds a table's set from its columns before it
// tests the next id.
void CCatalogColumns::ShrinkToFit() {
    for (auto& [objectId, table] : m_tables) {
        table.columns.shrink_to_fit();
        std::unordered_set<uint32_t>().swap(table.ids);
    }
    m_columns.shrink_to_fit();
    m_text.shrink_to_fit();
    m_nextSameHash.shrink_to_fit();
}

// Expects m_scratch to hold the name followed by the default bytes, as Add leaves it. The hash
// leaves out defaultLength, but the equality test compares it, so such columns share a chain yet
// stay distinct.
uint32_t CCatalogColumns::Shared(const Column& column) {
    const size_t hash =
        Mix(Mix(Mix(Mix(Mix(Mix(std::hash<std::string>()(m_scratch), column.nameLength), column.id),
                        column.type),
                    static_cast<uint16_t>(column.size)),
                static_cast<size_t>(column.defaultMark)),
            column.codePage);
    const auto same = [&](const Column& c) {
        return c.nameLength == column.nameLength && c.defaultLength == column.defaultLength &&
               c.id == column.id && c.type == column.type && c.size == column.size &&
               c.defaultMark == column.defaultMark && c.codePage == column.codePage &&
               m_text.compare(c.text, m_scratch.size(), m_scratch) == 0;
    };
    const auto [first, added] =
        m_firstByHash.try_emplace(hash, static_cast<uint32_t>(m_columns.size()));
    // Walks the chain and returns the first identical column; if none matches, the new index is
    // linked from the chain's tail.
    if (!added) {
        uint32_t i = first->second;
        for (;;) {
            if (same(m_columns[i])) return i;
            if (m_nextSameHash[i] == kNoColumn) break;
            i = m_nextSameHash[i];
        }
        m_nextSameHash[i] = static_cast<uint32_t>(m_columns.size());
    }
    Column kept = column;
    kept.text = m_text.size();
    m_text += m_scratch;
    m_columns.push_back(kept);
    m_nextSameHash.push_back(kNoColumn);
    return static_cast<uint32_t>(m_columns.size() - 1);
}

// A row needs a 4-byte object id and a 2-byte type. Table and index rows add no column.
void CCatalogColumns::Add(const CDbRecord& row) {
    const CColumnValue* objid = row.GetValue(kCatalogObjidTable);
    const CColumnValue* typeValue = row.GetValue(kCatalogType);
    if (objid == nullptr || objid->Length() != 4) return;
    if (typeValue == nullptr || typeValue->Length() != 2) return;
    const auto type = static_cast<uint16_t>(CatalogNumber(typeValue));
    if (type == kCatalogTypeTable || type == kCatalogTypeIndex) return;
    // Positions are 32-bit; a catalog that large is not a store's.
    if (m_columns.size() >= kNoColumn) return;

    Table& table = m_tables[CatalogNumber(objid)];
    uint32_t id = CatalogNumber(row.GetValue(kCatalogId));
    // The first long-value row sets firstLongValueId even when its id is 0, while longValueTree
    // takes the first nonzero id. For example, ids 0 then 12 give 0 and 12. Every long-value row
    // is keyed as kLongValueColumnId, so only the first adds a column.
    if (type == kCatalogTypeLongValue) {
        if (!table.hasLongValue) table.firstLongValueId = id;
        table.hasLongValue = true;
        if (table.longValueTree == 0) table.longValueTree = id;
        id = kLongValueColumnId;
    }
    if (table.ids.empty())
        for (uint32_t i : table.columns) table.ids.insert(m_columns[i].id);
    // Of several rows with one column id, only the first adds a column.
    if (!table.ids.insert(id).second) return;

    Column column;
    m_scratch.clear();
    // The name ends at its first NUL byte within the value and is converted from code page 1252 to
    // UTF-8.
    if (const CColumnValue* n = row.GetValue(kCatalogName); n && !n->IsEmpty())
        m_scratch = platform::Cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(n->Data()),
                             strnlen(reinterpret_cast<const char*>(n->Data()), n->Length())));
    column.nameLength = static_cast<uint32_t>(m_scratch.size());
    if (const CColumnValue* d = row.GetValue(kCatalogDefaultValue)) {
        if (!d->IsEmpty()) m_scratch.append(reinterpret_cast<const char*>(d->Data()), d->Length());
        column.defaultLength = d->Length();
        column.defaultMark = d->GetLongValueMark();
    }
    column.id = id;
    column.type = CatalogNumber(row.GetValue(kCatalogColtypOrPgnoFDP));
    // The stored size keeps only the low 16 bits.
    column.size = static_cast<int16_t>(CatalogNumber(row.GetValue(kCatalogSpaceUsage)));
    // A column row keeps its code page where a table row keeps its page
    // count; no code page lies above 65535, so a larger number names none.
    if (type == kCatalogTypeColumn) {
        const uint32_t codePage = CatalogNumber(row.GetValue(kCatalogPagesOrLocale));
        column.codePage = codePage <= UINT16_MAX ? static_cast<uint16_t>(codePage) : 0;
    }
    table.columns.push_back(Shared(column));
}

const CCatalogColumns::Table* CCatalogColumns::Find(uint32_t objectId) const {
    const auto it = m_tables.find(objectId);
    return it == m_tables.end() ? nullptr : &it->second;
}
