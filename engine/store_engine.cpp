/*
 * Sets up and tears down one engine's state. The constructor clears the shared folder selection
 * and sets the 8192-byte page size. It places the work folder under the given base and starts the
 * table list with the catalog descriptor built from kCatalogColumns. It also makes the engine the
 * page reader's row sink and creates every advance-scan list pair that kIndexLists names. The
 * destructor closes both files, deletes the work folder, drops the descriptors and frees the list
 * pairs.
 */
#include "engine/store_engine.h"

#include "engine/selected_folder.h"
#include "ese/btree_walk.h"
#include "ese/work_folder.h"

namespace {

// The trailing slash lets the constructor append this name directly as a folder path.
const std::string kWorkFolderName = std::string(platform::kEngineFolderName) + "/";

// The catalog table's columns, in the order its decoded records hold their
// values; readers take the values by position.
struct CatalogColumn {
    const char* name;
    uint32_t type;
    int16_t size;
    uint32_t id;
};
// Keep this order: readers take catalog values by position, so inserting or moving an entry shifts
// every later value.
constexpr CatalogColumn kCatalogColumns[] = {
    {"ObjidTable", 4, 4, 1},
    {"Type", 3, 2, 2},
    {"Id", 4, 4, 3},
    {"ColtypOrPgnoFDP", 4, 4, 4},
    {"SpaceUsage", 4, 4, 5},
    {"Flags", 4, 4, 6},
    {"PagesOrLocale", 4, 4, 7},
    {"RootFlag", 1, 1, 8},
    {"RecordOffset", 3, 2, 9},
    {"LCMapFlags", 4, 4, 10},
    {"Name", 10, 255, 128},
    {"Stats", 9, 255, 129},
    {"TemplateTable", 10, 255, 130},
    {"DefaultValue", 9, 255, 131},
    {"KeyFldIDs", 9, 255, 132},
    {"VarSegMac", 9, 255, 133},
    {"ConditionalColumns", 9, 255, 134},
    {"TupleLimits", 9, 255, 135},
    {"Version", 9, 255, 136},
    {"CallbackData", 11, 0, 256},
    {"CallbackDependencies", 11, 0, 257},
    {"Id", 4, 80, 2},
    {"Name", 7, 80, 4},
    {"RootObjects", 10, 80, 5},
};

// The index lists in the order they are created.
const struct {
    // A member pointer into AdvanceScanIndexes, so that one loop can create every pair from this
    // table.
    IndexListPair AdvanceScanIndexes::*pair;
    const char* pageNumbersName;
    const char* idsName;
    uint16_t idSize;  // record ids are 8 bytes as stored in the record; long-value ids 4
} kIndexLists[] = {
    {&AdvanceScanIndexes::msgIndex, "MSG_PG_NO", "MSG_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_23, "1_23_PG_NO", "1_23_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_A, "1_A_PG_NO", "1_A_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_24, "1_24_PG_NO", "1_24_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_25, "1_25_PG_NO", "1_25_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_26, "1_26_PG_NO", "1_26_MSG_ID", 8},
    {&AdvanceScanIndexes::lvIndex1_23, "1_23_LV_PG_NO", "1_23_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_24, "1_24_LV_PG_NO", "1_24_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_A, "1_A_LV_PG_NO", "1_A_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_25, "1_25_LV_PG_NO", "1_25_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_26, "1_26_LV_PG_NO", "1_26_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvMsgIndex, "MSG_LV_PG_NO", "MSG_LV_MSG_ID", 4},
};

// Frees only the two lists; the pair's in-memory maps are left as they are.
void DeletePair(IndexListPair& pair) {
    pair.pageNumbers.reset();
    pair.ids.reset();
}

}  // namespace

std::unique_ptr<CTableDef> MakeCatalogDescriptor() {
    auto table = std::make_unique<CTableDef>();
    table->SetName("MSysObjects");
    // The catalog's object id and root page are fixed, so its records can be decoded before
    // anything else is known.
    table->objectId = 2;
    table->rootPage = 4;
    for (const CatalogColumn& c : kCatalogColumns)
        table->AddColumn(c.name, c.type, c.size, c.id, 1, nullptr, false);
    return table;
}

CStoreEngine::CStoreEngine(const std::string& workBase) {
    // Clearing the shared selection means no folder filter from an earlier engine applies to this
    // engine's scan.
    g_selectedFolderId.clear();
    g_selectedFolderTable.clear();
    g_folderKey = 0;

    database.pageSize = 8192;
    database.pageReader.pageSize = 8192;
    // Without a base the reader keeps its fallback folder in the private
    // temporary folder rather than one relative to the current folder.
    if (!workBase.empty())
        database.pageReader.workFolder =
            workBase + (workBase.back() == '/' ? "" : "/") + kWorkFolderName;

    // At start the table list holds only the catalog descriptor.
    database.tableList.push_back(MakeCatalogDescriptor());

    // Every record the reader decodes is handed to this engine's OnRow.
    database.pageReader.rowSink = this;

    // Each page-number list holds 4-byte records. The id list's record size comes from the table:
    // 8 for record ids, 4 for long-value ids.
    for (const auto& list : kIndexLists) {
        IndexListPair& pair = advanceIndexes.*list.pair;
        pair.pageNumbers = std::make_unique<CTempRecordList>(4, list.pageNumbersName);
        pair.ids = std::make_unique<CTempRecordList>(list.idSize, list.idsName);
    }
}

// The files are closed before the work folder is deleted and the descriptors are dropped.
CStoreEngine::~CStoreEngine() {
    database.dbFile.Close();
    database.streamFile.Close();
    database.pageReader.DeleteWorkFolder();
    database.tableList.clear();
    for (IndexListPair* pair :
         {&advanceIndexes.msgIndex, &advanceIndexes.index1_23, &advanceIndexes.index1_A,
          &advanceIndexes.index1_24, &advanceIndexes.index1_25, &advanceIndexes.index1_26,
          &advanceIndexes.lvIndex1_23, &advanceIndexes.lvIndex1_24, &advanceIndexes.lvIndex1_25,
          &advanceIndexes.lvIndex1_26, &advanceIndexes.lvIndex1_A, &advanceIndexes.lvMsgIndex})
        DeletePair(*pair);
    // The members follow in reverse order of declaration.
}

CTableDef* CStoreEngine::FindTable(const std::string& name) const {
    // The global-scope qualifier calls the free function over the table list rather than this
    // member again.
    return ::FindTable(database.tableList, name);
}

// OnRow and the dispatch of rows: row_dispatcher.cpp.
