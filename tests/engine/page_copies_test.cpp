// Stores as a server leaves them: freed pages that keep older copies of
// listing, folder and message leaves (of an older, the same or a newer
// database time, with older texts, or as the page was before a split), and
// child pointers damaged to lead into another table's leaf. Every scan
// shows what the intact store shows: each row once with its live texts,
// each folder under its live name, no record of another table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "platform/text_codec.h"
#include "scanned_store.h"
#include "support/fixture/damage.h"
#include "support/fixture/page_edit.h"
#include "support/fixture/store_builder.h"

namespace {

constexpr uint64_t kMailboxA = 0x0100000000000061ull;
constexpr uint64_t kMailboxB = 0x0100000000000062ull;
constexpr size_t kInboxItems = 300;
constexpr size_t kOtherFolders = 120;
// The database time of every page the builder writes.
constexpr uint64_t kStoreTime = 0x1F4;

// Letters that compression does not shorten much, from a seed.
std::string Letters(size_t size, uint32_t seed) {
    std::string text(size, 'a');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

uint64_t TopOf(int mailbox) { return 0x0100000000000100ull + 0x1000ull * mailbox; }

// Two mailboxes, each with an inbox of many messages (half of them naming
// their sender only in the message record) and a folder "F1" or "G1" of a
// few, and enough folders that every folder table spans several leaves.
// `texts` begins every subject and sender, and names mailbox A's "F1":
// stores built with texts of one length lay their pages out alike.
fixture::StoreDesc TwoMailboxes(const fixture::EseLayout& layout, const std::string& texts,
                                const std::string& folderName = "F1") {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxA, "Alice"}, {kMailboxB, "Bob"}};
    for (int n = 0; n < 2; ++n) {
        const uint64_t mailbox = n ? kMailboxB : kMailboxA;
        const uint64_t top = TopOf(n);
        const std::string who = n ? "B" : "A";
        desc.folders.push_back({top, mailbox, mailbox, "Top", "IPF.Note", "/", {}});
        fixture::FolderDesc inbox{top + 1, top, mailbox, "Inbox", "IPF.Note", "/Inbox", {}};
        for (size_t i = 0; i < kInboxItems; ++i) {
            fixture::ItemDesc item;
            item.id = 0x0100000000010000ull + 0x10000ull * n + i;
            item.subject =
                texts + " " + who + " " + std::to_string(1000 + i) + std::string(60, '.');
            if (i % 2)
                item.senderName = texts + " sender " + who;
            else
                item.from = {{texts + " from " + who, "from@example.com"}};
            item.deliveryTime = fixture::FileTimeUtc(2024, 1 + i % 12, 1 + i % 28, 9);
            item.plainBody = Letters(300, static_cast<uint32_t>(i));
            inbox.items.push_back(std::move(item));
        }
        desc.folders.push_back(std::move(inbox));
        fixture::FolderDesc small{top + 2,    top,   mailbox, n ? "G1" : folderName,
                                  "IPF.Note", "/F1", {}};
        for (size_t i = 0; i < 3; ++i) {
            fixture::ItemDesc item;
            item.id = 0x0100000000050000ull + 0x100ull * n + i;
            item.subject = texts + " small " + who + std::to_string(i);
            item.senderName = "S";
            small.items.push_back(std::move(item));
        }
        desc.folders.push_back(std::move(small));
        for (size_t f = 0; f < kOtherFolders; ++f)
            desc.folders.push_back({top + 0x10 + f,
                                    top,
                                    mailbox,
                                    "Folder " + std::to_string(100 + f),
                                    "IPF.Note" + std::string(400, '.'),
                                    "/Folder",
                                    {}});
    }
    return desc;
}

// What a user sees of a scanned store: the tree, and every folder's rows
// (subject and sender, in sorted order: copies may be read in another
// order than the live pages).
std::string View(ScannedStore& store) {
    std::string view = store.tree.Dump();
    for (TreeItem item : store.tree.AllItems()) {
        FakeItemGrid grid;
        if (!store.engine->LoadFolderItems(item, &grid)) continue;
        std::vector<std::string> rows;
        for (const GridRow& row : grid.rows) rows.push_back(row.texts[4] + " | " + row.texts[3]);
        std::sort(rows.begin(), rows.end());
        view += "\n[" + store.tree.GetItemText(item) + "]\n";
        for (const std::string& row : rows) view += row + "\n";
    }
    return view;
}

