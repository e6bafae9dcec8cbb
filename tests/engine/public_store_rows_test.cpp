// Older-layout stores without mailbox rows: a public store one of whose
// folder rows names another mailbox id (a damaged value) stays the public
// store it was, in both scan modes, with every folder where it was; folder
// rows of two mailboxes, each with its own top folder, stay a private
// store's.

#include <gtest/gtest.h>

#include <string>

#include "scanned_store.h"
#include "support/fixture/sample_store.h"
#include "support/fixture/store_builder.h"

namespace {

constexpr uint64_t kDamagedId = 0x0100000000000077ull;

struct RowCase {
    const char* name;
    bool rootRow;     // the store keeps its root row
    const char* row;  // the folder row whose mailbox id is damaged
};

const RowCase kRowCases[] = {
    {"SubtreeRow", false, "IPM_SUBTREE"},
    {"FolderRow", false, "Company News"},
    {"HiddenRow", false, "SCHEDULE+ FREE BUSY"},
    {"RootRow", true, "Public Root"},
    {"SubtreeRowBelowTheRoot", true, "IPM_SUBTREE"},
};

struct Param {
    LayoutMode where;
    const RowCase* row;
};

std::vector<Param> Params() {
    std::vector<Param> params;
    for (const RowCase& c : kRowCases)
        for (const LayoutMode& m : {LayoutMode{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                                    LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2}})
            params.push_back({m, &c});
    return params;
}

fixture::StoreDesc Store(const RowCase& c) {
    return c.rootRow ? fixture::PublicStoreWithRootRow(fixture::kOldLayout8K, false)
                     : fixture::SamplePublicStore(fixture::kOldLayout8K);
}

class DamagedMailboxId : public ::testing::TestWithParam<Param> {};

TEST_P(DamagedMailboxId, LeavesThePublicStoreAsItWas) {
    const Param& p = GetParam();
    const fixture::StoreDesc intact = Store(*p.row);
    fixture::StoreDesc damaged = intact;
    bool found = false;
    for (fixture::FolderDesc& f : damaged.folders)
        if (f.name == p.row->row) {
            f.mailboxId = kDamagedId;
            found = true;
        }
    ASSERT_TRUE(found);
    ScannedStore expected(intact, p.where.mode);
    ScannedStore got(damaged, p.where.mode);
    ASSERT_TRUE(expected.ok && got.ok);
    ASSERT_NE(expected.tree.Dump().find("Public Folder"), std::string::npos);
    EXPECT_EQ(got.tree.Dump(), expected.tree.Dump());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedMailboxId, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.row->name) + "_" + info.param.where.name;
                         });

TEST(FolderRowsOfTwoMailboxes, WithoutMailboxRowsStayAPrivateStore) {
    fixture::StoreDesc desc;
    desc.layout = fixture::kOldLayout8K;
    for (uint64_t mailbox : {0x0100000000000061ull, 0x0100000000000062ull}) {
        const uint64_t top = 0x0100000000000100ull + (mailbox & 0xFF) * 0x10;
        desc.folders.push_back({top, mailbox, mailbox, "Top", "IPF.Note", "/", {}});
        desc.folders.push_back({top + 1, top, mailbox, "Inbox", "IPF.Note", "/Inbox", {}});
    }
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ScannedStore store(desc, mode);
        ASSERT_TRUE(store.ok);
        const std::string tree = store.tree.Dump();
        EXPECT_EQ(tree.find("Public Folder"), std::string::npos) << tree;
        EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n') >= 4, true) << tree;
    }
}

}  // namespace
