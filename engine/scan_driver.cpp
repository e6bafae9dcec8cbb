// The scan: from a database file to a filled engine. The automatic scan
// follows the B-trees from the catalog's root page; the advance scan reads
// every page once, indexes leaf pages by owning object, and reads the tables
// from that index so that records are found where the trees are damaged.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/indexed_pages.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "ese/btree_walk.h"
#include "ese/record_decoder.h"
#include "platform/text_codec.h"

namespace {

constexpr uint32_t kCatalogRootPage = 4;

void SetStatus(IStatusText* line, const std::string& text) {
    if (line) line->SetText(text);
}

// A local descriptor with its columns loaded from the catalog.
void LoadLocal(CStoreEngine& e, CTableDef& table, const std::string& name,
               const std::string& catalogName, bool sort) {
    table.SetName(name);
    e.LoadTableSchema(&table, e.database.catalog.GetObjectId(catalogName), false);
    if (sort) table.primary.SortByColumnId();
}

// The catalog's rows are decoded for the values the catalog and the schema
// loader keep of them, not for every column of the catalog.
std::vector<bool> CatalogReadColumns(const CTableDef& catalog) {
    std::vector<bool> decoded(catalog.primary.GetCount(), false);
    for (const int position :
         {kCatalogObjidTable, kCatalogType, kCatalogId, kCatalogColtypOrPgnoFDP, kCatalogSpaceUsage,
          kCatalogFlags, kCatalogPagesOrLocale, kCatalogName, kCatalogTemplateTable,
          kCatalogDefaultValue})
        if (static_cast<size_t>(position) < decoded.size()) decoded[position] = true;
    return decoded;
}

// The catalog from the pages of every object that looks like the catalog,
// and the leaves of the catalog's own tree that none of them holds: a
// damaged header can hide a catalog page from the whole-file pass.
void ReadCatalogFromIndex(CStoreEngine& e, CTableDef* catalogTable) {
    if (!catalogTable) return;
    const DecodedColumnsScope readColumns(*catalogTable, CatalogReadColumns(*catalogTable));
    const std::vector<uint32_t>& candidates = e.database.pageScanner.catalogCandidates;
    std::unordered_map<uint32_t, std::vector<int64_t>> pages =
        IndexedLeafPagesOf(e.database.pageScanner, nullptr,
                           std::unordered_set<uint32_t>(candidates.begin(), candidates.end()));
    const auto stop = [&e] {
        return StopRequested(e.ports.progressCallback, e.ports.callbackContext);
    };
    std::unordered_set<int64_t> read;
    for (uint32_t objectId : candidates) {
        const std::vector<int64_t>& offsets = pages[objectId];
        DecodeIndexedPages(e.database.pageReader, offsets, catalogTable, 0, nullptr, g_folderKey,
                           stop);
        read.insert(offsets.begin(), offsets.end());
    }
    DecodeIndexedPages(e.database.pageReader,
                       TreeLeavesOutside(e.database.pageReader, kCatalogRootPage, read, stop),
                       catalogTable, 0, nullptr, g_folderKey, stop);
}

// From now on every read of a table from the page index also takes the
// leaves that the table's tree reaches and the index does not hold for it.
void TakeTreeLeavesIntoIndexReads(CStoreEngine& e) {
    // The data trees' root pages by object id, from the catalog read; a
    // long-value tree shares its table's object id and is left out.
    std::unordered_map<uint32_t, uint32_t> roots;
    for (size_t i = 0; i < e.database.catalog.GetCount(); ++i) {
        const std::string name = e.database.catalog.GetName(i);
        if (platform::AsciiUpper(name) == "LV") continue;
        roots.emplace(e.database.catalog.GetObjectId(name), e.database.catalog.GetRootPage(name));
    }
    e.database.treeReach.Take(e.database.pageReader, e.database.pageScanner, std::move(roots));
}

void ClearProgress(CStoreEngine& e) {
    SetStatus(e.ports.stepText, "");
    SetStatus(e.ports.nameText, "");
    SetStatus(e.ports.counterText, "");
    if (e.ports.progressBar) e.ports.progressBar->SetPos(0);
}

// Opens the database (false when it cannot be) and the streaming file, whose
// failure the scan goes on without, and gives the page reader the file.
bool OpenStoreFiles(CStoreEngine& e, const std::string& databasePath, const std::string& streamPath,
                    int64_t pageSize) {
    OpenDatabase& d = e.database;
    d.dbFile.Close();
    if (!d.dbFile.Open(databasePath)) return false;
    if (!streamPath.empty()) {
        d.streamFile.Close();
        d.streamFile.Open(streamPath);
    }
    d.fileSize = d.dbFile.Size();
    d.pageReader.fileSize = d.fileSize;
    d.pageSize = pageSize;
    d.pageReader.pageSize = pageSize;
    d.pageReader.dbFile = &d.dbFile;
    d.pageReader.everySlot = e.settings.allPagesCorrupted;
    d.pageReader.formatUpdate = d.formatUpdate;
    d.pageReader.catalog = nullptr;  // until the catalog is read
    e.mailboxTables.currentFolderTable = nullptr;
    return true;
}

// The automatic scan: the catalog, the mailbox table and the folder tables
// by their B-trees.
void ReadTablesByTrees(CStoreEngine& e, CTableDef& mailbox) {
    OpenDatabase& d = e.database;
    SetStatus(e.ports.stepText, "Analyzing file please wait...");
    std::vector<uint32_t> visited{kCatalogRootPage};
    if (CTableDef* catalogTable = e.FindTable("MSysObjects")) {
        const DecodedColumnsScope readColumns(*catalogTable, CatalogReadColumns(*catalogTable));
        e.WalkBTree(kCatalogRootPage, visited, catalogTable, 0, std::string(), nullptr);
    }
    d.catalogColumns.ShrinkToFit();
    d.pageReader.catalog = &d.catalog;
    visited.clear();

    LoadLocal(e, mailbox, "Mailbox", "Mailbox", e.settings.allPagesCorrupted);
    SetStatus(e.ports.stepText, "Getting mailbox information please wait...");
    e.WalkBTree(d.catalog.GetRootPage("Mailbox"), visited, &mailbox, 0, std::string(), nullptr);
    visited.clear();

    SetStatus(e.ports.stepText, "Getting folder information please wait...");
    e.mailboxTables.currentFolderTable = nullptr;
    e.ReadFolderTables(0);

    SetStatus(e.ports.stepText, "making mailbox tree please wait...");
    e.mailboxTables.currentFolderTable = nullptr;
}

// The advance scan: the whole-file pass, then the catalog, the mailbox table
// and the folder tables from its page index.
void ReadTablesFromPageIndex(CStoreEngine& e, CTableDef& mailbox, int64_t pageSize) {
    OpenDatabase& d = e.database;
    CPageScanner& scanner = d.pageScanner;
    scanner.dbFile = &d.dbFile;
    scanner.progressBar = e.ports.progressBar;
    scanner.statusText = e.ports.counterText;
    scanner.allPagesCorrupted = e.settings.allPagesCorrupted;
    scanner.progressCallback = e.ports.progressCallback;
    scanner.callbackContext = e.ports.callbackContext;
    // The older layout's long-value index needs only the pages' own keys: it
    // is gathered in the pass instead of reading the file again.
    if (d.formatUpdate < 17) {
        e.advanceIndexes.lvIdCounts = std::make_unique<CTempRecordList>(2, "LV_ID_COUNT");
        e.advanceIndexes.lvIds = std::make_unique<CTempRecordList>(4, "LV_ID");
        scanner.onLeafPage = [&e, tags = std::vector<PageTag>()](const uint8_t* page, int64_t,
                                                                 uint32_t, bool longValue) mutable {
            if (longValue) e.GatherLongValueIds(page, tags);
        };
    }

    SetStatus(e.ports.stepText, "Step 1 of 6 : Analyzing file please wait...");
    scanner.ScanFile(static_cast<int32_t>(pageSize));
    scanner.onLeafPage = nullptr;

    SetStatus(e.ports.stepText, "Getting objects information please wait...");
    ReadCatalogFromIndex(e, e.FindTable("MSysObjects"));
    d.catalogColumns.ShrinkToFit();
    d.pageReader.catalog = &d.catalog;
    TakeTreeLeavesIntoIndexReads(e);

    SetStatus(e.ports.stepText, "Step 2 of 6 : Getting mailbox information please wait...");
    LoadLocal(e, mailbox, "Mailbox", "Mailbox", true);
    e.ReadTableFromIndex(&mailbox, d.catalog.GetObjectId("Mailbox"));

    SetStatus(e.ports.stepText, "Step 3 of 6 : Getting folder information please wait...");
    if (d.formatUpdate < 17) {
        CTableDef folderTable;
        LoadLocal(e, folderTable, "Folders", "Folders", true);
        e.ReadTableFromIndex(&folderTable, d.catalog.GetObjectId("Folders"));
    } else {
        e.ReadFolderTables(2);
    }
}

// The long-value trees of the older layout's message and attachment tables.
struct LongValueTrees {
    uint32_t msg = 0, att1_23 = 0, att1_24 = 0, att1_A = 0, att1_25 = 0, att1_26 = 0;
};

// Names the message and attachment descriptors of the older layout and
// loads their columns; the attachment tables other than "1-23" share the
// first template found.
LongValueTrees LoadMessageTables(CStoreEngine& e, int32_t mode) {
    OpenDatabase& d = e.database;
    OlderLayoutTables& t = e.olderLayout;
    LongValueTrees trees;
    SetStatus(e.ports.stepText, "Getting message information please wait...");
    t.msgTable.SetName("Msg");
    trees.msg = e.LoadTableSchema(&t.msgTable, d.catalog.GetObjectId("Msg"), false);

    SetStatus(e.ports.stepText, "Getting attachment information please wait...");
    std::string source = d.catalog.GetTemplateName("1-23");
    if (source.empty()) source = "1-23";
    t.attTable1_23.SetName("1-23");
    trees.att1_23 = e.LoadTableSchema(&t.attTable1_23, d.catalog.GetObjectId(source), false);
    source.clear();
    for (const char* name : {"1-24", "1-A", "1-25", "1-26"})
        if (source.empty()) source = d.catalog.GetTemplateName(name);
    if (source.empty()) source = "1-26";
    const std::pair<CTableDef*, uint32_t*> others[] = {{&t.attTable1_24, &trees.att1_24},
                                                       {&t.attTable1_A, &trees.att1_A},
                                                       {&t.attTable1_25, &trees.att1_25},
                                                       {&t.attTable1_26, &trees.att1_26}};
    const char* const names[] = {"1-24", "1-A", "1-25", "1-26"};
    for (size_t i = 0; i < std::size(others); ++i) {
        others[i].first->SetName(names[i]);
        *others[i].second =
            e.LoadTableSchema(others[i].first, d.catalog.GetObjectId(source), false);
    }
    // A table made from a template keeps its long values in a tree of its
    // own, which only its own catalog rows name.
    if (const CCatalogColumns* columns = e.CatalogColumns()) {
        auto ownTree = [&](const char* name, uint32_t& tree) {
            const uint32_t own = FindLongValueTree(*columns, d.catalog.GetObjectId(name));
            if (own != 0) tree = own;
        };
        ownTree("1-23", trees.att1_23);
        for (size_t i = 0; i < std::size(others); ++i) ownTree(names[i], *others[i].second);
    }

    if (mode == 2 || e.settings.allPagesCorrupted)
        for (CTableDef* table : {&t.msgTable, &t.attTable1_23, &t.attTable1_24, &t.attTable1_25,
                                 &t.attTable1_26, &t.attTable1_A})
            table->primary.SortByColumnId();
    return trees;
}

// The advance scan's indexes of the older layout: the record ids of the
// message and attachment tables, then the long-value ids of their trees.
void IndexMessageTables(CStoreEngine& e, const LongValueTrees& trees) {
    OpenDatabase& d = e.database;
    OlderLayoutTables& t = e.olderLayout;
    AdvanceScanIndexes& a = e.advanceIndexes;
    ClearProgress(e);

    SetStatus(e.ports.stepText, "Step 4 of 6 : Getting message information please wait...");
    e.IndexMessageIds(&t.msgTable, d.catalog.GetObjectId("Msg"));
    // Listings and lookups ask the message index once per row.
    a.msgIdMap.Build(*a.msgIndex.pageNumbers, *a.msgIndex.ids);

    SetStatus(e.ports.stepText, "Step 5 of 6 : Getting attachment information please wait...");
    const std::pair<CTableDef*, IndexListPair*> attachmentTables[] = {
        {&t.attTable1_23, &a.index1_23},
        {&t.attTable1_24, &a.index1_24},
        {&t.attTable1_A, &a.index1_A},
        {&t.attTable1_25, &a.index1_25},
        {&t.attTable1_26, &a.index1_26}};
    for (const auto& [table, index] : attachmentTables) {
        e.IndexMessageIds(table, d.catalog.GetObjectId(table->name));
        // A preview asks the index once per attachment id of its message.
        if (index->pageNumbers && index->ids)
            index->recordsById.Build(*index->pageNumbers, *index->ids);
    }

    SetStatus(e.ports.stepText, "Step 6 of 6 : Getting long value information please wait...");
    // One pass over the long-value pages serves the six tables.
    try {
        e.IndexLongValueTrees({{&t.msgTable, trees.msg},
                               {&t.attTable1_23, trees.att1_23},
                               {&t.attTable1_24, trees.att1_24},
                               {&t.attTable1_A, trees.att1_A},
                               {&t.attTable1_25, trees.att1_25},
                               {&t.attTable1_26, trees.att1_26}});
    } catch (...) {
    }
    a.lvIdCounts.reset();
    a.lvIds.reset();
}

}  // namespace