std::string ScanView(const fixture::BuiltStore& built, const fixture::EseLayout& layout, int mode) {
    ScannedStore store;
    store.built = built;
    if (!fixture::WriteStore(store.built, store.dir.Path() + "/store")) return "not written";
    store.Scan(layout, mode, store.dir.Path() + "/store.edb", nullptr);
    return store.ok ? View(store) : "not scanned";
}

// The built table whose name is the given one, without regard to case.
const fixture::BuiltTable* TableNamed(const fixture::BuiltDatabase& db, const std::string& name) {
    for (const fixture::BuiltTable& t : db.tables)
        if (platform::AsciiUpper(t.name) == platform::AsciiUpper(name)) return &t;
    return nullptr;
}

bool LargeLayout(const fixture::BuiltDatabase& db) { return db.layout.LargePages(); }

// The tables the cases damage, in each layout.
const fixture::BuiltTable* InboxListing(const fixture::BuiltDatabase& db, int mailbox) {
    const uint64_t id = mailbox ? kMailboxB : kMailboxA;
    return LargeLayout(db) ? TableNamed(db, "MSGHEADER-" + fixture::MailboxIdToTableSuffix(id))
                           : TableNamed(db, fixture::FolderIdToTableName(TopOf(mailbox) + 1));
}
const fixture::BuiltTable* FolderTable(const fixture::BuiltDatabase& db, int mailbox) {
    const uint64_t id = mailbox ? kMailboxB : kMailboxA;
    return LargeLayout(db) ? TableNamed(db, "FOLDERS-" + fixture::MailboxIdToTableSuffix(id))
                           : TableNamed(db, "Folders");
}
const fixture::BuiltTable* MessageTable(const fixture::BuiltDatabase& db, int mailbox) {
    const uint64_t id = mailbox ? kMailboxB : kMailboxA;
    return LargeLayout(db) ? TableNamed(db, "BODY-" + fixture::MailboxIdToTableSuffix(id))
                           : TableNamed(db, "Msg");
}

// The leaf of the folder table that holds mailbox A's "F1" (of the live
// store: the older one lays its pages out alike).
uint32_t LeafOfF1(const fixture::BuiltDatabase& db) {
    const fixture::BuiltTable* t = FolderTable(db, 0);
    for (size_t r = 0; t && r < t->rows.size(); ++r)
        for (const fixture::StoredValue& v : t->rows[r])
            if (v.value == fixture::Utf16Text("F1") && r < t->rowPages.size())
                return t->rowPages[r];
    return 0;
}

// One kind of page copy: the page written into free space, from the live
// store and the store as it was before (older texts, "F1" named "Z1").
struct CopyCase {
    const char* name;
    std::function<std::string(const fixture::BuiltDatabase& live,
                              const fixture::BuiltDatabase& old)>
        copy;
    uint64_t dbTime;
    // The live page the copy changes places with (0: the copy stays at the
    // file's end), so that the copy comes first in file order.
    uint32_t (*before)(const fixture::BuiltDatabase& live) = nullptr;
};

std::string Page(const fixture::BuiltDatabase& db, uint32_t page) {
    return page ? fixture::PageBytes(db.bytes, db.layout, page) : std::string();
}

uint32_t MiddleLeaf(const fixture::BuiltTable* t) {
    return t && !t->leafPages.empty() ? t->leafPages[t->leafPages.size() / 2] : 0;
}

