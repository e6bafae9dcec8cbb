// Values a record keeps apart from itself, and values it keeps in itself
// however short: store_dump, built beside this test program, lists the
// folder and extracts the message as a click on its row does, and what it
// wrote must be the stored bytes, with each attachment under its own name,
// MIME type and content id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/attachment_files.h"
#include "engine/attachments.h"
#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/selected_folder.h"
#include "engine/separated_value.h"
#include "ese/address_list.h"
#include "inbox_store.h"
#include "scanned_store.h"
#include "store_dump_run.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using store_dump_run::FileFacts;
using store_dump_run::KeyText;

std::string StoreDumpPath() { return store_dump_run::ProgramPath(); }

constexpr uint64_t kMailId = 0x0100000000002001ull;

fixture::AttachmentDesc Attachment(uint64_t id, const std::string& name, const std::string& type,
                                   const std::string& contentId, const std::string& data) {
    fixture::AttachmentDesc a;
    a.id = id;
    a.displayName = name;
    a.mimeType = type;
    a.contentId = contentId;
    a.data = data;
    return a;
}

// One attachment as the extraction must give it: listed under name, saved
// as fileName with data, and composed with its own content id.
struct WantedAttachment {
    std::string name;
    std::string fileName;
    std::string contentId;
    std::string data;
};

struct SeparatedCase {
    const char* name;
    bool olderLayoutOnly;
    bool flaglessTaggedValues;  // the writer stores short values without a flag byte
    bool attachmentIdFirst;     // the attachment tables' own id is their first fixed column
    std::function<fixture::ItemDesc()> mail;
    std::string plainBody;  // as the plain body file must hold it
    std::vector<WantedAttachment> attachments;
};

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::string LongName(char c, size_t length, const std::string& extension) {
    return std::string(length, c) + extension;
}

std::vector<SeparatedCase> Cases() {
    std::vector<SeparatedCase> cases;
    // A 5-byte attachment and a 2-character body are their own bytes, not
    // long-value references, when no flag byte says otherwise.
    cases.push_back(
        {"FlaglessShortValues",
         true,
         true,
         false,
         [] {
             fixture::ItemDesc m;
             m.plainBody = "Hi";
             m.attachments = {
                 Attachment(0x0100000000003001ull, "hello.txt", "text/plain", "c1", "hello"),
                 Attachment(0x0100000000003002ull, "six.bin", "application/octet-stream", "c2",
                            "123456")};
             return m;
         },
         "Hi",
         {{"hello.txt", "hello.txt", "c1", "hello"}, {"six.bin", "six.bin", "c2", "123456"}}});
    // 90 ids make a list longer than a record keeps: it is a long value.
    {
        SeparatedCase c{"NinetyAttachments", false, false, false, nullptr, "ninety", {}};
        for (int i = 0; i < 90; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "a%02d.txt", i);
            c.attachments.push_back(
                {name, name, "cid" + std::to_string(i), "attachment number " + std::to_string(i)});
        }
        const std::vector<WantedAttachment> wanted = c.attachments;
        c.mail = [wanted] {
            fixture::ItemDesc m;
            m.plainBody = "ninety";
            for (size_t i = 0; i < wanted.size(); ++i)
                m.attachments.push_back(Attachment(0x0100000000003001ull + i, wanted[i].name,
                                                   "text/plain", wanted[i].contentId,
                                                   wanted[i].data));
            return m;
        };
        cases.push_back(c);
    }
    // Names longer than 512 characters are long values too; the file name
    // is cut, the listed name is whole.
    {
        const std::string longName = LongName('n', 600, ".txt");
        const std::string longType = "text/plain; x=" + std::string(600, 't');
        cases.push_back({"LongNameAndType",
                         false,
                         false,
                         false,
                         [longName, longType] {
                             fixture::ItemDesc m;
                             m.plainBody = "long name";
                             m.attachments = {Attachment(0x0100000000003001ull, longName, longType,
                                                         "c1", "long named data")};
                             return m;
                         },
                         "long name",
                         {{longName, SafeFileName(longName), "c1", "long named data"}}});
    }
    // An attachment without a name keeps its data, its MIME type and its
    // content id, and its neighbours keep theirs.
    cases.push_back(
        {"NamelessAttachment",
         false,
         false,
         false,
         [] {
             fixture::ItemDesc m;
             m.plainBody = "nameless";
             m.attachments = {
                 Attachment(0x0100000000003001ull, "first.txt", "text/plain", "c1", "first data"),
                 Attachment(0x0100000000003002ull, "", "image/png", "c2", "nameless picture data"),
                 Attachment(0x0100000000003003ull, "third.txt", "text/csv", "c3", "third data")};
             return m;
         },
         "nameless",
         {{"first.txt", "first.txt", "c1", "first data"},
          {kUnnamedAttachment, kUnnamedAttachment, "c2", "nameless picture data"},
          {"third.txt", "third.txt", "c3", "third data"}}});
    // The attachment id at fixed offset 0 is a column like any other.
    cases.push_back(
        {"AttachmentIdFirstFixedColumn",
         true,
         false,
         true,
         [] {
             fixture::ItemDesc m;
             m.plainBody = "id first";
             m.attachments = {
                 Attachment(0x0100000000003001ull, "one.txt", "text/plain", "c1", "one"),
                 Attachment(0x0100000000003002ull, "two.txt", "text/plain", "c2", "second one")};
             return m;
         },
         "id first",
         {{"one.txt", "one.txt", "c1", "one"}, {"two.txt", "two.txt", "c2", "second one"}}});
    return cases;
}

