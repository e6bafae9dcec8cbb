// Listing and extraction on stores with 5 % of their pages overwritten with
// random bytes: every folder is listed and every listed message extracted
// without a crash or a hang, and every message whose pages are intact is
// listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "scanned_store.h"
#include "support/fixture/damage.h"
#include "support/fixture/page_edit.h"
#include "support/fixture/sample_store.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
const uint64_t kFolderIds[] = {0x0100000000000101ull, 0x0100000000000102ull};

fixture::StoreDesc Describe(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    desc.folders.push_back(
        {0x0100000000000100ull, kMailboxId, kMailboxId, "Top", "IPF.Note", "/", {}});
    uint64_t next = 0x0100000000100000ull;
    for (int f = 0; f < 2; ++f) {
        fixture::FolderDesc folder{
            kFolderIds[f], 0x0100000000000100ull,   kMailboxId, f ? "Other" : "Inbox",
            "IPF.Note",    f ? "/Other" : "/Inbox", {}};
        for (int i = 0; i < 150; ++i) {
            fixture::ItemDesc item;
            item.id = ++next;
            item.messageClass = "IPM.Note";
            item.subject = "message " + std::to_string(i);
            item.deliveryTime = fixture::FileTimeUtc(2020, 1 + i % 12, 1 + i % 28);
            // Half the rows name no sender: the listing looks it up.
            if (i % 2) item.senderName = "Sender " + std::to_string(i);
            item.from = {{"From " + std::to_string(i), "f" + std::to_string(i) + "@example.com"}};
            item.plainBody = std::string(100 + i, 'a' + i % 26);
            if (i % 10 == 0) item.htmlBody = "<p>" + std::string(3000, 'h') + "</p>";
            folder.items.push_back(std::move(item));
        }
        desc.folders.push_back(std::move(folder));
    }
    return desc;
}

// Every node below the mailbox nodes.
std::vector<TreeItem> FolderItems(FakeFolderTree& tree) {
    std::vector<TreeItem> items;
    std::vector<std::pair<FakeFolderTree::Node*, int>> stack{{&tree.top, -1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth >= 2) items.push_back(FakeFolderTree::ItemOf(node));
        for (auto& child : node->children) stack.push_back({child.get(), depth + 1});
    }
    return items;
}

uint64_t IdOfKey(const GridRow& row) {
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | row.key[i];
    return id;
}

// Writes the damaged file's bytes into the store's folder and scans it.
bool ScanDamagedFile(ScannedStore& store, const fixture::EseLayout& layout, int mode,
                     const std::string& bytes) {
    const std::string path = store.dir.Path() + "/damaged.edb";
    if (!fixture::WriteWholeFile(path, bytes)) return false;
    store.Scan(layout, mode, path, nullptr);
    return store.ok;
}

class DamagedListing : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(DamagedListing, ListsAndExtractsWhatIsIntact) {
    const fixture::EseLayout& layout = GetParam().layout;
    const bool large = layout.LargePages();
    const bool advance = GetParam().mode == 2;
    const fixture::StoreDesc desc = Describe(layout);
    const fixture::BuiltStore built = fixture::BuildStore(desc);
    const fixture::BuiltDatabase& db = built.database;

    // The tables a message's listing row and record are read from.
    const std::string suffix = fixture::MailboxIdToTableSuffix(kMailboxId);
    std::string upper = suffix;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto table = [&](const std::string& name) {
        const fixture::BuiltTable* t = db.Find(name);
        EXPECT_NE(t, nullptr) << name;
        return t;
    };
    const fixture::BuiltTable* structure[] = {table("Mailbox"),
                                              table(large ? "FOLDERS-" + suffix : "Folders")};
    const fixture::BuiltTable* records = table(large ? "BODY-" + upper : "Msg");
    ASSERT_TRUE(structure[0] && structure[1] && records);