const CopyCase kCopyCases[] = {
    {"ListingLeafOfAnOlderTime",
     [](const auto& live, const auto&) { return Page(live, MiddleLeaf(InboxListing(live, 0))); },
     0x100},
    {"ListingLeafOfTheSameTime",
     [](const auto& live, const auto&) { return Page(live, MiddleLeaf(InboxListing(live, 0))); },
     kStoreTime},
    {"ListingLeafWithOlderSubjects",
     [](const auto&, const auto& old) { return Page(old, MiddleLeaf(InboxListing(old, 0))); },
     0x100},
    {"ListingLeafWithOlderSubjectsOfANewerTime",
     [](const auto&, const auto& old) { return Page(old, MiddleLeaf(InboxListing(old, 0))); },
     0x9000},
    {"ListingLeafBeforeItsSplit",
     [](const auto& live, const auto&) {
         const fixture::BuiltTable* t = InboxListing(live, 0);
         if (!t || t->leafPages.size() < 2) return std::string();
         return fixture::PreSplitLeaf(live.bytes, live.layout, t->leafPages[0], t->leafPages[1]);
     },
     0x100},
    {"FolderLeafWithAnotherName",
     [](const auto& live, const auto& old) { return Page(old, LeafOfF1(live)); }, 0x100},
    {"FolderLeafWithAnotherNameOfANewerTime",
     [](const auto& live, const auto& old) { return Page(old, LeafOfF1(live)); }, 0x9000},
    {"FolderLeafWithAnotherNameBeforeTheLiveOne",
     [](const auto& live, const auto& old) { return Page(old, LeafOfF1(live)); }, 0x100,
     [](const fixture::BuiltDatabase& live) { return LeafOfF1(live); }},
    {"ListingLeafWithOlderSubjectsBeforeTheLiveOne",
     [](const auto&, const auto& old) { return Page(old, MiddleLeaf(InboxListing(old, 0))); },
     kStoreTime,
     [](const fixture::BuiltDatabase& live) { return MiddleLeaf(InboxListing(live, 0)); }},
    {"MessageLeafWithOlderSenders",
     [](const auto&, const auto& old) { return Page(old, MiddleLeaf(MessageTable(old, 0))); },
     0x100},
};

struct CopyParam {
    LayoutMode where;
    const CopyCase* copy;
};

std::vector<CopyParam> CopyParams() {
    std::vector<CopyParam> params;
    for (const CopyCase& c : kCopyCases)
        for (const LayoutMode& m : {LayoutMode{"Old4KAutomatic", fixture::kOldLayout4K, 0},
                                    LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                    LayoutMode{"LargeAutomatic", fixture::kLargeLayout, 0},
                                    LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}})
            params.push_back({m, &c});
    return params;
}

class PageCopies : public ::testing::TestWithParam<CopyParam> {};

TEST_P(PageCopies, ShowEveryRowOnceWithItsLiveTexts) {
    const CopyParam& p = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(p.where.layout, "New"));
    const fixture::BuiltStore old = fixture::BuildStore(TwoMailboxes(p.where.layout, "Old", "Z1"));
    ASSERT_EQ(live.database.bytes.size(), old.database.bytes.size());
    const std::string copy = p.copy->copy(live.database, old.database);
    ASSERT_FALSE(copy.empty());
    fixture::BuiltStore damaged = live;
    const uint32_t at =
        fixture::AppendStalePageCopy(damaged.database.bytes, p.where.layout, copy, p.copy->dbTime);
    ASSERT_NE(at, 0u);
    if (p.copy->before) {
        ASSERT_TRUE(fixture::SwapPages(damaged.database.bytes, p.where.layout, at,
                                       p.copy->before(live.database)));
    }
    const std::string expected = ScanView(live, p.where.layout, p.where.mode);
    ASSERT_NE(expected.find("New A 1150"), std::string::npos);
    EXPECT_EQ(expected.find("Old"), std::string::npos);
    EXPECT_EQ(ScanView(damaged, p.where.layout, p.where.mode), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageCopies, ::testing::ValuesIn(CopyParams()),
                         [](const ::testing::TestParamInfo<CopyParam>& info) {
                             return std::string(info.param.copy->name) + "_" +
                                    info.param.where.name;
                         });

// A root's child pointer changed to lead to a leaf of another table.
struct PointerCase {
    const char* name;
    const fixture::BuiltTable* (*damaged)(const fixture::BuiltDatabase&);
    const fixture::BuiltTable* (*other)(const fixture::BuiltDatabase&);
};