void CStoreEngine::WalkBTree(int64_t pageNumber, std::vector<uint32_t>& visited, CTableDef* table,
                             int64_t bound, const std::string& longValuePath, RowTarget* target,
                             IDataLeafGate* leafGate) {
    WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                        g_folderKey};
    context.leafGate = leafGate;
    database.pageReader.WalkBTree(pageNumber, visited, table, bound, longValuePath, target,
                                  context);
}

void CStoreEngine::ReadTableFromIndex(CTableDef* table, uint32_t objectId) {
    if (!database.pageScanner.offPage || !database.pageScanner.fdp) return;
    // With the pages the table's tree reaches beyond the index, once the
    // scan has set that up.
    DecodeLiveCopies(
        database.pageReader, IndexedTablePages(objectId), table, 0, nullptr, g_folderKey,
        [this] { return StopRequested(ports.progressCallback, ports.callbackContext); });
}

TableLeafPages CStoreEngine::IndexedTablePages(uint32_t objectId) {
    return ::IndexedTablePages(database.pageScanner, &database.treeReach, objectId, [this] {
        return StopRequested(ports.progressCallback, ports.callbackContext);
    });
}

const CCatalogColumns* CStoreEngine::CatalogColumns() const {
    const CTableDef* catalogTable = FindTable("MSysObjects");
    if (!catalogTable) return nullptr;
    return catalogTable->records.IsEmpty() ? &database.catalogColumns
                                           : &catalogTable->CatalogColumns();
}

