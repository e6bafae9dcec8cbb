/*
 * Checks what constructing and destroying a CStoreEngine leaves behind, without reading any store.
 * During the engine's life there are twelve index list pairs, each pair two files in the private
 * temporary folder, and a work folder below the base. The catalog table descriptor has a fixed
 * column list, and the selected-folder globals are cleared. Each test builds its own engine on a
 * fresh TempDir. IndexFiles gives the files that must exist while an engine lives and be gone
 * after it is destroyed.
 */
#include "engine/store_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/selected_folder.h"
#include "platform/temp_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One index list pair. The member pointer picks the pair inside AdvanceScanIndexes, the two names
// are file stems that get ".htw" appended, and idSize is the id list's record size. The
// page-number list is always checked for 4 bytes.
struct ListName {
    IndexListPair AdvanceScanIndexes::*pair;
    const char* pageNumbers;
    const char* ids;
    uint16_t idSize;
};

// The message list and the table lists keep 8-byte ids; the LV lists keep 4-byte ones.
const ListName kIndexLists[] = {
    {&AdvanceScanIndexes::msgIndex, "MSG_PG_NO", "MSG_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_23, "1_23_PG_NO", "1_23_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_A, "1_A_PG_NO", "1_A_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_24, "1_24_PG_NO", "1_24_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_25, "1_25_PG_NO", "1_25_MSG_ID", 8},
    {&AdvanceScanIndexes::index1_26, "1_26_PG_NO", "1_26_MSG_ID", 8},
    {&AdvanceScanIndexes::lvIndex1_23, "1_23_LV_PG_NO", "1_23_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_A, "1_A_LV_PG_NO", "1_A_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_24, "1_24_LV_PG_NO", "1_24_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_25, "1_25_LV_PG_NO", "1_25_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvIndex1_26, "1_26_LV_PG_NO", "1_26_LV_MSG_ID", 4},
    {&AdvanceScanIndexes::lvMsgIndex, "MSG_LV_PG_NO", "MSG_LV_MSG_ID", 4},
};

// Every file an engine keeps in the private temporary folder.
std::vector<std::string> IndexFiles() {
    std::vector<std::string> files;
    const std::string& folder = platform::PrivateTempFolder();
    for (const ListName& l : kIndexLists) {
        files.push_back(folder + l.pageNumbers + ".htw");
        files.push_back(folder + l.ids + ".htw");
    }
    // Four more files that belong to no pair, which makes 28 files in all with the 24 from the
    // pairs.
    for (const char* name : {"OFF_PAGE", "FDP", "OFF_PAGE_LONG", "FDP_LONG"})
        files.push_back(folder + name + ".htw");
    return files;
}