const PointerCase kPointerCases[] = {
    {"ListingRootIntoAnotherMailboxsListing",
     [](const fixture::BuiltDatabase& db) { return InboxListing(db, 0); },
     [](const fixture::BuiltDatabase& db) { return InboxListing(db, 1); }},
    {"FolderRootIntoTheMessageTable",
     [](const fixture::BuiltDatabase& db) { return FolderTable(db, 0); },
     [](const fixture::BuiltDatabase& db) { return MessageTable(db, 1); }},
    {"FolderRootIntoAListing", [](const fixture::BuiltDatabase& db) { return FolderTable(db, 0); },
     [](const fixture::BuiltDatabase& db) { return InboxListing(db, 1); }},
    {"MessageRootIntoAListing",
     [](const fixture::BuiltDatabase& db) { return MessageTable(db, 0); },
     [](const fixture::BuiltDatabase& db) { return InboxListing(db, 1); }},
};

struct PointerParam {
    LayoutMode where;
    const PointerCase* damage;
};

std::vector<PointerParam> PointerParams() {
    std::vector<PointerParam> params;
    for (const PointerCase& c : kPointerCases)
        for (const LayoutMode& m : {LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                    LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                    LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}})
            params.push_back({m, &c});
    // The per-mailbox layout's folder table of one mailbox into the other's.
    static const PointerCase kFoldersIntoFolders{
        "FolderRootIntoAnotherMailboxsFolders",
        [](const fixture::BuiltDatabase& db) { return FolderTable(db, 0); },
        [](const fixture::BuiltDatabase& db) { return FolderTable(db, 1); }};
    params.push_back({{"LargeAdvance", fixture::kLargeLayout, 2}, &kFoldersIntoFolders});
    return params;
}

class ChildPointerIntoAnotherTable : public ::testing::TestWithParam<PointerParam> {};

TEST_P(ChildPointerIntoAnotherTable, AdvanceScanShowsTheIntactStore) {
    const PointerParam& p = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(p.where.layout, "New"));
    const fixture::BuiltTable* damaged = p.damage->damaged(live.database);
    const fixture::BuiltTable* other = p.damage->other(live.database);
    ASSERT_TRUE(damaged && other);
    ASSERT_GE(damaged->leafPages.size(), 2u) << "the root is an internal page";
    ASSERT_FALSE(other->leafPages.empty());
    fixture::BuiltStore broken = live;
    ASSERT_TRUE(fixture::SetChildLink(broken.database.bytes, p.where.layout, damaged->rootPage, 1,
                                      other->leafPages.back()));
    EXPECT_EQ(ScanView(broken, p.where.layout, p.where.mode),
              ScanView(live, p.where.layout, p.where.mode));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildPointerIntoAnotherTable, ::testing::ValuesIn(PointerParams()),
                         [](const ::testing::TestParamInfo<PointerParam>& info) {
                             return std::string(info.param.damage->name) + "_" +
                                    info.param.where.name;
                         });

}  // namespace

namespace {

// A listing leaf whose header names the other mailbox's listing table (one
// damaged byte of its owner): the index files it under that table, whose
// tree does not reach it, while its own table's tree does. Its rows stay in
// their own folder and appear in no other.
class LeafFiledUnderAnotherTable : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(LeafFiledUnderAnotherTable, StaysWithTheTableWhoseTreeReachesIt) {
    const LayoutMode& where = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(where.layout, "New"));
    const fixture::BuiltTable* own = InboxListing(live.database, 0);
    const fixture::BuiltTable* other = InboxListing(live.database, 1);
    ASSERT_TRUE(own && other && own->objid != other->objid);
    fixture::BuiltStore damaged = live;
    ASSERT_TRUE(fixture::SetPageOwner(damaged.database.bytes, where.layout, MiddleLeaf(own),
                                      static_cast<int32_t>(other->objid)));
    EXPECT_EQ(ScanView(damaged, where.layout, where.mode),
              ScanView(live, where.layout, where.mode));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LeafFiledUnderAnotherTable,
                         ::testing::Values(LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                           LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}),
                         LayoutModeName);

}  // namespace