    constexpr unsigned kFiles = 5;
    size_t files = 0, damagedPages = 0, expectedTotal = 0, listedTotal = 0, extracted = 0;
    for (unsigned seed = 1; seed <= kFiles; ++seed) {
        SCOPED_TRACE(seed);
        std::string bytes = db.bytes;
        const std::set<uint32_t> damaged = fixture::FillRandomPages(bytes, layout, seed);
        ASSERT_FALSE(damaged.empty());
        auto intact = [&](const std::vector<uint32_t>& list) {
            return std::none_of(list.begin(), list.end(),
                                [&](uint32_t p) { return damaged.count(p) != 0; });
        };
        auto whole = [&](const fixture::BuiltTable* t) {
            return intact(t->leafPages) && intact(t->internalPages);
        };

        ScannedStore store;
        ASSERT_TRUE(ScanDamagedFile(store, layout, GetParam().mode, bytes));
        CStoreEngine& e = *store.engine;

        std::set<uint64_t> listed;
        for (TreeItem item : FolderItems(store.tree)) {
            e.LoadFolderItems(item, &store.grid);
            for (const GridRow& row : store.grid.rows) {
                listed.insert(IdOfKey(row));
                std::string to, from;
                ItemRecord record;
                e.ExtractMessage(row.images[1], row.key.data(), to, from, "", "", record, false);
                ++extracted;
            }
        }

        const bool catalogIntact = advance ? intact(db.Find("MSysObjects")->leafPages) ||
                                                 intact(db.Find("MSysObjectsShadow")->leafPages)
                                           : whole(db.Find("MSysObjects"));
        if (!catalogIntact || !whole(structure[0]) || !whole(structure[1])) continue;
        ++files;
        damagedPages += damaged.size();
        for (size_t f = 1; f < desc.folders.size(); ++f) {
            const fixture::FolderDesc& folder = desc.folders[f];
            const fixture::BuiltTable* rows =
                table(large ? "MSGHEADER-" + upper : fixture::FolderIdToTableName(folder.id));
            ASSERT_NE(rows, nullptr);
            if (!intact(rows->internalPages) || !intact(records->internalPages)) continue;
            for (const fixture::ItemDesc& item : folder.items) {
                const std::string id = fixture::KeyBytes(fixture::IdBytes(item.id));
                const std::string rowKey =
                    large ? fixture::KeyBytes(fixture::IdBytes(folder.id)) + id : id;
                const auto at = std::find(rows->keys.begin(), rows->keys.end(), rowKey);
                const auto recordAt = std::find(records->keys.begin(), records->keys.end(), id);
                ASSERT_NE(at, rows->keys.end());
                ASSERT_NE(recordAt, records->keys.end());
                if (damaged.count(rows->rowPages[at - rows->keys.begin()]) ||
                    damaged.count(records->rowPages[recordAt - records->keys.begin()]))
                    continue;
                ++expectedTotal;
                listedTotal += listed.count(item.id);
                EXPECT_EQ(listed.count(item.id), 1u) << item.subject;
            }
        }
    }
    std::printf(
        "%s: %zu of %u files counted, %zu damaged pages, %zu messages on intact pages, "
        "%zu listed, %zu extractions\n",
        GetParam().name, files, kFiles, damagedPages, expectedTotal, listedTotal, extracted);
    EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedListing, AllLayoutModes(), LayoutModeName);

// The advance scan reads tables from its page index, not through their trees:
// with every inner page of the listing rows' and the message records' trees
// overwritten, every message is still listed, a row without a sender gets its
// record's, and the extraction finds every record.
class InnerPagesDamaged : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(InnerPagesDamaged, AdvanceScanListsAndExtractsEveryMessage) {
    const fixture::EseLayout& layout = GetParam().layout;
    const bool large = layout.LargePages();
    const fixture::StoreDesc desc = Describe(layout);
    const fixture::BuiltDatabase& db = fixture::BuildStore(desc).database;
    std::string upper = fixture::MailboxIdToTableSuffix(kMailboxId);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    std::vector<const fixture::BuiltTable*> trees{db.Find(large ? "BODY-" + upper : "Msg")};
    if (large) {
        trees.push_back(db.Find("MSGHEADER-" + upper));
    } else {
        for (uint64_t id : kFolderIds) trees.push_back(db.Find(fixture::FolderIdToTableName(id)));
    }
    std::string bytes = db.bytes;
    uint32_t seed = 1;
    for (const fixture::BuiltTable* t : trees) {
        ASSERT_NE(t, nullptr);
        for (uint32_t page : t->internalPages)
            ASSERT_TRUE(fixture::FillPageWithRandomBytes(bytes, layout, page, seed++));
    }
    ASSERT_FALSE(trees[0]->internalPages.empty()) << "the records' tree has no inner page";

