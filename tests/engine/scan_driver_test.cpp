// The scan over written Exchange stores of both layouts, in both modes, over
// damaged copies of them, and over the real sample files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/mailbox_tree.h"
#include "engine/store_engine.h"
#include "platform/db_header.h"
#include "scanned_store.h"
#include "store_fixture.h"
#include "support/fakes.h"
#include "support/fixture/damage.h"
#include "support/fixture/sample_store.h"
#include "support/index_pairs.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

using store::Folder;

// Everything the scan writes to the progress dialog, in order: "1:", "2:"
// and "3:" before the text of a status line, "bar:" before a position.
struct DialogLog {
    struct Line : IStatusText {
        Line(DialogLog& log, std::string prefix) : log(log), prefix(std::move(prefix)) {}
        void SetText(const std::string& text) override { log.events.push_back(prefix + text); }
        DialogLog& log;
        std::string prefix;
    };
    struct Bar : IProgressBar {
        explicit Bar(DialogLog& log) : log(log) {}
        void SetPos(int position) override {
            log.events.push_back("bar:" + std::to_string(position));
        }
        DialogLog& log;
    };

    std::vector<std::string> events;
    Line step{*this, "1:"}, name{*this, "2:"}, counter{*this, "3:"};
    Bar bar{*this};

    std::vector<std::string> StepTexts() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("1:", 0) == 0) out.push_back(e.substr(2));
        return out;
    }
};

struct ScanSettings {
    bool showDuplicateFolders = false;
    bool allPagesCorrupted = false;
    int stopOnCall = 0;
    std::string streamPath;
};

struct ScanResult {
    bool ok = false;
    bool streamOpen = false;
    std::string tree;
    std::vector<std::string> mailboxes;
    size_t folderRows = 0;
    size_t catalogEntries = 0;
    size_t folderTables = 0;
    DialogLog log;
    int progressCalls = 0;
    int callsAfterStop = 0;
    // Advance scan of the older layout: the index pairs.
    std::vector<std::pair<uint32_t, uint64_t>> msgIndex, attIndex;
    std::vector<std::pair<uint32_t, uint32_t>> msgLongValues, attLongValues;
    uint32_t dataPages = 0;
};

const std::string kRootText = "/stores/priv1.edb";

ScanResult Scan(const std::string& path, const fixture::EseLayout& layout, int mode,
                const ScanSettings& settings = {}) {
    ScanResult r;
    TempDir work;
    FakeFolderTree tree;
    FakeProgress progress(settings.stopOnCall);
    {
        CStoreEngine engine(work.Path() + "/");
        engine.settings.showDuplicateFolders = settings.showDuplicateFolders;
        engine.settings.allPagesCorrupted = settings.allPagesCorrupted;
        engine.ports.stepText = &r.log.step;
        engine.ports.nameText = &r.log.name;
        engine.ports.counterText = &r.log.counter;
        engine.ports.progressBar = &r.log.bar;
        engine.database.pageSize = layout.pageSize;
        engine.database.pageReader.pageSize = layout.pageSize;
        engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
        engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
        engine.treeNodes.rootTreeItem =
            tree.InsertSorted(nullptr, kRootText, kImageDatabase, kImageDatabase);
        engine.ports.progressCallback = progress.Fn();
        engine.ports.callbackContext = progress.Context();
        engine.database.pageScanner.progressCallback = progress.Fn();
        engine.database.pageScanner.callbackContext = progress.Context();

        r.ok = engine.Scan(mode, path, settings.streamPath, layout.pageSize, &tree);
        r.streamOpen = engine.database.streamFile.IsOpen();
        r.tree = tree.Dump();
        r.mailboxes = engine.olderLayout.mailboxNames;
        r.folderRows = engine.olderLayout.folders.folderNames.size();
        for (const auto& t : engine.mailboxTables.folderTables)
            r.folderRows += t->rows.folderNames.size();
        r.catalogEntries = engine.database.catalog.GetCount();
        r.folderTables = engine.mailboxTables.folderTables.size();
        r.msgIndex = ReadPairs<uint64_t>(engine.advanceIndexes.msgIndex);
        r.attIndex = ReadPairs<uint64_t>(engine.advanceIndexes.index1_23);
        r.msgLongValues = ReadPairs<uint32_t>(engine.advanceIndexes.lvMsgIndex);
        r.attLongValues = ReadPairs<uint32_t>(engine.advanceIndexes.lvIndex1_23);
        if (engine.database.pageScanner.offPage)
            r.dataPages = engine.database.pageScanner.offPage->GetCount();
    }
    r.progressCalls = progress.calls;
    if (settings.stopOnCall > 0) r.callsAfterStop = progress.calls - settings.stopOnCall;
    return r;
}

// ---------------------------------------------------------------- stores