namespace {

// Mailbox A's inbox as listed: its rows (subject | from), sorted, and their keys.
struct Listed {
    std::vector<std::string> rows;
    std::vector<std::array<uint8_t, 8>> keys;
};

Listed ListInbox(CStoreEngine& engine, FakeFolderTree& tree) {
    FakeItemGrid grid;
    Listed listed;
    if (!engine.LoadFolderItems(tree.Find("Inbox"), &grid)) return listed;
    for (const GridRow& row : grid.rows) {
        listed.rows.push_back(row.texts[4] + " | " + row.texts[3]);
        listed.keys.push_back(row.key);
    }
    std::sort(listed.rows.begin(), listed.rows.end());
    std::sort(listed.keys.begin(), listed.keys.end());
    return listed;
}

// What a click on the row of the key reads of its message record.
std::string Clicked(CStoreEngine& engine, const std::array<uint8_t, 8>& key) {
    ItemRecord record;
    std::string from;
    const bool found = engine.ExtractMessageHeader(1, key.data(), from, record);
    return found ? from + " | " + record.dateText : "not found";
}

struct Scanned {
    ScannedStore store;
    bool ok = false;
};

std::unique_ptr<Scanned> ScanBuilt(const fixture::BuiltStore& built, const LayoutMode& where) {
    auto scanned = std::make_unique<Scanned>();
    scanned->store.built = built;
    if (!fixture::WriteStore(scanned->store.built, scanned->store.dir.Path() + "/store"))
        return scanned;
    scanned->store.Scan(where.layout, where.mode, scanned->store.dir.Path() + "/store.edb",
                        nullptr);
    scanned->ok = scanned->store.ok;
    return scanned;
}

// The live store with a leaf copy: the page `leaf` as the older store held
// it, of the database time given (an older one by default), moved before
// the live leaf in file order. Returns the damaged store; the copy's page
// number in copyPage.
fixture::BuiltStore WithOlderCopyBefore(const fixture::BuiltStore& live,
                                        const fixture::BuiltStore& old, uint32_t leaf,
                                        uint32_t& copyPage, uint64_t dbTime = 0x100) {
    fixture::BuiltStore damaged = live;
    const fixture::EseLayout& layout = live.database.layout;
    const uint32_t at = fixture::AppendStalePageCopy(damaged.database.bytes, layout,
                                                     Page(old.database, leaf), dbTime);
    copyPage = 0;
    if (at == 0 || !fixture::SwapPages(damaged.database.bytes, layout, at, leaf)) return damaged;
    copyPage = leaf;  // the copy now lies where the live leaf lay, before it
    return damaged;
}

using TableOf = const fixture::BuiltTable* (*)(const fixture::BuiltDatabase&, int);

// The place among the table's leaves of the one that holds the row a
// quarter into the table: a row of mailbox A's inbox in the tables the
// cases damage (the large-page layout's, of mailbox A alone, hold none
// other). 0 when there is none.
size_t LeafOfAnInboxRow(const fixture::BuiltTable& t) {
    if (t.rowPages.empty()) return 0;
    const uint32_t page = t.rowPages[t.rowPages.size() / 4];
    const auto at = std::find(t.leafPages.begin(), t.leafPages.end(), page);
    return at == t.leafPages.end() ? 0 : static_cast<size_t>(at - t.leafPages.begin());
}

std::vector<LayoutMode> BothLayoutsBothModes() {
    return {LayoutMode{"Old4KAutomatic", fixture::kOldLayout4K, 0},
            LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
            LayoutMode{"LargeAutomatic", fixture::kLargeLayout, 0},
            LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}};
}

