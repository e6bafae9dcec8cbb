// Damages stores of both layouts in the ways a failing disk or a bad copy
// does and browses every copy as a user would: the scan in both modes, every
// folder listed, every listed message extracted. Each copy runs in a child
// process, so a crash or a hang is counted instead of ending the sweep.
//
// For each copy and mode it counts the folders whose own row lies on an
// intact page and those of them the tree shows (below their mailbox, its
// lost-and-found node, or the public store's node), and the message rows
// whose listing row and record lie on intact pages (in a folder counted as
// intact) and those of them listed and previewed (the extraction found the
// record). The catalog must be readable in the mode: its leaves or its
// shadow's for the advance scan, its whole tree for the automatic scan, which
// also needs the inner pages of the tables it walks. The advance scan reads
// the tables from its page index, so their inner pages do not count there.
// Finally it counts the copies on which the advance scan shows a folder or
// lists a message less than the automatic scan, and the scans of the sound
// stores whose tree holds a "Lost and found" node. Of the messages listed
// whose record and long-value pages are intact (and, for the automatic scan,
// the inner pages of the long-value tree) it counts the plain and HTML bodies the extraction wrote
// otherwise than the store holds them: 0 is right.
//   corruption_sweep [COPIES_PER_KIND [DAMAGE_NAME_PART]]   (default 6, every damage)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/item_record.h"
#include "engine/message_parts.h"
#include "engine/store_engine.h"
#include "platform/temp_folder.h"
#include "support/fakes.h"
#include "support/fixture/damage.h"
#include "support/fixture/page_edit.h"
#include "support/fixture/sample_store.h"
#include "support/fixture/store_builder.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHangSeconds = 120;
constexpr const char* kLostAndFound = "Lost and found";

// ------------------------------------------------------------ the stores

// One mailbox, two folders of 120 messages: many data and long-value pages.
fixture::StoreDesc MessagesStore(const fixture::EseLayout& layout) {
    constexpr uint64_t kMailboxId = 0x010000000000005Eull;
    constexpr uint64_t kTopId = 0x0100000000000100ull;
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    desc.folders.push_back({kTopId, kMailboxId, kMailboxId, "Top", "IPF.Note", "/", {}});
    uint64_t next = 0x0100000000100000ull;
    for (int f = 0; f < 2; ++f) {
        fixture::FolderDesc folder{
            0x0100000000000101ull + f, kTopId, kMailboxId, f ? "Other" : "Inbox", "IPF.Note",
            f ? "/Other" : "/Inbox",   {}};
        for (int i = 0; i < 120; ++i) {
            fixture::ItemDesc item;
            item.id = ++next;
            item.subject = "message " + std::to_string(i);
            item.deliveryTime = fixture::FileTimeUtc(2020, 1 + i % 12, 1 + i % 28);
            if (i % 2) item.senderName = "Sender " + std::to_string(i);
            item.from = {{"From " + std::to_string(i), "f" + std::to_string(i) + "@example.com"}};
            item.plainBody = std::string(100 + i, static_cast<char>('a' + i % 26));
            if (i % 10 == 0) item.htmlBody = "<p>" + std::string(3000, 'h') + "</p>";
            if (i % 15 == 0)
                item.attachments.push_back({0, "a.txt", "", "", "", "", "text/plain", "", "",
                                            std::string(2000, 'x'), "1-23"});
            folder.items.push_back(std::move(item));
        }
        desc.folders.push_back(std::move(folder));
    }
    return desc;
}

// Folders nested four deep with long names, so that the folder tables span
// several pages and a folder's parent can lie on another page than its own
// row; two messages each. In the public form every folder's id is below its
// parent's, so that its row comes first.
fixture::StoreDesc FoldersStore(const fixture::EseLayout& layout, bool isPublic) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.isPublic = isPublic;
    const int mailboxes = isPublic ? 1 : 3;
    uint64_t nextItem = 0x0100000000200000ull;
    for (int m = 0; m < mailboxes; ++m) {
        const uint64_t mailboxId = 0x0100000000000060ull + m;
        const std::string owner = "Owner " + std::to_string(m);
        if (!isPublic) desc.mailboxes.push_back({mailboxId, owner});
        const uint64_t base = 0x0100000000300000ull + (uint64_t(m) << 12);
        // The public ids count down, the private ones up.
        auto idOf = [&](int n) { return isPublic ? base + 0x800 - n : base + n; };
        const uint64_t top = idOf(0);
        desc.folders.push_back({top,
                                isPublic ? 0x0100000000000100ull : mailboxId,
                                mailboxId,
                                isPublic ? "IPM_SUBTREE" : "Top",
                                "",
                                "/",
                                {}});
        for (int n = 1; n <= 48; ++n) {
            const int parent = n <= 4 ? 0 : (n - 1) / 4;
            std::string name = "M" + std::to_string(m) + " folder " + std::to_string(n) + " " +
                               std::string(120, static_cast<char>('a' + n % 26));
            fixture::FolderDesc f{idOf(n),    idOf(parent), mailboxId, name,
                                  "IPF.Note", "/" + name,   {}};
            for (int i = 0; i < 2; ++i) {
                fixture::ItemDesc item;
                item.id = ++nextItem;
                item.subject = name.substr(0, 20) + " item " + std::to_string(i);
                item.deliveryTime = fixture::FileTimeUtc(2021, 1 + n % 12, 1 + i);
                item.senderName = "Sender";
                item.plainBody = "body " + std::to_string(n);
                f.items.push_back(std::move(item));
            }
            desc.folders.push_back(std::move(f));
        }
    }
    return desc;
}

