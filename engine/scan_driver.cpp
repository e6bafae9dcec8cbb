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
    std::unordered_map<uint32_t, std::vector<int64_t>> pages = IndexedLeafPagesOf(
        e.database.pageScanner, std::unordered_set<uint32_t>(candidates.begin(), candidates.end()));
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
    // What a tree adds is found once per object: listings and lookups ask again.
    e.database.pageScanner.addTreeLeaves =
        [&e, roots = std::move(roots),
         found = std::unordered_map<uint32_t, std::vector<int64_t>>()](
            uint32_t objectId, std::vector<int64_t>& offsets) mutable {
            const auto root = roots.find(objectId);
            if (root == roots.end()) return;
            auto [extra, isNew] = found.try_emplace(objectId);
            if (isNew)
                extra->second = TreeLeavesOutside(
                    e.database.pageReader, root->second,
                    std::unordered_set<int64_t>(offsets.begin(), offsets.end()), [&e] {
                        return StopRequested(e.ports.progressCallback, e.ports.callbackContext);
                    });
            offsets.insert(offsets.end(), extra->second.begin(), extra->second.end());
        };
}

}  // namespace

void CStoreEngine::WalkBTree(int64_t pageNumber, std::vector<uint32_t>& visited, CTableDef* table,
                             int64_t bound, const std::string& longValuePath, RowTarget* target) {
    const WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                              g_folderKey};
    database.pageReader.WalkBTree(pageNumber, visited, table, bound, longValuePath, target,
                                  context);
}

