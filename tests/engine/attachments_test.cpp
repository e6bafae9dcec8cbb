// A message's attachment rows: one row read into the list, the dispatcher's
// matching, and the gathering from written stores of both layouts and both
// scan modes.

#include "engine/attachments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine/mht_composer.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "inbox_store.h"
#include "platform/temp_folder.h"
#include "platform/text_codec.h"
#include "platform/work_folders.h"
#include "scanned_store.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/index_pairs.h"
#include "support/message_row.h"
#include "support/recovered_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fixture::IdBytes;
using fixture::Utf16Text;

// Copies the value's bytes into a string so that tests can compare them with EXPECT_EQ.
std::string Bytes(const CColumnValue& v) {
    return std::string(reinterpret_cast<const char*>(v.Data()), v.Length());
}

// ---------------------------------------------------------------- one row

TEST(LoadAttachmentRecord, TakesTheFirstNameAndTheFallbackContentId) {
    // Each case gives the columns present and the fields expected. A name comes from the first
    // non-empty column among S3001, S3704, S3707 and Se1d. The fallback id comes from S678e before
    // S4031.
    const struct {
        const char* label;
        MessageRow::Columns columns;
        std::string name, mimeType, contentId, fallback, data;
        uint64_t recordId;
    } cases[] = {
        {"every column",
         {{"S3001", Utf16Text("display.txt")},
          {"S3704", Utf16Text("file.txt")},
          {"S370e", Utf16Text("text/plain")},
          {"S3712", Utf16Text("cid1")},
          {"S678e", Utf16Text("fb1")},
          {"S4031", Utf16Text("fb2")},
          {"N3701", "DATA"},
          {"N67b0", IdBytes(0x0102030405060708ull)}},
         "display.txt",
         "text/plain",
         "cid1",
         "fb1",
         "DATA",
         0x0807060504030201ull},
        {"third name column, second fallback",
         {{"S3001", ""},
          {"S3704", ""},
          {"S3707", Utf16Text("long name.docx")},
          {"S10f3", Utf16Text("path")},
          {"S4031", Utf16Text("fb2")},
          {"N67b0", "short"}},
         "long name.docx",
         "",
         "",
         "fb2",
         "",
         0},
        {"last name column", {{"Se1d", Utf16Text("subject")}}, "subject", "", "", "", "", 0},
        {"nothing", {}, "", "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case is read as a row of table "1-24".
        const MessageRow row(c.columns, "1-24");
        AttachmentList list;
        list.entries.emplace_back();  // entries are appended
        LoadAttachmentRecord(row.table, row.record, list);
        // A count of two shows that the entry already in the list was kept and the new one was
        // added after it.
        ASSERT_EQ(list.Count(), 2u);
        const AttachmentEntry& e = list.entries[1];
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.mimeType, c.mimeType);
        EXPECT_EQ(e.contentId, c.contentId);
        EXPECT_EQ(e.fallbackContentId, c.fallback);
        // Even with no N3701 column the data is a value of length zero, never null.
        ASSERT_NE(e.data, nullptr);
        EXPECT_EQ(Bytes(*e.data), c.data);
        // N67b0 written as 01 02 … 08 reads back as 0x0807060504030201. The five-byte "short"
        // gives 0, as does a missing column.
        EXPECT_EQ(e.recordId, c.recordId);
        // The path stays empty until the attachments are saved.
        EXPECT_TRUE(e.path.empty());
    }
}