// The messages store with long HTML bodies of several chunks, raw, whose
// last chunk begins with a byte that names a compression scheme, in a
// long-value tree whose values' roots end the page before their first chunk.
fixture::StoreDesc LongValuesStore(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc = MessagesStore(layout);
    desc.build.longValueRootsEndPages = true;
    constexpr size_t kLargeChunk = 32768 - 80 - 96;
    std::mt19937 random(5);
    for (auto& folder : desc.folders)
        for (size_t i = 0; i < folder.items.size(); i += 20) {
            std::string html(2 * kLargeChunk + 700 + i, '\0');
            for (char& c : html) c = static_cast<char>(random());
            html[2 * kLargeChunk] = static_cast<char>(0x08 + i % 24);
            folder.items[i].htmlBody = std::move(html);
        }
    return desc;
}

// The ids the builder gives items that have none, as it gives them.
void AssignIds(fixture::StoreDesc& desc) {
    uint64_t next = 0x0100000000001000ull;
    for (auto& f : desc.folders)
        for (auto& item : f.items) {
            if (!item.id) item.id = ++next;
            for (auto& a : item.attachments)
                if (!a.id) ++next;
        }
}

// A public store as a real one keeps it: a root row whose parent is the
// store's own id, and the "IPM_SUBTREE" row (a lower id) before it.
fixture::StoreDesc RootRowPublicStore(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc = FoldersStore(layout, true);
    const uint64_t store = desc.folders.front().mailboxId;
    const uint64_t root = 0x0100000000FFFFF0ull;
    desc.folders.front().parentId = root;
    desc.folders.push_back({root, store, store, "Public Root", "", "", {}});
    return desc;
}

struct StoreKind {
    const char* name;
    fixture::StoreDesc (*describe)(const fixture::EseLayout&);
};

const StoreKind kStores[] = {
    {"messages", &MessagesStore},
    {"sample private", &fixture::SamplePrivateStore},
    {"sample public", &fixture::SamplePublicStore},
    {"folders private", [](const fixture::EseLayout& l) { return FoldersStore(l, false); }},
    {"folders public", [](const fixture::EseLayout& l) { return FoldersStore(l, true); }},
    {"public with root row", &RootRowPublicStore},
    {"long values", &LongValuesStore},
};

// ------------------------------------------------------------ the damage

struct Damage {
    const char* name;
    // Damages the file; returns the pages it changed (all pages from the cut
    // on for a truncation).
    std::set<uint32_t> (*apply)(std::string& file, const fixture::EseLayout& layout,
                                std::mt19937& random);
};

uint32_t PageCount(const std::string& file, const fixture::EseLayout& layout) {
    return static_cast<uint32_t>(file.size() / layout.pageSize);
}

std::set<uint32_t> PickPages(const std::string& file, const fixture::EseLayout& layout,
                             std::mt19937& random, double share) {
    std::set<uint32_t> pages;
    const uint32_t count = PageCount(file, layout);
    if (count < 3) return pages;
    const size_t want = std::max<size_t>(1, static_cast<size_t>((count - 2) * share));
    while (pages.size() < want) pages.insert(1 + random() % (count - 2));
    return pages;
}

template <int Percent>
std::set<uint32_t> RandomPages(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, Percent / 100.0);
    for (uint32_t p : pages) fixture::FillPageWithRandomBytes(file, layout, p, random());
    return pages;
}

template <int Percent>
std::set<uint32_t> ZeroedPages(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, Percent / 100.0);
    for (uint32_t p : pages) fixture::ZeroPage(file, layout, p);
    return pages;
}

// Flips one bit in a range of bytes of 5 % of the pages: the header, or the
// tag array at the page's end.
template <bool Header>
std::set<uint32_t> FlippedBits(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, 0.05);
    const size_t span = Header ? layout.PageHeaderSize() : 64;
    for (uint32_t p : pages) {
        const size_t start = (static_cast<size_t>(p) + 1) * layout.pageSize;
        const size_t at =
            Header ? start + random() % span : start + layout.pageSize - 1 - random() % span;
        file[at] = static_cast<char>(file[at] ^ (1u << (random() % 8)));
    }
    return pages;
}

// One byte of the owning object id changed on one page.
std::set<uint32_t> ChangedOwner(std::string& file, const fixture::EseLayout& layout,
                                std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, 0.0);
    for (uint32_t p : pages) {
        const size_t at = (static_cast<size_t>(p) + 1) * layout.pageSize + 24 + random() % 2;
        file[at] = static_cast<char>(file[at] + 1 + random() % 200);
    }
    return pages;
}

std::set<uint32_t> Truncated(std::string& file, const fixture::EseLayout& layout,
                             std::mt19937& random) {
    const uint32_t count = PageCount(file, layout);
    const uint64_t cut = file.size() / 2 + random() % (file.size() / 2);
    fixture::TruncateFile(file, cut);
    std::set<uint32_t> pages;
    for (uint32_t p = static_cast<uint32_t>(cut / layout.pageSize) - 1; p < count; ++p)
        pages.insert(p);
    return pages;
}

