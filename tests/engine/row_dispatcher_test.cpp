/*
 * Hand-made records go one at a time into CStoreEngine::OnRow, and each test checks where the row
 * ended up, chosen by its table: catalog rows become catalog entries or column lists that
 * LoadTableSchema reads back, "Mailbox" rows fill the older layout's mailbox lists, "Folders" rows
 * go to the current mailbox folder table when one is set and otherwise to the engine's own folder
 * lists, and rows of other tables leave nothing behind. The fixture wires a fake name line so each
 * test can read the last status text a row wrote, and every dispatch here expects false.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace {

// A record of the table with the given bytes per column name; every other
// column gets an empty value, as the decoder gives absent columns.
std::unique_ptr<CDbRecord> MakeRecord(const CTableDef& table,
                                      const std::map<std::string, std::string>& values) {
    // Values follow the order of the table's primary columns, so a record lines up with its schema
    // by position; names absent from the map keep an unset value.
    auto record = std::make_unique<CDbRecord>();
    for (const SchemaColumn& c : table.primary.Columns()) {
        auto v = std::make_unique<CColumnValue>();
        const auto it = values.find(c.name);
        if (it != values.end())
            v->SetData(reinterpret_cast<const uint8_t*>(it->second.data()),
                       static_cast<uint32_t>(it->second.size()));
        record->Append(std::move(v));
    }
    return record;
}

// Three 8-byte columns of type 9 and three 255-byte columns of type 10, with ids 128 to 133.
std::unique_ptr<CTableDef> StoreTable(const std::string& name) {
    auto t = std::make_unique<CTableDef>();
    t->SetName(name);
    const struct {
        const char* name;
        uint32_t type;
        int16_t size;
        uint32_t id;
    } columns[] = {{"Q6748", 9, 8, 128},    {"Q6749", 9, 8, 129},    {"Q6764", 9, 8, 130},
                   {"S3001", 10, 255, 131}, {"S3613", 10, 255, 132}, {"S6707", 10, 255, 133}};
    for (const auto& c : columns) t->AddColumn(c.name, c.type, c.size, c.id, 1, nullptr, false);
    return t;
}

class RowDispatcher : public ::testing::Test {
protected:
    // The working directory is given with a trailing slash.
    RowDispatcher() : engine(dir.Path() + "/") { engine.ports.nameText = &name; }

    bool Dispatch(const CTableDef& table, const std::map<std::string, std::string>& values) {
        auto record = MakeRecord(table, values);
        // OnRow takes a non-const table; the record stays owned here and is freed when Dispatch
        // returns.
        return engine.OnRow(const_cast<CTableDef&>(table), record.get(), 0, nullptr);
    }

    TempDir dir;
    FakeStatusText name;
    CStoreEngine engine;
};

// A catalog row is not kept whole: its table or long-value tree enters the
// catalog, and its column, what loading the table's columns reads.
TEST_F(RowDispatcher, CatalogRowsEnterTablesLongValueTreesAndColumns) {
    const CTableDef& catalog = *engine.FindTable("MSysObjects");
    // The object id and root are accepted at several widths: the long-value row's 5-byte id still
    // gives 22, and its 1-byte root gives page 8.
    const std::string table{"\x01\x00", 2}, column{"\x02\x00", 2}, lv{"\x04\x00", 2};
    const struct {
        std::string type, objid, root, name;
        bool entered;
    } cases[] = {
        {table, std::string("\x15\x00", 2), std::string("\x07\x00\x00\x00", 4), "Mailbox", true},
        {lv, std::string("\x16\x00\x00\x00\x09", 5), "\x08", "LV", true},
        {column, std::string("\x15\x00\x00\x00", 4), std::string("\x0a\x00\x00\x00", 4), "S3001",
         false},
        {"", std::string("\x17\x00\x00\x00", 4), "", "NoType", false},
        {std::string("\x01\x00\x00\x00", 4), std::string("\x18\x00\x00\x00", 4), "", "Long", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the table and long-value rows add an entry; the column row, the row with an empty
        // Type and the row with a 4-byte Type add none.
        const size_t before = engine.database.catalog.GetCount();
        EXPECT_FALSE(Dispatch(catalog, {{"ObjidTable", c.objid},
                                        {"Type", c.type},
                                        {"ColtypOrPgnoFDP", c.root},
                                        {"Name", c.name}}));
        EXPECT_EQ(engine.database.catalog.GetCount(), before + (c.entered ? 1 : 0));
    }
    EXPECT_TRUE(catalog.records.IsEmpty());
    // Asking for "MAILBOX" finds the entry entered as "Mailbox", so these lookups ignore case.
    EXPECT_EQ(engine.database.catalog.GetObjectId("MAILBOX"), 21u);
    EXPECT_EQ(engine.database.catalog.GetRootPage("Mailbox"), 7u);
    EXPECT_EQ(engine.database.catalog.GetObjectId("LV"), 22u);
    EXPECT_EQ(engine.database.catalog.GetRootPage("LV"), 8u);

    CTableDef mailbox;
    EXPECT_EQ(engine.LoadTableSchema(&mailbox, 21, false), 0u);
    ASSERT_EQ(mailbox.primary.GetCount(), 1u);
    EXPECT_EQ(mailbox.primary.Column(0).name, "S3001");
    EXPECT_EQ(mailbox.primary.Column(0).type, 10u);
    // No column rows were sent for objects 22 to 24, and 23 and 24 never entered the catalog, so
    // each loads with no columns.
    for (uint32_t objectId : {22u, 23u, 24u}) {
        CTableDef none;
        engine.LoadTableSchema(&none, objectId, false);
        EXPECT_EQ(none.primary.GetCount(), 0u) << objectId;
    }
}

// The advance scan reads the catalog and then its shadow copy: a shadow row
// repeating a column, or giving another name for its id, changes nothing;
// a column only the shadow has comes after the catalog's.
TEST_F(RowDispatcher, ShadowCatalogRowsAddOnlyColumnsTheCatalogLacks) {
    const CTableDef& catalog = *engine.FindTable("MSysObjects");
    const std::string objid{"\x15\x00\x00\x00", 4}, column{"\x02\x00", 2};
    const struct {
        uint8_t id;
        const char* name;
    } rows[] = {{1, "A"}, {2, "B"}, {1, "A"}, {2, "Changed"}, {3, "C"}, {2, "B"}};
    for (const auto& r : rows)
        Dispatch(catalog, {{"ObjidTable", objid},
                           {"Type", column},
                           {"Id", std::string{static_cast<char>(r.id), 0, 0, 0}},
                           {"ColtypOrPgnoFDP", std::string("\x0a\x00\x00\x00", 4)},
                           {"Name", r.name}});
    CTableDef table;
    engine.LoadTableSchema(&table, 21, false);
    ASSERT_EQ(table.primary.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.primary.Column(i).name, std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(table.primary.Column(i).id, i + 1);
    }
}

TEST_F(RowDispatcher, MailboxRowsNeedNameAndId) {
    const auto mailbox = StoreTable("Mailbox");
    // Ids are kept as text, with a space before each hex byte, so "\x01\xab" is stored as " 01
    // ab".
    EXPECT_FALSE(Dispatch(*mailbox, {{"Q6764", "\x01\xab"}, {"S3001", "Alice"}}));
    EXPECT_EQ(name.Text(), "Alice");
    // A row without a name still clears the name line but is not stored; the row without an id
    // after it is not stored either.
    EXPECT_FALSE(Dispatch(*mailbox, {{"Q6764", "\x02"}}));
    EXPECT_EQ(name.Text(), "");
    EXPECT_FALSE(Dispatch(*mailbox, {{"S3001", "No id"}}));
    EXPECT_EQ(engine.olderLayout.mailboxNames, std::vector<std::string>{"Alice"});
    EXPECT_EQ(engine.olderLayout.mailboxIds, std::vector<std::string>{" 01 ab"});
}

TEST_F(RowDispatcher, FolderRowsGoToTheCurrentFolderTableOrTheEngine) {
    const auto folders = StoreTable("Folders");
    const std::map<std::string, std::string> inbox = {
        {"Q6748", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"Q6749", "\x09"},
        {"Q6764", "\x0a"},
        {"S3001", "Inbox"},
        {"S6707", "/Inbox"}};  // no class: kept with an empty one
    EXPECT_FALSE(Dispatch(*folders, inbox));
    auto noParent = inbox;
    noParent.erase("Q6749");
    // The row without a parent is dropped, but the one with the 2-byte id is kept with raw id 0,
    // which leaves two rows with the short one second.
    EXPECT_FALSE(Dispatch(*folders, noParent));
    auto shortId = inbox;
    shortId["Q6748"] = "\x01\x02";
    EXPECT_FALSE(Dispatch(*folders, shortId));

    const FolderRowLists& own = engine.olderLayout.folders;
    ASSERT_EQ(own.folderNames.size(), 2u);
    EXPECT_EQ(own.folderIds[0], " 01 02 03 04 05 06 07 08");
    EXPECT_EQ(own.parentIds[0], " 09");
    EXPECT_EQ(own.folderMailboxIds[0], " 0a");
    EXPECT_EQ(own.folderClasses[0], "");
    EXPECT_EQ(own.folderPaths[0], "/Inbox");
    // The raw id is the 8 stored bytes read little-endian.
    EXPECT_EQ(own.rawFolderIds[0], 0x0807060504030201u);
    EXPECT_EQ(own.rawFolderIds[1], 0u);

    CMailboxFolderTable table("FOLDERS-1-5E");
    engine.mailboxTables.currentFolderTable = &table;
    // With a current folder table set, the row goes only there, with one null tree item beside it,
    // and the engine's lists stay at two rows.
    EXPECT_FALSE(Dispatch(*folders, inbox));
    EXPECT_EQ(own.folderNames.size(), 2u);
    EXPECT_EQ(table.rows.folderNames, std::vector<std::string>{"Inbox"});
    EXPECT_EQ(table.rows.rawFolderIds.size(), 1u);
    EXPECT_EQ(table.treeItems, std::vector<TreeItem>{nullptr});
    // Cleared so the engine keeps no pointer to the local table once the test ends.
    engine.mailboxTables.currentFolderTable = nullptr;
}

TEST_F(RowDispatcher, RowsOfOtherTablesAreFreed) {
    // Lowercase "folders" is handled like the unknown tables, so the folder table is matched by
    // exact case.
    for (const char* other : {"folders", "Msg", "1-23", "Unknown"}) {
        const auto t = StoreTable(other);
        EXPECT_FALSE(Dispatch(*t, {{"S3001", "x"}, {"Q6764", "\x01"}})) << other;
    }
    EXPECT_TRUE(engine.olderLayout.mailboxNames.empty());
    EXPECT_TRUE(engine.olderLayout.folders.folderNames.empty());
}

}  // namespace