// A listing stopped at any one call of the progress callback, and then
// listed again without a stop, shows what the intact store shows: what the
// stopped listing's walks of the trees found is not taken for the store's
// answer. The store has an older copy of a listing leaf before the live one.
class StoppedListing : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(StoppedListing, LeavesNothingBehindForTheNextListing) {
    const LayoutMode& where = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(where.layout, "New"));
    const fixture::BuiltStore old = fixture::BuildStore(TwoMailboxes(where.layout, "Old", "Z1"));
    uint32_t copyPage = 0;
    const fixture::BuiltStore damaged = WithOlderCopyBefore(
        live, old, MiddleLeaf(InboxListing(live.database, 0)), copyPage, kStoreTime);
    ASSERT_NE(copyPage, 0u);
    const auto intact = ScanBuilt(live, where);
    ASSERT_TRUE(intact->ok);
    const Listed expected = ListInbox(*intact->store.engine, intact->store.tree);
    ASSERT_EQ(expected.rows.size(), kInboxItems);
    ASSERT_NE(expected.rows[0].find("New A"), std::string::npos);

    const auto scanned = ScanBuilt(damaged, where);
    ASSERT_TRUE(scanned->ok);
    CStoreEngine& e = *scanned->store.engine;
    struct Calls {
        int asked = 0;
        int stopAt = 0;  // 0: never
    } calls;
    e.ports.callbackContext = &calls;
    e.ports.progressCallback = [](void* context) {
        auto* c = static_cast<Calls*>(context);
        return ++c->asked == c->stopAt;
    };
    // Every walk of the trees is made again by the listing.
    e.database.treeReach.Forget();
    EXPECT_EQ(ListInbox(e, scanned->store.tree).rows, expected.rows);
    const int walk = calls.asked;
    ASSERT_GT(walk, 10);
    for (int k = 1; k <= walk; ++k) {
        e.database.treeReach.Forget();
        calls = Calls{0, k};
        ListInbox(e, scanned->store.tree);
        calls = Calls{};
        ASSERT_EQ(ListInbox(e, scanned->store.tree).rows, expected.rows)
            << "stopped at call " << k << " of " << walk;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoppedListing, ::testing::ValuesIn(BothLayoutsBothModes()),
                         LayoutModeName);

// Two copies of a leaf that the tree both reaches: a child pointer damaged
// to lead to an older copy of the leaf after it, which lies before the live
// leaf in the file. The listing shows the newest texts, each row once, and a
// click on any row reads what it reads on the intact store. In the advance
// scan, which still finds the leaf the damaged pointer lost, the listing is
// the intact store's; in the automatic scan it is what the tree still
// reaches: the listing of the live store with that leaf lost alone.
struct ReachedCopyCase {
    const char* name;
    TableOf table;  // whose leaf is copied and whose root is damaged
};

const ReachedCopyCase kReachedCopyCases[] = {
    {"ListingTable", InboxListing},
    {"MessageTable", MessageTable},
};

struct ReachedCopyParam {
    LayoutMode where;
    const ReachedCopyCase* copy;
};

class TwoReachedCopies : public ::testing::TestWithParam<ReachedCopyParam> {};

TEST_P(TwoReachedCopies, TheNewestIsListedAndClicked) {
    const ReachedCopyParam& p = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(p.where.layout, "New"));
    const fixture::BuiltStore old = fixture::BuildStore(TwoMailboxes(p.where.layout, "Old", "Z1"));
    const fixture::BuiltTable* t = p.copy->table(live.database, 0);
    ASSERT_TRUE(t && t->leafPages.size() >= 2);
    ASSERT_EQ(t->internalPages.size(), 1u) << "the leaves are the root's children";
    const size_t m = std::max<size_t>(LeafOfAnInboxRow(*t), 1);
    uint32_t copyPage = 0;
    fixture::BuiltStore damaged = WithOlderCopyBefore(live, old, t->leafPages[m], copyPage);
    ASSERT_NE(copyPage, 0u);
    // The root's pointer to the leaf before it (node m, the leaves being its
    // children in order) now leads to the copy.
    ASSERT_TRUE(
        fixture::SetChildLink(damaged.database.bytes, p.where.layout, t->rootPage, m, copyPage));

    // The live store whose tree loses the same leaf and reaches no copy:
    // the pointer leads to the next leaf, which the walk then meets once.
    fixture::BuiltStore lost = live;
    ASSERT_TRUE(fixture::SetChildLink(lost.database.bytes, p.where.layout, t->rootPage, m,
                                      t->leafPages[m]));

    const auto intact = ScanBuilt(live, p.where);
    const auto scanned = ScanBuilt(damaged, p.where);
    const auto reached = ScanBuilt(lost, p.where);
    ASSERT_TRUE(intact->ok && scanned->ok && reached->ok);
    const Listed expected = ListInbox(*intact->store.engine, intact->store.tree);
    const Listed listed = ListInbox(*scanned->store.engine, scanned->store.tree);
    for (const std::string& row : listed.rows) {
        EXPECT_EQ(row.find("Old"), std::string::npos) << row;
    }
    EXPECT_EQ(std::adjacent_find(listed.keys.begin(), listed.keys.end()), listed.keys.end());
    const Listed reachable = ListInbox(*reached->store.engine, reached->store.tree);
    ASSERT_FALSE(reachable.rows.empty());
    EXPECT_EQ(listed.rows, p.where.mode == 2 ? expected.rows : reachable.rows);
    for (const auto& key : expected.keys) {
        const std::string clicked = Clicked(*scanned->store.engine, key);
        EXPECT_EQ(clicked.find("Old"), std::string::npos) << clicked;
        if (p.where.mode == 2 || clicked != "not found") {
            EXPECT_EQ(clicked, Clicked(*intact->store.engine, key));
        }
    }
}