// The store being damaged, for the damage that aims at its tables' pages.
const fixture::BuiltDatabase* g_built = nullptr;

// The data leaf pages of every table but the catalog.
std::vector<uint32_t> TableLeafPages() {
    std::vector<uint32_t> pages;
    if (!g_built) return pages;
    for (const fixture::BuiltTable& t : g_built->tables)
        if (t.name != "MSysObjects" && t.name != "MSysObjectsShadow")
            pages.insert(pages.end(), t.leafPages.begin(), t.leafPages.end());
    return pages;
}

// The low byte of the owning object id raised by 0x20 on one table leaf page:
// the whole-file pass files the page under another object; its tree still
// reaches it.
std::set<uint32_t> OwnerIdByte(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::vector<uint32_t> pages = TableLeafPages();
    if (pages.empty()) return {};
    const uint32_t p = pages[random() % pages.size()];
    const size_t at = (static_cast<size_t>(p) + 1) * layout.pageSize + 24;
    file[at] = static_cast<char>(file[at] + 0x20);
    return {p};
}

// The first 22 bytes of the tag array (its end) zeroed on one table leaf page.
std::set<uint32_t> TagArrayZeroed(std::string& file, const fixture::EseLayout& layout,
                                  std::mt19937& random) {
    const std::vector<uint32_t> pages = TableLeafPages();
    if (pages.empty()) return {};
    const uint32_t p = pages[random() % pages.size()];
    const size_t end = (static_cast<size_t>(p) + 2) * layout.pageSize;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(end - 22),
              file.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    return {p};
}

// Every page of the mailbox table zeroed: the mailbox rows are lost.
std::set<uint32_t> MailboxPagesZeroed(std::string& file, const fixture::EseLayout& layout,
                                      std::mt19937&) {
    std::set<uint32_t> pages;
    const fixture::BuiltTable* t = g_built ? g_built->Find("Mailbox") : nullptr;
    if (!t) return pages;
    pages.insert(t->leafPages.begin(), t->leafPages.end());
    pages.insert(t->internalPages.begin(), t->internalPages.end());
    for (uint32_t p : pages) fixture::ZeroPage(file, layout, p);
    return pages;
}
// Damage to long-value trees, chosen with the built store's own map of them.
struct LongValueDamage {
    const char* name;
    std::set<uint32_t> (*apply)(std::string& file, const fixture::BuiltDatabase& db,
                                std::mt19937& random);
};

// A value of three or more chunks, chosen by the random source; null when none.
const fixture::StoredValue* PickLongValue(const fixture::BuiltDatabase& db, std::mt19937& random,
                                          const fixture::BuiltTable** table = nullptr) {
    std::vector<std::pair<const fixture::BuiltTable*, const fixture::StoredValue*>> values;
    for (const fixture::BuiltTable& t : db.tables)
        for (const auto& row : t.rows)
            for (const fixture::StoredValue& v : row)
                if (v.lid && v.chunkPages.size() >= 3) values.push_back({&t, &v});
    if (values.empty()) return nullptr;
    const auto& picked = values[random() % values.size()];
    if (table) *table = picked.first;
    return picked.second;
}

// A long-value leaf page in mid-chain zeroed.
std::set<uint32_t> ZeroedChunkPage(std::string& file, const fixture::BuiltDatabase& db,
                                   std::mt19937& random) {
    const fixture::StoredValue* v = PickLongValue(db, random);
    if (!v || !fixture::ZeroPage(file, db.layout, v->chunkPages[1])) return {};
    return {v->chunkPages[1]};
}

// A child pointer of a long-value tree's root changed to a leaf of another
// table's long-value tree: every page still holds what it held, so every
// value must still come out as stored.
std::set<uint32_t> ChildPointerIntoAnotherTree(std::string& file, const fixture::BuiltDatabase& db,
                                               std::mt19937& random) {
    const fixture::BuiltTable* table = nullptr;
    const fixture::StoredValue* v = PickLongValue(db, random, &table);
    if (!v || table->lvInternalPages.size() != 1) return {};
    const auto at = std::find(table->lvLeafPages.begin(), table->lvLeafPages.end(),
                              v->rootPage ? v->rootPage : v->chunkPages[0]);
    if (at == table->lvLeafPages.end()) return {};
    for (const fixture::BuiltTable& other : db.tables)
        if (&other != table && !other.lvLeafPages.empty()) {
            fixture::SetChildLink(file, db.layout, table->lvRootPage,
                                  static_cast<uint32_t>(at - table->lvLeafPages.begin()) + 1,
                                  other.lvLeafPages[random() % other.lvLeafPages.size()]);
            break;
        }
    return {};
}

// The tables whose data leaves a damage may copy or point at: all but the catalog.
std::vector<const fixture::BuiltTable*> DataTables(const fixture::BuiltDatabase& db,
                                                   size_t minLeaves) {
    std::vector<const fixture::BuiltTable*> tables;
    for (const fixture::BuiltTable& t : db.tables)
        if (t.name != "MSysObjects" && t.name != "MSysObjectsShadow" &&
            t.leafPages.size() >= minLeaves)
            tables.push_back(&t);
    return tables;
}

