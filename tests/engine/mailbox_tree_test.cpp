/*
 * Checks how CStoreEngine::BuildMailboxTree turns folder rows into a FakeFolderTree, comparing the
 * fake's text dump, where each node shows its text and a number in braces, with expected text.
 * Rows come either from the older layout's parallel folder lists (format update 9) or from
 * per-mailbox CMailboxFolderTable objects named by a mailbox-id suffix (format update 17). The
 * fixture points the engine's folderTree port at a fake tree holding one root item. Helpers that
 * rebuild reset the engine's row lists and switch it to a fresh tree, so one test can build
 * several times. The last tests cover class-to-image mapping, table suffixes, table lookup and
 * sibling ordering on their own.
 */
#include "engine/mailbox_tree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/store_engine.h"
#include "engine/tree_compare.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace {

// One folder row. AddRow spreads its fields over the lists, and raw is only set by the per-mailbox
// test, which reads it back through FindFolderByTreeItem.
struct Row {
    std::string name, id, parent, mailbox, cls, path;
    uint64_t raw = 0;
};

// Pushes one entry onto each of the seven parallel lists, so one index names the same folder in
// all of them; pushing onto only some would misalign every later row.
void AddRow(FolderRowLists& lists, const Row& r) {
    lists.folderNames.push_back(r.name);
    lists.folderIds.push_back(r.id);
    lists.parentIds.push_back(r.parent);
    lists.folderMailboxIds.push_back(r.mailbox);
    lists.folderClasses.push_back(r.cls);
    lists.folderPaths.push_back(r.path);
    lists.rawFolderIds.push_back(r.raw);
}

// Mailbox id in the spaced hex-byte form the engine takes. MailboxIdToTableSuffix turns it into
// "1-5e", the suffix of the "FOLDERS-1-5E" table that holds Alice's rows.
const std::string kMb = " 01 00 00 00 00 00 00 5e";

class MailboxTree : public ::testing::Test {
protected:
    // The build puts mailbox and folder nodes below this root item, which every expected dump
    // shows as its first line.
    MailboxTree() : engine(dir.Path() + "/") {
        engine.ports.folderTree = &tree;
        engine.treeNodes.rootTreeItem =
            tree.InsertSorted(nullptr, "/data/priv1.edb", kImageDatabase, kImageDatabase);
    }

    void AddMailbox(const std::string& name, const std::string& id) {
        engine.olderLayout.mailboxNames.push_back(name);
        engine.olderLayout.mailboxIds.push_back(id);
    }
    void AddFolders(const std::vector<Row>& rows) {
        for (const Row& r : rows) AddRow(engine.olderLayout.folders, r);
    }
    // treeItems gets one null slot per row to stay parallel to rows, and the build writes nodes
    // into the slots of rows that get one. The returned reference stays valid as more tables are
    // added, because the vector holds unique_ptrs and moving them does not move the tables.
    CMailboxFolderTable& AddTable(const std::string& name, const std::vector<Row>& rows) {
        engine.mailboxTables.folderTables.push_back(std::make_unique<CMailboxFolderTable>(name));
        CMailboxFolderTable& t = *engine.mailboxTables.folderTables.back();
        for (const Row& r : rows) {
            AddRow(t.rows, r);
            t.treeItems.push_back(nullptr);
        }
        return t;
    }
    std::string Build() {
        EXPECT_TRUE(engine.BuildMailboxTree());
        return tree.Dump();
    }
    // The tree of one mailbox "Alice" with the rows, built afresh in the
    // layout of the format update.
    std::string BuildAlice(int formatUpdate, const std::vector<Row>& rows) {
        // Everything an earlier build left in the engine is reset here, so a loop over format
        // updates gives independent builds; the fixture's own tree is left alone.
        FakeFolderTree fresh;
        engine.ports.folderTree = &fresh;
        engine.treeNodes.rootTreeItem =
            fresh.InsertSorted(nullptr, "db", kImageDatabase, kImageDatabase);
        engine.database.formatUpdate = formatUpdate;
        engine.olderLayout.folders = {};
        engine.mailboxTables.folderTables.clear();
        engine.olderLayout.mailboxNames.clear();
        engine.olderLayout.mailboxIds.clear();
        AddMailbox("Alice", kMb);
        // Update 17 reads Alice's folders from a table whose suffix matches kMb; any other update
        // reads the older layout's lists.
        if (formatUpdate == 17)
            AddTable("FOLDERS-1-5E", rows);
        else
            AddFolders(rows);
        // Unlike Build, the result is not checked here; callers judge by the dump alone.
        engine.BuildMailboxTree();
        return fresh.Dump();
    }