TEST(AttachmentRowDispatch, RowsOfTheFiveTablesMatchByTheirOwnIdElseTheirMessageId) {
    // An engine with no folder is enough here, since only OnRow is called.
    CStoreEngine engine(std::string{});
    const int64_t key = 0x0102030405060708ll;  // the id bytes read big-endian
    const std::string id = IdBytes(0x0102030405060708ull);
    // Below format update 17 the row's own id is read from Q3f88; at 17 and above it is read from
    // N65f9, and Q3f88 is ignored. A row in "1-A" also matches through its message id in Q674a. A
    // seven-byte id, a zero key and a table outside the five never match.
    const struct {
        const char* label;
        std::string table;
        MessageRow::Columns columns;
        int32_t formatUpdate;
        int64_t key;
        bool gathered;
    } cases[] = {
        {"own id", "1-23", {{"Q3f88", id}}, 9, key, true},
        {"message id", "1-A", {{"Q3f88", IdBytes(9)}, {"Q674a", id}}, 9, key, true},
        {"each table", "1-26", {{"Q3f88", id}}, 9, key, true},
        {"other id", "1-25", {{"Q3f88", IdBytes(9)}}, 9, key, false},
        {"seven bytes", "1-24", {{"Q3f88", id.substr(1)}}, 9, key, false},
        {"zero key", "1-23", {{"Q3f88", std::string(8, '\0')}}, 9, 0, false},
        {"large layout own id", "1-23", {{"N65f9", id}}, 17, key, true},
        {"large layout ignores Q3f88", "1-23", {{"Q3f88", id}}, 17, key, false},
        {"not an attachment table", "1-27", {{"Q3f88", id}}, 9, key, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageRow row(c.columns, c.table);
        engine.database.formatUpdate = c.formatUpdate;
        AttachmentList list;
        RowTarget target;
        target.attachments = &list;
        // OnRow returns false for every one of these rows, whether or not it added an entry.
        EXPECT_FALSE(engine.OnRow(row.table, &row.record, c.key, &target));
        EXPECT_EQ(list.Count(), c.gathered ? 1u : 0u);
        // Without a list to fill the row is only freed.
        EXPECT_FALSE(engine.OnRow(row.table, &row.record, c.key, nullptr));
    }
}

// Random rows of random tables, gathered, written and composed: every file
// stays inside the work folder, and nothing crashes or reads out of bounds.
TEST(AttachmentRows, RandomRowsAreGatheredWrittenAndComposedSafely) {
    TempDir dir;
    // The engine gets a real folder so that its page reader can give a work folder.
    CStoreEngine engine(dir.Path() + "/");
    const std::string work = engine.database.pageReader.GetWorkFolder();
    ASSERT_FALSE(work.empty());
    // A fixed seed makes every run draw the same rows.
    std::mt19937 random(1214);
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        // About one byte in four is '/', so the names are full of separators; the rest are random
        // bytes.
        for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? '/' : random());
        return s;
    };
    const char* const columns[] = {"S3001", "S3704", "S3707", "S10f3", "Se1d", "S370e",
                                   "S3712", "S678e", "S4031", "N3701", "N67b0"};
    const char* const tables[] = {"1-23", "1-24", "1-A", "1-25", "1-26"};
    const std::string id = IdBytes(0x0102030405060708ull);
    for (int round = 0; round < 40; ++round) {
        AttachmentList list;
        for (int row = 0; row < 8; ++row) {
            // Four rows in five carry the matching id; the rest carry noise of up to 11 bytes.
            MessageRow::Columns values{{"Q3f88", random() % 5 ? id : noise(random() % 12)}};
            for (const char* c : columns)
                if (random() % 3) values.emplace_back(c, noise(random() % 40));
            MessageRow r(values, tables[random() % 5]);
            RowTarget target;
            target.attachments = &list;
            // The key always equals the id bytes read big-endian, so rows match on their own id or
            // miss on noise.
            engine.OnRow(r.table, &r.record, 0x0102030405060708ll, &target);
        }
        // Each round removes the work folder and then asks the page reader for a work folder again
        // before saving.
        fs::remove_all(work);
        const std::string folder = engine.database.pageReader.GetWorkFolder();
        engine.SaveAttachments(folder, list);
        std::set<std::string> paths;
        for (const AttachmentEntry& e : list.entries) {
            // An entry with no path was not written, so there is nothing to check for it.
            if (e.path.empty()) continue;
            EXPECT_EQ(fs::canonical(fs::path(e.path).parent_path()), fs::canonical(folder));
            EXPECT_TRUE(paths.insert(e.path).second);
        }
        const std::string html = folder + "body.html";
        std::ofstream(html) << "<p>x</p>";
        BuildMhtFile(folder, html, list, 0, "", "", "");
        // Every entry under the temp dir other than the folder itself must sit directly in the
        // folder. A file written elsewhere, or a new subfolder, fails here.
        for (const auto& f : fs::recursive_directory_iterator(dir.Path()))
            if (f.path().string() + "/" != folder) {
                EXPECT_EQ(f.path().parent_path().string() + "/", folder) << f.path();
            }
    }
}

// ---------------------------------------------------------------- written stores

std::string LongData() {
    // The pattern is fixed, 6000 bytes long, with values from 0 to 250. This is long enough to be
    // stored as a long value rather than inline.
    std::string data(6000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31 + 7) % 251);
    return data;
}