// A freed page past the trees that keeps an older copy of a table's leaf,
// as a server leaves one after a split or a merge: the leaf as it is (of an
// older or the same database time) or as it was before its split (half of
// it and half of its neighbour). Every page still holds what it held.
std::set<uint32_t> StaleLeafCopy(std::string& file, const fixture::BuiltDatabase& db,
                                 std::mt19937& random) {
    const std::vector<const fixture::BuiltTable*> tables = DataTables(db, 1);
    if (tables.empty()) return {};
    const fixture::BuiltTable& t = *tables[random() % tables.size()];
    const size_t leaf = random() % t.leafPages.size();
    const bool preSplit = leaf + 1 < t.leafPages.size() && random() % 3 == 0;
    const std::string copy =
        preSplit ? fixture::PreSplitLeaf(file, db.layout, t.leafPages[leaf], t.leafPages[leaf + 1])
                 : fixture::PageBytes(file, db.layout, t.leafPages[leaf]);
    // The builder's pages hold the database time 0x1F4.
    if (!copy.empty())
        fixture::AppendStalePageCopy(file, db.layout, copy, random() % 2 ? 0x100 : 0x1F4);
    return {};
}

// A child pointer of a table's root changed to lead to a leaf of another
// table. The automatic scan loses the leaf it led to (the root counts as
// damaged); the advance scan still finds it, and must take nothing of the
// other table's leaf.
std::set<uint32_t> ChildPointerIntoAnotherTable(std::string& file, const fixture::BuiltDatabase& db,
                                                std::mt19937& random) {
    const std::vector<const fixture::BuiltTable*> roots = DataTables(db, 2);
    const std::vector<const fixture::BuiltTable*> others = DataTables(db, 1);
    if (roots.empty() || others.size() < 2) return {};
    const fixture::BuiltTable& t = *roots[random() % roots.size()];
    const fixture::BuiltTable* other = &t;
    while (other == &t) other = others[random() % others.size()];
    const uint32_t node = 1 + random() % static_cast<uint32_t>(t.leafPages.size());
    if (!fixture::SetChildLink(file, db.layout, t.rootPage, node,
                               other->leafPages[random() % other->leafPages.size()]))
        return {};
    return {t.rootPage};
}

// The next-page pointer of one leaf page zeroed: of the page that holds the
// first chunk of a value of several chunks (the chain breaks after it), or
// of any table's leaf. Every page still holds what it held.
std::set<uint32_t> NextPageZeroed(std::string& file, const fixture::BuiltDatabase& db,
                                  std::mt19937& random) {
    std::vector<uint32_t> pages;
    if (random() % 2) {
        for (const fixture::BuiltTable& t : db.tables)
            for (const auto& row : t.rows)
                for (const fixture::StoredValue& v : row)
                    if (v.lid && v.chunkPages.size() >= 2) pages.push_back(v.chunkPages[0]);
    }
    if (pages.empty())
        for (const fixture::BuiltTable* t : DataTables(db, 1)) {
            pages.insert(pages.end(), t->leafPages.begin(), t->leafPages.end());
            pages.insert(pages.end(), t->lvLeafPages.begin(), t->lvLeafPages.end());
        }
    if (pages.empty()) return {};
    fixture::SetNextPage(file, db.layout, pages[random() % pages.size()], 0);
    return {};
}

// The owner id of one page a table's tree reaches (a data or long-value
// page, root, inner or leaf) damaged into 0 or an id no table has: the tree
// still reaches it, and every page still holds what it held.
std::set<uint32_t> ReachedPageOwnerDamaged(std::string& file, const fixture::BuiltDatabase& db,
                                           std::mt19937& random) {
    std::vector<uint32_t> pages;
    for (const fixture::BuiltTable* t : DataTables(db, 1))
        for (const std::vector<uint32_t>* list :
             {&t->leafPages, &t->internalPages, &t->lvLeafPages, &t->lvInternalPages})
            pages.insert(pages.end(), list->begin(), list->end());
    if (pages.empty()) return {};
    const uint32_t page = pages[random() % pages.size()];
    const auto owner = random() % 2 ? 0 : static_cast<int32_t>(0x7FFF0000u + random() % 0x1000);
    fixture::SetPageOwner(file, db.layout, page, owner);
    return {};
}

const LongValueDamage kLongValueDamages[] = {
    {"long-value leaf page zeroed in mid-chain", &ZeroedChunkPage},
    {"long-value child pointer into another tree", &ChildPointerIntoAnotherTree},
    {"stale copy of a leaf page in free space", &StaleLeafCopy},
    {"child pointer into another table's leaf", &ChildPointerIntoAnotherTable},
    {"next-page pointer zeroed", &NextPageZeroed},
    {"owner id of a reached page damaged", &ReachedPageOwnerDamaged},
};

const Damage kDamages[] = {
    {"random bytes in 1 % of pages", &RandomPages<1>},
    {"random bytes in 5 % of pages", &RandomPages<5>},
    {"random bytes in 20 % of pages", &RandomPages<20>},
    {"one page zeroed", &ZeroedPages<0>},
    {"zeroed pages (5 %)", &ZeroedPages<5>},
    {"object id changed on one page", &ChangedOwner},
    {"bit flips in page headers (5 %)", &FlippedBits<true>},
    {"bit flips in tag arrays (5 %)", &FlippedBits<false>},
    {"truncated", &Truncated},
    {"owner id byte +0x20 on a table's page", &OwnerIdByte},
    {"22 bytes of a tag array zeroed", &TagArrayZeroed},
    {"mailbox table's pages zeroed", &MailboxPagesZeroed},
};