store::Store PrivateStore() {
    store::Store s;
    s.mailboxes.push_back({"Alice",
                           0,
                           {
                               {"Top of Information Store", "", "/", 1, 0},
                               {"Inbox", "ipf.note", "/Inbox", 2, 1},
                               {"Sent Items", "IPF.Note", "/Sent Items", 3, 1},
                               {"Drafts", "IPF.Note", "/Drafts", 4, 1},
                               {"Outbox", "IPF.Note", "/Outbox", 5, 1},
                               {"Deleted Items", "IPF.Appointment", "/Deleted Items", 6, 1},
                               {"Calendar", "IPF.Appointment", "/Calendar", 7, 1},
                               {"Contacts", "IPF.Contact", "/Contacts", 8, 1},
                               {"Tasks", "IPF.Task", "/Tasks", 9, 1},
                               {"Journal", "IPF.Journal", "/Journal", 10, 1},
                               {"Notes", "IPF.StickyNote", "/Notes", 11, 1},
                               {"Projects", "IPF.Note", "/Inbox/Projects", 12, 2},
                               {"2024", "IPF.Note", "/Inbox/Projects/2024", 13, 12},
                               {"Schedule", "", "/NON_IPM_SUBTREE/Schedule", 14, 0},
                               {"Hidden", "", "/NON_IPM_SUBTREE/Schedule/Hidden", 15, 14},
                               {"Calendar", "IPF.Note", "/Calendar2", 16, 1},
                               {"Old", "IPF.Note", "/Calendar2/Old", 17, 16},
                               {"calendar", "IPF.Appointment", "/calendar", 18, 1},
                           }});
    s.mailboxes.push_back(
        {"Bob", 1, {{"Top", "", "/", 1, 0}, {"Inbox", "IPF.Note", "/Inbox", 2, 1}}});
    s.mailboxes.push_back({"/o=Org/ou=Site/cn=Recipients/cn=SMTP",
                           2,
                           {{"Top", "", "/", 1, 0}, {"Inbox", "IPF.Note", "/Inbox", 2, 1}}});
    s.mailboxes.push_back({"cn=Carol", 3, {}});
    return s;
}

const char* const kPrivateTree =
    "/stores/priv1.edb {9}\n"
    "  Alice {12} [x]\n"
    "    Calendar {1} [x]\n"
    "    calendar {1} [x]\n"
    "    Contacts {11} [x]\n"
    "    Deleted Items {10} [x]\n"
    "    Drafts {2} [x]\n"
    "    Inbox {3} [x]\n"
    "      Projects {10} [x]\n"
    "        2024 {10} [x]\n"
    "    Journal {4} [x]\n"
    "    Notes {5} [x]\n"
    "    Outbox {6} [x]\n"
    "    Sent Items {7} [x]\n"
    "    Tasks {8} [x]\n"
    "  Bob {12} [x]\n"
    "    Inbox {3} [x]\n"
    "  cn=Carol {12} [x]\n";

store::Store PublicStore() {
    store::Store s;
    s.publicFolders = {
        {"IPM_SUBTREE", "", "/", 1, 0},
        {"Marketing", "IPF.Note", "/Marketing", 2, 1},
        {"Events", "IPF.Appointment", "/Marketing/Events", 3, 2},
        {"NON_IPM_SUBTREE", "", "/NON_IPM_SUBTREE", 4, 0},
        {"EFORMS REGISTRY", "", "/NON_IPM_SUBTREE/EFORMS REGISTRY", 5, 4},
        {"Contacts", "IPF.Contact", "/Contacts", 6, 1},
    };
    return s;
}

const char* const kPublicTree =
    "/stores/priv1.edb {9}\n"
    "  Public Folder {12}\n"
    "    IPM_SUBTREE {10} [x]\n"
    "      Contacts {11} [x]\n"
    "      Marketing {10} [x]\n"
    "        Events {1} [x]\n"
    "    Other Folders {12}\n"
    "      EFORMS REGISTRY {10} [x]\n"
    "      NON_IPM_SUBTREE {10} [x]\n";

// Enough messages for several data and long-value pages.
void AddMessages(store::Store& s, int count) {
    std::mt19937_64 random(7);
    for (int i = 0; i < count; ++i) {
        store::Message m;
        m.id = random();
        m.bodySize = i % 5 == 0 ? 9000 + static_cast<size_t>(i) * 10 : 0;
        m.attachments = i % 7 == 0 ? 2 : 0;
        s.messages.push_back(m);
    }
}

struct LayoutCase {
    const char* name;
    fixture::EseLayout layout;
    int mode;
};

const LayoutCase kCases[] = {
    {"Old8kAutomatic", fixture::kOldLayout8K, 0}, {"Old8kAdvance", fixture::kOldLayout8K, 2},
    {"Old4kAutomatic", fixture::kOldLayout4K, 0}, {"Old4kAdvance", fixture::kOldLayout4K, 2},
    {"LargeAutomatic", fixture::kLargeLayout, 0}, {"LargeAdvance", fixture::kLargeLayout, 2},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ScanStore : public ::testing::TestWithParam<LayoutCase> {
protected:
    std::string Write(const store::Store& s, fixture::BuiltDatabase* out = nullptr) {
        fixture::BuiltDatabase db = store::BuildStore(GetParam().layout, s);
        const std::string path = dir.Path() + "/store.edb";
        EXPECT_TRUE(fixture::WriteWholeFile(path, db.bytes));
        if (out) *out = std::move(db);
        return path;
    }
    ScanResult Run(const std::string& path, const ScanSettings& settings = {}) {
        return Scan(path, GetParam().layout, GetParam().mode, settings);
    }

    TempDir dir;
};

TEST_P(ScanStore, PrivateStoreTree) {
    store::Store s = PrivateStore();
    AddMessages(s, 40);
    const std::string path = Write(s);
    const ScanResult r = Run(path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tree, kPrivateTree);
    EXPECT_EQ(r.mailboxes.size(), 4u);

    ScanSettings duplicates;
    duplicates.showDuplicateFolders = true;
    const ScanResult d = Run(path, duplicates);
    EXPECT_NE(d.tree.find("    Calendar {1} [x]\n"
                          "    Calendar {10} [x]\n"
                          "      Old {10} [x]\n"
                          "    calendar {1} [x]\n"),
              std::string::npos)
        << d.tree;
}

// The advance scan reads the catalog and its shadow copy, which repeats
// every row: each object is entered once, and every folder table and folder
// row is read once, as the automatic scan reads them.
TEST_P(ScanStore, EveryCatalogObjectOnceInBothModes) {
    const std::string path = Write(PrivateStore());
    const ScanResult r = Run(path);
    const ScanResult automatic = Scan(path, GetParam().layout, 0);
    EXPECT_EQ(r.catalogEntries, automatic.catalogEntries);
    EXPECT_EQ(r.folderTables, automatic.folderTables);
    EXPECT_EQ(r.folderRows, automatic.folderRows);
    EXPECT_EQ(r.tree, automatic.tree);
    EXPECT_EQ(r.folderRows, 22u);  // the store's folder rows
}

TEST_P(ScanStore, PublicStoreTree) {
    const ScanResult r = Run(Write(PublicStore()));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tree, kPublicTree);
}