struct SeparatedParam {
    SeparatedCase c;
    LayoutMode layoutMode;
};

std::vector<SeparatedParam> Params() {
    std::vector<SeparatedParam> params;
    const LayoutMode modes[] = {
        {"Old4KAutomatic", fixture::kOldLayout4K, 0}, {"Old4KAdvance", fixture::kOldLayout4K, 2},
        {"Old8KAutomatic", fixture::kOldLayout8K, 0}, {"Old8KAdvance", fixture::kOldLayout8K, 2},
        {"LargeAutomatic", fixture::kLargeLayout, 0}, {"LargeAdvance", fixture::kLargeLayout, 2}};
    for (const SeparatedCase& c : Cases())
        for (const LayoutMode& m : modes)
            if (!c.olderLayoutOnly || !m.layout.LargePages()) params.push_back({c, m});
    return params;
}

void PrintTo(const SeparatedParam& p, std::ostream* out) {
    *out << p.c.name << "_" << p.layoutMode.name;
}

std::string ParamName(const ::testing::TestParamInfo<SeparatedParam>& info) {
    return std::string(info.param.c.name) + "_" + info.param.layoutMode.name;
}

class SeparatedValues : public ::testing::TestWithParam<SeparatedParam> {};

// The attachment rows of the mail's record, as a click on its row gathers
// them; false when the record is not found.
bool CollectMailAttachments(ScannedStore& store, AttachmentList& list) {
    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    ItemRecord item;
    const bool found = store.engine->LookUpMessage(static_cast<int64_t>(kMailId), item);
    store.engine->CollectAttachments(item.attachmentKeys.get(), list);
    g_selectedFolderTable.clear();
    return found;
}

TEST_P(SeparatedValues, StoreDumpExtractGivesTheStoredBytes) {
    const std::string program = StoreDumpPath();
    if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "store_dump is not built";
    const SeparatedCase& c = GetParam().c;
    fixture::EseLayout layout = GetParam().layoutMode.layout;
    layout.flaglessTaggedValues = c.flaglessTaggedValues;

    fixture::ItemDesc mail = c.mail();
    mail.id = kMailId;
    mail.subject = c.name;
    mail.htmlBody = "<html><body>attached</body></html>";
    fixture::StoreDesc desc = inbox_store::Describe(layout, {mail});
    desc.attachmentIdFirst = c.attachmentIdFirst;
    TempDir dir;
    ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/store"));

    const std::string out = store_dump_run::Run(
        program + (GetParam().layoutMode.mode == 2 ? " --advance" : "") + " --extract " +
        KeyText(mail.id) + " " + dir.Path() + "/store.edb 2>&1");
    ASSERT_NE(out.find("\"found\": true"), std::string::npos) << out.substr(0, 2000);

    // The plain body file, as UTF-8 text.
    EXPECT_NE(out.find("\", \"file\": " + FileFacts(c.plainBody) + "}"), std::string::npos)
        << "plain body";

    std::string names = "\"attachmentNames\": [";
    for (size_t i = 0; i < c.attachments.size(); ++i)
        names += (i ? ", \"" : "\"") + c.attachments[i].name + "\"";
    EXPECT_NE(out.find(names + "]"), std::string::npos) << names;

    const size_t files = out.find("\"attachmentFiles\": [");
    const size_t composed = out.find("\"composed\": {");
    ASSERT_NE(files, std::string::npos);
    ASSERT_NE(composed, std::string::npos);
    size_t at = files;
    size_t partAt = composed;
    for (const WantedAttachment& a : c.attachments) {
        SCOPED_TRACE(a.name.substr(0, 40));
        // Written in list order, each under its own name with its own bytes.
        const std::string written = "/" + a.fileName + "\", \"file\": " + FileFacts(a.data);
        at = out.find(written, at);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos) at = files;
        // Its part of the composed file pairs its own content id with its
        // own file.
        const std::string part = "\"contentId\": \"" + a.contentId + "\", \"fileName\": \"" +
                                 a.fileName + "\", \"size\": " + std::to_string(a.data.size());
        partAt = out.find(part, partAt);
        EXPECT_NE(partAt, std::string::npos);
        if (partAt == std::string::npos) partAt = composed;
    }
}