// One attachment in each of the five tables (the large-page layout keeps
// them all in the body table); the one in "1-25" is long enough to live in
// its table's long-value tree.
std::vector<fixture::AttachmentDesc> Attachments() {
    std::vector<fixture::AttachmentDesc> list;
    const struct {
        const char* table;
        const char* name;
        const char* mimeType;
        const char* contentId;
        std::string data;
    } rows[] = {{"1-23", "a.txt", "text/plain", "cid-a", "alpha"},
                {"1-24", "b.png", "image/png", "", "bravo"},
                {"1-A", "c.pdf", "application/pdf", "cid-c", "charlie"},
                {"1-25", "d.bin", "application/octet-stream", "cid-d", LongData()},
                {"1-26", "e.txt", "text/plain", "cid-e", "echo"}};
    // Ids run up from one base in row order, so the id list built later matches this order.
    uint64_t id = 0x0100000000003001ull;
    for (const auto& r : rows) {
        fixture::AttachmentDesc a;
        a.id = id++;
        a.displayName = r.name;
        a.mimeType = r.mimeType;
        a.contentId = r.contentId;
        // Each fallback id is "fb-" plus the name, so every entry's fallback can be told apart.
        a.fallbackContentId = std::string("fb-") + r.name;
        a.data = r.data;
        a.table = r.table;
        list.push_back(std::move(a));
    }
    return list;
}

// The tests run once for each LayoutMode, and each mode pairs a store layout with a scan mode.
class AttachmentStore : public ::testing::TestWithParam<LayoutMode> {
protected:
    void SetUp() override {
        fixture::ItemDesc mail;
        mail.id = 0x0100000000002001ull;
        mail.subject = "with attachments";
        mail.htmlBody = "<html><body>see attached</body></html>";
        mail.attachments = attachments;
        // The store is written from the description and then scanned. The store owns the engine,
        // and the fixture keeps a raw pointer to it.
        store = std::make_unique<ScannedStore>(inbox_store::Describe(GetParam().layout, {mail}),
                                               GetParam().mode);
        ASSERT_TRUE(store->ok);
        engine = store->engine.get();
        // The extraction reads the body table of the folder being listed.
        g_selectedFolderTable = inbox_store::SelectedFolderTable();
    }
    // The selected table is global, so clearing it keeps it from leaking into other tests.
    void TearDown() override { g_selectedFolderTable.clear(); }

    // The attachment-id list of the message record for the given entries.
    static CColumnValue IdList(const std::vector<std::string>& ids, const std::string& tail = {}) {
        std::string bytes;
        // Each entry is an 8-byte id followed by a 4-byte index counted from 1, which makes 12
        // bytes per entry. Anything passed as tail is added after the entries.
        for (size_t i = 0; i < ids.size(); ++i) bytes += ids[i] + fixture::U32(uint32_t(i) + 1);
        bytes += tail;
        return CColumnValue(reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()));
    }
    std::vector<std::string> AllIds() const {
        std::vector<std::string> ids;
        for (const auto& a : attachments) ids.push_back(IdBytes(a.id));
        return ids;
    }

    const std::vector<fixture::AttachmentDesc> attachments = Attachments();
    std::unique_ptr<ScannedStore> store;
    CStoreEngine* engine = nullptr;
};

TEST_P(AttachmentStore, EveryTableGivesItsRowInIdOrder) {
    const CColumnValue ids = IdList(AllIds());
    AttachmentList list;
    // Gathers the rows named by the list, in the list's order, whatever tables they live in.
    engine->CollectAttachments(&ids, list);
    ASSERT_EQ(list.Count(), attachments.size());
    for (size_t i = 0; i < attachments.size(); ++i) {
        const fixture::AttachmentDesc& d = attachments[i];
        const AttachmentEntry& e = list.entries[i];
        SCOPED_TRACE(d.displayName);
        EXPECT_EQ(e.name, d.displayName);
        EXPECT_EQ(e.mimeType, d.mimeType);
        EXPECT_EQ(e.contentId, d.contentId);
        EXPECT_EQ(e.fallbackContentId, d.fallbackContentId);
        ASSERT_NE(e.data, nullptr);
        // Short data is inline; the long one is a reference to its long value.
        if (d.data.size() < 16)
            EXPECT_EQ(Bytes(*e.data), d.data);
        else
            EXPECT_LE(e.data->Length(), 8u);
    }
}

