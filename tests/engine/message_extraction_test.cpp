// The message extraction on written stores of both layouts and both scan
// modes: a folder is listed, then each of its rows extracted as the program
// does after a listing, and the body files compared with what was stored.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "ese/work_folder.h"
#include "platform/work_folders.h"
#include "scanned_store.h"
#include "support/fixture/compression_writer.h"
#include "support/fixture/store_builder.h"

namespace {

using fixture::FileTimeUtc;

const uint64_t kMarch = FileTimeUtc(2021, 3, 4, 15, 30);
const char* const kMarchText = "Thu 03/04/2021 10:30 AM";

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
constexpr uint64_t kInboxId = 0x0100000000000101ull;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The names of the files in a folder, the run's mark of the folder left
// out; empty when it does not exist.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                std::strcmp(e->d_name, platform::kRunMarkName) != 0)
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::vector<fixture::Recipient> Recipients(size_t count) {
    std::vector<fixture::Recipient> list;
    for (size_t i = 0; i < count; ++i)
        list.push_back({"Person " + std::to_string(i), "p" + std::to_string(i) + "@example.com"});
    return list;
}

std::string ParsedList(const std::vector<fixture::Recipient>& list) {
    const std::string blob = fixture::AddressListBlob(list);
    return CColumnValue(reinterpret_cast<const uint8_t*>(blob.data()),
                        static_cast<uint32_t>(blob.size()))
        .ParseAddressList();
}

fixture::ItemDesc Mail(uint64_t id, const std::string& subject) {
    fixture::ItemDesc item;
    item.id = id;
    item.messageClass = "IPM.Note";
    item.subject = subject;
    item.deliveryTime = kMarch;
    item.from = {{"Alice Smith", "alice@example.com"}};
    return item;
}

// The items of the folder: what each gives is checked by its subject.
std::vector<fixture::ItemDesc> Items() {
    std::vector<fixture::ItemDesc> items;
    fixture::ItemDesc full = Mail(0x0100000000001001ull, "full");
    full.recipients = {{"Bob Jones", "bob@example.com"}, {"Carol Brown", "carol@example.com"}};
    full.plainBody = "Hello Bob";
    full.htmlBody = "<html><body>Hello <b>Bob</b></body></html>";
    full.rtfBody = "{\\rtf1\\ansi Hello Bob\\par\r\n}";
    full.mime = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n";
    for (const char* c : {"N8223", "N8212", "N826f", "N81e9", "N683c"})
        full.properties[c] = std::string("part ") + c;
    items.push_back(full);

    // Bodies large enough for the long-value tree; the RTF in its
    // uncompressed form.
    fixture::ItemDesc large = Mail(0x0100000000001002ull, "large");
    large.plainBody = std::string(3000, 'x') + " \xC3\xA9nd";
    large.htmlBody = "<p>" + std::string(5000, 'h') + "</p>";
    large.rtfBody = "{\\rtf1 " + std::string(2000, 'r') + "}";
    large.rtfUncompressedForm = true;
    large.recipients = Recipients(100);  // about 4 KB: a long value
    items.push_back(large);

    // A two-byte HTML body is the body, not a long-value reference.
    fixture::ItemDesc tiny = Mail(0x0100000000001003ull, "tiny");
    tiny.htmlBody = "ok";
    items.push_back(tiny);

    // A To list beyond 65,536 bytes is not read back.
    fixture::ItemDesc crowded = Mail(0x0100000000001004ull, "crowded");
    crowded.recipients = Recipients(2200);
    items.push_back(crowded);

    // More attachments than the record holds ids for: the list is a long value.
    fixture::ItemDesc attached = Mail(0x0100000000001005ull, "attached");
    for (int i = 0; i < 150; ++i) {
        fixture::AttachmentDesc a;
        a.displayName = a.fileName = a.longFileName = "a" + std::to_string(i) + ".txt";
        a.data = "attachment " + std::to_string(i);
        attached.attachments.push_back(a);
    }
    items.push_back(attached);
    return items;
}

fixture::StoreDesc Describe(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    fixture::FolderDesc top{
        0x0100000000000100ull, kMailboxId, kMailboxId, "Top", "IPF.Note", "/", {}};
    fixture::FolderDesc inbox{kInboxId, top.id, kMailboxId, "Inbox", "IPF.Note", "/Inbox", Items()};
    desc.folders = {top, inbox};
    return desc;
}

// The grid key of a message id: its stored bytes (high byte first) reversed.
std::array<uint8_t, 8> KeyOf(uint64_t id) {
    std::array<uint8_t, 8> key{};
    for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(id >> (8 * i));
    return key;
}

class MessageExtraction : public ::testing::TestWithParam<LayoutMode> {
protected:
    void SetUp() override {
        store = std::make_unique<ScannedStore>(Describe(GetParam().layout), GetParam().mode);
        ASSERT_TRUE(store->ok);
        ASSERT_TRUE(store->engine->LoadFolderItems(store->tree.Find("Inbox"), &store->grid));
        work = store->engine->database.pageReader.GetWorkFolder();
        ASSERT_FALSE(work.empty());
    }