// ------------------------------------------------------------ browsing

uint64_t IdOfKey(const GridRow& row) {
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | row.key[i];
    return id;
}

// A folder node: its mailbox-level node, its parent node and its own text.
using FolderNode = std::tuple<std::string, std::string, std::string>;

// What one scan showed: the folder nodes, and the listed messages with
// whether the extraction found each one's record.
struct Seen {
    std::set<FolderNode> folders;
    std::map<uint64_t, bool> messages;
    std::map<uint64_t, std::string> bodies;  // digest of the plain and HTML body files
    size_t twice = 0;                        // rows listed a second time in one folder's listing
    size_t foreign = 0;                      // rows listed in a folder that does not hold them
};

// Where each message of the store lives: its folder's name and the names
// of the mailbox-level nodes it may show under.
struct Home {
    std::string folder;
    std::set<std::string> tops;
};
std::map<uint64_t, Home> g_homes;

std::string FileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

std::string BodiesDigest(const std::string& plain, const std::string& html) {
    return Sha256Hex(plain) + Sha256Hex(html);
}

// Scans the file in mode as the program would with the claimed layout, lists
// every folder, extracts every listed message.
Seen Browse(const std::string& path, const std::string& work, const fixture::EseLayout& claimed,
            int mode) {
    FakeFolderTree tree;
    FakeItemGrid grid;
    FakePlanner planner;
    FakePreviewView view;
    FakePreviewHost host;
    CStoreEngine engine(work);
    engine.database.pageSize = claimed.pageSize;
    engine.database.pageReader.pageSize = claimed.pageSize;
    engine.database.formatUpdate = static_cast<int32_t>(claimed.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.ports.planner = &planner;
    engine.ports.previewView = &view;
    engine.ports.previewHost = &host;
    engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 0, 0);
    Seen seen;
    if (!engine.Scan(mode, path, "", claimed.pageSize, &tree)) return seen;
    for (TreeItem node : tree.AllItems()) {
        const FakeFolderTree::Node* n = tree.NodeOf(node);
        if (n->parent && n->parent->parent && n->parent->parent->parent) {
            const FakeFolderTree::Node* top = n;
            while (top->parent->parent->parent) top = top->parent;
            seen.folders.insert({top->text, n->parent->text, n->text});
        }
        engine.LoadFolderItems(node, &grid);
        const std::vector<GridRow> rows = grid.rows;
        std::set<uint64_t> listed;
        std::string topText;
        if (n->parent && n->parent->parent) {
            const FakeFolderTree::Node* top = n;
            while (top->parent->parent && top->parent->parent->parent) top = top->parent;
            topText = top->text;
        }
        for (const GridRow& row : rows) {
            seen.twice += !listed.insert(IdOfKey(row)).second;
            const auto home = g_homes.find(IdOfKey(row));
            seen.foreign +=
                home != g_homes.end() && (home->second.folder != n->text ||
                                          (!topText.empty() && !home->second.tops.count(topText)));
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            grid.selected = static_cast<int>(i);
            ItemRecord record;
            std::string to, from;
            const MessageParts parts = engine.ExtractMessage(rows[i].images[1], rows[i].key.data(),
                                                             to, from, "", "", record, false);
            seen.bodies[IdOfKey(rows[i])] =
                BodiesDigest(FileBytes(parts.texts[MessageParts::kPlainBody]),
                             FileBytes(parts.texts[MessageParts::kHtmlBody1]));
            // The extraction found the record: something of it is filled.
            bool& found = seen.messages[IdOfKey(rows[i])];
            found = found || !record.dateText.empty() || !record.sender.empty() ||
                    !record.detailsText.empty();
            for (std::unique_ptr<CColumnValue>* buffer : record.Buffers())
                found = found || (*buffer && (*buffer)->Length() > 0);
        }
    }
    return seen;
}

enum class Outcome { kOk, kCrash, kHang };

// Runs Browse in a child; what it saw comes back through a pipe as lines of
// text ("F", top, parent, name; "M", id, found), fields split by tabs.
Outcome BrowseInChild(const std::string& path, const std::string& work,
                      const fixture::EseLayout& claimed, int mode, Seen& seen) {
    // The child uses this process's private folder, which is removed at its
    // exit; one the child made for itself would outlive its _exit.
    platform::PrivateTempFolder();
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(kHangSeconds);
        const Seen s = Browse(path, work, claimed, mode);
        std::string out;
        for (const auto& [top, parent, name] : s.folders)
            out += "F\t" + top + "\t" + parent + "\t" + name + "\n";
        for (const auto& [id, found] : s.messages)
            out += "M\t" + std::to_string(id) + "\t" + (found ? "1" : "0") + "\n";
        for (const auto& [id, digest] : s.bodies)
            out += "V\t" + std::to_string(id) + "\t" + digest + "\n";
        out += "T\t" + std::to_string(s.twice) + "\t" + std::to_string(s.foreign) + "\n";
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string in;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    std::istringstream lines(in);
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const size_t c = line.find('\t', b + 1);
        if (line[0] == 'F' && c != std::string::npos)
            seen.folders.insert(
                {line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1), line.substr(c + 1)});
        else if (line[0] == 'M')
            seen.messages[std::stoull(line.substr(a + 1, b - a - 1))] = line.substr(b + 1) == "1";
        else if (line[0] == 'V')
            seen.bodies[std::stoull(line.substr(a + 1, b - a - 1))] = line.substr(b + 1);
        else if (line[0] == 'T') {
            seen.twice = std::stoull(line.substr(a + 1, b - a - 1));
            seen.foreign = std::stoull(line.substr(b + 1));
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? Outcome::kHang : Outcome::kCrash;
    return WEXITSTATUS(status) == 0 ? Outcome::kOk : Outcome::kCrash;
}

