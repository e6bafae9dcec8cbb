// Long values written as property files on stores whose long-value trees
// differ from the builder's own layout or are damaged, in every layout and
// both scan modes: a value's root that ends the page before its first
// chunk, a leaf page lost in mid-chain, a child pointer of the long-value
// tree changed to lead into another table's tree (whose long-value ids are
// the same numbers), a chunk page's next-page pointer changed likewise, and
// a chunk page's owner id damaged. The extraction writes the value's bytes,
// with zeros only where a lost page held them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "engine/message_parts.h"
#include "scanned_store.h"
#include "support/fixture/damage.h"
#include "support/fixture/store_builder.h"

namespace {

constexpr uint64_t kMailboxA = 0x0100000000000061ull;
constexpr uint64_t kMailboxB = 0x0100000000000062ull;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// The bytes a long-value chunk of the layout holds (one chunk fills a page).
size_t ChunkSize(const fixture::EseLayout& layout) {
    return layout.pageSize - layout.PageHeaderSize() - 96;
}

// An HTML body of three or more chunks in every layout; the large layout's
// last chunk is raw and begins with a line feed, a byte that names a
// compression scheme.
std::string HtmlBody(uint32_t seed) {
    std::string html = RandomBytes(2 * ChunkSize(fixture::kLargeLayout) + 3000, seed);
    html[2 * ChunkSize(fixture::kLargeLayout)] = '\n';
    return html;
}

// Two mailboxes, one message each with a long plain body, a long HTML body
// and an attachment: the same long-value ids in several tables.
fixture::StoreDesc TwoMailboxes(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxA, "Mailbox A"}, {kMailboxB, "Mailbox B"}};
    int n = 0;
    for (uint64_t mailbox : {kMailboxA, kMailboxB}) {
        const uint64_t top = 0x0100000000000100ull + 0x10 * n;
        desc.folders.push_back({top, mailbox, mailbox, "Top", "IPF.Note", "/", {}});
        fixture::FolderDesc folder{
            top + 1, top, mailbox, n ? "Other" : "Inbox", "IPF.Note", n ? "/Other" : "/Inbox", {}};
        fixture::ItemDesc item;
        item.id = 0x0100000000002001ull + n;
        item.subject = n ? "b" : "a";
        item.plainBody = std::string(1500, static_cast<char>('p' + n));
        item.htmlBody = HtmlBody(static_cast<uint32_t>(40 + n));
        item.attachments.push_back({0, "a.bin", "", "", "", "", "application/octet-stream", "", "",
                                    RandomBytes(20000, static_cast<uint32_t>(50 + n)), "1-23"});
        folder.items.push_back(std::move(item));
        desc.folders.push_back(std::move(folder));
        ++n;
    }
    return desc;
}

// Where the builder put a value: its table and stored form.
struct Placed {
    const fixture::BuiltTable* table = nullptr;
    const fixture::StoredValue* value = nullptr;
};

Placed Find(
    const fixture::BuiltDatabase& db,
    const std::function<bool(const fixture::BuiltTable&, const fixture::StoredValue&)>& wanted) {
    for (const fixture::BuiltTable& t : db.tables)
        for (const auto& row : t.rows)
            for (const fixture::StoredValue& v : row)
                if (wanted(t, v)) return {&t, &v};
    return {};
}

struct Damage {
    const char* name;
    bool rootsEndPages;
    // Damages the file; returns the expected bytes of the HTML body.
    std::function<std::string(std::string& file, const fixture::BuiltDatabase& db,
                              const Placed& html)>
        apply;
};