void CStoreEngine::ReadTableFromIndex(CTableDef* table, uint32_t objectId) {
    if (!database.pageScanner.offPage || !database.pageScanner.fdp) return;
    // With the pages the table's tree reaches beyond the index, once the
    // scan has set that up.
    DecodeIndexedPages(database.pageReader, IndexedLeafPages(database.pageScanner, objectId), table,
                       0, nullptr, g_folderKey, [this] {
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
    std::unordered_map<uint32_t, std::vector<int64_t>> indexedPages;
    if (mode == 2) {
        std::unordered_set<uint32_t> ids;
        for (const std::string& name : names) ids.insert(database.catalog.GetObjectId(name));
        indexedPages = IndexedLeafPagesOf(database.pageScanner, ids);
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
        DecodeIndexedPages(database.pageReader, indexedPages[database.catalog.GetObjectId(name)],
                           &folderTable, 0, nullptr, g_folderKey, [this] {
                               return StopRequested(ports.progressCallback, ports.callbackContext);
                           });
    }
}

bool CStoreEngine::Scan(int32_t mode, const std::string& databasePath,
                        const std::string& streamPath, int64_t scanPageSize, IFolderTree* tree) {
    ports.folderTree = tree;
    SetStatus(ports.stepText, "");
    SetStatus(ports.nameText, "");
    SetStatus(ports.counterText, "");
    if (ports.progressBar) ports.progressBar->SetPos(0);
    settings.scanMode = mode;

    database.dbFile.Close();
    if (!database.dbFile.Open(databasePath)) return false;
    if (!streamPath.empty()) {
        database.streamFile.Close();
        database.streamFile.Open(streamPath);  // the scan goes on without it
    }

    database.fileSize = database.dbFile.Size();
    database.pageReader.fileSize = database.fileSize;
    database.pageSize = scanPageSize;
    database.pageReader.pageSize = scanPageSize;
    database.pageReader.dbFile = &database.dbFile;
    database.pageReader.everySlot = settings.allPagesCorrupted;
    database.pageReader.formatUpdate = database.formatUpdate;
    mailboxTables.currentFolderTable = nullptr;

    CTableDef* catalogTable = FindTable("MSysObjects");
    CTableDef mailbox;
    if (mode == 2) {
        database.pageScanner.dbFile = &database.dbFile;
        database.pageScanner.progressBar = ports.progressBar;
        database.pageScanner.statusText = ports.counterText;
        database.pageScanner.allPagesCorrupted = settings.allPagesCorrupted;
        database.pageScanner.progressCallback = ports.progressCallback;
        database.pageScanner.callbackContext = ports.callbackContext;
        // The older layout's long-value index needs only the pages' own
        // keys: it is gathered in the pass instead of reading the file again.
        if (database.formatUpdate < 17) {
            advanceIndexes.lvIdCounts = std::make_unique<CTempRecordList>(2, "LV_ID_COUNT");
            advanceIndexes.lvIds = std::make_unique<CTempRecordList>(4, "LV_ID");
            database.pageScanner.onLeafPage = [this, tags = std::vector<PageTag>()](
                                                  const uint8_t* page, int64_t, uint32_t,
                                                  bool longValue) mutable {
                if (longValue) GatherLongValueIds(page, tags);
            };
        }

        SetStatus(ports.stepText, "Step 1 of 6 : Analyzing file please wait...");
        database.pageScanner.ScanFile(static_cast<int32_t>(scanPageSize));
        database.pageScanner.onLeafPage = nullptr;

        SetStatus(ports.stepText, "Getting objects information please wait...");
        ReadCatalogFromIndex(*this, catalogTable);
        database.catalogColumns.ShrinkToFit();
        TakeTreeLeavesIntoIndexReads(*this);

        SetStatus(ports.stepText, "Step 2 of 6 : Getting mailbox information please wait...");
        LoadLocal(*this, mailbox, "Mailbox", "Mailbox", true);
        ReadTableFromIndex(&mailbox, database.catalog.GetObjectId("Mailbox"));

        SetStatus(ports.stepText, "Step 3 of 6 : Getting folder information please wait...");
        if (database.formatUpdate < 17) {
            CTableDef folderTable;
            LoadLocal(*this, folderTable, "Folders", "Folders", true);
            ReadTableFromIndex(&folderTable, database.catalog.GetObjectId("Folders"));
        } else {
            ReadFolderTables(mode);
        }
    } else {
        SetStatus(ports.stepText, "Analyzing file please wait...");
        std::vector<uint32_t> visited{kCatalogRootPage};
        if (catalogTable) {
            const DecodedColumnsScope readColumns(*catalogTable, CatalogReadColumns(*catalogTable));
            WalkBTree(kCatalogRootPage, visited, catalogTable, 0, std::string(), nullptr);
        }
        database.catalogColumns.ShrinkToFit();
        visited.clear();

        LoadLocal(*this, mailbox, "Mailbox", "Mailbox", settings.allPagesCorrupted);
        SetStatus(ports.stepText, "Getting mailbox information please wait...");
        WalkBTree(database.catalog.GetRootPage("Mailbox"), visited, &mailbox, 0, std::string(),
                  nullptr);
        visited.clear();

        SetStatus(ports.stepText, "Getting folder information please wait...");
        mailboxTables.currentFolderTable = nullptr;
        ReadFolderTables(mode);

        SetStatus(ports.stepText, "making mailbox tree please wait...");
        mailboxTables.currentFolderTable = nullptr;
    }

    BuildMailboxTree();
    if (database.formatUpdate >= 17) return true;

    SetStatus(ports.stepText, "Getting message information please wait...");
    olderLayout.msgTable.SetName("Msg");
    const uint32_t msgLongValues =
        LoadTableSchema(&olderLayout.msgTable, database.catalog.GetObjectId("Msg"), false);

    SetStatus(ports.stepText, "Getting attachment information please wait...");
    std::string source = database.catalog.GetTemplateName("1-23");
    if (source.empty()) source = "1-23";
    olderLayout.attTable1_23.SetName("1-23");
    uint32_t longValues1_23 =
        LoadTableSchema(&olderLayout.attTable1_23, database.catalog.GetObjectId(source), false);

    // The other four attachment tables share the first template found.
    source.clear();
    for (const char* name : {"1-24", "1-A", "1-25", "1-26"})
        if (source.empty()) source = database.catalog.GetTemplateName(name);
    if (source.empty()) source = "1-26";
    struct Attachment {
        CTableDef* table;
        const char* name;
        uint32_t longValues;
    };
    Attachment others[] = {{&olderLayout.attTable1_24, "1-24", 0},
                           {&olderLayout.attTable1_A, "1-A", 0},
                           {&olderLayout.attTable1_25, "1-25", 0},
                           {&olderLayout.attTable1_26, "1-26", 0}};
    for (Attachment& a : others) {
        a.table->SetName(a.name);
        a.longValues = LoadTableSchema(a.table, database.catalog.GetObjectId(source), false);
    }
    // A table made from a template keeps its long values in a tree of its
    // own, which only its own catalog rows name.
    if (const CCatalogColumns* columns = CatalogColumns()) {
        auto ownTree = [&](const char* name, uint32_t fromTemplate) {
            const uint32_t own = FindLongValueTree(*columns, database.catalog.GetObjectId(name));
            return own != 0 ? own : fromTemplate;
        };
        longValues1_23 = ownTree("1-23", longValues1_23);
        for (Attachment& a : others) a.longValues = ownTree(a.name, a.longValues);
    }

    if (mode == 2 || settings.allPagesCorrupted)
        for (CTableDef* t :
             {&olderLayout.msgTable, &olderLayout.attTable1_23, &olderLayout.attTable1_24,
              &olderLayout.attTable1_25, &olderLayout.attTable1_26, &olderLayout.attTable1_A})
            t->primary.SortByColumnId();

    if (mode != 2) return true;

    SetStatus(ports.stepText, "");
    SetStatus(ports.nameText, "");
    SetStatus(ports.counterText, "");
    if (ports.progressBar) ports.progressBar->SetPos(0);

    SetStatus(ports.stepText, "Step 4 of 6 : Getting message information please wait...");
    IndexMessageIds(&olderLayout.msgTable, database.catalog.GetObjectId("Msg"));
    // Listings and lookups ask the message index once per row.
    advanceIndexes.msgIdMap.Build(*advanceIndexes.msgIndex.pageNumbers,
                                  *advanceIndexes.msgIndex.ids);

    SetStatus(ports.stepText, "Step 5 of 6 : Getting attachment information please wait...");
    for (CTableDef* t :
         {&olderLayout.attTable1_23, &olderLayout.attTable1_24, &olderLayout.attTable1_A,
          &olderLayout.attTable1_25, &olderLayout.attTable1_26})
        IndexMessageIds(t, database.catalog.GetObjectId(t->name));

    SetStatus(ports.stepText, "Step 6 of 6 : Getting long value information please wait...");
    // One pass over the long-value pages serves the six tables.
    try {
        IndexLongValueTrees({{&olderLayout.msgTable, msgLongValues},
                             {&olderLayout.attTable1_23, longValues1_23},
                             {&olderLayout.attTable1_24, others[0].longValues},
                             {&olderLayout.attTable1_A, others[1].longValues},
                             {&olderLayout.attTable1_25, others[2].longValues},
                             {&olderLayout.attTable1_26, others[3].longValues}});
    } catch (...) {
    }
    advanceIndexes.lvIdCounts.reset();
    advanceIndexes.lvIds.reset();
    return true;
}