// Two 12-byte entries plus a 6-byte tail make 30 bytes. The tail is shorter than an entry and
// gives no row, and the entries come out in list order: e.txt first, then a.txt.
TEST_P(AttachmentStore, ThirtyByteListHoldsTwoEntriesAndZeroIdsAreSkipped) {
    const std::vector<std::string> all = AllIds();
    const CColumnValue thirty = IdList({all[4], all[0]}, "\x01\x02\x03\x04\x05\x06");
    ASSERT_EQ(thirty.Length(), 30u);
    AttachmentList list;
    // Collecting empties the list first, so this placeholder must not survive.
    list.entries.emplace_back();  // emptied first
    engine->CollectAttachments(&thirty, list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.entries[0].name, "e.txt");
    EXPECT_EQ(list.entries[1].name, "a.txt");

    // A zero id is skipped, and an id of no stored attachment finds nothing, so only c.pdf
    // remains.
    const CColumnValue zero =
        IdList({std::string(8, '\0'), all[2], IdBytes(0x0100000000003999ull)});
    engine->CollectAttachments(&zero, list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.entries[0].name, "c.pdf");

    // With no id list the result is empty; entries left from the last call are removed.
    engine->CollectAttachments(nullptr, list);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_P(AttachmentStore, WithoutASelectedFolderTheLargeLayoutHasNoBodyTableToSearch) {
    g_selectedFolderTable.clear();
    const CColumnValue ids = IdList(AllIds());
    AttachmentList list;
    engine->CollectAttachments(&ids, list);
    // At format update 17 or above the rows live in the folder's body table, so nothing is found
    // without it. The older layout finds all five.
    EXPECT_EQ(list.Count(), engine->database.formatUpdate >= 17 ? 0u : attachments.size());
}

// The long data lies in the long-value tree of "1-25", a table made from the
// attachment template, whose catalog rows name no long-value tree: the
// advance scan must index the table's own.
TEST_P(AttachmentStore, SavedFilesHoldEveryAttachmentsDataAndAreListed) {
    const CColumnValue ids = IdList(AllIds());
    AttachmentList list;
    engine->CollectAttachments(&ids, list);
    ASSERT_EQ(list.Count(), attachments.size());
    const std::string work = engine->database.pageReader.GetWorkFolder();
    ASSERT_FALSE(work.empty());
    // Writes each entry's data to a file in the work folder and records its path in the entry.
    engine->SaveAttachments(work, list);

    std::string listed;
    for (size_t i = 0; i < attachments.size(); ++i) {
        SCOPED_TRACE(attachments[i].displayName);
        // The names are all different, so each file keeps its own name with no suffix.
        EXPECT_EQ(list.entries[i].path, work + attachments[i].displayName);
        EXPECT_EQ(ReadFileBytes(list.entries[i].path), attachments[i].data);
        // The listing expected is each path followed by "\r\n", in entry order.
        listed += list.entries[i].path + "\r\n";
    }
    // The list lives in the process's own temporary folder, never beside the program.
    EXPECT_EQ(GetProgramTempFolder(), platform::PrivateTempFolder() + "Temp/");
    EXPECT_EQ(ReadFileBytes(GetProgramTempFolder() + kAttachmentListFileName), listed);
    // Nothing else is left in the work folder but the run's mark of it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()),
              static_cast<long>(attachments.size()) + 1);
    EXPECT_TRUE(fs::is_regular_file(work + platform::kRunMarkName));
}