// Stores without mailbox rows as the fixture builder writes them: a public
// store whose root row names the store and whose "IPM_SUBTREE" row comes
// before its parent's, with and without a stray second "IPM_SUBTREE"; the
// older layout's private store whose mailbox rows are missing.
TEST_P(ScanStore, StoresWithoutMailboxRows) {
    const fixture::EseLayout& layout = GetParam().layout;
    const char* const soundPublic =
        "/stores/priv1.edb {9}\n"
        "  Public Folder {12}\n"
        "    IPM_SUBTREE {10} [x]\n"
        "      Company News {10} [x]\n"
        "    Other Folders {12}\n"
        "      Public Root {10} [x]\n";
    const char* const withStray =
        "/stores/priv1.edb {9}\n"
        "  Public Folder {12}\n"
        "    IPM_SUBTREE {10} [x]\n"
        "      Company News {10} [x]\n"
        "    Lost and found {10} [x]\n"
        "      IPM_SUBTREE {10} [x]\n"
        "        Stray folder {10} [x]\n"
        "    Other Folders {12}\n"
        "      Public Root {10} [x]\n";
    const std::string mailboxFolders =
        "    Calendar {1} [x]\n"
        "    Contacts {11} [x]\n"
        "    Inbox {3} [x]\n"
        "    Journal {4} [x]\n"
        "    Notes {5} [x]\n"
        "    Sent Items {7} [x]\n"
        "    Tasks {8} [x]\n";
    struct {
        const char* name;
        fixture::StoreDesc desc;
        std::string tree;
    } cases[] = {
        {"sound public", fixture::PublicStoreWithRootRow(layout, false), soundPublic},
        {"public with a stray", fixture::PublicStoreWithRootRow(layout, true), withStray},
        {"private without mailbox rows", fixture::PrivateStoreWithoutMailboxRows(layout),
         "/stores/priv1.edb {9}\n  Mailbox 1-5e {12} [x]\n" + mailboxFolders +
             "  Mailbox 1-7f {12} [x]\n" + mailboxFolders},
    };
    for (const auto& c : cases) {
        // The large-page layout keeps a private store's folders in the
        // tables of its mailboxes.
        if (!c.desc.isPublic && layout.formatUpdate >= 17) continue;
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/rows.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, fixture::BuildStore(c.desc).database.bytes));
        const ScanResult r = Run(path);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.tree, c.tree);
        EXPECT_TRUE(r.mailboxes.empty());
    }
}

TEST_P(ScanStore, StatusTextsOfEachStep) {
    store::Store s = PrivateStore();
    AddMessages(s, 400);
    const ScanResult r = Run(Write(s));
    const bool perMailbox = GetParam().layout.formatUpdate >= 17;
    std::vector<std::string> expected;
    if (GetParam().mode == 0)
        expected = {
            "", "Analyzing file please wait...", "Getting mailbox information please wait...",
            "Getting folder information please wait...", "making mailbox tree please wait..."};
    else
        expected = {"", "Step 1 of 6 : Analyzing file please wait...",
                    "Getting objects information please wait...",
                    "Step 2 of 6 : Getting mailbox information please wait...",
                    "Step 3 of 6 : Getting folder information please wait..."};
    if (!perMailbox) {
        expected.push_back("Getting message information please wait...");
        expected.push_back("Getting attachment information please wait...");
        if (GetParam().mode == 2)
            for (const char* t : {"", "Step 4 of 6 : Getting message information please wait...",
                                  "Step 5 of 6 : Getting attachment information please wait...",
                                  "Step 6 of 6 : Getting long value information please wait..."})
                expected.push_back(t);
    }
    EXPECT_EQ(r.log.StepTexts(), expected);
    // The scan starts by clearing the dialog.
    ASSERT_GE(r.log.events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(r.log.events.begin(), r.log.events.begin() + 4),
              (std::vector<std::string>{"1:", "2:", "3:", "bar:0"}));
    // Status line 2 names every mailbox and folder row as it is read.
    const auto& ev = r.log.events;
    EXPECT_NE(std::find(ev.begin(), ev.end(), "2:Alice"), ev.end());
    EXPECT_NE(std::find(ev.begin(), ev.end(), "2:Hidden"), ev.end());

    if (GetParam().mode != 2 || perMailbox) return;
    // The message index redraws the counter and the bar on every 10th data
    // page; the long-value index on every long-value page.
    const auto step4 = std::find(ev.begin(), ev.end(),
                                 "1:Step 4 of 6 : Getting message information please wait...");
    const auto step5 =
        std::find(step4, ev.end(), "1:Step 5 of 6 : Getting attachment information please wait...");
    std::vector<std::string> drawn(step4 + 1, step5), wanted;
    ASSERT_GE(r.dataPages, 10u);
    for (uint32_t n = 10; n <= r.dataPages; n += 10) {
        wanted.push_back("bar:" + std::to_string(n * 100 / r.dataPages));
        wanted.push_back("3:processing " + std::to_string(n) + " of " +
                         std::to_string(r.dataPages) + " ");
    }
    EXPECT_EQ(drawn, wanted);
}