    // Builds into fresh, below a root item of the text, the tree of folder
    // rows without mailbox rows: the older layout's folder rows, or the
    // large-page layout's "FOLDERS" table.
    void BuildRowsAlone(FakeFolderTree& fresh, const std::string& rootText, int formatUpdate,
                        const std::vector<Row>& rows) {
        // Unlike BuildAlice, this leaves the mailbox lists as they are, so callers must not have
        // added mailbox rows. The plain "FOLDERS" table name carries no mailbox suffix.
        engine.ports.folderTree = &fresh;
        engine.treeNodes.rootTreeItem =
            fresh.InsertSorted(nullptr, rootText, kImageDatabase, kImageDatabase);
        engine.database.formatUpdate = formatUpdate;
        engine.olderLayout.folders = {};
        engine.mailboxTables.folderTables.clear();
        if (formatUpdate == 17)
            AddTable("FOLDERS", rows);
        else
            AddFolders(rows);
        EXPECT_TRUE(engine.BuildMailboxTree());
    }

    // The order matters: members are built in declaration order, and engine's initializer reads
    // dir.
    TempDir dir;
    FakeFolderTree tree;
    CStoreEngine engine;
};

// One mailbox in the older layout with the cases that shape a private tree.
std::vector<Row> PrivateRows() {
    // Each row tests one rule, as the dump of PrivateStoreOfTheOlderLayout shows. The "/" row f1
    // gets no node but parents the rest, and "ipf.Note" checks class case. Schedule and its child
    // are hidden by their NON_IPM_SUBTREE path, and "inbox" differs from "Inbox" only in case, so
    // both are kept. The second "Calendar" is a same-named sibling that is dropped with its child,
    // and Orphan's parent row is absent.
    return {
        {"Top of Information Store", "f1", kMb, kMb, "", "/"},
        {"Inbox", "f2", "f1", kMb, "ipf.Note", "/Inbox"},
        {"Calendar", "f3", "f1", kMb, "IPF.Appointment", "/Calendar"},
        {"Projects", "f4", "f2", kMb, "IPF.Note", "/Inbox/Projects"},
        {"Schedule", "f5", kMb, kMb, "", "/NON_IPM_SUBTREE/Schedule"},
        {"Hidden child", "f6", "f5", kMb, "", "/NON_IPM_SUBTREE/Schedule/x"},
        {"Sent Items", "f7", "f1", kMb, "IPF.Note", "/Sent Items"},
        {"inbox", "f8", "f1", kMb, "IPF.Note", "/inbox"},
        {"Calendar", "f9", "f1", kMb, "IPF.Note", "/Calendar2"},
        {"Dup child", "f10", "f9", kMb, "IPF.Note", "/Calendar2/Dup child"},
        {"Contacts", "f11", "f1", kMb, "Outlook IPF.contact", "/Contacts"},
        {"Orphan", "f12", "nowhere", kMb, "IPF.Note", "/Orphan"},
    };
}