std::vector<ReachedCopyParam> ReachedCopyParams() {
    std::vector<ReachedCopyParam> params;
    for (const ReachedCopyCase& c : kReachedCopyCases)
        for (const LayoutMode& m : BothLayoutsBothModes()) params.push_back({m, &c});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoReachedCopies, ::testing::ValuesIn(ReachedCopyParams()),
                         [](const ::testing::TestParamInfo<ReachedCopyParam>& info) {
                             return std::string(info.param.copy->name) + "_" +
                                    info.param.where.name;
                         });

// A message (or body) leaf the tree no longer reaches (its root pointer
// leads back to the root), with an older copy of it earlier in the file,
// which no tree reaches either: the newest is the record. In the advance
// scan the listing is the intact store's and every click reads what it
// reads there; in the automatic scan, which cannot find the leaf, a click
// reads the live record or none, never the older one.
class UnreachedMessageLeaf : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(UnreachedMessageLeaf, EveryClickReadsTheListedRecord) {
    const LayoutMode& where = GetParam();
    const fixture::BuiltStore live = fixture::BuildStore(TwoMailboxes(where.layout, "New"));
    const fixture::BuiltStore old = fixture::BuildStore(TwoMailboxes(where.layout, "Old", "Z1"));
    const fixture::BuiltTable* t = MessageTable(live.database, 0);
    ASSERT_TRUE(t && t->leafPages.size() >= 3);
    ASSERT_EQ(t->internalPages.size(), 1u) << "the leaves are the root's children";
    const size_t m = std::max<size_t>(LeafOfAnInboxRow(*t), 1);
    uint32_t copyPage = 0;
    fixture::BuiltStore damaged = WithOlderCopyBefore(live, old, t->leafPages[m], copyPage);
    ASSERT_NE(copyPage, 0u);
    ASSERT_TRUE(fixture::SetChildLink(damaged.database.bytes, where.layout, t->rootPage, m + 1,
                                      t->rootPage));

    const auto intact = ScanBuilt(live, where);
    const auto scanned = ScanBuilt(damaged, where);
    ASSERT_TRUE(intact->ok && scanned->ok);
    const Listed expected = ListInbox(*intact->store.engine, intact->store.tree);
    const Listed listed = ListInbox(*scanned->store.engine, scanned->store.tree);
    for (const std::string& row : listed.rows) {
        EXPECT_EQ(row.find("Old"), std::string::npos) << row;
    }
    if (where.mode == 2) {
        EXPECT_EQ(listed.rows, expected.rows);
    }
    size_t found = 0;
    for (const auto& key : expected.keys) {
        const std::string clicked = Clicked(*scanned->store.engine, key);
        if (where.mode == 0 && clicked == "not found") continue;
        ++found;
        EXPECT_EQ(clicked, Clicked(*intact->store.engine, key));
    }
    EXPECT_GT(found, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UnreachedMessageLeaf, ::testing::ValuesIn(BothLayoutsBothModes()),
                         LayoutModeName);

}  // namespace