// ------------------------------------------------------------ counting

struct Figures {
    size_t folders = 0, foldersShown = 0;
    size_t messages = 0, listed = 0, previewed = 0;
    size_t bodiesCompared = 0, bodiesDiffer = 0;
    size_t twice = 0, foreign = 0;
    void Add(const Figures& o) {
        twice += o.twice;
        foreign += o.foreign;
        bodiesCompared += o.bodiesCompared;
        bodiesDiffer += o.bodiesDiffer;
        folders += o.folders;
        foldersShown += o.foldersShown;
        messages += o.messages;
        listed += o.listed;
        previewed += o.previewed;
    }
};

struct Totals {
    int copies = 0, runs = 0, crashes = 0, hangs = 0, advanceBelow = 0;
    int advanceFewerRows = 0;  // copies whose advance scan lists a message less
    Figures mode[2];           // automatic, advance
    void Add(const Totals& o) {
        advanceFewerRows += o.advanceFewerRows;
        copies += o.copies;
        runs += o.runs;
        crashes += o.crashes;
        hangs += o.hangs;
        advanceBelow += o.advanceBelow;
        for (int m = 0; m < 2; ++m) mode[m].Add(o.mode[m]);
    }
};

double Share(size_t part, size_t whole) { return whole ? 100.0 * part / whole : 100.0; }

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

// Where the rows of a store lie in the built file.
struct Layout {
    const fixture::StoreDesc& desc;
    const fixture::BuiltDatabase& db;
    bool large;

    const fixture::BuiltTable* FolderTable(const fixture::FolderDesc& f) const {
        if (!large) return db.Find("Folders");
        return db.Find(desc.isPublic ? "FOLDERS"
                                     : "FOLDERS-" + fixture::MailboxIdToTableSuffix(f.mailboxId));
    }
    std::string SetSuffix(const fixture::FolderDesc& f) const {
        return Upper(desc.isPublic ? fixture::FolderIdToTableName(f.id)
                                   : fixture::MailboxIdToTableSuffix(f.mailboxId));
    }
    const fixture::BuiltTable* ListingTable(const fixture::FolderDesc& f) const {
        return db.Find(large ? "MSGHEADER-" + SetSuffix(f) : fixture::FolderIdToTableName(f.id));
    }
    const fixture::BuiltTable* RecordTable(const fixture::FolderDesc& f) const {
        return db.Find(large ? "BODY-" + SetSuffix(f) : "Msg");
    }
    // Whether a private store shows a node for the folder.
    bool HasNode(const fixture::FolderDesc& f) const {
        return desc.isPublic || (f.path != "/" && f.path.find("NON_IPM_SUB") == std::string::npos);
    }
    // The text of the node a folder belongs under: its nearest ancestor
    // with a node; empty for a folder at the top of its store or mailbox.
    std::string ParentText(const fixture::FolderDesc& f) const {
        uint64_t parent = f.parentId;
        for (size_t guard = 0; guard < desc.folders.size(); ++guard) {
            const auto at =
                std::find_if(desc.folders.begin(), desc.folders.end(),
                             [&](const fixture::FolderDesc& p) { return p.id == parent; });
            if (at == desc.folders.end()) return {};
            if (HasNode(*at)) return at->name;
            parent = at->parentId;
        }
        return {};
    }
    // The names of the mailbox-level node a folder may show under.
    std::set<std::string> Tops(const fixture::FolderDesc& f) const {
        std::set<std::string> tops{"Public Folder",
                                   "Mailbox " + fixture::MailboxIdToTableSuffix(f.mailboxId)};
        for (const auto& m : desc.mailboxes)
            if (m.id == f.mailboxId) tops.insert(m.displayName);
        return tops;
    }
};

// The page of the row with the key; UINT32_MAX when the table has none.
uint32_t RowPage(const fixture::BuiltTable* t, const std::string& key) {
    if (!t) return UINT32_MAX;
    const auto at = std::find(t->keys.begin(), t->keys.end(), key);
    return at == t->keys.end() ? UINT32_MAX : t->rowPages[at - t->keys.begin()];
}

// Compares the bodies the extraction wrote for a listed message with the
// ones the store holds, when the pages of its long values survived.
void CompareBodies(const fixture::ItemDesc& item, const fixture::BuiltTable& records,
                   const std::string& key, const std::set<uint32_t>& damaged, int mode,
                   const Seen& seen, Figures& fig) {
    const auto row = std::find(records.keys.begin(), records.keys.end(), key);
    if (row == records.keys.end()) return;
    auto lost = [&](uint32_t page) { return page != 0 && damaged.count(page) != 0; };
    for (const fixture::StoredValue& v : records.rows[row - records.keys.begin()]) {
        if (lost(v.rootPage)) return;
        for (uint32_t page : v.chunkPages)
            if (lost(page)) return;
    }
    if (mode != 2)
        for (uint32_t page : records.lvInternalPages)
            if (lost(page)) return;
    const auto got = seen.bodies.find(item.id);
    ++fig.bodiesCompared;
    fig.bodiesDiffer +=
        got == seen.bodies.end() || got->second != BodiesDigest(item.plainBody, item.htmlBody);
}