const Damage kDamages[] = {
    {"RootEndsItsPage", true,
     [](std::string&, const fixture::BuiltDatabase&, const Placed& html) {
         return html.value->value;
     }},
    {"ZeroedLeafPageInMidChain", false,
     [](std::string& file, const fixture::BuiltDatabase& db, const Placed& html) {
         std::string expected = html.value->value;
         EXPECT_GE(html.value->chunkPages.size(), 3u);
         EXPECT_TRUE(fixture::ZeroPage(file, db.layout, html.value->chunkPages[1]));
         const size_t chunk = ChunkSize(db.layout);
         std::fill(expected.begin() + chunk, expected.begin() + 2 * chunk, '\0');
         return expected;
     }},
    {"ChildPointerIntoAnotherTable", false,
     [](std::string& file, const fixture::BuiltDatabase& db, const Placed& html) {
         const fixture::BuiltTable& t = *html.table;
         EXPECT_EQ(t.lvInternalPages, std::vector<uint32_t>{t.lvRootPage});
         const auto at =
             std::find(t.lvLeafPages.begin(), t.lvLeafPages.end(), html.value->chunkPages[0]);
         EXPECT_NE(at, t.lvLeafPages.begin()) << "a leaf before the value's first";
         const Placed other =
             Find(db, [&](const fixture::BuiltTable& o, const fixture::StoredValue& v) {
                 return &o != html.table && v.lid == html.value->lid && !v.chunkPages.empty();
             });
         EXPECT_NE(other.value, nullptr);
         if (other.value && at != t.lvLeafPages.end()) {
             EXPECT_TRUE(
                 fixture::SetChildLink(file, db.layout, t.lvRootPage,
                                       static_cast<uint32_t>(at - t.lvLeafPages.begin()) + 1,
                                       other.value->chunkPages[0]));
         }
         return html.value->value;
     }},
    {"NextPagePointerIntoAnotherTable", false,
     [](std::string& file, const fixture::BuiltDatabase& db, const Placed& html) {
         const Placed other =
             Find(db, [&](const fixture::BuiltTable& o, const fixture::StoredValue& v) {
                 return &o != html.table && v.lid == html.value->lid && v.chunkPages.size() >= 2;
             });
         EXPECT_NE(other.value, nullptr);
         if (other.value) {
             EXPECT_TRUE(fixture::SetNextPage(file, db.layout, html.value->chunkPages[0],
                                              other.value->chunkPages[1]));
         }
         return html.value->value;
     }},
    // The owner id of the page of chunk 1 damaged into an id no tree has:
    // the tree still leads to it, and it is read as the tree's own.
    {"ChunkPageOwnerIdZero", false,
     [](std::string& file, const fixture::BuiltDatabase& db, const Placed& html) {
         EXPECT_TRUE(fixture::SetPageOwner(file, db.layout, html.value->chunkPages.at(1), 0));
         return html.value->value;
     }},
    {"ChunkPageOwnerIdNoTreeHas", false,
     [](std::string& file, const fixture::BuiltDatabase& db, const Placed& html) {
         EXPECT_TRUE(
             fixture::SetPageOwner(file, db.layout, html.value->chunkPages.at(1), 0x7FFF0000));
         return html.value->value;
     }},
};

struct Case {
    LayoutMode where;
    const Damage* damage;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Damage& d : kDamages)
        for (const LayoutMode& m : {LayoutMode{"Old4KAutomatic", fixture::kOldLayout4K, 0},
                                    LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                    LayoutMode{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                                    LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                    LayoutMode{"LargeAutomatic", fixture::kLargeLayout, 0},
                                    LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}})
            cases.push_back({m, &d});
    return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.damage->name << " " << c.where.name; }

class LongValueFiles : public ::testing::TestWithParam<Case> {};

TEST_P(LongValueFiles, TheHtmlBodyAsStoredWithZerosOnlyWhereAPageWasLost) {
    const Case& c = GetParam();
    fixture::StoreDesc desc = TwoMailboxes(c.where.layout);
    desc.build.longValueRootsEndPages = c.damage->rootsEndPages;
    ScannedStore store;
    store.built = fixture::BuildStore(desc);
    const std::string html = desc.folders[1].items[0].htmlBody;
    const Placed placed =
        Find(store.built.database, [&](const fixture::BuiltTable&, const fixture::StoredValue& v) {
            return v.value == html && v.lid != 0;
        });
    ASSERT_NE(placed.value, nullptr);
    const std::string expected =
        c.damage->apply(store.built.database.bytes, store.built.database, placed);
    if (HasFailure()) return;
    ASSERT_TRUE(fixture::WriteStore(store.built, store.dir.Path() + "/store"));
    store.Scan(c.where.layout, c.where.mode, store.dir.Path() + "/store.edb", nullptr);
    ASSERT_TRUE(store.ok);
    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    const GridRow& row = store.grid.rows[0];
    std::string to, from;
    ItemRecord item;
    const MessageParts parts =
        store.engine->ExtractMessage(row.images[1], row.key.data(), to, from, "", "", item, false);
    const std::string written = ReadFile(parts.texts[MessageParts::kHtmlBody1]);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

INSTANTIATE_TEST_SUITE_P(Damages, LongValueFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.damage->name) + "_" +
                                    info.param.where.name;
                         });

}  // namespace