    ScannedStore store;
    ASSERT_TRUE(ScanDamagedFile(store, layout, 2, bytes));
    CStoreEngine& e = *store.engine;

    std::set<uint64_t> listed, found;
    for (TreeItem item : FolderItems(store.tree)) {
        e.LoadFolderItems(item, &store.grid);
        for (const GridRow& row : store.grid.rows) {
            listed.insert(IdOfKey(row));
            EXPECT_FALSE(row.texts[3].empty()) << row.texts[4];
            std::string to, from;
            ItemRecord record;
            e.ExtractMessage(row.images[1], row.key.data(), to, from, "", "", record, false);
            if (!record.dateText.empty()) found.insert(IdOfKey(row));
        }
    }
    for (size_t f = 1; f < desc.folders.size(); ++f)
        for (const fixture::ItemDesc& item : desc.folders[f].items) {
            EXPECT_EQ(listed.count(item.id), 1u) << item.subject;
            EXPECT_EQ(found.count(item.id), 1u) << item.subject;
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, InnerPagesDamaged,
                         ::testing::Values(LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                           LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                           LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}),
                         LayoutModeName);

// A zeroed root page of a long-value tree, its leaves intact: the advance
// scan still finds every long value on the indexed leaf pages, in both
// layouts, as it finds the records of a table whose root is damaged.
class LongValueRootZeroed : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(LongValueRootZeroed, AdvanceScanReadsTheLongValuesFromTheIndexedLeaves) {
    const fixture::EseLayout& layout = GetParam().layout;
    const bool large = layout.LargePages();
    fixture::ItemDesc mail;
    mail.id = 0x0100000000002001ull;
    mail.messageClass = "IPM.Note";
    mail.subject = "report";
    mail.deliveryTime = fixture::FileTimeUtc(2021, 3, 4);
    mail.plainBody = std::string(3000, 'p');
    fixture::AttachmentDesc pdf;
    pdf.id = 0x0100000000003001ull;
    pdf.displayName = "report.pdf";
    pdf.mimeType = "application/pdf";
    pdf.data = "%PDF-1.4\n";
    std::mt19937 random(20009);
    while (pdf.data.size() < 20009) pdf.data.push_back(static_cast<char>(random()));
    mail.attachments = {pdf};
    fixture::StoreDesc desc = Describe(layout);
    desc.folders[1].items = {mail};
    const fixture::BuiltDatabase& db = fixture::BuildStore(desc).database;

    std::string upper = fixture::MailboxIdToTableSuffix(kMailboxId);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string bytes = db.bytes;
    for (const std::string& name : large ? std::vector<std::string>{"BODY-" + upper}
                                         : std::vector<std::string>{"Msg", "1-23"}) {
        const fixture::BuiltTable* t = db.Find(name);
        ASSERT_NE(t, nullptr) << name;
        ASSERT_NE(t->lvRootPage, 0u) << name;
        ASSERT_EQ(std::count(t->lvLeafPages.begin(), t->lvLeafPages.end(), t->lvRootPage), 0)
            << name << ": the root is a leaf";
        ASSERT_TRUE(fixture::ZeroPage(bytes, layout, t->lvRootPage));
    }