TEST_F(MailboxTree, PrivateStoreOfTheOlderLayout) {
    engine.database.formatUpdate = 9;
    AddMailbox("Alice", kMb);
    // Neither this system mailbox row nor "Alice again" gets a node of its own in the expected
    // dump.
    AddMailbox("/O=Org/OU=Site/CN=Recipients/CN=System", " 02");
    AddMailbox("cn=Bob", " 03");
    AddMailbox("Alice again", kMb);  // a second row of a mailbox already shown
    AddFolders(PrivateRows());
    // Bob's only folder names his mailbox id as its parent, with no "/" row, and still lands below
    // his node.
    AddFolders({{"Inbox", "g1", " 03", " 03", "IPF.Note", "/Inbox"}});

    // Inbox and Sent Items get 3 and 7 while "/inbox" keeps its class value 10. Calendar gets 1
    // from IPF.Appointment, and Contacts gets 11 from the class word found inside "Outlook
    // IPF.contact".
    EXPECT_EQ(Build(),
              "/data/priv1.edb {9}\n"
              "  Alice {12} [x]\n"
              "    Calendar {1} [x]\n"
              "    Contacts {11} [x]\n"
              "    Inbox {3} [x]\n"
              "      Projects {10} [x]\n"
              "    inbox {10} [x]\n"
              "    Lost and found {10} [x]\n"
              "      Orphan {10} [x]\n"
              "    Sent Items {7} [x]\n"
              "  cn=Bob {12} [x]\n"
              "    Inbox {3} [x]\n");
    EXPECT_FALSE(engine.treeNodes.noMailboxes);
    EXPECT_TRUE(tree.NodeOf(engine.treeNodes.rootTreeItem)->expanded);

    // The way back from a node to its folder or mailbox.
    EXPECT_EQ(engine.FolderIdOfTreeItem(tree.Find("Projects")), "f4");
    // A mailbox node maps back to the mailbox id and the root item to an empty string.
    EXPECT_EQ(engine.FolderIdOfTreeItem(tree.Find("Alice")), kMb);
    EXPECT_EQ(engine.FolderIdOfTreeItem(engine.treeNodes.rootTreeItem), "");
    // Rows dealt with, with or without a node; the hidden ones are not.
    EXPECT_TRUE(engine.IsFolderHandled(kMb, "f1"));
    EXPECT_TRUE(engine.IsFolderHandled(kMb, "f9"));
    EXPECT_FALSE(engine.IsFolderHandled(kMb, "f10"));  // below a folder without a node
    // f5 is one of the rows hidden by their NON_IPM_SUBTREE path.
    EXPECT_FALSE(engine.IsFolderHandled(kMb, "f5"));
    // The folder whose parent row is lost is shown below "Lost and found".
    EXPECT_TRUE(engine.IsFolderHandled(kMb, "f12"));
    EXPECT_EQ(engine.FolderIdOfTreeItem(tree.Find("Orphan")), "f12");
}

TEST_F(MailboxTree, ShowDuplicateFoldersKeepsSameNamedSiblings) {
    engine.database.formatUpdate = 9;
    engine.settings.showDuplicateFolders = true;
    AddMailbox("Alice", kMb);
    AddFolders(PrivateRows());
    const std::string dump = Build();
    // With the setting on, the second Calendar (class IPF.Note, so 10) follows the first because
    // equal texts keep insertion order, and its child comes with it.
    EXPECT_NE(dump.find("    Calendar {1} [x]\n    Calendar {10} [x]\n      Dup child {10} [x]\n"),
              std::string::npos)
        << dump;
}

TEST_F(MailboxTree, PerMailboxTablesOfTheLargePageLayout) {
    engine.database.formatUpdate = 17;
    AddMailbox("Alice", kMb);
    AddMailbox("Carol", " 00 01 00 00 07");  // its table is missing
    CMailboxFolderTable& alice =
        AddTable("FOLDERS-1-5E", {
                                     {"Top", "a1", kMb, kMb, "", "/", 11},
                                     {"Inbox", "a2", "a1", kMb, "IPF.Note", "/Inbox", 22},
                                     {"Tasks", "a3", "a1", kMb, "IPF.Task", "/Tasks", 33},
                                 });
    // Carol's id gives the suffix "1-7" (see MailboxIdToTableSuffix), so this empty table is hers
    // and her node has no children.
    AddTable("FOLDERS-1-7", {});

    EXPECT_EQ(Build(),
              "/data/priv1.edb {9}\n"
              "  Alice {12} [x]\n"
              "    Inbox {3} [x]\n"
              "    Tasks {8} [x]\n"
              "  Carol {12} [x]\n");
    // The "/" row a1 gets no node, so its slot stays null.
    EXPECT_EQ(alice.treeItems[0], nullptr);
    EXPECT_EQ(alice.treeItems[1], tree.Find("Inbox"));

    std::string id = "unchanged";
    uint64_t raw = 7;
    // Returns the table's name and sets id and raw from the matching row, here Tasks with raw 33.
    EXPECT_EQ(FindFolderByTreeItem(engine.mailboxTables.folderOfNode, tree.Find("Tasks"), id, raw),
              "FOLDERS-1-5E");
    EXPECT_EQ(id, "a3");
    EXPECT_EQ(raw, 33u);
    id = "unchanged";
    // A mailbox node or a null item matches no row, so the result is empty and id keeps its
    // previous value.
    EXPECT_EQ(FindFolderByTreeItem(engine.mailboxTables.folderOfNode, tree.Find("Alice"), id, raw),
              "");
    EXPECT_EQ(FindFolderByTreeItem(engine.mailboxTables.folderOfNode, nullptr, id, raw), "");
    EXPECT_EQ(id, "unchanged");
    // Nodes of per-mailbox rows are not in the older layout's node map.
    EXPECT_EQ(engine.FolderIdOfTreeItem(tree.Find("Inbox")), "");
}

