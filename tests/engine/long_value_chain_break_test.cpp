// Long values of two chunks whose leaf chain breaks after the first one
// (its page's next-page number zeroed, every chunk still in the tree), on
// stores whose chunks fill a page and on large-page stores of a writer that
// cuts its values into 8,192-byte chunks. The listing shows the subject, a
// click names the attachment and writes the HTML body as stored, in both
// scan modes: the rest of the value is found on the tree's other pages, and
// a first chunk stored compressed is written restored.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/attachments.h"
#include "engine/message_parts.h"
#include "engine/selected_folder.h"
#include "inbox_store.h"
#include "scanned_store.h"
#include "support/fixture/damage.h"
#include "support/fixture/store_builder.h"

namespace {

constexpr uint64_t kMailId = 0x0100000000002001ull;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Text that compresses well, of exactly length characters.
std::string Lines(size_t length, char seed) {
    std::string text;
    for (int n = 0; text.size() < length; ++n)
        text += "Line " + std::to_string(n) + " of the report, section " + seed + ". ";
    text.resize(length);
    return text;
}

struct Case {
    const char* name;
    fixture::EseLayout layout;
    size_t chunkSize;  // 0: a chunk fills a page
    size_t valueSize;  // bytes of each value: more than a chunk, at most a page
    int mode;          // 0 automatic, 2 advance
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BrokenChainAfterFirstChunk : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenChainAfterFirstChunk, SubjectAndBodyAreTheStoredBytes) {
    const Case& c = GetParam();
    fixture::ItemDesc mail;
    mail.id = kMailId;
    mail.subject = Lines(c.valueSize / 2, 's');  // UTF-16: two bytes a character
    mail.htmlBody = Lines(c.valueSize, 'h');
    fixture::AttachmentDesc attachment;
    attachment.id = 0x0100000000003001ull;
    attachment.displayName = Lines(c.valueSize / 2, 'a');
    attachment.data = "data";
    mail.attachments = {attachment};
    fixture::StoreDesc desc = inbox_store::Describe(c.layout, {mail});
    desc.build.longValueChunkSize = c.chunkSize;
    ScannedStore store;
    store.built = fixture::BuildStore(desc);
    fixture::BuiltDatabase& db = store.built.database;

    // Every value of two chunks (the subject in each table that keeps it,
    // the body) loses the link from its first chunk's page to the next.
    int broken = 0;
    for (const fixture::BuiltTable& t : db.tables)
        for (const auto& row : t.rows)
            for (const fixture::StoredValue& v : row) {
                if (v.lid == 0 || v.chunkPages.size() < 2) continue;
                ASSERT_EQ(v.chunkPages.size(), 2u) << t.name;
                ASSERT_NE(v.chunkPages[0], v.chunkPages[1]);
                if (c.layout.CompressesValues()) {
                    ASSERT_LT(v.chunks[0].size(), v.value.size() / 2) << "a compressed first chunk";
                }
                ASSERT_TRUE(fixture::SetNextPage(db.bytes, db.layout, v.chunkPages[0], 0));
                ++broken;
            }
    ASSERT_GE(broken, 2);
    ASSERT_TRUE(fixture::WriteStore(store.built, store.dir.Path() + "/store"));
    store.Scan(c.layout, c.mode, store.dir.Path() + "/store.edb", nullptr);
    ASSERT_TRUE(store.ok);

    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    const GridRow& row = store.grid.rows[0];
    EXPECT_TRUE(row.texts[4] == mail.subject) << row.texts[4].size() << " bytes listed";

    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    std::string to, from;
    ItemRecord item;
    const MessageParts parts =
        store.engine->ExtractMessage(row.images[1], row.key.data(), to, from, "", "", item, false);
    AttachmentList attachments;
    store.engine->CollectAttachments(item.attachmentKeys.get(), attachments);
    g_selectedFolderTable.clear();
    ASSERT_EQ(attachments.Count(), 1u);
    EXPECT_TRUE(attachments.entries[0].name == attachment.displayName)
        << attachments.entries[0].name.size() << " bytes named";
    const std::string written = ReadFile(parts.texts[MessageParts::kHtmlBody1]);
    EXPECT_EQ(written.size(), mail.htmlBody.size());
    EXPECT_TRUE(written == mail.htmlBody);
}

// Chunks that fill a page: 3,960, 8,056 and 32,592 bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BrokenChainAfterFirstChunk,
    ::testing::Values(Case{"Old4KAutomatic", fixture::kOldLayout4K, 0, 4040, 0},
                      Case{"Old4KAdvance", fixture::kOldLayout4K, 0, 4040, 2},
                      Case{"Old8KAutomatic", fixture::kOldLayout8K, 0, 8150, 0},
                      Case{"Old8KAdvance", fixture::kOldLayout8K, 0, 8150, 2},
                      Case{"LargeAutomatic", fixture::kLargeLayout, 0, 32700, 0},
                      Case{"LargeAdvance", fixture::kLargeLayout, 0, 32700, 2},
                      Case{"Large8KChunksAutomatic", fixture::kLargeLayout, 8192, 15192, 0},
                      Case{"Large8KChunksAdvance", fixture::kLargeLayout, 8192, 15192, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
