// Work files that cannot be written: a full file system under the work
// folder or under the temporary folder, and writes that fail for each
// reason the system gives. The preview says which folder and why, shows no
// part it could not write, and the store is not touched.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "inbox_store.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_error.h"
#include "platform/write_failures.h"
#include "scanned_store.h"
#include "support/fakes.h"
#include "support/full_file_system.h"

namespace {

constexpr uint64_t kMarch = 0x01D9510000000000ull;

// A note of the default class, dated: its composed file takes the date.
fixture::ItemDesc Mail(uint64_t id, const std::string& subject) {
    fixture::ItemDesc item;
    std::tie(item.id, item.subject, item.deliveryTime) = std::tie(id, subject, kMarch);
    return item;
}

fixture::AttachmentDesc Picture() {
    fixture::AttachmentDesc a;
    a.displayName = a.fileName = a.longFileName = "logo.png";
    a.mimeType = "image/png";
    a.contentId = "logo@example";
    a.data = "\x89PNG\r\n\x1a\n" + std::string(2000, 'p');  // a long value
    return a;
}

// One message for every road a body or an attachment takes to its file.
std::vector<fixture::ItemDesc> Items() {
    fixture::ItemDesc plain = Mail(0x0100000000002001ull, "plain");
    plain.plainBody = "Hello Bob";
    fixture::ItemDesc longPlain = Mail(0x0100000000002002ull, "long plain");
    longPlain.plainBody = std::string(3000, 'x');
    fixture::ItemDesc html = Mail(0x0100000000002003ull, "html with picture");
    html.htmlBody = "<html><body>Hi <img src=\"cid:logo@example\"></body></html>";
    html.attachments = {Picture()};
    fixture::ItemDesc rtf = Mail(0x0100000000002004ull, "rtf");
    rtf.rtfBody = "{\\rtf1\\ansi Hello Bob\\par\r\n}";
    fixture::ItemDesc streamed = Mail(0x0100000000002005ull, "streamed");
    streamed.mime =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nHello Bob\r\n--b\r\nContent-Type: text/plain\r\n"
        "Content-Disposition: attachment; filename=streamed.txt\r\n\r\nfile\r\n--b--\r\n";
    return {plain, longPlain, html, rtf, streamed};
}

const char* const kSubjects[] = {"plain", "long plain", "html with picture", "rtf", "streamed"};

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A store scanned in the automatic mode (no index lists in the temporary
// folder), its Inbox listed, and the preview's fakes.
class WorkFileFailures : public ::testing::TestWithParam<fixture::EseLayout> {
protected:
    void SetUp() override {
        store = std::make_unique<ScannedStore>(inbox_store::Describe(GetParam(), Items()), 0);
        ASSERT_TRUE(store->ok);
        ASSERT_TRUE(store->engine->LoadFolderItems(store->tree.Find("Inbox"), &store->grid));
        store->engine->ports.previewHost = &host;
        store->engine->ports.previewView = &view;
        storeBytes = StoreBytes();
    }
    void TearDown() override { platform::FailWritesForTests(0); }

    std::string StoreBytes() const {
        return ReadFileBytes(store->dir.Path() + "/store.edb") +
               ReadFileBytes(store->dir.Path() + "/store.stm");
    }

    // The host's calls for the message with this subject, extracted as the
    // preview does.
    std::vector<std::string> Preview(const std::string& subject) {
        host.calls.clear();
        for (const GridRow& row : store->grid.rows) {
            if (row.texts[4] != subject) continue;
            std::string to, from;
            ItemRecord item;
            store->engine->ExtractMessage(row.images[1], row.key.data(), to, from, "", "", item,
                                          false);
            return host.calls;
        }
        ADD_FAILURE() << "no row " << subject;
        return {};
    }

    std::unique_ptr<ScannedStore> store;
    FakePreviewHost host;
    FakePreviewView view;
    std::string storeBytes;
};

std::string Failure(const std::string& folder, int error) {
    return "failure:" + WriteFailureText({WithoutSlash(folder), error});
}

// Every write refused, for each reason: no part is shown, the preview says
// the work folder and the reason, whatever road the part took.
TEST_P(WorkFileFailures, EveryRoadSaysTheFolderAndTheReason) {
    const std::string work = WithoutSlash(store->engine->database.pageReader.GetWorkFolder());
    ASSERT_FALSE(work.empty());
    for (const int failing : {ENOSPC, EDQUOT, EIO, platform::kShortWrite}) {
        platform::FailWritesForTests(failing);
        const int error = failing == platform::kShortWrite ? 0 : failing;
        for (const char* subject : kSubjects) {
            const std::vector<std::string> expected{"text:", Failure(work, error)};
            EXPECT_EQ(Preview(subject), expected) << subject << ", " << platform::ErrorText(error);
        }
    }
    platform::FailWritesForTests(0);
    // Written again, each message shows a body and says nothing.
    for (const char* subject : kSubjects) {
        const std::vector<std::string> calls = Preview(subject);
        ASSERT_FALSE(calls.empty()) << subject;
        EXPECT_EQ(calls.back().rfind("file:", 0) == 0 || calls.back().rfind("rtf:", 0) == 0, true)
            << subject << ": " << calls.back();
        for (const std::string& call : calls)
            EXPECT_NE(call.rfind("failure:", 0), 0u) << subject << ": " << call;
    }
    EXPECT_EQ(view.attachments, std::vector<std::string>{"streamed.txt"});
    EXPECT_TRUE(StoreBytes() == storeBytes);
}

// A work folder that cannot be made: a file where its parent should be.
TEST_P(WorkFileFailures, AWorkFolderThatCannotBeMade) {
    const std::string work = store->dir.Write("blocker", "x") + "/CommonFunctions/";
    store->engine->database.pageReader.workFolder = work;
    for (const char* subject : kSubjects) {
        const std::vector<std::string> expected{"text:", Failure(work, ENOTDIR)};
        EXPECT_EQ(Preview(subject), expected) << subject;
    }
}

// The work folder on a file system that is full.
TEST_P(WorkFileFailures, FullWorkFolder) {
    FullFileSystem full(store->dir.Path() + "/full");
    if (!full.Why().empty()) GTEST_SKIP() << "no private tmpfs on this machine: " << full.Why();
    const std::string work = full.Path() + "/CommonFunctions/";
    store->engine->database.pageReader.workFolder = work;
    for (const char* subject : kSubjects) {
        const std::vector<std::string> expected{"text:", Failure(work, ENOSPC)};
        EXPECT_EQ(Preview(subject), expected) << subject;
    }
    EXPECT_TRUE(StoreBytes() == storeBytes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WorkFileFailures,
                         ::testing::Values(fixture::kOldLayout8K, fixture::kLargeLayout),
                         [](const ::testing::TestParamInfo<fixture::EseLayout>& info) {
                             return std::string(info.index == 0 ? "Old8K" : "Large");
                         });

// What a message with a picture shows with $TMPDIR full, checked in a
// process of its own (the private temporary folder is made once for the
// process): it exits 0 when all holds, else says what did not on stderr.
[[noreturn]] void ShowWithAFullTemporaryFolder() {
    std::string wrong;
    {
        ScannedStore store;  // its folder where the tests' temporary files go
        FullFileSystem full(store.dir.Path() + "/full");
        // The temporary folder is the full one from the scan on.
        const TempFolderSetting setting(full.Path());
        store.built = fixture::BuildStore(inbox_store::Describe(fixture::kOldLayout8K, Items()));
        fixture::WriteStore(store.built, store.dir.Path() + "/store");
        store.Scan(fixture::kOldLayout8K, 0, store.dir.Path() + "/store.edb", nullptr);
        const int error = platform::PrivateTempFolderError();
        FakePreviewHost host;
        store.engine->ports.previewHost = &host;
        if (store.ok && store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid))
            for (const GridRow& row : store.grid.rows) {
                if (row.texts[4] != "html with picture") continue;
                std::string to, from;
                ItemRecord item;
                store.engine->ExtractMessage(kItemMail, row.key.data(), to, from, "", "", item,
                                             false);
            }
        const std::vector<std::string> calls = host.calls;
        if (!full.Why().empty())
            wrong = "no tmpfs: " + full.Why();
        else if (!platform::PrivateTempFolder().empty())
            wrong = "a private temporary folder was made: " + platform::PrivateTempFolder();
        else if (error != ENOSPC)
            wrong = "the reason is " + platform::ErrorText(error);
        else if (calls.size() != 2 || calls[0].size() < 4 ||
                 calls[0].compare(calls[0].size() - 4, 4, ".mht") != 0 ||
                 calls[1] != Failure(full.Path(), ENOSPC))
            wrong = "the preview was: " + (calls.empty() ? std::string("nothing") : calls[0]) +
                    (calls.size() > 1 ? " | " + calls[1] : std::string());
    }
    if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
    std::_Exit(wrong.empty() ? 0 : 1);
}

// $TMPDIR full: the process has no private temporary folder, and the
// reason is known. A message whose work folder is elsewhere still shows
// whole, its picture composed in, and the preview says what could not be
// written in the temporary folder (the list of its attachment files).
TEST(FullTemporaryFolder, SaidWithItsReason) {
    {
        TempDir dir;
        const FullFileSystem probe(dir.Path() + "/probe");
        if (!probe.Why().empty())
            GTEST_SKIP() << "no private tmpfs on this machine: " << probe.Why();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowWithAFullTemporaryFolder(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
