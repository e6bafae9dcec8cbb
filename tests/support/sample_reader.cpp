#include "support/sample_reader.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "engine/store_engine.h"
#include "ese/byte_order.h"
#include "ese/keys.h"
#include "ese/long_value.h"
#include "platform/db_header.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kCatalogRootPage = 4;

uint32_t Number(const CDbRecord& record, int i) {
    const CColumnValue* v = record.GetValue(i);
    if (v == nullptr) return 0;
    uint32_t n = 0;
    for (uint32_t k = 0; k < v->Length() && k < 4; ++k) n |= uint32_t{v->Data()[k]} << (8 * k);
    return n;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool SampleDatabase::Open(const std::string& path) {
    platform::DbHeaderInfo header;
    if (!platform::QueryDbHeader(path, header) || !m_file.Open(path)) return false;
    m_path = path;
    m_reader.pageSize = header.pageSize;
    m_reader.formatUpdate = header.pageSize == 32768 ? 17 : 9;
    m_reader.fileSize = m_file.Size();
    m_reader.dbFile = &m_file;
    return true;
}

std::unique_ptr<CTableDef> SampleDatabase::ReadCatalogByTree() const {
    auto catalog = MakeCatalogDescriptor();
    std::vector<uint32_t> visited{kCatalogRootPage};
    m_reader.WalkBTree(kCatalogRootPage, visited, catalog.get(), 0, "", nullptr, WalkContext());
    return catalog;
}

CPageScanner& SampleDatabase::Scanner() {
    if (!m_scanner) m_scanner = std::make_unique<CPageScanner>();
    if (!m_scanned) {
        m_scanned = true;
        m_scanner->dbFile = &m_file;
        m_scanner->ScanFile(static_cast<int32_t>(m_reader.pageSize));
    }
    return *m_scanner;
}

std::unique_ptr<CTableDef> SampleDatabase::ReadCatalogByIndex() {
    auto catalog = MakeCatalogDescriptor();
    // As the advance scan does: every object id whose pages look like
    // catalog pages (the catalog and its shadow copy) is read into it.
    const std::vector<uint32_t> candidates = Scanner().catalogCandidates;
    for (uint32_t id : candidates) ReadTableByIndex(*catalog, id);
    return catalog;
}

std::vector<CatalogTable> SampleDatabase::CatalogTables(const CTableDef& catalog) {
    std::vector<CatalogTable> tables;
    for (const auto& record : catalog.records) {
        const CColumnValue* type = record->GetValue(kCatalogType);
        if (type == nullptr || type->Length() != 2) continue;
        CatalogTable t;
        t.type = static_cast<uint16_t>(Number(*record, kCatalogType));
        if (t.type != kCatalogTypeTable && t.type != kCatalogTypeLongValue) continue;
        t.objectId = Number(*record, kCatalogObjidTable);
        t.id = Number(*record, kCatalogId);
        t.rootPage = Number(*record, kCatalogColtypOrPgnoFDP);
        t.name = record->GetString(kCatalogName);
        t.templateName = record->GetString(kCatalogTemplateTable);
        tables.push_back(t);
    }
    return tables;
}

std::unique_ptr<CTableDef> SampleDatabase::Describe(const CTableDef& catalog, const CatalogTable& t,
                                                    uint32_t* longValueTree, bool sortById) {
    auto table = std::make_unique<CTableDef>();
    table->SetName(t.name);
    table->objectId = t.objectId;
    table->rootPage = t.rootPage;
    const uint32_t lv = LoadTableSchema(catalog, *table, t.objectId, false);
    if (longValueTree) *longValueTree = lv;
    // A catalog table that the catalog does not describe gets its fixed list.
    if (table->primary.GetCount() == 0 && t.name.rfind("MSysObjects", 0) == 0) {
        for (const SchemaColumn& c : MakeCatalogDescriptor()->primary.Columns())
            table->AddColumn(c.name, c.type, c.size, c.id, c.keep, nullptr, false);
    } else if (sortById)
        table->primary.SortByColumnId();
    return table;
}

void SampleDatabase::ReadTableByTree(CTableDef& table, uint32_t rootPage) const {
    std::vector<uint32_t> visited{rootPage};
    m_reader.WalkBTree(rootPage, visited, &table, 0, "", nullptr, WalkContext());
}

void SampleDatabase::ReadTableByIndex(CTableDef& table, uint32_t objectId) {
    CPageScanner& scanner = Scanner();
    m_reader.ReadTableFromIndex(&table, objectId, *scanner.offPage, *scanner.fdp, WalkContext());
}

std::string SampleDatabase::LongValueByTree(uint32_t longValueRoot, uint32_t lid) const {
    TempDir dir;
    const std::string path = dir.Path() + "/long-value";
    std::vector<uint32_t> visited{longValueRoot};
    m_reader.WalkBTree(longValueRoot, visited, nullptr, static_cast<int64_t>(uint64_t{lid} << 32),
                       path, nullptr, WalkContext());
    return ReadWholeFile(path);
}

SampleDatabase::LongValueIndex& SampleDatabase::IndexOfTree(uint32_t longValueTree) {
    auto found = m_lvIndexes.find(longValueTree);
    if (found != m_lvIndexes.end()) return found->second;
    LongValueIndex& index = m_lvIndexes[longValueTree];
    const std::string suffix = std::to_string(longValueTree) + "_" + std::to_string(::getpid()) +
                               "_" + std::to_string(reinterpret_cast<uintptr_t>(this));
    index.pages = std::make_unique<CTempRecordList>(4, "LV_PG_NO_" + suffix);
    index.ids = std::make_unique<CTempRecordList>(4, "LV_MSG_ID_" + suffix);

    CPageScanner& scanner = Scanner();
    scanner.offPageLong->Rewind();
    scanner.fdpLong->Rewind();
    auto page = NewPageBuffer();
    for (;;) {
        int64_t offset = 0;
        uint32_t owner = 0;
        if (!scanner.offPageLong->Next(&offset) || !scanner.fdpLong->Next(&owner)) break;
        if (owner != longValueTree) continue;
        ReadPageAt(m_file, offset, m_reader.pageSize, *page);
        std::vector<PageTag> tags;
        m_reader.ReadTags(*page, tags);
        std::vector<LongValueNode> nodes;
        auto prefix = m_reader.SplitLongValueNodes(*page, tags, m_reader.pageSize, nodes);
        std::set<uint32_t> lids;
        for (const LongValueNode& node : nodes)
            lids.insert(CPageReader::HighDword(
                KeyWithPrefixToInt64(prefix.get(), node.key.get(), node.prefixLength)));
        const auto pageNumber = static_cast<uint32_t>(offset / m_reader.pageSize - 1);
        for (uint32_t lid : lids) {
            index.pages->Append(&pageNumber);
            index.ids->Append(&lid);
        }
    }
    return index;
}

std::string SampleDatabase::LongValueByIndex(uint32_t longValueTree, uint32_t lid) {
    LongValueIndex& index = IndexOfTree(longValueTree);
    TempDir dir;
    const std::string path = dir.Path() + "/long-value";
    ExtractLongValueFromIndex(m_reader, path, static_cast<int64_t>(uint64_t{lid} << 32),
                              *index.pages, *index.ids);
    return ReadWholeFile(path);
}