// A damaged table: a folder that is its own parent, a second row with the
// same folder id, and a cycle of two folders. No folder goes below itself.
TEST_F(MailboxTree, CyclesOfParentIdsEndInBothLayouts) {
    // Self reuses c1 and names itself as its parent, and "A again" reuses c2 and closes the cycle
    // c2, c3, c2. The expected dump keeps only the first row of each id.
    const std::vector<Row> rows = {
        {"Loop", "c1", kMb, kMb, "IPF.Note", "/Loop"},
        {"Self", "c1", "c1", kMb, "IPF.Note", "/Loop/Self"},
        {"A", "c2", kMb, kMb, "IPF.Note", "/A"},
        {"B", "c3", "c2", kMb, "IPF.Note", "/A/B"},
        {"A again", "c2", "c3", kMb, "IPF.Note", "/A/B/A"},
    };
    for (int formatUpdate : {9, 17}) {
        SCOPED_TRACE(formatUpdate);
        EXPECT_EQ(BuildAlice(formatUpdate, rows),
                  "db {9}\n"
                  "  Alice {12} [x]\n"
                  "    A {10} [x]\n"
                  "      B {10} [x]\n"
                  "    Loop {10} [x]\n");
    }
}

// A damaged table where an ordinary folder shares its id with the "/" row
// above it: the older layout keeps the folder, the per-mailbox tables drop it.
TEST_F(MailboxTree, AFolderSharingTheTopRowsId) {
    const std::vector<Row> rows = {
        {"Top", "t1", kMb, kMb, "", "/"},
        {"Inbox", "t1", "t1", kMb, "IPF.Note", "/Inbox"},
    };
    for (int formatUpdate : {9, 17}) {
        SCOPED_TRACE(formatUpdate);
        EXPECT_EQ(BuildAlice(formatUpdate, rows),
                  formatUpdate == 17 ? "db {9}\n  Alice {12} [x]\n"
                                     : "db {9}\n  Alice {12} [x]\n    Inbox {3} [x]\n");
    }
}

TEST_F(MailboxTree, ChainAsDeepAsTheTableEnds) {
    engine.database.formatUpdate = 9;
    AddMailbox("Alice", kMb);
    // Twenty thousand levels, each folder named F. Equal names on different levels are not
    // siblings, so no duplicate rule drops them.
    const int depth = 20000;
    std::string parent = kMb;
    for (int i = 0; i < depth; ++i) {
        const std::string id = "d" + std::to_string(i);
        AddFolders({{"F", id, parent, kMb, "IPF.Note", "/F"}});
        parent = id;
    }
    engine.BuildMailboxTree();
    int levels = 0;
    // Steps to the first child from Alice until GetChild returns null, one level per step, so a
    // complete chain counts exactly depth.
    for (TreeItem n = tree.Find("Alice"); (n = tree.GetChild(n)) != nullptr;) ++levels;
    EXPECT_EQ(levels, depth);
}

TEST_F(MailboxTree, StopRequestKeepsTheMailboxesAlreadyInserted) {
    engine.database.formatUpdate = 9;
    // The stop comes from FakeProgress. The dump keeps Zed, the first mailbox row, and has no Amy
    // although Amy sorts first, so mailboxes go in by row order and those already inserted stay.
    FakeProgress progress(2);
    engine.ports.progressCallback = progress.Fn();
    engine.ports.callbackContext = progress.Context();
    AddMailbox("Zed", " 01");
    AddMailbox("Amy", " 02");
    EXPECT_EQ(Build(), "/data/priv1.edb {9}\n  Zed {12} [x]\n");
}