// A stop asked for ends each loop over a message's attachments, however many
// it has: nothing more is gathered, written or composed.
TEST_P(AttachmentStore, AStopEndsTheGatheringTheWritingAndTheComposition) {
    const CColumnValue ids = IdList(AllIds());
    AttachmentList list;
    engine->CollectAttachments(&ids, list);
    ASSERT_EQ(list.Count(), attachments.size());
    const std::string work = engine->database.pageReader.GetWorkFolder();
    // A progress callback that returns true asks for a stop.
    const ProgressFn stop = [](void*) { return true; };

    engine->ports.progressCallback = stop;
    AttachmentList stopped;
    engine->CollectAttachments(&ids, stopped);
    // With the stop asked for, gathering adds nothing.
    EXPECT_EQ(stopped.Count(), 0u);
    engine->SaveAttachments(work, list);
    // Saving under the stop writes no file and leaves every path empty.
    for (const AttachmentEntry& entry : list.entries) EXPECT_EQ(entry.path, "") << entry.name;
    // Nothing written: the work folder holds only the run's mark of it.
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_EQ(entry.path().filename(), platform::kRunMarkName);

    // Without the callback, saving writes the files, so the composition below has paths to use.
    engine->ports.progressCallback = nullptr;
    engine->SaveAttachments(work, list);
    const std::string html = work + "body.html";
    // The body refers to the first attachment by its content id, so composing has a part to embed.
    std::ofstream(html) << "<html><body><img src=\"cid:" << attachments[0].contentId
                        << "\"></body></html>";
    // Counts the .mht files in the work folder.
    const auto composed = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(work))
            count += entry.path().extension() == ".mht";
        return count;
    };
    // Under the stop, BuildMhtFile gives back the html path it was given and writes no .mht file.
    EXPECT_EQ(BuildMhtFile(work, html, list, 0, "", "", "", stop, nullptr), html);
    EXPECT_EQ(composed(), 0u);
    // Without the stop it returns a different path and writes exactly one .mht file.
    EXPECT_NE(BuildMhtFile(work, html, list, 0, "", "", ""), html);
    EXPECT_EQ(composed(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AttachmentStore, AllLayoutModes(), LayoutModeName);

// ---------------------------------------------------------------- colliding long-value ids

// Every attachment table numbers its long values from 1, so the five tables
// of the older layout hold values under the same ids: each attachment's data
// must come from its own table's long values (tree or index), never from
// another table's value of that id.
class CollidingLongValues : public ::testing::TestWithParam<LayoutMode> {
protected:
    void SetUp() override {
        store = std::make_unique<ScannedStore>(inbox_store::Describe(GetParam().layout, mails),
                                               GetParam().mode);
        ASSERT_TRUE(store->ok);
        g_selectedFolderTable = inbox_store::SelectedFolderTable();
    }
    void TearDown() override { g_selectedFolderTable.clear(); }

    // The long-value id under which the table stored the attachment's data.
    uint32_t StoredLid(const std::string& table, uint64_t attachmentId) const {
        // Returns 0 when the table is missing, when no row has the attachment's key, or when no
        // value of the row has a long-value id.
        const fixture::BuiltTable* t = store->built.database.Find(table);
        if (!t) return 0;
        const std::string key = fixture::KeyBytes(IdBytes(attachmentId));
        for (size_t r = 0; r < t->keys.size(); ++r)
            if (t->keys[r] == key)
                for (const fixture::StoredValue& v : t->rows[r])
                    if (v.lid) return v.lid;
        return 0;
    }

    const std::vector<fixture::ItemDesc> mails = recovered_bytes::CollidingLongValueMails();
    std::unique_ptr<ScannedStore> store;
};

TEST_P(CollidingLongValues, EveryAttachmentHoldsItsOwnTablesBytes) {
    // Only the older layout keeps attachments in separate tables, so only there is the shared
    // long-value id checked before the main check.
    if (!GetParam().layout.LargePages()) {
        // The store is what the case needs: the red picture of "1-23" and the
        // blue one of "1-24" share their long-value id, as do the blocks.
        const fixture::AttachmentDesc& bluePicture = mails[0].attachments[0];
        ASSERT_EQ(bluePicture.table, "1-24");
        // This is the long-value id under which "1-24" stored the blue picture.
        const uint32_t lid = StoredLid("1-24", bluePicture.id);
        ASSERT_NE(lid, 0u);
        for (const fixture::AttachmentDesc& a : mails[1].attachments)
            if (a.displayName == "red.bmp") {
                // The red picture in the other table is stored under the same id, so a lookup that
                // ignored the table would return the wrong bytes.
                EXPECT_EQ(StoredLid(a.table, a.id), lid);
            }
    }
    CStoreEngine& engine = *store->engine;
    const std::string work = engine.database.pageReader.GetWorkFolder();
    ASSERT_FALSE(work.empty());
    for (const fixture::ItemDesc& mail : mails) {
        SCOPED_TRACE(mail.subject);
        std::string bytes;
        // Builds the id list the same way as IdList: an 8-byte id and then a 4-byte index from 1.
        for (size_t i = 0; i < mail.attachments.size(); ++i)
            bytes += IdBytes(mail.attachments[i].id) + fixture::U32(uint32_t(i) + 1);
        const CColumnValue ids(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()));
        AttachmentList list;
        engine.CollectAttachments(&ids, list);
        ASSERT_EQ(list.Count(), mail.attachments.size());
        engine.SaveAttachments(work, list);
        for (size_t i = 0; i < list.Count(); ++i) {
            const fixture::AttachmentDesc& a = mail.attachments[i];
            SCOPED_TRACE(a.table + " " + a.displayName);
            EXPECT_EQ(list.entries[i].name, a.displayName);
            ASSERT_FALSE(list.entries[i].path.empty());
            // Each file must hold exactly the bytes of its own attachment, not those of the other
            // table's value with the same id.
            EXPECT_TRUE(ReadFileBytes(list.entries[i].path) == a.data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CollidingLongValues, AllLayoutModes(), LayoutModeName);

}  // namespace
