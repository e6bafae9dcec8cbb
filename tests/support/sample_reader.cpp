/*
 * Wraps a CStoreEngine so a test can read one database file along both roads and compare them.
 * Open must come first: it fills the engine's database fields and page reader from the file
 * header. The catalog reads fill the engine's catalog descriptor; CatalogTables turns its rows
 * into table entries and Describe loads a table's columns from it, after which tables and long
 * values are read by tree walk or by index. Scanner runs the whole-file pass at most once, and
 * every index read depends on it; long-value indexes are built per tree on first use and kept
 * until destruction.
 */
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

// Reads up to the first four bytes little-endian; a missing column gives 0 and a shorter value
// fewer bytes, e.g. bytes 01 02 give 0x0201.
uint32_t Number(const CDbRecord& record, int i) {
    const CColumnValue* v = record.GetValue(i);
    if (v == nullptr) return 0;
    uint32_t n = 0;
    for (uint32_t k = 0; k < v->Length() && k < 4; ++k) n |= uint32_t{v->Data()[k]} << (8 * k);
    return n;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the range is empty and the result
    // is an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SampleDatabase::SampleDatabase() : m_engine(std::make_unique<CStoreEngine>(std::string())) {}

SampleDatabase::~SampleDatabase() {
    // The long-value lists go before the engine and its private folder.
    m_lvIndexes.clear();
}

bool SampleDatabase::Open(const std::string& path) {
    platform::DbHeaderInfo header;
    CStoreEngine& e = *m_engine;
    // Both the header query and the file open must succeed before anything is set.
    if (!platform::QueryDbHeader(path, header) || !e.database.dbFile.Open(path)) return false;
    e.database.pageSize = header.pageSize;
    e.database.fileSize = e.database.dbFile.Size();
    e.database.formatUpdate = static_cast<int32_t>(header.formatUpdate);
    CPageReader& reader = e.database.pageReader;
    reader.pageSize = e.database.pageSize;
    reader.fileSize = e.database.fileSize;
    reader.formatUpdate = e.database.formatUpdate;
    // The reader and scanner keep pointers to the engine's file, so the engine must outlive every
    // read through them.
    reader.dbFile = &e.database.dbFile;
    reader.rowSink = nullptr;
    e.database.pageScanner.dbFile = &e.database.dbFile;
    return true;
}

CTableDef& SampleDatabase::Catalog() { return *m_engine->FindTable("MSysObjects"); }

const CTableDef& SampleDatabase::ReadCatalogByTree() {
    CTableDef& catalog = Catalog();
    // Old rows are cleared so a second read does not add to the first; the root is marked visited
    // before the walk starts.
    catalog.records.RemoveAll();
    std::vector<uint32_t> visited{kCatalogRootPage};
    m_engine->WalkBTree(kCatalogRootPage, visited, &catalog, 0, "", nullptr);
    return catalog;
}

CPageScanner& SampleDatabase::Scanner() {
    CStoreEngine& e = *m_engine;
    // The flag makes later calls return the existing pass results without scanning the file again.
    if (!m_scanned) {
        m_scanned = true;
        e.database.pageScanner.ScanFile(static_cast<int32_t>(e.database.pageSize));
    }
    return e.database.pageScanner;
}

const CTableDef& SampleDatabase::ReadCatalogByIndex() {
    CTableDef& catalog = Catalog();
    catalog.records.RemoveAll();
    const std::vector<uint32_t> candidates = Scanner().catalogCandidates;
    // Every candidate's rows go into the same descriptor, so rows of several candidate ids
    // accumulate.
    for (uint32_t id : candidates) m_engine->ReadTableFromIndex(&catalog, id);
    return catalog;
}

std::vector<CatalogTable> SampleDatabase::CatalogTables(const CTableDef& catalog) {
    std::vector<CatalogTable> tables;
    for (const auto& record : catalog.records) {
        const CColumnValue* type = record->GetValue(kCatalogType);
        // Rows whose type value is not exactly two bytes are skipped before the type is decoded.
        if (type == nullptr || type->Length() != 2) continue;
        CatalogTable t;
        t.type = static_cast<uint16_t>(Number(*record, kCatalogType));
        // Only tables and long-value trees are kept; every other row type is dropped.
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

std::unique_ptr<CTableDef> SampleDatabase::Describe(const CatalogTable& t, uint32_t* longValueTree,
                                                    bool sortById) {
    auto table = std::make_unique<CTableDef>();
    table->SetName(t.name);
    table->objectId = t.objectId;
    table->rootPage = t.rootPage;
    // The schema load also returns the table's long-value tree, handed out only when the caller
    // asks.
    const uint32_t lv = m_engine->LoadTableSchema(table.get(), t.objectId, false);
    if (longValueTree) *longValueTree = lv;
    // A catalog table that the catalog does not describe gets its fixed list.
    if (table->primary.GetCount() == 0 && t.name.rfind("MSysObjects", 0) == 0) {
        for (const SchemaColumn& c : MakeCatalogDescriptor()->primary.Columns())
            table->AddColumn(c.name, c.type, c.size, c.id, c.keep, nullptr, false);
    } else if (sortById) {
        table->primary.SortByColumnId();
    }
    return table;
}

void SampleDatabase::ReadTableByTree(CTableDef& table, uint32_t rootPage) {
    std::vector<uint32_t> visited{rootPage};
    m_engine->WalkBTree(rootPage, visited, &table, 0, "", nullptr);
}

void SampleDatabase::ReadTableByIndex(CTableDef& table, uint32_t objectId) {
    Scanner();
    m_engine->ReadTableFromIndex(&table, objectId);
}

std::string SampleDatabase::LongValueByTree(uint32_t longValueRoot, uint32_t lid) {
    TempDir dir;
    const std::string path = dir.Path() + "/long-value";
    std::vector<uint32_t> visited{longValueRoot};
    // The long-value id goes in the high 32 bits with the low half zero: id 3 gives
    // 0x0000000300000000. The walk writes the value to a file in a temporary folder that is
    // removed when dir goes out of scope, after the read.
    m_engine->WalkBTree(longValueRoot, visited, nullptr, static_cast<int64_t>(uint64_t{lid} << 32),
                        path, nullptr);
    return ReadWholeFile(path);
}

SampleDatabase::LongValueIndex& SampleDatabase::IndexOfTree(uint32_t longValueTree) {
    auto found = m_lvIndexes.find(longValueTree);
    if (found != m_lvIndexes.end()) return found->second;
    LongValueIndex& index = m_lvIndexes[longValueTree];
    // The tree, process id and object address together keep the list names of different trees,
    // processes and instances apart.
    const std::string suffix = std::to_string(longValueTree) + "_" + std::to_string(::getpid()) +
                               "_" + std::to_string(reinterpret_cast<uintptr_t>(this));
    index.pages = std::make_unique<CTempRecordList>(4, "LV_PG_NO_" + suffix);
    index.ids = std::make_unique<CTempRecordList>(4, "LV_MSG_ID_" + suffix);

    CPageScanner& scanner = Scanner();
    const CPageReader& reader = m_engine->database.pageReader;
    // Both lists are rewound and read in step: the k-th offset belongs to the k-th owner, and the
    // loop ends when either runs out.
    scanner.offPageLong->Rewind();
    scanner.fdpLong->Rewind();
    auto page = NewPageBuffer();
    for (;;) {
        int64_t offset = 0;
        uint32_t owner = 0;
        if (!scanner.offPageLong->Next(&offset) || !scanner.fdpLong->Next(&owner)) break;
        if (owner != longValueTree) continue;
        ReadPageAt(m_engine->database.dbFile, offset, reader.pageSize, *page);
        std::vector<PageTag> tags;
        reader.ReadTags(*page, tags);
        std::vector<PageNode> nodes;
        auto prefix = reader.SplitLongValueNodes(*page, tags, reader.pageSize, nodes);
        // A set records each long-value id once per page, however many of its nodes the page
        // holds.
        std::set<uint32_t> lids;
        for (const PageNode& node : nodes) {
            const CColumnValue key = CopyOf(node.key);
            lids.insert(CPageReader::HighDword(
                KeyWithPrefixToInt64(prefix.get(), &key, node.prefixLength)));
        }
        // Byte offset to page number: with 8 KB pages, offset 40960 gives 40960 / 8192 - 1 = 4.
        const auto pageNumber = static_cast<uint32_t>(offset / reader.pageSize - 1);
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
    // Extraction reads only the pages the cached index lists for this id.
    ExtractLongValueFromIndex(m_engine->database.pageReader, path,
                              static_cast<int64_t>(uint64_t{lid} << 32), *index.pages, *index.ids);
    return ReadWholeFile(path);
}