// A stop request at any step ends the scan within a few more progress calls
// and keeps what was found: the tree holds a part of the full tree.
TEST_P(ScanStore, StopAtAnyStepEndsPromptly) {
    store::Store s = PrivateStore();
    AddMessages(s, 150);
    const std::string path = Write(s);
    const ScanResult full = Run(path);
    ASSERT_GT(full.progressCalls, 5);
    const int stride = std::max(1, full.progressCalls / 30);
    for (int stop = 1; stop <= full.progressCalls; stop += stride) {
        SCOPED_TRACE(stop);
        ScanSettings settings;
        settings.stopOnCall = stop;
        const ScanResult r = Run(path, settings);
        EXPECT_TRUE(r.ok);
        // Every loop still to come asks once and ends.
        EXPECT_LE(r.callsAfterStop, 16);
        for (const auto& m : r.mailboxes)
            EXPECT_NE(std::find(full.mailboxes.begin(), full.mailboxes.end(), m),
                      full.mailboxes.end());
        // Each line of the stopped tree is a line of the full one.
        std::istringstream lines(r.tree);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(std::string(kPrivateTree).find(line + "\n"), std::string::npos) << line;
    }
}

// ---------------------------------------------------------------- damage

// Points every child link of the page (a root above leaf pages) beyond the file.
void CutChildLinks(std::string& bytes, const fixture::EseLayout& layout, uint32_t page) {
    for (uint32_t node = 1; fixture::SetChildLink(bytes, layout, page, node, 0x00FFFFFF); ++node) {
    }
}

// Letters that do not compress, for names that fill pages.
std::string Filler(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    return out;
}

// Enough mailboxes and folders that the mailbox table, the folder table and
// the catalog need internal pages, so that a broken root page cuts the links
// to intact leaf pages.
store::Store BigPrivateStore(int mailboxes = 150) {
    store::Store s = PrivateStore();
    for (int m = 4; m < mailboxes; ++m) {
        store::Mailbox box{
            "User " + std::to_string(m) + " " + Filler(400, m), m, {{"Top", "", "/", 1, 0}}};
        for (int f = 2; f < 8; ++f)
            box.folders.push_back({"Folder " + std::to_string(f) + std::string(40, '.'), "IPF.Note",
                                   "/Folder" + std::to_string(f), f, 1});
        s.mailboxes.push_back(std::move(box));
    }
    return s;
}

TEST_P(ScanStore, BrokenTreeLinksOnlyTheAdvanceScanOvercomes) {
    fixture::BuiltDatabase db;
    const store::Store s = BigPrivateStore();
    const std::string intact = Write(s, &db);
    const ScanResult whole = Run(intact);
    ASSERT_EQ(whole.mailboxes.size(), s.mailboxes.size());

    const fixture::BuiltTable& mailbox = *db.Find("Mailbox");
    const fixture::BuiltTable& catalog = *db.Find("MSysObjects");
    ASSERT_FALSE(mailbox.internalPages.empty());
    struct Damage {
        const char* what;
        uint32_t page;
        bool mailboxesLost;  // by the automatic scan
        bool zeroed;         // the whole page, else only its child links
    };
    std::vector<Damage> damages = {{"catalog root", catalog.rootPage, true, true},
                                   {"mailbox table root", mailbox.rootPage, true, true},
                                   {"mailbox table links", mailbox.rootPage, true, false}};
    // The older layout's folder table is read from the page index in the
    // advance scan; the per-mailbox tables are always walked.
    if (GetParam().layout.formatUpdate < 17) {
        const fixture::BuiltTable& folders = *db.Find("Folders");
        ASSERT_FALSE(folders.internalPages.empty());
        damages.push_back({"folder table root", folders.rootPage, false, true});
        damages.push_back({"folder table links", folders.rootPage, false, false});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string bytes = db.bytes;
        if (d.zeroed)
            ASSERT_TRUE(fixture::ZeroPage(bytes, GetParam().layout, d.page));
        else
            CutChildLinks(bytes, GetParam().layout, d.page);
        const std::string path = dir.Path() + "/damaged.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, bytes));
        const ScanResult r = Run(path);
        EXPECT_TRUE(r.ok);
        if (GetParam().mode == 0) {
            // Without mailbox rows the folders would make a public store; a
            // broken folder table leaves the mailboxes without folders.
            EXPECT_EQ(r.mailboxes.empty(), d.mailboxesLost);
            if (d.mailboxesLost) {
                EXPECT_EQ(r.tree.find("Alice"), std::string::npos);
            } else {
                EXPECT_NE(r.tree.find("Alice"), std::string::npos);
                EXPECT_EQ(r.tree.find("Inbox"), std::string::npos);
            }
            if (d.page == catalog.rootPage) {
                EXPECT_EQ(r.tree, kRootText + " {9}\n");
            }
        } else {
            EXPECT_EQ(r.tree, whole.tree);
        }
    }
}