TEST_F(MailboxTree, PublicStore) {
    for (int formatUpdate : {9, 17}) {
        SCOPED_TRACE(formatUpdate);
        // No mailbox rows, and the top rows name p0, which no row has. IPM_SUBTREE goes below
        // Public Folder, and the other parentless rows go under Other Folders.
        const std::vector<Row> rows = {
            {"IPM_SUBTREE", "p1", "p0", "m", "", "/"},
            {"Projects", "p2", "p1", "m", "IPF.Note", "/Projects"},
            {"Plans", "p3", "p2", "m", "IPF.Appointment", "/Projects/Plans"},
            {"NON_IPM_SUBTREE", "p4", "p0", "m", "", "/NON_IPM_SUBTREE"},
            {"EFORMS REGISTRY", "p5", "p4", "m", "", "/NON_IPM_SUBTREE/EFORMS REGISTRY"},
            {"Inbox", "p6", "p0", "m", "IPF.Contact", "/Inbox"},
        };
        FakeFolderTree fresh;
        BuildRowsAlone(fresh, "pub.edb", formatUpdate, rows);
        EXPECT_TRUE(engine.treeNodes.noMailboxes);
        // The path rules only apply below a node: "Inbox" keeps its class
        // image, and the row skipped below "NON_IPM_SUBTREE" for its path
        // becomes a top-level folder of its own.
        EXPECT_EQ(fresh.Dump(),
                  "pub.edb {9}\n"
                  "  Public Folder {12}\n"
                  "    IPM_SUBTREE {10} [x]\n"
                  "      Projects {10} [x]\n"
                  "        Plans {1} [x]\n"
                  "    Other Folders {12}\n"
                  "      EFORMS REGISTRY {10} [x]\n"
                  "      Inbox {11} [x]\n"
                  "      NON_IPM_SUBTREE {10} [x]\n");
        // Three nodes are expected expanded: IPM_SUBTREE, Public Folder and the root. Other
        // Folders is not checked.
        EXPECT_TRUE(fresh.NodeOf(fresh.Find("IPM_SUBTREE"))->expanded);
        EXPECT_TRUE(fresh.NodeOf(fresh.Find("Public Folder"))->expanded);
        EXPECT_TRUE(fresh.NodeOf(engine.treeNodes.rootTreeItem)->expanded);
    }
}

TEST_F(MailboxTree, PublicStoreWithoutFolders) {
    engine.database.formatUpdate = 9;
    // With neither mailbox nor folder rows, only the root item is left.
    EXPECT_EQ(Build(), "/data/priv1.edb {9}\n");
    EXPECT_TRUE(engine.treeNodes.noMailboxes);
    EXPECT_EQ(tree.inserts, 2);  // the root and the removed "Public Folder"
}