    ScannedStore store;
    ASSERT_TRUE(ScanDamagedFile(store, layout, GetParam().mode, bytes));
    CStoreEngine& e = *store.engine;
    std::vector<TreeItem> folders = FolderItems(store.tree);
    const auto inbox = std::find_if(folders.begin(), folders.end(), [&](TreeItem item) {
        return store.tree.GetItemText(item) == "Inbox";
    });
    ASSERT_NE(inbox, folders.end());
    ASSERT_TRUE(e.LoadFolderItems(*inbox, &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    std::string to, from;
    ItemRecord record;
    const MessageParts parts =
        e.ExtractMessage(store.grid.rows[0].images[1], store.grid.rows[0].key.data(), to, from, "",
                         "", record, false);
    EXPECT_EQ(ReadFileBytes(parts.texts[MessageParts::kPlainBody]), mail.plainBody);
    EXPECT_TRUE(ReadFileBytes(e.database.pageReader.GetWorkFolder() + "report.pdf") == pdf.data);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LongValueRootZeroed,
                         ::testing::Values(LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                           LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}),
                         LayoutModeName);

// What one scan shows: the folder nodes, the messages listed in all of them
// and those of them whose record the extraction finds.
struct Shown {
    size_t folders = 0;
    std::set<uint64_t> listed, previewed;
};

Shown ScanAndList(const fixture::EseLayout& layout, int mode, const std::string& bytes) {
    ScannedStore store;
    Shown shown;
    if (!ScanDamagedFile(store, layout, mode, bytes)) return shown;
    for (TreeItem item : FolderItems(store.tree)) {
        ++shown.folders;
        store.engine->LoadFolderItems(item, &store.grid);
        for (const GridRow& row : store.grid.rows) {
            shown.listed.insert(IdOfKey(row));
            std::string to, from;
            ItemRecord record;
            store.engine->ExtractMessage(row.images[1], row.key.data(), to, from, "", "", record,
                                         false);
            if (!record.dateText.empty()) shown.previewed.insert(IdOfKey(row));
        }
    }
    return shown;
}

// Damage to a page's own bytes that leaves its records readable through the
// table's tree: the header's owner id, the start of the tag array. The
// advance scan reads every page the automatic scan reads, whatever the page:
// it shows every folder the automatic scan shows and lists every message
// whose record the automatic scan finds (its listing leaves out a row whose
// record it cannot find, the automatic scan's does not).
struct PageDamageCase {
    const char* name;
    fixture::StoreDesc (*store)(const fixture::EseLayout&);
    void (*damage)(std::string& bytes, size_t pageStart, const fixture::EseLayout& layout);
};

const PageDamageCase kPageDamageCases[] = {
    {"PublicOwnerIdByte", &fixture::SamplePublicStore,
     [](std::string& bytes, size_t at, const fixture::EseLayout&) {
         bytes[at + 24] = static_cast<char>(bytes[at + 24] + 0x20);
     }},
    {"PrivateOwnerIdByte", &fixture::SamplePrivateStore,
     [](std::string& bytes, size_t at, const fixture::EseLayout&) {
         bytes[at + 24] = static_cast<char>(bytes[at + 24] + 0x20);
     }},
    {"PrivateTagArrayZeroed", &fixture::SamplePrivateStore,
     [](std::string& bytes, size_t at, const fixture::EseLayout& layout) {
         std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + layout.pageSize - 22), 22,
                     '\0');
     }},
    {"PublicTagArrayZeroed", &fixture::SamplePublicStore,
     [](std::string& bytes, size_t at, const fixture::EseLayout& layout) {
         std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + layout.pageSize - 22), 22,
                     '\0');
     }},
};

struct PageDamageParam {
    PageDamageCase damage;
    fixture::EseLayout layout;
    const char* layoutName;
};

void PrintTo(const PageDamageParam& c, std::ostream* out) { *out << c.damage.name << c.layoutName; }

class PageDamage : public ::testing::TestWithParam<PageDamageParam> {};