// The figures of one scan of one damaged copy.
Figures Count(const Layout& where, const std::set<uint32_t>& damaged, int mode, const Seen& seen) {
    Figures fig;
    fig.twice = seen.twice;
    fig.foreign = seen.foreign;
    auto intact = [&](const std::vector<uint32_t>& pages) {
        return std::none_of(pages.begin(), pages.end(),
                            [&](uint32_t p) { return damaged.count(p) != 0; });
    };
    // The automatic scan walks the trees; the advance scan reads leaves.
    auto readable = [&](const fixture::BuiltTable* t) {
        return t && (mode == 2 || intact(t->internalPages));
    };
    const fixture::BuiltTable* catalog = where.db.Find("MSysObjects");
    const fixture::BuiltTable* shadow = where.db.Find("MSysObjectsShadow");
    const bool catalogOk = mode == 2
                               ? intact(catalog->leafPages) || (shadow && intact(shadow->leafPages))
                               : intact(catalog->leafPages) && intact(catalog->internalPages);
    if (!catalogOk) return fig;
    for (const fixture::FolderDesc& f : where.desc.folders) {
        // A private store shows no node for the top of a mailbox nor for
        // the hidden folders.
        if (!where.HasNode(f)) continue;
        const fixture::BuiltTable* folders = where.FolderTable(f);
        const uint32_t page = RowPage(folders, fixture::KeyBytes(fixture::IdBytes(f.id)));
        if (page == UINT32_MAX || damaged.count(page) || !readable(folders)) continue;
        ++fig.folders;
        // Below its parent, or below the node of the folders whose parent
        // was lost; a folder at the top below its mailbox or the public
        // store's nodes.
        const std::string parent = where.ParentText(f);
        bool shown = false;
        for (const std::string& top : where.Tops(f)) {
            std::set<std::string> under{parent.empty() ? top : parent, kLostAndFound};
            if (parent.empty()) under.insert("Other Folders");
            // A public store's "IPM_SUBTREE" met before its parent's row
            // stands at the top.
            if (where.desc.isPublic && f.name == "IPM_SUBTREE") under.insert("Public Folder");
            for (const std::string& p : under)
                shown = shown || seen.folders.count({top, p, f.name});
        }
        // An older-layout private store without mailbox rows is shown as a
        // public store, its folders below "Public Folder".
        if (!where.desc.isPublic)
            for (const auto& [top, p, name] : seen.folders)
                shown = shown || (top == "Public Folder" && name == f.name);
        fig.foldersShown += shown;
        const fixture::BuiltTable* rows = where.ListingTable(f);
        const fixture::BuiltTable* records = where.RecordTable(f);
        if (!readable(rows) || !readable(records)) continue;
        for (const fixture::ItemDesc& item : f.items) {
            const std::string id = fixture::KeyBytes(fixture::IdBytes(item.id));
            const std::string rowKey =
                where.large ? fixture::KeyBytes(fixture::IdBytes(f.id)) + id : id;
            const uint32_t rowPage = RowPage(rows, rowKey), recordPage = RowPage(records, id);
            if (rowPage == UINT32_MAX || recordPage == UINT32_MAX || damaged.count(rowPage) ||
                damaged.count(recordPage))
                continue;
            ++fig.messages;
            const auto listed = seen.messages.find(item.id);
            fig.listed += listed != seen.messages.end();
            fig.previewed += listed != seen.messages.end() && listed->second;
            if (listed != seen.messages.end())
                CompareBodies(item, *records, id, damaged, mode, seen, fig);
        }
    }
    return fig;
}

// Whether the advance scan misses a folder the automatic scan shows: a
// folder counts where it shows below the same mailbox-level node, whatever
// its parent (where the automatic scan loses a folder's parent row with a
// page, it shows the folder below "Lost and found" instead); the nodes that
// only gather folders ("Lost and found", "Other Folders") are not folders.
bool ShowsFewerFolders(const Seen& advance, const Seen& automatic) {
    std::set<std::pair<std::string, std::string>> shown;
    for (const auto& [top, parent, name] : advance.folders) shown.insert({top, name});
    for (const auto& [top, parent, name] : automatic.folders)
        if (name != kLostAndFound && name != "Other Folders" && !shown.count({top, name}))
            return true;
    return false;
}

// Whether the advance scan missed a message the automatic scan listed and
// found the record of. (The advance scan's listing of the older layout
// leaves out by design a row whose record is not in its message index.)
bool ListsFewerRows(const Seen& advance, const Seen& automatic) {
    for (const auto& [id, found] : automatic.messages)
        if (found && !advance.messages.count(id)) return true;
    return false;
}

bool HoldsLostAndFound(const Seen& seen) {
    for (const auto& [top, parent, name] : seen.folders)
        if (name == kLostAndFound) return true;
    return false;
}