// A per-mailbox folder table of the large layout whose root page is zeroed:
// the advance scan reads it from the page index like every other table and
// finds every folder.
TEST_P(ScanStore, AdvanceScanReadsPerMailboxFolderTablesFromTheIndex) {
    if (GetParam().layout.formatUpdate < 17 || GetParam().mode != 2)
        GTEST_SKIP() << "the per-mailbox folder tables are in the large layout only";
    store::Store s = PrivateStore();
    for (int f = 20; f < 400; ++f)
        s.mailboxes[0].folders.push_back({"Folder " + std::to_string(f) + std::string(60, '.'),
                                          "IPF.Note", "/Folder" + std::to_string(f), f, 1});
    fixture::BuiltDatabase db;
    const ScanResult whole = Run(Write(s, &db));
    ASSERT_NE(whole.tree.find("Folder 399"), std::string::npos);

    const fixture::BuiltTable* folders = nullptr;
    for (const fixture::BuiltTable& t : db.tables)
        if (t.name.rfind("FOLDERS", 0) == 0 && !t.internalPages.empty()) folders = &t;
    ASSERT_NE(folders, nullptr) << "no folder table with inner pages";
    std::string bytes = db.bytes;
    ASSERT_TRUE(fixture::ZeroPage(bytes, GetParam().layout, folders->rootPage));
    const std::string path = dir.Path() + "/damaged.edb";
    ASSERT_TRUE(fixture::WriteWholeFile(path, bytes));
    const ScanResult r = Run(path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tree, whole.tree);
}

// The leaf page of the table whose bytes hold the needle; 0 when none does.
uint32_t LeafHolding(const fixture::BuiltDatabase& db, const fixture::BuiltTable& table,
                     const std::string& needle) {
    const uint32_t size = db.layout.pageSize;
    for (uint32_t page : table.leafPages) {
        const std::string_view p(db.bytes.data() + size_t{page + 1} * size, size);
        if (p.find(needle) != std::string_view::npos) return page;
    }
    return 0;
}