TEST_P(PageDamage, AdvanceScanShowsWhatTheAutomaticScanShows) {
    const PageDamageParam& c = GetParam();
    const fixture::BuiltDatabase db = fixture::BuildStore(c.damage.store(c.layout)).database;
    // Every page but the header's shadow, one at a time.
    for (uint32_t page = 1; page + 1 < db.PageCount(); ++page) {
        std::string bytes = db.bytes;
        c.damage.damage(bytes, (size_t{page} + 1) * c.layout.pageSize, c.layout);
        const Shown automatic = ScanAndList(c.layout, 0, bytes);
        const Shown advance = ScanAndList(c.layout, 2, bytes);
        EXPECT_GE(advance.folders, automatic.folders) << "page " << page;
        for (uint64_t id : automatic.previewed) {
            EXPECT_EQ(advance.listed.count(id), 1u) << "page " << page << " message " << id;
            EXPECT_EQ(advance.previewed.count(id), 1u) << "page " << page << " message " << id;
        }
    }
}

std::vector<PageDamageParam> PageDamageParams() {
    std::vector<PageDamageParam> params;
    for (const PageDamageCase& c : kPageDamageCases) {
        params.push_back({c, fixture::kOldLayout8K, "Old8K"});
        params.push_back({c, fixture::kLargeLayout, "Large"});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, PageDamage, ::testing::ValuesIn(PageDamageParams()),
                         [](const ::testing::TestParamInfo<PageDamageParam>& info) {
                             return std::string(info.param.damage.name) + info.param.layoutName;
                         });

// A store whose inbox holds one message with a plain body of the size, made
// of the letter, and no other folder a message.
fixture::StoreDesc OneMessageStore(const fixture::EseLayout& layout, size_t bodySize, char letter) {
    fixture::StoreDesc desc = Describe(layout);
    fixture::ItemDesc mail;
    mail.id = 0x0100000000002001ull;
    mail.messageClass = "IPM.Note";
    mail.subject = "minutes";
    mail.deliveryTime = fixture::FileTimeUtc(2021, 3, 4);
    mail.plainBody = std::string(bodySize, letter);
    desc.folders[1].items = {mail};
    desc.folders[2].items.clear();
    return desc;
}

// The plain body of the one message of the inbox, as the advance scan of the
// file extracts it.
std::string AdvanceScanPlainBody(const fixture::EseLayout& layout, const std::string& bytes) {
    ScannedStore scanned;
    if (!ScanDamagedFile(scanned, layout, 2, bytes)) return "(not scanned)";
    CStoreEngine& e = *scanned.engine;
    const TreeItem inbox = scanned.tree.Find("Inbox");
    if (!inbox || !e.LoadFolderItems(inbox, &scanned.grid) || scanned.grid.rows.size() != 1)
        return "(not listed)";
    std::string to, from;
    ItemRecord record;
    const MessageParts parts =
        e.ExtractMessage(scanned.grid.rows[0].images[1], scanned.grid.rows[0].key.data(), to, from,
                         "", "", record, false);
    return ReadFileBytes(parts.texts[MessageParts::kPlainBody]);
}

// Freed pages keep their bytes: an older copy of a message's record page or
// of its long-value page lies earlier in the file than the live page. The
// advance scan takes the copy the table's tree reaches, else the newest.
struct StaleCopyCase {
    const char* name;
    size_t bodySize;     // a short body lies in the record, a long one in long values
    bool longValuePage;  // the stale copy is of the body's long-value page, not the record's
    uint64_t staleTime;  // the copy's database time; the store's pages hold 0x1F4
    bool treeLost;       // the long-value tree's root zeroed: no copy is reached
};

const StaleCopyCase kStaleCopyCases[] = {
    {"OlderRecordPage", 100, false, 0x100, false},
    {"RecordPageOfNewerTimeTheTreeDoesNotReach", 100, false, 0x9000, false},
    {"OlderLongValuePage", 3000, true, 0x100, false},
    {"LongValuePageOfNewerTimeTheTreeDoesNotReach", 3000, true, 0x9000, false},
    {"OlderLongValuePageWithTheTreeLost", 20000, true, 0x100, true},
};

void PrintTo(const StaleCopyCase& c, std::ostream* out) { *out << c.name; }

class StaleCopy : public ::testing::TestWithParam<StaleCopyCase> {};

TEST_P(StaleCopy, AdvanceScanTakesTheLiveCopy) {
    const StaleCopyCase& c = GetParam();
    const fixture::EseLayout layout = fixture::kOldLayout8K;
    const fixture::BuiltDatabase before =
        fixture::BuildStore(OneMessageStore(layout, c.bodySize, 'o')).database;
    const fixture::BuiltDatabase db =
        fixture::BuildStore(OneMessageStore(layout, c.bodySize, 'n')).database;
    ASSERT_EQ(before.bytes.size(), db.bytes.size());
    const fixture::BuiltTable* msg = db.Find("Msg");
    ASSERT_NE(msg, nullptr);
    ASSERT_FALSE(msg->rowPages.empty());
    const uint32_t live = c.longValuePage ? msg->lvLeafPages.at(0) : msg->rowPages[0];
    // A page no read of the test's needs lies before the live one: the
    // folder template's root, which holds no row.
    const fixture::BuiltTable* spare = db.Find("MsgFolderTemplate");
    ASSERT_NE(spare, nullptr);
    ASSERT_LT(spare->rootPage, live);
    std::string bytes = db.bytes;
    ASSERT_TRUE(fixture::WriteStalePageCopy(bytes, layout, spare->rootPage,
                                            fixture::PageBytes(before.bytes, layout, live),
                                            c.staleTime));
    if (c.treeLost) {
        ASSERT_FALSE(msg->lvInternalPages.empty());
        ASSERT_TRUE(fixture::ZeroPage(bytes, layout, msg->lvRootPage));
    }

    EXPECT_EQ(AdvanceScanPlainBody(layout, bytes), std::string(c.bodySize, 'n'));
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleCopy, ::testing::ValuesIn(kStaleCopyCases),
                         [](const ::testing::TestParamInfo<StaleCopyCase>& info) {
                             return std::string(info.param.name);
                         });

// One byte of the owning object id changed on a message's long-value page:
// the whole-file pass files the page under another object, the long-value
// tree still reaches it, and so does the advance scan.
TEST(LongValuePageOwnerChanged, AdvanceScanReadsThePageTheTreeReaches) {
    const fixture::EseLayout layout = fixture::kOldLayout8K;
    const fixture::BuiltDatabase db =
        fixture::BuildStore(OneMessageStore(layout, 3000, 'b')).database;
    const fixture::BuiltTable* msg = db.Find("Msg");
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->lvLeafPages.size(), 1u);
    std::string bytes = db.bytes;
    ASSERT_TRUE(fixture::SetPageOwner(bytes, layout, msg->lvLeafPages[0],
                                      static_cast<int32_t>(msg->lvObjid + 0x20)));
    EXPECT_EQ(AdvanceScanPlainBody(layout, bytes), std::string(3000, 'b'));
}

