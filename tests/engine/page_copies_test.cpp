// Stores as a server leaves them: freed pages that keep older copies of
// listing, folder and message leaves (of an older, the same or a newer
// database time, with older texts, or as the page was before a split), and
// child pointers damaged to lead into another table's leaf. Every scan
// shows what the intact store shows: each row once with its live texts,
// each folder under its live name, no record of another table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