TEST(StoreEngine, IndexListsAreNamedPairsOfTheirRecordSizes) {
    TempDir dir;
    CStoreEngine engine(dir.Path() + "/");
    for (const ListName& l : kIndexLists) {
        SCOPED_TRACE(l.pageNumbers);
        // The member pointer from the table selects the pair inside the engine's advanceIndexes.
        const IndexListPair& pair = engine.advanceIndexes.*l.pair;
        ASSERT_TRUE(pair.pageNumbers && pair.ids);
        EXPECT_EQ(fs::path(pair.pageNumbers->FilePath()).filename(),
                  std::string(l.pageNumbers) + ".htw");
        EXPECT_EQ(fs::path(pair.ids->FilePath()).filename(), std::string(l.ids) + ".htw");
        EXPECT_EQ(pair.pageNumbers->RecordSize(), 4);
        EXPECT_EQ(pair.ids->RecordSize(), l.idSize);
    }
    // The list files already exist right after construction, before any scan.
    for (const std::string& file : IndexFiles()) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(StoreEngine, EngineWithoutScanLeavesNoFileBehind) {
    TempDir dir;
    const std::string work = dir.Path() + "/CommonFunctions/";
    {
        CStoreEngine engine(dir.Path() + "/");
        EXPECT_EQ(engine.database.pageReader.workFolder, work);
        EXPECT_EQ(engine.database.pageReader.GetWorkFolder(), work);
        EXPECT_TRUE(fs::is_directory(work));
    }
    // The closing brace destroyed the engine, which removed its work folder but not the base.
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::is_directory(dir.Path()));
    // The fallback work folder, used when the base is empty, must not be created when a base is
    // given.
    EXPECT_FALSE(fs::exists(platform::PrivateTempFolder() + "tempjj32125"));
    for (const std::string& file : IndexFiles()) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST(StoreEngine, WorkFolderIsAlwaysBelowTheBase) {
    TempDir dir;
    // A base without a trailing slash still gets a separator before CommonFunctions/.
    CStoreEngine slashless(dir.Path());
    EXPECT_EQ(slashless.database.pageReader.workFolder, dir.Path() + "/CommonFunctions/");
    // With an empty base, the work folder falls back to tempjj32125/ in the private temporary
    // folder.
    CStoreEngine noBase("");
    EXPECT_EQ(noBase.database.pageReader.GetWorkFolder(),
              platform::PrivateTempFolder() + "tempjj32125/");
}

TEST(StoreEngine, CatalogDescriptorHasTheFixedColumnList) {
    TempDir dir;
    CStoreEngine engine(dir.Path() + "/");
    // Before any store is read, the catalog is the only table.
    ASSERT_EQ(engine.database.tableList.size(), 1u);
    CTableDef* catalog = engine.FindTable("MSysObjects");
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog, engine.database.tableList.front().get());
    // FindTable matches the name exactly: case and a trailing space both make it fail, and so does
    // an empty name.
    EXPECT_EQ(engine.FindTable("msysobjects"), nullptr);
    EXPECT_EQ(engine.FindTable("MSysObjects "), nullptr);
    EXPECT_EQ(engine.FindTable(""), nullptr);

    EXPECT_EQ(catalog->objectId, 2u);
    EXPECT_EQ(catalog->rootPage, 4u);
    EXPECT_TRUE(catalog->records.IsEmpty());
    EXPECT_EQ(catalog->second.GetCount(), 0u);
    ASSERT_EQ(catalog->primary.GetCount(), 24u);
    // Only some of the 24 positions are checked; positions 21 to 23 have size 80 and reuse the ids
    // 2, 4 and 5.
    const struct {
        size_t position;
        const char* name;
        uint32_t type;
        int16_t size;
        uint32_t id;
    } expected[] = {
        {0, "ObjidTable", 4, 4, 1},
        {1, "Type", 3, 2, 2},
        {2, "Id", 4, 4, 3},
        {3, "ColtypOrPgnoFDP", 4, 4, 4},
        {4, "SpaceUsage", 4, 4, 5},
        {5, "Flags", 4, 4, 6},
        {7, "RootFlag", 1, 1, 8},
        {10, "Name", 10, 255, 128},
        {12, "TemplateTable", 10, 255, 130},
        {13, "DefaultValue", 9, 255, 131},
        {19, "CallbackData", 11, 0, 256},
        {20, "CallbackDependencies", 11, 0, 257},
        {21, "Id", 4, 80, 2},
        {22, "Name", 7, 80, 4},
        {23, "RootObjects", 10, 80, 5},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.position);
        const SchemaColumn& c = catalog->primary.Column(e.position);
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.size, e.size);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.keep, 1);
        EXPECT_EQ(c.defaultValue, nullptr);
    }
    // The names Id and Name each appear twice, and FindColumn returns the first position, 2 and
    // 10, not 21 and 22.
    EXPECT_EQ(catalog->FindColumn("Id"), 2);
    EXPECT_EQ(catalog->FindColumn("Name"), 10);
}

TEST(StoreEngine, ConstructionClearsTheSelectedFolderAndWiresTheReader) {
    // The globals are set to non-empty values first, so the constructor's clearing can be seen.
    g_selectedFolderId = "1A2B";
    g_selectedFolderTable = "FOLDERS-XYZ";
    g_folderKey = 0x1122334455667788;
    TempDir dir;
    CStoreEngine engine(dir.Path() + "/");
    EXPECT_TRUE(g_selectedFolderId.empty());
    EXPECT_TRUE(g_selectedFolderTable.empty());
    EXPECT_EQ(g_folderKey, 0u);

    EXPECT_EQ(engine.database.pageSize, 8192);
    EXPECT_EQ(engine.database.pageReader.pageSize, 8192);
    EXPECT_EQ(engine.database.fileSize, 0);
    EXPECT_FALSE(engine.database.dbFile.IsOpen());
    EXPECT_FALSE(engine.database.streamFile.IsOpen());
    // The page reader hands the rows it reads back to the engine itself.
    EXPECT_EQ(engine.database.pageReader.rowSink, &engine);
    EXPECT_EQ(engine.ports.folderTree, nullptr);
    EXPECT_EQ(engine.mailboxTables.currentFolderTable, nullptr);
    EXPECT_TRUE(engine.olderLayout.msgTable.name.empty());
    EXPECT_TRUE(engine.olderLayout.attTable1_A.name.empty());
}

}  // namespace
