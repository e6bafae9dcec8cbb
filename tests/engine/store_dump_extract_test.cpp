// The store_dump program, built beside this test program, extracts a message
// with an attachment in each of the five attachment tables and reports the
// attachment files it wrote and the composed MIME HTML file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "inbox_store.h"
#include "scanned_store.h"
#include "store_dump_run.h"
#include "support/fixture/sample_store.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using store_dump_run::FileFacts;
using store_dump_run::KeyText;

std::string StoreDumpPath() { return store_dump_run::ProgramPath(); }

class StoreDumpExtract : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(StoreDumpExtract, ListsTheAttachmentFilesAndTheComposedPartTree) {
    const std::string program = StoreDumpPath();
    if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "store_dump is not built";

    fixture::ItemDesc mail;
    mail.id = 0x0100000000002001ull;
    mail.subject = "five tables";
    mail.htmlBody = "<html><body>see attached</body></html>";
    const char* tables[] = {"1-23", "1-24", "1-A", "1-25", "1-26"};
    for (int i = 0; i < 5; ++i) {
        fixture::AttachmentDesc a;
        a.id = 0x0100000000003001ull + i;
        a.displayName = std::string("file") + tables[i] + ".bin";
        a.mimeType = "application/octet-stream";
        a.contentId = "cid" + std::to_string(i);
        a.data = std::string(i == 3 ? 5000 : 10 + i, static_cast<char>('a' + i));
        a.table = tables[i];
        mail.attachments.push_back(a);
    }
    TempDir dir;
    const fixture::StoreDesc desc = inbox_store::Describe(GetParam().layout, {mail});
    ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/store"));

    const std::string out =
        store_dump_run::Run(program + (GetParam().mode == 2 ? " --advance" : "") + " --extract " +
                            KeyText(mail.id) + " " + dir.Path() + "/store.edb 2>&1");
    ASSERT_NE(out.find("\"found\": true"), std::string::npos) << out;
    const size_t files = out.find("\"attachmentFiles\": [");
    const size_t composed = out.find("\"composed\": {");
    ASSERT_NE(files, std::string::npos) << out;
    ASSERT_NE(composed, std::string::npos) << out;
    for (int i = 0; i < 5; ++i) {
        const fixture::AttachmentDesc& a = mail.attachments[i];
        SCOPED_TRACE(a.displayName);
        const std::string listed = "/" + a.displayName +
                                   "\", \"file\": {\"size\": " + std::to_string(a.data.size()) +
                                   ", \"sha256\": ";
        EXPECT_NE(out.find(listed, files), std::string::npos);
        const std::string part = "\"contentId\": \"" + a.contentId + "\", \"fileName\": \"" +
                                 a.displayName + "\", \"size\": " + std::to_string(a.data.size());
        EXPECT_NE(out.find(part, composed), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoreDumpExtract, AllLayoutModes(), LayoutModeName);

// A value of one byte that ends its record is read like any other: a plain
// body "Z" in an 8-bit code page, the only tagged value of its message
// record, and an attachment's one byte of data, the last tagged value of its
// row. The older layout stores both without a flag byte.
TEST_P(StoreDumpExtract, OneByteValuesThatEndTheirRecordAreWritten) {
    const std::string program = StoreDumpPath();
    if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "store_dump is not built";
    const struct {
        const char* name;
        std::string plainBody;
        std::string attachmentData;  // none when empty
    } cases[] = {
        {"plain body", "Z", ""},
        {"attachment data", "one byte attached", "\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ItemDesc mail;
        mail.id = 0x0100000000002001ull;
        mail.subject = c.name;
        mail.plainBody = c.plainBody;
        if (!c.attachmentData.empty()) {
            fixture::AttachmentDesc a;
            a.id = 0x0100000000003001ull;
            a.displayName = "one.bin";
            a.data = c.attachmentData;
            mail.attachments.push_back(a);
        }
        fixture::EseLayout layout = GetParam().layout;
        layout.flaglessTaggedValues = true;
        fixture::StoreDesc desc = inbox_store::Describe(layout, {mail});
        desc.textCodePages = {{"S1000", 1252}};
        desc.attachmentDataLast = true;
        TempDir dir;
        ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/store"));

        const std::string out = store_dump_run::Run(
            program + (GetParam().mode == 2 ? " --advance" : "") + " --extract " +
            KeyText(mail.id) + " " + dir.Path() + "/store.edb 2>&1");
        ASSERT_NE(out.find("\"found\": true"), std::string::npos) << out;
        EXPECT_NE(out.find("\", \"file\": " + FileFacts(c.plainBody) + "}"), std::string::npos)
            << out;
        if (!c.attachmentData.empty()) {
            const size_t files = out.find("\"attachmentFiles\": [");
            ASSERT_NE(files, std::string::npos) << out;
            EXPECT_NE(out.find("/one.bin\", \"file\": " + FileFacts(c.attachmentData), files),
                      std::string::npos)
                << out;
        }
    }
}

// An intact store reads the same whether or not all its pages are taken as
// badly corrupted: reading every tag slot finds nothing more and changes no
// stored byte, in both layouts and both modes.
TEST_P(StoreDumpExtract, AnIntactStoreReadsTheSameWithAllPagesCorrupted) {
    const std::string program = StoreDumpPath();
    if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "store_dump is not built";
    const std::string mode = GetParam().mode == 2 ? " --advance" : "";
    for (bool isPublic : {false, true}) {
        SCOPED_TRACE(isPublic ? "public" : "private");
        TempDir dir;
        const fixture::EseLayout& layout = GetParam().layout;
        ASSERT_TRUE(
            fixture::WriteStore(fixture::BuildStore(isPublic ? fixture::SamplePublicStore(layout)
                                                             : fixture::SamplePrivateStore(layout)),
                                dir.Path() + "/store"));
        const std::string store = " " + dir.Path() + "/store.edb 2>&1";
        const std::string off = store_dump_run::Run(program + mode + store);
        const std::string on =
            store_dump_run::Run(program + mode + " --all-pages-corrupted" + store);
        ASSERT_NE(off.find("\"rows\": [{"), std::string::npos) << off;
        EXPECT_EQ(on, off);
    }
}

}  // namespace