uint32_t CStoreEngine::LoadTableSchema(CTableDef* table, uint32_t objectId, bool second) {
    const CCatalogColumns* columns = CatalogColumns();
    if (!table || !columns) return 0;
    return ::LoadTableSchema(*columns, *table, objectId, second);
}

void CStoreEngine::ReadFoldersTable(const std::string& tableName, VisitedPageSet& visited) {
    // Whatever the table's own name, its rows are folder rows to the dispatcher.
    CTableDef folderTable;
    LoadLocal(*this, folderTable, "Folders", tableName, settings.allPagesCorrupted);
    const WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                              g_folderKey};
    ::WalkBTree(database.pageReader, database.catalog.GetRootPage(tableName), visited, &folderTable,
                0, std::string(), nullptr, context);
}

void CStoreEngine::ReadFolderTables(int32_t mode) {
    // One "Folders" table before format update 17, one per mailbox (and one
    // for a public store) from 17 on, sharing one visited set.
    VisitedPageSet visited;
    if (database.formatUpdate < 17) {
        ReadFoldersTable("Folders", visited);
        return;
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < database.catalog.GetCount(); ++i) {
        std::string upper = platform::AsciiUpper(database.catalog.GetName(i));
        if (upper.rfind("FOLDERS", 0) == 0) names.push_back(std::move(upper));
    }
    // The advance scan reads them from the page index, as every other table:
    // a damaged root or inner page would lose a mailbox's whole folder tree.
    // The index is read once for all of them.
    std::unordered_map<uint32_t, TableLeafPages> indexedPages;
    if (mode == 2) {
        std::unordered_set<uint32_t> ids;
        for (const std::string& name : names) ids.insert(database.catalog.GetObjectId(name));
        indexedPages = IndexedTablePagesOf(database.pageScanner, &database.treeReach, ids, [this] {
            return StopRequested(ports.progressCallback, ports.callbackContext);
        });
    }
    for (const std::string& name : names) {
        mailboxTables.folderTables.push_back(std::make_unique<CMailboxFolderTable>(name));
        mailboxTables.currentFolderTable = mailboxTables.folderTables.back().get();
        if (mode != 2) {
            ReadFoldersTable(name, visited);
            continue;
        }
        CTableDef folderTable;
        LoadLocal(*this, folderTable, "Folders", name, true);
        DecodeLiveCopies(database.pageReader, indexedPages[database.catalog.GetObjectId(name)],
                         &folderTable, 0, nullptr, g_folderKey, [this] {
                             return StopRequested(ports.progressCallback, ports.callbackContext);
                         });
    }
}

bool CStoreEngine::Scan(int32_t mode, const std::string& databasePath,
                        const std::string& streamPath, int64_t scanPageSize, IFolderTree* tree) {
    ports.folderTree = tree;
    ClearProgress(*this);
    settings.scanMode = mode;
    database.treeReach = TreeReachOfTables();
    if (!OpenStoreFiles(*this, databasePath, streamPath, scanPageSize)) return false;

    CTableDef mailbox;
    if (mode == 2)
        ReadTablesFromPageIndex(*this, mailbox, scanPageSize);
    else
        ReadTablesByTrees(*this, mailbox);

    BuildMailboxTree();
    if (database.formatUpdate >= 17) return true;

    const LongValueTrees trees = LoadMessageTables(*this, mode);
    if (mode != 2) return true;
    IndexMessageTables(*this, trees);
    return true;
}