// Stores without mailbox rows, as their folder rows alone show them, in
// both layouts. A public store's root row names the store's own id as its
// parent; a second "IPM_SUBTREE" whose parent is lost is a stray.
struct RowsCase {
    const char* name;
    std::vector<Row> rows;
    const char* tree;  // below the root item "db"
    // The value engine.treeNodes.noMailboxes must have after the build.
    bool publicStore;
    bool largeLayoutToo;  // the per-mailbox layout keeps no private rows in one table
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

// kStore is the parent id of the public root rows; kBob is a second mailbox id for the private
// cases.
const std::string kStore = " 01 00 00 00 00 00 00 01";
const std::string kBob = " 01 00 00 00 00 00 00 7f";

// When the root row r comes first, IPM_SUBTREE nests below it inside Other Folders; when
// IPM_SUBTREE comes before r, it goes straight below Public Folder. A stray IPM_SUBTREE whose
// parent "gone" is absent lands in Lost and found with its child, whether it comes before or after
// the real one. Two mailbox ids give "Mailbox <suffix>" nodes and hide Views, while a single id is
// shown as a public store with Views and its "/" row kept.
const RowsCase kRowsCases[] = {
    {"PublicRootRowFirst",
     {{"Public Root", "r", kStore, kStore, "", ""},
      {"IPM_SUBTREE", "t", "r", kStore, "", "/IPM_SUBTREE"},
      {"Projects", "p", "t", kStore, "IPF.Note", "/Projects"},
      {"NON_IPM_SUBTREE", "n", "r", kStore, "", "/NON_IPM_SUBTREE"},
      {"EFORMS REGISTRY", "e", "n", kStore, "", "/NON_IPM_SUBTREE/EFORMS REGISTRY"}},
     "  Public Folder {12}\n"
     "    Other Folders {12}\n"
     "      EFORMS REGISTRY {10} [x]\n"
     "      NON_IPM_SUBTREE {10} [x]\n"
     "      Public Root {10} [x]\n"
     "        IPM_SUBTREE {10} [x]\n"
     "          Projects {10} [x]\n",
     true,
     true},
    {"SubtreeBeforeItsParentAndAStraySubtree",
     {{"IPM_SUBTREE", "t", "r", kStore, "", "/IPM_SUBTREE"},
      {"Projects", "p", "t", kStore, "IPF.Note", "/Projects"},
      {"Public Root", "r", kStore, kStore, "", ""},
      {"NON_IPM_SUBTREE", "n", "r", kStore, "", "/NON_IPM_SUBTREE"},
      {"IPM_SUBTREE", "x", "gone", kStore, "", "/IPM_SUBTREE"},
      {"Stray child", "y", "x", kStore, "IPF.Note", "/Stray child"}},
     "  Public Folder {12}\n"
     "    IPM_SUBTREE {10} [x]\n"
     "      Projects {10} [x]\n"
     "    Lost and found {10} [x]\n"
     "      IPM_SUBTREE {10} [x]\n"
     "        Stray child {10} [x]\n"
     "    Other Folders {12}\n"
     "      NON_IPM_SUBTREE {10} [x]\n"
     "      Public Root {10} [x]\n",
     true,
     true},
    {"StrayBeforeTheRealSubtree",
     {{"IPM_SUBTREE", "x", "gone", kStore, "", "/IPM_SUBTREE"},
      {"Stray child", "y", "x", kStore, "IPF.Note", "/Stray child"},
      {"IPM_SUBTREE", "t", "r", kStore, "", "/IPM_SUBTREE"},
      {"Projects", "p", "t", kStore, "IPF.Note", "/Projects"},
      {"Public Root", "r", kStore, kStore, "", ""}},
     "  Public Folder {12}\n"
     "    IPM_SUBTREE {10} [x]\n"
     "      Projects {10} [x]\n"
     "    Lost and found {10} [x]\n"
     "      IPM_SUBTREE {10} [x]\n"
     "        Stray child {10} [x]\n"
     "    Other Folders {12}\n"
     "      Public Root {10} [x]\n",
     true,
     true},
    {"TwoMailboxesWithoutMailboxRows",
     {{"Top of Information Store", "a1", kMb, kMb, "", "/"},
      {"Inbox", "a2", "a1", kMb, "IPF.Note", "/Inbox"},
      {"Views", "a3", "a1", kMb, "", "/NON_IPM_SUBTREE/Views"},
      {"Top of Information Store", "b1", kBob, kBob, "", "/"},
      {"Inbox", "b2", "b1", kBob, "IPF.Note", "/Inbox"},
      {"Views", "b3", "b1", kBob, "", "/NON_IPM_SUBTREE/Views"}},
     "  Mailbox 1-5e {12} [x]\n"
     "    Inbox {3} [x]\n"
     "  Mailbox 1-7f {12} [x]\n"
     "    Inbox {3} [x]\n",
     false,
     false},
    {"OneMailboxWithoutMailboxRows",
     {{"Top of Information Store", "a1", kMb, kMb, "", "/"},
      {"Inbox", "a2", "a1", kMb, "IPF.Note", "/Inbox"},
      {"Views", "a3", "a1", kMb, "", "/NON_IPM_SUBTREE/Views"}},
     "  Public Folder {12}\n"
     "    Other Folders {12}\n"
     "      Top of Information Store {10} [x]\n"
     "        Inbox {3} [x]\n"
     "      Views {10} [x]\n",
     true,
     false},
};

// Inherits the fixture so each case can call BuildRowsAlone, and takes a RowsCase as its
// parameter.
class RowsWithoutMailboxes : public MailboxTree, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RowsWithoutMailboxes, GiveTheTreeTheRowsShow) {
    const RowsCase& c = GetParam();
    for (int formatUpdate : {9, 17}) {
        if (formatUpdate == 17 && !c.largeLayoutToo) continue;
        SCOPED_TRACE(formatUpdate);
        // A fresh tree for each layout keeps the two builds' nodes apart, and BuildRowsAlone
        // resets the engine's folder rows.
        FakeFolderTree fresh;
        BuildRowsAlone(fresh, "db", formatUpdate, c.rows);
        EXPECT_EQ(fresh.Dump(), std::string("db {9}\n") + c.tree);
        EXPECT_EQ(engine.treeNodes.noMailboxes, c.publicStore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowsWithoutMailboxes, ::testing::ValuesIn(kRowsCases),
                         [](const ::testing::TestParamInfo<RowsCase>& info) {
                             // Test names take the case's name field, so each name must be a valid
                             // identifier, as all of these are.
                             return std::string(info.param.name);
                         });

TEST(FolderClassToImage, FirstClassWordAnywhereWithoutCase) {
    // Matching ignores case and where the word sits. The mixed rows show a precedence other than
    // string order: "IPF.Contact IPF.Task" gives the task value 8 although the contact word comes
    // first. StickyNote gives 5, not the note value, and empty or unknown classes fall back to 10.
    const struct {
        const char* cls;
        int image;
    } cases[] = {
        {"IPF.Note", 10},
        {"ipf.task", 8},
        {"my ipf.contact", 11},
        {"IPF.Appointment", 1},
        {"IPF.StickyNote", 5},
        {"IPF.Journal", 4},
        {"IPF.Note IPF.Contact", 10},
        {"IPF.Contact IPF.Task", 8},
        {"", 10},
        {"IPF.Unknown", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderClassToImage(c.cls), c.image) << c.cls;
}

TEST(MailboxIdToTableSuffix, NamesThePerMailboxTable) {
    // The second id is Carol's from the large-layout test, whose table is "FOLDERS-1-7". An empty
    // or all-zero id gives just the dash.
    const struct {
        const char* id;
        const char* suffix;
    } cases[] = {
        {" 01 00 00 00 00 00 00 5e", "1-5e"},
        {" 00 01 00 00 07", "1-7"},
        {" 12 34", "-1234"},
        {" 00 00 00", "-"},
        {"", "-"},
        {" 10 20", "1-20"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailboxIdToTableSuffix(c.id), c.suffix) << c.id;
}

// Names compare without case, so the first of two matching tables wins. "FOLDERS" matches neither,
// so lookup takes the whole name and not a prefix.
TEST(FindFolderTable, MatchesWithoutCaseFirstWins) {
    std::vector<std::unique_ptr<CMailboxFolderTable>> tables;
    tables.push_back(std::make_unique<CMailboxFolderTable>("FOLDERS-1-5E"));
    tables.push_back(std::make_unique<CMailboxFolderTable>("folders-1-5e"));
    EXPECT_EQ(FindFolderTable(tables, "Folders-1-5e"), tables[0].get());
    EXPECT_EQ(FindFolderTable(tables, "FOLDERS"), nullptr);
}

// InsertSorted orders siblings without case and puts "_x" first. The three spellings of alpha
// compare equal and stay in insertion order. A prefix sorts before the longer text, and texts that
// differ only in case compare equal.
TEST(TreeOrder, SiblingsSortWithoutCaseAndEqualTextsKeepTheirOrder) {
    FakeFolderTree tree;
    for (const char* text : {"beta", "Alpha", "alpha", "_x", "Gamma", "ALPHA", "b"})
        tree.InsertSorted(nullptr, text, 0, 0);
    EXPECT_EQ(tree.Dump(), "_x {0}\nAlpha {0}\nalpha {0}\nALPHA {0}\nb {0}\nbeta {0}\nGamma {0}\n");
    EXPECT_LT(CompareTreeTexts("Inbox", "inboxes"), 0);
    EXPECT_EQ(CompareTreeTexts("Inbox", "INBOX"), 0);
}

}  // namespace