    // Extracts the row with this subject as the preview does.
    MessageParts Extract(const std::string& subject, std::string* to = nullptr,
                         bool* found = nullptr) {
        for (const GridRow& row : store->grid.rows) {
            if (row.texts[4] != subject) continue;
            std::string toText, fromText;
            ItemRecord item;
            MessageParts parts = store->engine->ExtractMessage(
                row.images[1], row.key.data(), toText, fromText, "", "", item, false, found);
            if (to) *to = toText;
            return parts;
        }
        ADD_FAILURE() << "no row " << subject;
        return {};
    }

    std::unique_ptr<ScannedStore> store;
    std::string work;
};

TEST_P(MessageExtraction, WritesEveryBodyOfTheMessage) {
    const fixture::ItemDesc full = Items()[0];
    std::string to;
    bool found = false;
    const MessageParts parts = Extract("full", &to, &found);
    EXPECT_TRUE(found);
    using P = MessageParts;
    EXPECT_EQ(parts.texts[P::kUnused], "");
    EXPECT_EQ(ReadFile(parts.texts[P::kTextPart1]), "part N8223");
    EXPECT_EQ(ReadFile(parts.texts[P::kTextPart2]), "part N8212");
    EXPECT_EQ(ReadFile(parts.texts[P::kPlainBody]), full.plainBody);
    EXPECT_EQ(ReadFile(parts.texts[P::kTextPart4]), "part N826f");
    EXPECT_EQ(ReadFile(parts.texts[P::kTextPart5]), "part N81e9");
    EXPECT_EQ(ReadFile(parts.texts[P::kHtmlBody1]), full.htmlBody);
    EXPECT_EQ(ReadFile(parts.texts[P::kHtmlBody2]), "part N683c");
    // The RTF as bytes: its CR LF stays as it is.
    EXPECT_EQ(parts.texts[P::kRtfBody], work + "rrrtf.rtf");
    EXPECT_EQ(ReadFile(parts.texts[P::kRtfBody]), full.rtfBody + "}}");
    ASSERT_NE(parts.texts[P::kStreamContent], "");
    EXPECT_EQ(parts.texts[P::kStreamContent].substr(parts.texts[P::kStreamContent].size() - 4),
              ".mht");
    EXPECT_EQ(ReadFile(parts.texts[P::kStreamContent]), full.mime);
    EXPECT_EQ(parts.texts[P::kToText], ParsedList(full.recipients));
    EXPECT_EQ(to, parts.texts[P::kToText]);
    EXPECT_EQ(parts.texts[P::kDateText], kMarchText);
    EXPECT_EQ(parts.from, "Alice Smith<alice@example.com>");
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(parts.texts[i].rfind(work, 0), 0u) << i;
}

TEST_P(MessageExtraction, LongValuesAndShortValues) {
    const fixture::ItemDesc large = Items()[1];
    using P = MessageParts;
    std::string to;
    const MessageParts parts = Extract("large", &to);
    EXPECT_EQ(ReadFile(parts.texts[P::kPlainBody]), large.plainBody);
    EXPECT_EQ(ReadFile(parts.texts[P::kHtmlBody1]), large.htmlBody);
    // The uncompressed form: the text after the header, whose zero bytes
    // do not cut it.
    EXPECT_EQ(ReadFile(parts.texts[P::kRtfBody]), large.rtfBody);
    EXPECT_EQ(parts.texts[P::kStreamContent], "");
    // The To list, kept as a long value, read back from its file.
    EXPECT_EQ(to, ParsedList(large.recipients));
    EXPECT_FALSE(to.empty());

    const MessageParts tiny = Extract("tiny");
    EXPECT_EQ(ReadFile(tiny.texts[P::kHtmlBody1]), "ok");
    for (int i : {1, 2, 3, 4, 5, 7, 8, 9}) EXPECT_EQ(tiny.texts[i], "") << i;

    const MessageParts crowded = Extract("crowded", &to);
    EXPECT_EQ(to, "");
    EXPECT_EQ(crowded.texts[P::kToText], "");
}

TEST_P(MessageExtraction, EachExtractionEmptiesTheWorkFolder) {
    const MessageParts first = Extract("full");
    ASSERT_TRUE(Exists(first.texts[MessageParts::kHtmlBody1]));
    const MessageParts second = Extract("tiny");
    EXPECT_FALSE(Exists(first.texts[MessageParts::kHtmlBody1]));
    // Besides the body only the preview's MIME HTML file and its date stub.
    std::set<std::string> files = FilesIn(work);
    std::erase_if(files,
                  [](const std::string& f) { return f.ends_with(".mht") || f.ends_with(".eml"); });
    EXPECT_EQ(files,
              std::set<std::string>{second.texts[MessageParts::kHtmlBody1].substr(work.size())});
}

// Clicking through many messages does not make the work folder anew for each:
// it is made once and emptied in place; one removed meanwhile is made again.
TEST_P(MessageExtraction, TheWorkFolderIsEmptiedInPlaceNotMadeAgain) {
    const MessageParts first = Extract("full");
    const std::string body = ReadFile(first.texts[MessageParts::kHtmlBody1]);
    ASSERT_FALSE(body.empty());
    const int held = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    for (const char* subject : {"tiny", "full", "crowded"}) Extract(subject);
    std::string from;
    ItemRecord header;
    store->engine->ExtractMessageHeader(kItemMail, KeyOf(Items()[0].id).data(), from, header);
    struct stat kept {
    }, named{};
    ASSERT_EQ(::fstat(held, &kept), 0);
    ::close(held);
    ASSERT_EQ(::stat(work.c_str(), &named), 0);
    EXPECT_GT(kept.st_nlink, 0u);
    EXPECT_EQ(kept.st_ino, named.st_ino);
    EXPECT_EQ(kept.st_dev, named.st_dev);
    EXPECT_FALSE(Exists(first.texts[MessageParts::kHtmlBody1]));
    EXPECT_TRUE(FilesIn(work).empty());  // the header-only form emptied the preview's files

    DeleteFolderTree(work);
    const MessageParts again = Extract("full");
    EXPECT_EQ(ReadFile(again.texts[MessageParts::kHtmlBody1]), body);
}

TEST_P(MessageExtraction, ZeroAndUnknownKeysFindNothing) {
    CStoreEngine& e = *store->engine;
    for (uint64_t id : {uint64_t{0}, uint64_t{0x0100000000009999ull}}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(MakeDirectories(work));
        std::ofstream(work + "left-over.txt") << "x";
        const auto key = KeyOf(id);
        std::string to, from;
        ItemRecord item;
        bool found = true;
        const MessageParts parts =
            e.ExtractMessage(kItemTask, key.data(), to, from, "subject", "", item, false, &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(item.itemType, kItemTask);
        EXPECT_EQ(item.sender, "");
        for (int i = 0; i <= 11; ++i) EXPECT_EQ(parts.texts[i], "") << i;
        EXPECT_EQ(parts.subject, "subject");
        EXPECT_TRUE(FilesIn(work).empty());
    }
}

TEST_P(MessageExtraction, HeaderOnlyGivesTheSenderAndWritesNothing) {
    CStoreEngine& e = *store->engine;
    const auto key = KeyOf(Items()[0].id);
    std::string from;
    ItemRecord item;
    EXPECT_TRUE(e.ExtractMessageHeader(kItemMail, key.data(), from, item));
    EXPECT_EQ(from, "Alice Smith<alice@example.com>");
    EXPECT_TRUE(FilesIn(work).empty());

    // A sender given stays; the date override replaces the record's date.
    std::string to, given = "Given";
    const MessageParts parts =
        e.ExtractMessage(kItemMail, key.data(), to, given, "s", "override", item, false);
    EXPECT_EQ(given, "Given");
    EXPECT_EQ(parts.from, "Given");
    EXPECT_EQ(parts.texts[MessageParts::kDateText], "override");
}

// A preview served while a listing runs (the progress callback pumps the
// user's clicks) finds its message; the listing's own lookups still answer
// for their own rows only.
TEST_P(MessageExtraction, ANestedPreviewDoesNotAnswerForTheListing) {
    fixture::StoreDesc desc = Describe(GetParam().layout);
    fixture::ItemDesc orphan = Mail(0x0100000000001010ull, "orphan");
    orphan.from.clear();
    orphan.omitMessageRecord = true;
    desc.folders[1].items.push_back(orphan);
    ScannedStore nested(desc, GetParam().mode);
    ASSERT_TRUE(nested.ok);
    struct Context {
        CStoreEngine* engine;
        bool inside = false;
        int previews = 0;
    } context{nested.engine.get()};
    nested.engine->ports.progressCallback = [](void* p) {
        auto* c = static_cast<Context*>(p);
        if (c->inside) return false;
        c->inside = true;
        const auto key = KeyOf(Items()[2].id);
        std::string to, from;
        ItemRecord item;
        bool found = false;
        c->engine->ExtractMessage(kItemMail, key.data(), to, from, "", "", item, false, &found);
        c->previews += found;
        c->inside = false;
        return false;
    };
    nested.engine->ports.callbackContext = &context;
    ASSERT_TRUE(nested.engine->LoadFolderItems(nested.tree.Find("Inbox"), &nested.grid));
    EXPECT_GT(context.previews, 0);
    std::set<std::string> subjects;
    for (const GridRow& r : nested.grid.rows) subjects.insert(r.texts[4]);
    EXPECT_EQ(subjects,
              (std::set<std::string>{"full", "large", "tiny", "crowded", "attached"}));

    // A header-only extraction of a missing message, with a preview found
    // during its walk, still finds nothing itself.
    context.previews = 0;
    const auto missing = KeyOf(orphan.id);
    std::string from;
    ItemRecord item;
    EXPECT_FALSE(nested.engine->ExtractMessageHeader(kItemMail, missing.data(), from, item));
    if (GetParam().mode == 0 || GetParam().layout.LargePages()) {
        EXPECT_GT(context.previews, 0);  // the walk asked for progress
    }
    EXPECT_EQ(from, "");
}

// Every attachment is listed and written, also when the message's id list is
// kept as a long value.
TEST_P(MessageExtraction, AnAttachmentIdListKeptAsALongValue) {
    const MessageParts parts = Extract("attached");
    ASSERT_EQ(parts.attachmentNames.size(), 150u);
    std::set<std::string> names(parts.attachmentNames.begin(), parts.attachmentNames.end());
    EXPECT_EQ(names.size(), 150u);
    EXPECT_EQ(names.count("a0.txt"), 1u);
    EXPECT_EQ(names.count("a149.txt"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MessageExtraction, AllLayoutModes(), LayoutModeName);

}  // namespace