// The rows every folder lists, their texts by message id, by folder text;
// twice counts the rows a folder lists a second time.
using FolderRows =
    std::map<std::string, std::map<uint64_t, std::array<std::string, GridRow::kColumns>>>;

FolderRows ListEveryFolder(const fixture::EseLayout& layout, int mode, const std::string& bytes,
                           size_t& twice) {
    ScannedStore store;
    FolderRows rows;
    if (!ScanDamagedFile(store, layout, mode, bytes)) return rows;
    for (TreeItem item : FolderItems(store.tree)) {
        store.engine->LoadFolderItems(item, &store.grid);
        auto& listed = rows[store.tree.NodeOf(item)->text];
        for (const GridRow& row : store.grid.rows)
            twice += !listed.emplace(IdOfKey(row), row.texts).second;
    }
    return rows;
}

// The owner id in a page's header damaged, or a child pointer damaged to
// lead to another table's leaf. A page whose owner id names no table is the
// tree's own where its records fit the table: every row is listed as the
// intact store lists it. A page another table owns is not read, nor one
// whose records are another table's whatever its owner id: no row changes
// and none comes in; only the rows of the leaf a damaged pointer no longer
// leads to may be lost (the automatic scan reads nothing but the tree).
struct OwnerDamageCase {
    const char* name;
    // The owner id written on a leaf of the listed folder's table; none: left.
    std::optional<int32_t> leafOwner;
    // The listed folder's first child pointer led to the first leaf of the
    // message records' table, whose owner id becomes this one (-1: left).
    std::optional<int32_t> pointerToRecordsOwner;
    bool onRoot = false;  // leafOwner written on the root instead
};