// The same through the engine: the message's attachment rows, gathered by
// the list its record names, with their texts read whole.
TEST_P(SeparatedValues, CollectAttachmentsReadsListsAndTextsWhole) {
    const SeparatedCase& c = GetParam().c;
    fixture::EseLayout layout = GetParam().layoutMode.layout;
    layout.flaglessTaggedValues = c.flaglessTaggedValues;
    fixture::ItemDesc mail = c.mail();
    mail.id = kMailId;
    mail.subject = c.name;
    fixture::StoreDesc desc = inbox_store::Describe(layout, {mail});
    desc.attachmentIdFirst = c.attachmentIdFirst;
    ScannedStore store(desc, GetParam().layoutMode.mode);
    ASSERT_TRUE(store.ok);
    AttachmentList list;
    ASSERT_TRUE(CollectMailAttachments(store, list));

    ASSERT_EQ(list.Count(), mail.attachments.size());
    for (size_t i = 0; i < list.Count(); ++i) {
        const fixture::AttachmentDesc& d = mail.attachments[i];
        const AttachmentEntry& e = list.entries[i];
        SCOPED_TRACE(d.displayName.substr(0, 40));
        EXPECT_EQ(e.name, d.displayName);
        EXPECT_EQ(e.mimeType, d.mimeType);
        EXPECT_EQ(e.contentId, d.contentId);
        EXPECT_TRUE(e.separatedTexts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparatedValues, ::testing::ValuesIn(Params()), ParamName);

// A listing row's subject and sender name longer than a record keeps are
// read whole from the listed table's long values.
class SeparatedListingTexts : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(SeparatedListingTexts, SubjectAndSenderNameAreShownWhole) {
    fixture::ItemDesc mail;
    mail.id = kMailId;
    mail.subjectPrefix = "RE: ";
    mail.subject = LongName('s', 700, " end of subject");
    mail.senderName = LongName('f', 600, " end of name");
    mail.plainBody = "body";
    ScannedStore store(inbox_store::Describe(GetParam().layout, {mail}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    EXPECT_EQ(store.grid.rows[0].texts[4], mail.subjectPrefix + mail.subject);
    EXPECT_EQ(store.grid.rows[0].texts[3], mail.senderName);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SeparatedListingTexts, AllLayoutModes(), LayoutModeName);

// Texts kept as long values in a column of an 8-bit code page are read in
// that code page: a subject over several chunks, a sender name and an
// attachment name, each listed or named as written.
TEST_P(SeparatedListingTexts, LongTextsOfCodePageColumnsReadInTheirCodePage) {
    const struct {
        const char* name;
        uint32_t codePage;
        std::string subject;
        std::string sender;
        std::string attachment;
    } cases[] = {
        {.name = "1251",
         .codePage = 1251,
         .subject = Repeated("Привет мир, ", 800) + "конец",
         .sender = Repeated("Иван Петров ", 100),
         .attachment = Repeated("Отчёт ", 200) + ".pdf"},
        {.name = "932",
         .codePage = 932,
         .subject = Repeated("日本語のテキスト ", 700) + "終わり",
         .sender = Repeated("山田太郎", 150),
         .attachment = Repeated("報告書", 200) + ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ItemDesc mail;
        mail.id = kMailId;
        mail.subject = c.subject;
        mail.senderName = c.sender;
        mail.plainBody = "body";
        mail.attachments = {
            Attachment(0x0100000000003001ull, c.attachment, "text/plain", "c1", "data")};
        fixture::StoreDesc desc = inbox_store::Describe(GetParam().layout, {mail});
        desc.textCodePages = {{"Se1d", c.codePage}, {"S42", c.codePage}, {"S3001", c.codePage}};
        ASSERT_GT(fixture::CodePageText(c.sender, c.codePage).size(), 1024u);
        ASSERT_GT(fixture::CodePageText(c.subject, c.codePage).size(), 8192u);
        ScannedStore store(desc, GetParam().mode);
        ASSERT_TRUE(store.ok);
        ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
        ASSERT_EQ(store.grid.rows.size(), 1u);
        EXPECT_EQ(store.grid.rows[0].texts[4], c.subject);
        EXPECT_EQ(store.grid.rows[0].texts[3], c.sender);

        AttachmentList list;
        ASSERT_TRUE(CollectMailAttachments(store, list));
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.entries[0].name, c.attachment);
    }
}

// A text longer than the bound is cut at its last whole character before
// it, in every code page whose characters take several bytes: the cut falls
// at each byte inside a character in turn (after a lead byte whose trail
// byte could lead too; inside UTF-8 sequences of two to four bytes; between
// the two halves of a UTF-16 surrogate pair). A text ending with a whole
// character at the bound, and one cut between two characters, are whole up
// to there; a one-byte code page is cut at the bound.
TEST_P(SeparatedListingTexts, TextsLongerThanTheBoundEndAtAWholeCharacter) {
    const struct {
        uint32_t codePage;
        const char* character;
        std::vector<size_t> cuts;  // bytes of the character before the bound
    } cases[] = {
        {932, "◆", {0, 1}},  // 81 9F
        {936, "中", {1}},    // D6 D0
        {949, "한", {1}},    // C7 D1
        {950, "中", {1}},    // A4 A4
        {65001, "é", {1}},   {65001, "日", {1, 2}}, {65001, "😀", {0, 1, 2, 3}},
        {1200, "😀", {0, 2}}, {1252, "é", {0}},
    };
    const auto encoded = [](const std::string& text, uint32_t codePage) {
        return codePage == 1200 ? fixture::Utf16Text(text) : fixture::CodePageText(text, codePage);
    };
    for (const auto& c : cases) {
        const size_t width = encoded(c.character, c.codePage).size();
        const size_t asciiWidth = encoded("a", c.codePage).size();
        std::vector<std::string> texts;     // as stored
        std::vector<std::string> expected;  // as listed
        for (size_t cut : c.cuts) {
            for (bool exactlyTheBound : {false, true}) {
                if (exactlyTheBound && cut != 0) continue;
                // ASCII before the characters puts the bound cut bytes into one.
                size_t prefix = 0;
                while ((kSeparatedValueLimit - prefix * asciiWidth) % width != cut) ++prefix;
                const size_t whole = (kSeparatedValueLimit - prefix * asciiWidth) / width;
                const size_t count = exactlyTheBound ? whole : whole + 1500 / width + 1;
                std::string text(prefix, 'a');
                std::string shown(prefix, 'a');
                for (size_t i = 0; i < count; ++i) text += c.character;
                for (size_t i = 0; i < whole; ++i) shown += c.character;
                const size_t bytes = encoded(text, c.codePage).size();
                ASSERT_GE(bytes, kSeparatedValueLimit);
                ASSERT_LE(bytes, 70000u);
                texts.push_back(text);
                expected.push_back(shown);
            }
        }
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.character);
        std::vector<fixture::ItemDesc> mails;
        for (size_t i = 0; i < texts.size(); ++i) {
            fixture::ItemDesc mail;
            mail.id = kMailId + i;
            mail.subject = texts[i];
            mails.push_back(std::move(mail));
        }
        for (size_t i = 0; i < texts.size(); ++i)
            mails[0].attachments.push_back(Attachment(0x0100000000003001ull + i, texts[i],
                                                      "text/plain", "c" + std::to_string(i), "d"));
        fixture::StoreDesc desc = inbox_store::Describe(GetParam().layout, mails);
        desc.textCodePages = {{"Se1d", c.codePage}, {"S3001", c.codePage}};
        ScannedStore store(desc, GetParam().mode);
        ASSERT_TRUE(store.ok);
        ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
        std::vector<std::string> listed;
        for (const GridRow& row : store.grid.rows) listed.push_back(row.texts[4]);
        AttachmentList list;
        ASSERT_TRUE(CollectMailAttachments(store, list));
        std::vector<std::string> named;
        for (size_t i = 0; i < list.Count(); ++i) named.push_back(list.entries[i].name);
        std::sort(listed.begin(), listed.end());
        std::sort(named.begin(), named.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(listed == expected);
        EXPECT_TRUE(named == expected);
        for (const std::string& text : listed)
            EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character";
    }
}

// A sender address list longer than a record keeps is read whole from the
// message (or body) table's long values, by the listing's sender lookup and
// by the extraction.
TEST_P(SeparatedListingTexts, SenderAddressListIsReadWhole) {
    fixture::ItemDesc mail;
    mail.id = kMailId;
    mail.subject = "long sender list";
    mail.plainBody = "body";
    for (int i = 0; i < 6; ++i)
        mail.from.push_back({std::string(200, static_cast<char>('a' + i)),
                             "sender" + std::to_string(i) + "@example.com"});
    const std::string blob = fixture::AddressListBlob(mail.from);
    ASSERT_GT(blob.size(), 1024u);
    const std::string sender =
        SenderBlobText(ByteView(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
    ASSERT_NE(sender.find("@example.com"), std::string::npos);

    ScannedStore store(inbox_store::Describe(GetParam().layout, {mail}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    EXPECT_EQ(store.grid.rows[0].texts[3], sender);

    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    std::string to, from;
    ItemRecord item;
    store.engine->ExtractMessage(kItemMail, store.grid.rows[0].key.data(), to, from, "", "", item,
                                 false);
    g_selectedFolderTable.clear();
    EXPECT_EQ(from, sender);
}

// A long value is read into memory only up to a bound, whatever size its
// reference leads to: an overlong name is cut, the attachment still found.
TEST_P(SeparatedListingTexts, AnOverlongNameIsReadUpToTheBound) {
    fixture::ItemDesc mail;
    mail.id = kMailId;
    mail.subject = "overlong name";
    mail.attachments = {
        Attachment(0x0100000000003001ull, std::string(50000, 'n'), "text/plain", "c1", "data")};
    ScannedStore store(inbox_store::Describe(GetParam().layout, {mail}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    ItemRecord item;
    ASSERT_TRUE(store.engine->LookUpMessage(static_cast<int64_t>(kMailId), item));
    AttachmentList list;
    store.engine->CollectAttachments(item.attachmentKeys.get(), list);
    g_selectedFolderTable.clear();
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.entries[0].name, std::string(kSeparatedValueLimit / 2, 'n'));
    EXPECT_EQ(list.entries[0].contentId, "c1");
}

// A damaged reference gives an empty value, never another value's bytes
// or a read outside the store; a value that is no reference is itself.
TEST_P(SeparatedListingTexts, DamagedReferencesGiveEmptyValues) {
    fixture::ItemDesc mail;
    mail.id = kMailId;
    mail.subject = "references";
    mail.plainBody = std::string(3000, 'b');  // the message table has long values
    ScannedStore store(inbox_store::Describe(GetParam().layout, {mail}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    using Mark = CColumnValue::LongValueMark;
    const struct {
        const char* name;
        std::string bytes;
        Mark mark;
        std::string read;
    } cases[] = {
        {"no such long value", std::string("\xF0\xFF\xFF\x7F", 4), Mark::kSeparated, ""},
        {"long-value id 0", std::string(4, '\0'), Mark::kSeparated, ""},
        {"one byte", "\x7F", Mark::kSeparated, ""},
        {"inline", "hello", Mark::kInline, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CColumnValue value(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                           static_cast<uint32_t>(c.bytes.size()));
        value.SetLongValueMark(c.mark);
        for (const bool attachment : {false, true}) {
            const auto read = ReadSeparatedValue(*store.engine, &value, attachment, "1-23");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->Data()), read->Length()),
                      c.read);
            EXPECT_FALSE(read->IsLongValueReference());
        }
        const auto listed = ReadSeparatedValueOfTable(*store.engine, &value, "Msg", nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(listed->Data()), listed->Length()),
                  c.read);
    }
    g_selectedFolderTable.clear();
}

// A details text whose column the record keeps as a long value (a long
// name, location or member list) shows the stored text whole, as the same
// item shows a text short enough to stay in the record.
struct DetailsCase {
    const char* name;
    const char* messageClass;
    const char* column;
    uint32_t codePage;  // the column's 8-bit code page; 0 for UTF-16
    const char* label;
    // The column's stored bytes, and the text its line shows, for a text
    // of about that many characters.
    std::function<std::string(size_t)> stored;
    std::function<std::string(size_t)> shown;
};

std::vector<DetailsCase> DetailsCases() {
    const auto text = [](const char* unit, const char* end) {
        return [=](size_t n) {
            std::string t;
            for (size_t i = 0; i < n; ++i) t += unit;
            return t + end;
        };
    };
    const auto stored = [](std::function<std::string(size_t)> t) {
        return [=](size_t n) { return fixture::Utf16Text(t(n)); };
    };
    const auto members = [](size_t n) {
        std::vector<fixture::Recipient> list;
        for (size_t i = 0; i < 1 + n / 40; ++i)
            list.push_back(
                {"Member " + std::to_string(i), "m" + std::to_string(i) + "@example.com"});
        return fixture::AddressListBlob(list);
    };
    const auto listed = [members](size_t n) {
        const std::string blob = members(n);
        return CColumnValue(reinterpret_cast<const uint8_t*>(blob.data()),
                            static_cast<uint32_t>(blob.size()))
            .AsAddressList();
    };
    const auto name = text("n", " end of name");
    const auto cyrillic = text("\xD0\x96", " \xD0\xBA\xD0\xBE\xD0\xBD\xD0\xB5\xD1\x86");
    const auto place = text("p", " end of place");
    const auto people = text("c", "; last contact");
    const auto owner = text("o", " end of owner");
    const auto kind = text("k", " end of type");
    return {
        {"ContactFirstName", "IPM.Contact", "S3a06", 0, "First Name", stored(name), name},
        {"ContactLastNameInCodePage1251", "IPM.Contact", "S3a11", 1251, "Last Name",
         stored(cyrillic), cyrillic},
        {"AppointmentLocation", "IPM.Appointment", "S810c", 0, "Location", stored(place), place},
        {"AppointmentContacts", "IPM.Appointment", "S8231", 0, "Contact", stored(people), people},
        {"TaskOwner", "IPM.Task", "S8122", 0, "Onower", stored(owner), owner},
        {"JournalEntryType", "IPM.Activity", "S8242", 0, "Entry Type", stored(kind), kind},
        {"DistributionListMembers", "IPM.DistList", "N67b6", 0, "Distribution list email", members,
         listed},
    };
}

class SeparatedDetailsTexts : public ::testing::TestWithParam<LayoutMode> {};

TEST_P(SeparatedDetailsTexts, DetailsShowTheStoredTextWhole) {
    // Short enough to stay in the record, and long enough (in UTF-16 and in
    // an 8-bit code page) to be kept as a long value.
    const size_t lengths[] = {20, 1100};
    const std::vector<DetailsCase> cases = DetailsCases();
    std::vector<fixture::ItemDesc> items;
    for (const DetailsCase& c : cases)
        for (const size_t n : lengths) {
            fixture::ItemDesc item;
            item.id = kMailId + items.size();
            item.messageClass = c.messageClass;
            item.subject = c.name;
            item.properties[c.column] = c.stored(n);
            items.push_back(item);
        }
    fixture::StoreDesc desc = inbox_store::Describe(GetParam().layout, items);
    for (const DetailsCase& c : cases)
        if (c.codePage) desc.textCodePages[c.column] = c.codePage;
    ScannedStore store(desc, GetParam().mode);
    ASSERT_TRUE(store.ok);

    g_selectedFolderTable = inbox_store::SelectedFolderTable();
    size_t at = 0;
    for (const DetailsCase& c : cases)
        for (const size_t n : lengths) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            ItemRecord item;
            item.Reset(false);
            item.itemType = ItemTypeFromMessageClass(c.messageClass);
            EXPECT_TRUE(store.engine->LookUpMessage(static_cast<int64_t>(items[at++].id), item));
            EXPECT_EQ(item.detailsText, std::string(c.label) + " : " + c.shown(n) + "\r\n");
        }
    g_selectedFolderTable.clear();
}

INSTANTIATE_TEST_SUITE_P(Layouts, SeparatedDetailsTexts, AllLayoutModes(), LayoutModeName);

}  // namespace