// 5 % of the pages overwritten with random bytes: the scan ends, and in the
// advance scan every folder whose own row lies on an intact page is in the
// tree, below its parent or, when a row of its parent chain was lost, below
// its mailbox's "Lost and found" (for the tables that are walked, the
// table's internal pages must be intact).
TEST_P(ScanStore, RandomlyDamagedPages) {
    fixture::BuiltDatabase db;
    store::Store s = BigPrivateStore(60);
    AddMessages(s, 600);
    Write(s, &db);
    const bool perMailbox = GetParam().layout.formatUpdate >= 17;
    const uint32_t pages = db.PageCount();
    // Where each folder row lies, found once in the intact file.
    std::map<std::pair<int, int>, uint32_t> folderPage;
    for (const auto& m : s.mailboxes) {
        const std::string mailboxId = store::MailboxId(m.index);
        const fixture::BuiltTable& t =
            *db.Find(perMailbox ? store::FolderTableName(m.index) : "Folders");
        for (const Folder& f : m.folders) {
            const std::string parent = f.parent ? store::FolderId(m.index, f.parent) : mailboxId;
            folderPage[{m.index, f.number}] =
                LeafHolding(db, t, store::FolderId(m.index, f.number) + parent);
        }
    }

    constexpr unsigned kFiles = 8;
    size_t expectedTotal = 0, foundTotal = 0, damagedTotal = 0, files = 0;
    for (unsigned seed = 1; seed <= kFiles; ++seed) {
        SCOPED_TRACE(seed);
        std::string bytes = db.bytes;
        const std::set<uint32_t> damaged = fixture::FillRandomPages(bytes, GetParam().layout, seed);
        ASSERT_FALSE(damaged.empty());
        const std::string path = dir.Path() + "/random.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, bytes));
        const ScanResult r = Run(path);
        EXPECT_TRUE(r.ok);

        auto intact = [&](const std::vector<uint32_t>& list) {
            return std::none_of(list.begin(), list.end(),
                                [&](uint32_t p) { return damaged.count(p) != 0; });
        };
        if (!intact(db.Find("MSysObjects")->leafPages) &&
            !intact(db.Find("MSysObjectsShadow")->leafPages))
            continue;
        damagedTotal += damaged.size();
        ++files;
        for (const auto& m : s.mailboxes) {
            if (m.name.find("/o=") != std::string::npos) continue;
            // A lost mailbox row leaves the folders to a node named after
            // the mailbox (or, when every mailbox row of the older layout is
            // lost, to the public store's nodes).
            const fixture::BuiltTable& t =
                *db.Find(perMailbox ? store::FolderTableName(m.index) : "Folders");
            if (perMailbox && !intact(t.internalPages)) continue;
            for (const Folder& f : m.folders) {
                if (f.path.find("NON_IPM_SUB") != std::string::npos || f.path == "/" ||
                    f.number == 16 || f.number == 17)  // hidden, or a duplicate name
                    continue;
                if (damaged.count(folderPage[{m.index, f.number}])) continue;
                ++expectedTotal;
                const bool found = r.tree.find("  " + f.name + " {") != std::string::npos;
                foundTotal += found;
                if (GetParam().mode == 2) {
                    EXPECT_TRUE(found) << m.name << "/" << f.name;
                }
            }
        }
    }
    std::printf(
        "[ figures  ] %s: %u pages; %zu of %u files with a readable catalog, %zu pages "
        "damaged in them; %zu folders on intact pages, %zu of them in the tree\n",
        GetParam().name, pages, files, kFiles, damagedTotal, expectedTotal, foundTotal);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScanStore, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- other files

// The advance scan of the older layout indexes every message and attachment
// record by its id with the page it lies on, and every long-value node.
TEST(ScanDriver, AdvanceScanIndexesMessagesAndLongValues) {
    for (const fixture::EseLayout& layout : {fixture::kOldLayout8K, fixture::kOldLayout4K}) {
        SCOPED_TRACE(layout.pageSize);
        TempDir dir;
        store::Store s = PrivateStore();
        AddMessages(s, 300);
        fixture::BuiltDatabase db;
        db = store::BuildStore(layout, s);
        const std::string path = dir.Path() + "/store.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, db.bytes));
        const ScanResult r = Scan(path, layout, 2);
        const uint32_t pageSize = layout.pageSize;
        auto pageHolds = [&](uint32_t page, const std::string& bytes) {
            const std::string_view p(db.bytes.data() + size_t{page + 1} * pageSize, pageSize);
            return p.find(bytes) != std::string_view::npos;
        };
        const fixture::BuiltTable& msg = *db.Find("Msg");
        const fixture::BuiltTable& att = *db.Find("1-23");

        // Every record's id once, each with the one leaf page that holds it. The
        // first node of a page (its key prefix) is read like a record too; what
        // it yields must come from a leaf page of the table, one per page at most.
        auto checkIds = [&](const std::vector<std::pair<uint32_t, uint64_t>>& pairs,
                            const fixture::BuiltTable& table, std::multiset<uint64_t> expected) {
            std::multiset<uint64_t> ids;
            std::set<uint32_t> prefixPages;
            for (const auto& [page, id] : pairs) {
                EXPECT_NE(std::find(table.leafPages.begin(), table.leafPages.end(), page),
                          table.leafPages.end());
                if (expected.count(id) == 0) {
                    EXPECT_TRUE(prefixPages.insert(page).second) << page;
                    continue;
                }
                ids.insert(id);
                EXPECT_TRUE(pageHolds(page, fixture::U64(id))) << page;
            }
            EXPECT_EQ(ids, expected);
        };
        // The index keeps the 8 stored bytes, most significant first for these ids.
        std::multiset<uint64_t> msgIds, attIds;
        for (const auto& m : s.messages) {
            msgIds.insert(__builtin_bswap64(m.id));
            for (int a = 0; a < m.attachments; ++a)
                attIds.insert(__builtin_bswap64(store::AttachmentId(m, a)));
        }
        checkIds(r.msgIndex, msg, msgIds);
        checkIds(r.attIndex, att, attIds);

        // Every long value's id with each long-value page of its chunks.
        auto checkLongValues = [&](const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                                   const fixture::BuiltTable& table) {
            std::map<uint32_t, size_t> expected, found;  // id -> nodes
            for (const auto& row : table.rows)
                for (const auto& v : row)
                    if (v.lid) expected[v.lid] = v.chunks.size() + 1;  // with its root node
            for (const auto& [page, lid] : pairs) {
                ++found[lid];
                EXPECT_NE(std::find(table.lvLeafPages.begin(), table.lvLeafPages.end(), page),
                          table.lvLeafPages.end());
            }
            EXPECT_EQ(found, expected);
        };
        ASSERT_FALSE(r.msgLongValues.empty());
        ASSERT_FALSE(r.attLongValues.empty());
        checkLongValues(r.msgLongValues, msg);
        checkLongValues(r.attLongValues, att);

        // The automatic scan builds no index.
        const ScanResult automatic = Scan(path, layout, 0);
        EXPECT_TRUE(automatic.msgIndex.empty());
        EXPECT_TRUE(automatic.msgLongValues.empty());
    }
}

TEST(ScanDriver, MissingDatabaseFails) {
    TempDir dir;
    const ScanResult r = Scan(dir.Path() + "/none.edb", fixture::kOldLayout8K, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log.events, (std::vector<std::string>{"1:", "2:", "3:", "bar:0"}));
}

TEST(ScanDriver, FilesThatHoldNoMailboxes) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* gz : {"basic.edb.gz", "binary.edb.gz", "default.edb.gz", "index.edb.gz",
                           "large.edb.gz", "Current.mdb.gz", "SRUDB.dat.gz"}) {
        const std::string p = UnpackSample(dir, gz);
        if (!p.empty()) paths.push_back(p);
    }
    if (paths.empty()) GTEST_SKIP() << "no samples";
    // Neither zeros nor a file shorter than one page trip the scan.
    paths.push_back(dir.Write("zeros.edb", std::string(200000, '\0')));
    paths.push_back(dir.Write("short.edb", "x"));
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        platform::DbHeaderInfo info;
        fixture::EseLayout layout{8192, 9};
        if (platform::QueryDbHeader(p, info) && info.pageSize)
            layout = {info.pageSize, info.formatUpdate};
        for (int mode : {0, 2}) {
            const ScanResult r = Scan(p, layout, mode);
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.mailboxes.empty());
            // A store without mailboxes: "Public Folder" comes and goes again.
            EXPECT_EQ(r.tree, kRootText + " {9}\n");
        }
    }
}

}  // namespace