const OwnerDamageCase kOwnerDamageCases[] = {
    {"ListingLeafOwnerIdZero", 0, std::nullopt},
    {"ListingLeafOwnerIdNoTableHas", 0x7FFF0000, std::nullopt},
    {"ListingRootOwnerIdZero", 0, std::nullopt, true},
    {"ChildPointerToAnotherTablesLeaf", std::nullopt, -1},
    {"ChildPointerToALeafOfAnotherShapeOwnerIdZero", std::nullopt, 0},
    {"ChildPointerToALeafOfAnotherShapeOwnerIdNoTableHas", std::nullopt, 0x7FFF0000},
};

class OwnerIdDamage : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(OwnerIdDamage, ReadsEveryPageOfTheTreeAndNoPageOfAnotherTable) {
    const fixture::EseLayout& layout = GetParam().layout;
    const int mode = GetParam().mode;
    const bool large = layout.LargePages();
    // Long subjects: the listing table has several leaves in every layout.
    fixture::StoreDesc desc = Describe(layout);
    for (fixture::FolderDesc& folder : desc.folders)
        for (fixture::ItemDesc& item : folder.items) item.subject += std::string(200, 's');
    const fixture::BuiltDatabase db = fixture::BuildStore(desc).database;
    std::string upper = fixture::MailboxIdToTableSuffix(kMailboxId);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const fixture::BuiltTable* listing =
        db.Find(large ? "MSGHEADER-" + upper : fixture::FolderIdToTableName(kFolderIds[0]));
    const fixture::BuiltTable* records = db.Find(large ? "BODY-" + upper : "Msg");
    ASSERT_TRUE(listing && records);
    ASSERT_GE(listing->leafPages.size(), 2u);
    ASSERT_EQ(listing->internalPages, std::vector<uint32_t>{listing->rootPage});
    size_t twice = 0;
    const FolderRows intact = ListEveryFolder(layout, mode, db.bytes, twice);
    ASSERT_EQ(intact.at("Inbox").size(), 150u);
    ASSERT_EQ(intact.at("Other").size(), 150u);

    for (const OwnerDamageCase& c : kOwnerDamageCases) {
        SCOPED_TRACE(c.name);
        std::string bytes = db.bytes;
        size_t mayLose = 0;
        if (c.leafOwner) {
            ASSERT_TRUE(fixture::SetPageOwner(
                bytes, layout, c.onRoot ? listing->rootPage : listing->leafPages[1], *c.leafOwner));
        }
        if (c.pointerToRecordsOwner) {
            const uint32_t target = records->leafPages[0];
            ASSERT_TRUE(fixture::SetChildLink(bytes, layout, listing->rootPage, 1, target));
            if (*c.pointerToRecordsOwner >= 0) {
                ASSERT_TRUE(fixture::SetPageOwner(bytes, layout, target, *c.pointerToRecordsOwner));
            }
            if (mode == 0)
                mayLose = static_cast<size_t>(std::count(
                    listing->rowPages.begin(), listing->rowPages.end(), listing->leafPages[0]));
        }
        twice = 0;
        const FolderRows shown = ListEveryFolder(layout, mode, bytes, twice);
        EXPECT_EQ(twice, 0u);
        size_t lost = 0;
        for (const auto& [folder, rows] : intact)
            for (const auto& [id, texts] : rows) {
                const auto listed = shown.find(folder);
                if (listed == shown.end() || !listed->second.count(id))
                    ++lost;
                else
                    EXPECT_EQ(listed->second.at(id), texts) << folder << " " << id;
            }
        for (const auto& [folder, rows] : shown)
            for (const auto& [id, texts] : rows)
                EXPECT_TRUE(intact.count(folder) && intact.at(folder).count(id))
                    << folder << " lists " << id << " " << texts[1];
        EXPECT_LE(lost, mayLose);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OwnerIdDamage, AllLayoutModes(), LayoutModeName);

}  // namespace