void Print(const char* label, const Totals& t) {
    std::printf(
        "%-52s copies %4d runs %5d crashes %d hangs %d | advance shows fewer folders "
        "than automatic on %d, fewer rows on %d\n",
        label, t.copies, t.runs, t.crashes, t.hangs, t.advanceBelow, t.advanceFewerRows);
    for (int m = 0; m < 2; ++m) {
        const Figures& f = t.mode[m];
        std::printf(
            "    %-9s folders %4zu/%4zu (%5.1f %%)  messages listed %5zu/%5zu (%5.1f %%) "
            "previewed %5zu (%5.1f %%)\n",
            m ? "advance" : "automatic", f.foldersShown, f.folders,
            Share(f.foldersShown, f.folders), f.listed, f.messages, Share(f.listed, f.messages),
            f.previewed, Share(f.previewed, f.messages));
        std::printf("    %-9s bodies written otherwise than stored %zu of %zu compared\n",
                    m ? "advance" : "automatic", f.bodiesDiffer, f.bodiesCompared);
        std::printf("    %-9s rows listed twice %zu, rows of another table %zu\n",
                    m ? "advance" : "automatic", f.twice, f.foreign);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto begin = std::chrono::steady_clock::now();
    TempDir dir;
    Totals all;
    int soundWithLostAndFound = 0;  // scans of sound stores whose tree holds one
    for (const StoreKind& kind : kStores) {
        for (const fixture::EseLayout& layout : {fixture::kOldLayout8K, fixture::kLargeLayout}) {
            const bool large = layout.LargePages();
            fixture::StoreDesc desc = kind.describe(layout);
            const fixture::BuiltDatabase db = fixture::BuildStore(desc).database;
            AssignIds(desc);
            const Layout where{desc, db, large};
            g_homes.clear();
            for (const fixture::FolderDesc& f : desc.folders)
                for (const fixture::ItemDesc& item : f.items)
                    g_homes[item.id] = {f.name, where.Tops(f)};
            g_built = &db;
            // Sound, the store's tree holds no "Lost and found" in either mode.
            {
                const std::string path = dir.Path() + "/sound.edb";
                if (!fixture::WriteWholeFile(path, db.bytes)) return 2;
                for (int mode : {0, 2}) {
                    Seen seen;
                    BrowseInChild(path, dir.Path() + "/work/", layout, mode, seen);
                    soundWithLostAndFound += HoldsLostAndFound(seen);
                }
            }
            // The layouts a damaged header could make the program use on this file.
            const std::vector<fixture::EseLayout> claims =
                large ? std::vector<fixture::EseLayout>{layout, {16384, 17}, {32768, 9}}
                      : std::vector<fixture::EseLayout>{layout, {4096, 9}, {8192, 17}};
            Totals store;
            // Every damage, with the long-value damages given the store's map.
            struct Run {
                const char* name;
                std::function<std::set<uint32_t>(std::string&, std::mt19937&)> apply;
            };
            std::vector<Run> runs;
            for (const Damage& d : kDamages)
                runs.push_back({d.name, [&d, &layout](std::string& file, std::mt19937& r) {
                                    return d.apply(file, layout, r);
                                }});
            for (const LongValueDamage& d : kLongValueDamages)
                runs.push_back({d.name, [&d, &db](std::string& file, std::mt19937& r) {
                                    return d.apply(file, db, r);
                                }});
            for (const Run& damage : runs) {
                if (!only.empty() && std::string(damage.name).find(only) == std::string::npos)
                    continue;
                Totals t;
                for (int copy = 0; copy < copies; ++copy) {
                    std::mt19937 random(static_cast<uint32_t>(1000 * copy + 17));
                    std::string bytes = db.bytes;
                    const std::set<uint32_t> damaged = damage.apply(bytes, random);
                    const std::string path = dir.Path() + "/copy.edb";
                    if (!fixture::WriteWholeFile(path, bytes)) return 2;
                    ++t.copies;
                    Seen byMode[2];
                    for (size_t c = 0; c < claims.size(); ++c)
                        for (int mode : {0, 2}) {
                            Seen seen;
                            const Outcome o =
                                BrowseInChild(path, dir.Path() + "/work/", claims[c], mode, seen);
                            ++t.runs;
                            t.crashes += o == Outcome::kCrash;
                            t.hangs += o == Outcome::kHang;
                            if (c == 0) byMode[mode == 2] = std::move(seen);
                        }
                    for (int m = 0; m < 2; ++m)
                        t.mode[m].Add(Count(where, damaged, m ? 2 : 0, byMode[m]));
                    t.advanceBelow += ShowsFewerFolders(byMode[1], byMode[0]);
                    t.advanceFewerRows += ListsFewerRows(byMode[1], byMode[0]);
                }
                const std::string label =
                    std::string(large ? "large " : "old8K ") + kind.name + ": " + damage.name;
                Print(label.c_str(), t);
                store.Add(t);
            }
            const std::string label =
                std::string(large ? "large " : "old8K ") + kind.name + ": all damage";
            Print(label.c_str(), store);
            all.Add(store);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    Print("ALL", all);
    std::printf("sound stores whose tree holds \"%s\": %d\n", kLostAndFound, soundWithLostAndFound);
    std::printf("%.0f s\n", seconds);
    return all.crashes || all.hangs ? 1 : 0;
}