namespace {

// The sample stores of the fixture builder give the same tree in both
// layouts and both modes.
TEST(ScanDriver, SampleStoresOfTheFixtureBuilder) {
    for (bool isPublic : {false, true}) {
        SCOPED_TRACE(isPublic);
        std::set<std::string> trees;
        for (const fixture::EseLayout& layout : {fixture::kOldLayout8K, fixture::kLargeLayout}) {
            TempDir dir;
            const fixture::StoreDesc desc =
                isPublic ? fixture::SamplePublicStore(layout) : fixture::SamplePrivateStore(layout);
            ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/s"));
            for (int mode : {0, 2}) trees.insert(Scan(dir.Path() + "/s.edb", layout, mode).tree);
            // The streaming file is opened when it can be; without it the scan goes on.
            for (const char* stm : {"/s.stm", "/missing.stm"}) {
                ScanSettings settings;
                settings.streamPath = dir.Path() + stm;
                const ScanResult r = Scan(dir.Path() + "/s.edb", layout, 0, settings);
                EXPECT_TRUE(r.ok);
                EXPECT_EQ(r.streamOpen, !isPublic && std::string(stm) == "/s.stm") << stm;
                trees.insert(r.tree);
            }
        }
        ASSERT_EQ(trees.size(), 1u);
        const std::string& tree = *trees.begin();
        if (isPublic) {
            EXPECT_EQ(tree, kRootText +
                                " {9}\n"
                                "  Public Folder {12}\n"
                                "    IPM_SUBTREE {10} [x]\n"
                                "      Company News {10} [x]\n"
                                "      Events {1} [x]\n"
                                "    Other Folders {12}\n"
                                "      SCHEDULE+ FREE BUSY {10} [x]\n");
        } else {
            EXPECT_NE(tree.find("  Alice Adams {12} [x]\n"
                                "    Calendar {1} [x]\n"
                                "    Contacts {11} [x]\n"
                                "    Inbox {3} [x]\n"),
                      std::string::npos)
                << tree;
            EXPECT_NE(tree.find("  Bob Brown {12} [x]\n"), std::string::npos);
            EXPECT_EQ(tree.find("Views"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- damaged copies

// Folders that fill several pages of a folder table, so that a folder's row
// and its parent's can lie on different pages: filler folders below the top
// with ids 10-129 and 610-729, one folder numbered 600 with "Deep" (2000)
// below it. "Deep", second in the list, holds the messages.
std::vector<Folder> SpreadFolders(const std::string& top, const std::string& middle) {
    std::vector<Folder> folders = {{top, "", "/", 1, 0},
                                   {"Deep", "IPF.Note", "/" + middle + "/Deep", 2000, 600},
                                   {middle, "IPF.Note", "/" + middle, 600, 1}};
    for (int base : {10, 610})
        for (int n = base; n < base + 120; ++n) {
            const std::string name = "Filler " + std::to_string(n) + " " + Filler(200, n);
            folders.push_back({name, "IPF.Note", "/" + name, n, 1});
        }
    return folders;
}

// A node whose parent node has the given text and which has the given text
// itself; null when none.
TreeItem ChildOf(const FakeFolderTree& tree, const std::string& parent, const std::string& text) {
    for (TreeItem item : tree.AllItems()) {
        const FakeFolderTree::Node* n = tree.NodeOf(item);
        if (n->text == text && n->parent && n->parent->text == parent) return item;
    }
    return nullptr;
}

struct DamagedCase {
    const char* name;
    store::Store (*store)();
    // Damages the written file; false when the store does not lend itself.
    bool (*damage)(std::string& bytes, const fixture::BuiltDatabase& db);
    // (parent, child) pairs of node texts the tree must hold in the
    // large-page layout, and in the older one.
    std::vector<std::pair<std::string, std::string>> large, older;
    // The parent and text of the node whose listing shows the messages.
    std::pair<std::string, std::string> listed;
    std::pair<std::string, std::string> listedOlder;
};

constexpr int kDamagedCaseMessages = 10;

// The leaf page of a folder table that holds the row of a folder.
uint32_t FolderRowPage(const fixture::BuiltDatabase& db, const std::string& table, int owner,
                       int number, int parent, uint64_t parentId) {
    const fixture::BuiltTable* t = db.Find(table);
    if (!t) return 0;
    const std::string parentBytes =
        parent ? store::FolderId(owner, parent) : fixture::IdBytes(parentId);
    return LeafHolding(db, *t, store::FolderId(owner, number) + parentBytes);
}

std::string PrivateFolderTable(const fixture::BuiltDatabase& db) {
    return db.layout.formatUpdate >= 17 ? store::FolderTableName(0) : "Folders";
}

const DamagedCase kDamagedCases[] = {
    // Every mailbox row lost: each mailbox gets a node of its own, found by
    // its folder table in the large-page layout and by the mailbox ids of
    // the folder rows in the older one.
    {"MailboxRowsLost",
     [] {
         store::Store s = PrivateStore();
         AddMessages(s, kDamagedCaseMessages);
         return s;
     },
     [](std::string& bytes, const fixture::BuiltDatabase& db) {
         for (uint32_t page : db.Find("Mailbox")->leafPages)
             if (!fixture::ZeroPage(bytes, db.layout, page)) return false;
         return true;
     },
     {{kRootText, "Mailbox 1-5e"},
      {"Mailbox 1-5e", "Inbox"},
      {"Inbox", "Projects"},
      {"Mailbox 1-5e", "Calendar"},
      {"Mailbox 1-5f", "Inbox"}},
     {{kRootText, "Mailbox 1-5e"},
      {"Mailbox 1-5e", "Inbox"},
      {"Inbox", "Projects"},
      {"Mailbox 1-5e", "Calendar"},
      {"Mailbox 1-5f", "Inbox"}},
     {"Mailbox 1-5e", "Inbox"},
     {"Mailbox 1-5e", "Inbox"}},
    // The page holding the row of "Deep"'s parent zeroed: "Deep" goes below
    // its mailbox's "Lost and found".
    {"ParentRowLost",
     [] {
         store::Store s;
         s.mailboxes.push_back({"Alice", 0, SpreadFolders("Top", "Inbox")});
         AddMessages(s, kDamagedCaseMessages);
         return s;
     },
     [](std::string& bytes, const fixture::BuiltDatabase& db) {
         const std::string table = PrivateFolderTable(db);
         const uint32_t parent = FolderRowPage(db, table, 0, 600, 1, 0);
         const uint32_t deep = FolderRowPage(db, table, 0, 2000, 600, 0);
         return parent && deep && parent != deep && fixture::ZeroPage(bytes, db.layout, parent);
     },
     {{"Alice", "Lost and found"}, {"Lost and found", "Deep"}},
     {{"Alice", "Lost and found"}, {"Lost and found", "Deep"}},
     {"Lost and found", "Deep"},
     {"Lost and found", "Deep"}},
    // The same in a public store: below "Public Folder"'s "Lost and found".
    {"PublicParentRowLost",
     [] {
         store::Store s;
         s.publicFolders = SpreadFolders("IPM_SUBTREE", "Marketing");
         AddMessages(s, kDamagedCaseMessages);
         return s;
     },
     [](std::string& bytes, const fixture::BuiltDatabase& db) {
         const std::string table = db.layout.formatUpdate >= 17 ? "FOLDERS" : "Folders";
         const uint32_t top = FolderRowPage(db, table, 0, 1, 0, store::kPublicRoot);
         const uint32_t parent = FolderRowPage(db, table, 0, 600, 1, 0);
         const uint32_t deep = FolderRowPage(db, table, 0, 2000, 600, 0);
         return top && parent && deep && parent != deep && parent != top &&
                fixture::ZeroPage(bytes, db.layout, parent);
     },
     {{"Public Folder", "Lost and found"}, {"Lost and found", "Deep"}},
     {{"Public Folder", "Lost and found"}, {"Lost and found", "Deep"}},
     {"Lost and found", "Deep"},
     {"Lost and found", "Deep"}},
    // Nothing damaged: public folders whose rows come before their parents'
    // and "IPM_SUBTREE"'s (lower ids) still go below their parents.
    {"PublicRowBeforeItsParent",
     [] {
         store::Store s;
         s.publicFolders = {{"IPM_SUBTREE", "", "/", 100, 0},
                            {"Child", "IPF.Note", "/Parent/Child", 20, 50},
                            {"Parent", "IPF.Note", "/Parent", 50, 100},
                            {"Grandchild", "IPF.Note", "/Parent/Child/Grandchild", 10, 20}};
         AddMessages(s, kDamagedCaseMessages);
         return s;
     },
     [](std::string&, const fixture::BuiltDatabase&) { return true; },
     {{"IPM_SUBTREE", "Parent"}, {"Parent", "Child"}, {"Child", "Grandchild"}},
     {{"IPM_SUBTREE", "Parent"}, {"Parent", "Child"}, {"Child", "Grandchild"}},
     {"Parent", "Child"},
     {"Parent", "Child"}},
    // One byte of the owning object id changed on the leaf pages of the
    // mailbox table, the folder table and the listed folder's table: the
    // whole-file pass files them under another object, the trees still
    // reach them.
    {"OwnerIdsChanged",
     [] {
         store::Store s = PrivateStore();
         AddMessages(s, kDamagedCaseMessages);
         return s;
     },
     [](std::string& bytes, const fixture::BuiltDatabase& db) {
         const bool large = db.layout.formatUpdate >= 17;
         for (const std::string& name :
              {std::string("Mailbox"), PrivateFolderTable(db),
               large ? "MSGHEADER-" + std::string("1-5E")
                     : fixture::FolderIdToTableName(store::FolderIdNumber(0, 2))}) {
             const fixture::BuiltTable* t = db.Find(name);
             if (!t || t->leafPages.empty()) return false;
             for (uint32_t page : t->leafPages)
                 if (!fixture::SetPageOwner(bytes, db.layout, page,
                                            static_cast<int32_t>(t->objid + 0x3000)))
                     return false;
         }
         return true;
     },
     {{"Alice", "Inbox"}, {"Inbox", "Projects"}, {"Bob", "Inbox"}},
     {{"Alice", "Inbox"}, {"Inbox", "Projects"}, {"Bob", "Inbox"}},
     {"Alice", "Inbox"},
     {"Alice", "Inbox"}},
};

class DamagedCopies : public ::testing::TestWithParam<LayoutMode> {};

// Every folder whose own row survived is in the tree, below its parent or
// below its mailbox's "Lost and found", and its messages are listed.
TEST_P(DamagedCopies, ShowEveryFolderWhoseRowSurvived) {
    const fixture::EseLayout& layout = GetParam().layout;
    const bool large = layout.formatUpdate >= 17;
    for (const DamagedCase& c : kDamagedCases) {
        SCOPED_TRACE(c.name);
        const store::Store s = c.store();
        const fixture::StoreDesc desc = store::Describe(layout, s);
        const fixture::BuiltDatabase db = fixture::BuildStore(desc).database;
        std::string bytes = db.bytes;
        ASSERT_TRUE(c.damage(bytes, db));
        ScannedStore scanned;
        const std::string path = scanned.dir.Path() + "/damaged.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, bytes));
        scanned.Scan(layout, GetParam().mode, path, nullptr);
        ASSERT_TRUE(scanned.ok);
        const std::string dump = scanned.tree.Dump();
        const std::string root = "store";
        for (auto [parent, child] : large ? c.large : c.older) {
            if (parent == kRootText) parent = root;
            EXPECT_NE(ChildOf(scanned.tree, parent, child), nullptr)
                << parent << " / " << child << "\n"
                << dump;
        }
        const auto& [parent, folder] = large ? c.listed : c.listedOlder;
        const TreeItem node = ChildOf(scanned.tree, parent, folder);
        EXPECT_NE(node, nullptr) << dump;
        if (!node) continue;
        scanned.engine->LoadFolderItems(node, &scanned.grid);
        EXPECT_EQ(scanned.grid.rows.size(), size_t{kDamagedCaseMessages}) << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedCopies, AllLayoutModes(), LayoutModeName);

}  // namespace
