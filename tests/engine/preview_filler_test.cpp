// The preview filled through its ports: which body wins, the attachment
// files and the composed MIME HTML file, the calendar and task date lines,
// the details pane, and an RTF body that cannot be shown.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/mht_composer.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "inbox_store.h"
#include "platform/text_codec.h"
#include "scanned_store.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The names of the parts below the composed file's body part: the HTML part
// ("html") and each attachment by its file name.
std::vector<std::string> ComposedParts(const std::string& path) {
    std::vector<std::string> names;
    // An unreadable or missing file gives an empty list, so the caller's comparison fails instead
    // of crashing.
    MimeMessagePtr message = LoadEmlMessage(path);
    if (!message) return names;
    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    // The root must be a multipart with exactly one child, the body part; any other shape also
    // yields an empty list.
    if (!GMIME_IS_MULTIPART(root) || g_mime_multipart_get_count(GMIME_MULTIPART(root)) != 1)
        return names;
    GMimeObject* body = g_mime_multipart_get_part(GMIME_MULTIPART(root), 0);
    if (!GMIME_IS_MULTIPART(body)) return names;
    // Any child without a file name, including a nested multipart, is reported as "html", so the
    // list keeps the composed order.
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(body)); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(body), i);
        const char* name =
            GMIME_IS_PART(part) ? g_mime_part_get_filename(GMIME_PART(part)) : nullptr;
        names.push_back(name ? name : "html");
    }
    return names;
}

// Builds a text/plain entry whose content id is the name plus "@id", e.g. "notes.txt" gets
// "notes.txt@id"; an empty name gives "@id".
AttachmentEntry Attachment(const std::string& name, const std::string& data) {
    AttachmentEntry e;
    e.name = name;
    e.mimeType = "text/plain";
    e.contentId = name + "@id";
    e.data->SetData(reinterpret_cast<const uint8_t*>(data.data()),
                    static_cast<uint32_t>(data.size()));
    // Held in the record itself, however short.
    e.data->SetLongValueMark(CColumnValue::LongValueMark::kInline);
    return e;
}

// A fresh engine over a temporary folder with fake view, host, planner and grid ports; each test
// checks what the fakes recorded.
class PreviewFiller : public ::testing::Test {
protected:
    void SetUp() override {
        // The root path is given with a trailing slash.
        engine = std::make_unique<CStoreEngine>(dir.Path() + "/");
        engine->ports.previewView = &view;
        engine->ports.previewHost = &host;
        engine->ports.planner = &planner;
        engine->ports.itemGrid = &grid;
        // The work folder is where attachments and composed files land; if it were empty, later
        // paths would resolve against the current directory, so the assert stops SetUp.
        work = engine->database.pageReader.GetWorkFolder();
        ASSERT_FALSE(work.empty());
        html = work + "body.html";
        // A real body file, so the HTML cases have something to compose from; the "HTML file
        // missing" case names a path that is never written.
        std::ofstream(html) << "<html><body>hello</body></html>";
    }

    // The host's calls with a composed file's path shown as "MHT".
    std::vector<std::string> HostCalls() const {
        // Composed file names are not fixed, so a call is rewritten only when it starts with
        // "file:" plus the work folder, ends in ".mht" and lacks "stream". For example,
        // "file:<work>x.mht" becomes "file:MHT", while "file:stream.mht" is kept. The size check
        // keeps compare within the string.
        std::vector<std::string> calls = host.calls;
        for (std::string& c : calls)
            if (c.rfind("file:" + work, 0) == 0 && c.size() > 4 &&
                c.compare(c.size() - 4, 4, ".mht") == 0 && c.find("stream") == std::string::npos)
                c = "file:MHT";
        return calls;
    }

    std::vector<std::string> Composed() const {
        // Lists the composed files by the same rule as HostCalls; used to count them and to clear
        // them between cases.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().extension() == ".mht" &&
                e.path().filename().string().find("stream") == std::string::npos)
                found.push_back(e.path().string());
        return found;
    }

    // Columns 9 and 10 carry the start and end texts that the calendar and task previews read; the
    // pushed row becomes the selection.
    void SelectRow(const std::string& start, const std::string& end) {
        GridRow row;
        row.texts[9] = start;
        row.texts[10] = end;
        grid.rows.push_back(row);
        grid.selected = static_cast<int>(grid.rows.size()) - 1;
    }

    TempDir dir;
    FakePreviewView view;
    FakePreviewHost host;
    FakePlanner planner;
    FakeItemGrid grid;
    std::unique_ptr<CStoreEngine> engine;
    std::string work;
    std::string html;
};

// Each case fills body slots by index, shows a mail with no attachments and compares the host's
// calls in order. With nothing set, the host gets one empty "text:" call.
TEST_F(PreviewFiller, TheLastBodyShownWins) {
    const struct {
        const char* label;
        std::vector<std::pair<int, std::string>> texts;  // index, path ("HTML": the body file)
        std::vector<std::string> calls;
    } cases[] = {
        {"nothing", {}, {"text:"}},
        {"text parts in order",
         {{5, "t5"}, {1, "t1"}, {3, "t3"}},
         {"file:t1", "file:t3", "file:t5"}},
        {"RTF over text", {{3, "t3"}, {8, "r.rtf"}}, {"file:t3", "rtf:r.rtf"}},
        {"HTML composed over RTF",
         {{3, "t3"}, {8, "r.rtf"}, {6, "HTML"}},
         {"file:t3", "rtf:r.rtf", "file:MHT"}},
        {"second HTML body", {{7, "HTML"}}, {"file:MHT"}},
        {"first HTML body before the second", {{6, "HTML"}, {7, "other.html"}}, {"file:MHT"}},
        {"stream over HTML, not composed",
         {{6, "HTML"}, {9, "stream.mht"}},
         {"file:HTML", "file:stream.mht"}},
        {"stream alone", {{9, "stream.mht"}}, {"file:stream.mht"}},
        {"HTML file missing", {{6, "gone.html"}}, {"file:gone.html"}},
    };
    // Text parts are expected in ascending index order whatever order they were listed in, e.g. 5,
    // 1, 3 gives t1, t3, t5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Calls and composed files are cleared so each case counts only its own output.
        host.calls.clear();
        for (const std::string& f : Composed()) fs::remove(f);
        MessageParts parts;
        // "HTML" stands for the fixture's real body file; any other path is passed as written.
        for (const auto& [index, path] : c.texts) parts.texts[index] = path == "HTML" ? html : path;
        AttachmentList none;
        engine->ShowPreview(parts, kItemMail, none);
        std::vector<std::string> expected = c.calls;
        // "file:HTML" is expected where the HTML file is shown as is, not composed, as in the
        // stream case.
        for (std::string& e : expected)
            if (e == "file:HTML") e = "file:" + html;
        EXPECT_EQ(HostCalls(), expected);
        // Exactly one composed file must exist when a composed call is expected, and none
        // otherwise.
        const bool composed =
            std::find(expected.begin(), expected.end(), "file:MHT") != expected.end();
        EXPECT_EQ(Composed().size(), composed ? 1u : 0u);
    }
}

TEST_F(PreviewFiller, AttachmentsAreWrittenComposedAndListed) {
    MessageParts parts;
    parts.texts[MessageParts::kHtmlBody1] = html;
    parts.texts[MessageParts::kToText] = "Bob<bob@example.com>";
    parts.texts[MessageParts::kDateText] = "Thu 03/04/2021 10:30 AM";
    // Four names against three entries: the view receives this list unchanged, while only entries
    // get written and composed.
    parts.attachmentNames = {"notes.txt", "", "../notes.txt", "shown as given"};
    AttachmentList list;
    list.entries.push_back(Attachment("notes.txt", "first"));
    list.entries.push_back(Attachment("", "nameless"));  // saved under a made-up name
    list.entries.push_back(Attachment("../notes.txt", "second"));
    engine->ShowPreview(parts, kItemMail, list);

    // Files are written into the work folder. An empty name becomes "attachment", and
    // "../notes.txt" becomes ".._notes.txt", so it cannot land outside the folder.
    EXPECT_EQ(list.entries[0].path, work + "notes.txt");
    EXPECT_EQ(list.entries[1].path, work + "attachment");
    EXPECT_EQ(list.entries[2].path, work + ".._notes.txt");
    EXPECT_EQ(ReadFileBytes(list.entries[0].path), "first");
    EXPECT_EQ(ReadFileBytes(list.entries[1].path), "nameless");
    EXPECT_EQ(ReadFileBytes(list.entries[2].path), "second");

    // The only host call is the composed file.
    ASSERT_EQ(HostCalls(), std::vector<std::string>{"file:MHT"});
    // The raw call is used here; substr(5) drops the "file:" prefix. Parts follow the entry order
    // under their written names, so "shown as given" has no part.
    EXPECT_EQ(ComposedParts(host.calls.back().substr(5)),
              (std::vector<std::string>{"html", "notes.txt", "attachment", ".._notes.txt"}));
    EXPECT_EQ(view.attachments, parts.attachmentNames);
    EXPECT_EQ(view.toText, "Bob<bob@example.com>");
    EXPECT_EQ(view.dateText, "Thu 03/04/2021 10:30 AM");
    EXPECT_EQ(view.detailsCalls, 0);  // a mail has no details pane
}

TEST_F(PreviewFiller, CalendarItemGetsItsStartAndEndLinesAndMovesThePlanner) {
    // Times of 15:30 and 16:45 UTC appear five hours earlier, as 10:30 AM and 11:45 AM, in the
    // expected lines.
    const std::string start = std::to_string(fixture::FileTimeUtc(2021, 3, 4, 15, 30));
    const std::string end = std::to_string(fixture::FileTimeUtc(2021, 3, 4, 16, 45));
    const struct {
        const char* label;
        bool selected;
        std::string start, end;
        std::string lines;
        bool plannerDateValid;
    } cases[] = {
        {"start and end", true, start, end,
         "\r\nStart Date : Thu 03/04/2021 10:30 AM\r\nEnd Date : Thu 03/04/2021 11:45 AM", true},
        {"empty start", true, "", end, "\r\nStart Date : \r\nEnd Date : Thu 03/04/2021 11:45 AM",
         false},
        {"a date before 1901", true, "10", "", "\r\nStart Date : \r\nEnd Date : ", false},
        {"no row selected", false, start, end, "\r\nStart Date : \r\nEnd Date : ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One row per case, with the selection removed for the "no row selected" case.
        grid.RemoveAll();
        planner.dates.clear();
        SelectRow(c.start, c.end);
        if (!c.selected) grid.selected = -1;
        MessageParts parts;
        parts.details = "Location : Room 4\r\n";
        AttachmentList none;
        engine->ShowPreview(parts, kItemCalendar, none);
        // The date lines follow the details after a blank CRLF line, with empty values when a date
        // is unusable.
        EXPECT_EQ(view.detailsText, "Location : Room 4\r\n" + c.lines);
        // The message's details are updated in place to the shown text.
        EXPECT_EQ(parts.details, view.detailsText);
        // The planner moves whatever the date is.
        ASSERT_EQ(planner.dates.size(), 1u);
        // A planner date counts as valid only if flagged valid and later than 1900. The day and
        // hour are those of the shown start line, 10 AM on the 4th.
        EXPECT_EQ(planner.dates[0].valid && planner.dates[0].year > 1900, c.plannerDateValid);
        if (c.plannerDateValid) {
            EXPECT_EQ(planner.dates[0].day, 4);
            EXPECT_EQ(planner.dates[0].hour, 10);
        }
    }
}

TEST_F(PreviewFiller, TaskLinesAreAddedOnlyWhereTheDetailsLackThem) {
    const struct {
        const char* label;
        std::string details, start, end;
        std::string expected;
    } cases[] = {
        {"both", "Onower : Dan\r\n", "Mon 07/05/2021", "Tue 07/06/2021",
         "Onower : Dan\r\n\r\nStart Date : Mon 07/05/2021\r\nDue Date : Tue 07/06/2021"},
        {"due date already shown", "Due Date Time : x\r\n", "S", "E",
         "Due Date Time : x\r\n\r\nStart Date : S"},
        {"start date already shown", "Start Date time : x\r\n", "S", "E",
         "Start Date time : x\r\n\r\nDue Date : E"},
        {"no values", "Onower : Dan\r\n", "", "", "Onower : Dan\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        grid.RemoveAll();
        SelectRow(c.start, c.end);
        MessageParts parts;
        parts.details = c.details;
        AttachmentList none;
        engine->ShowPreview(parts, kItemTask, none);
        EXPECT_EQ(view.detailsText, c.expected);
    }
    // The fixture is fresh for each test, and no task preview moved the planner.
    EXPECT_TRUE(planner.dates.empty());
}

TEST_F(PreviewFiller, DetailsPaneIsSetForTheTypesThatShowIt) {
    const struct {
        int type;
        bool shown;
    } cases[] = {{kItemMail, false},           {kItemJournal, true}, {kItemTask, true},
                 {kItemCalendar, true},        {kItemContact, true}, {kItemStickyNote, false},
                 {kItemDistributionList, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Seeded so a skipped type can be seen to leave the previous text untouched.
        view.detailsText = "before";
        view.detailsCalls = 0;
        MessageParts parts;
        parts.details = "Full Name : Team\r\n";
        AttachmentList none;
        engine->ShowPreview(parts, c.type, none);
        EXPECT_EQ(view.detailsCalls, c.shown ? 1 : 0);
        if (!c.shown) {
            EXPECT_EQ(view.detailsText, "before");
        }
    }
}

TEST_F(PreviewFiller, AnRtfBodyThatCannotBeLoadedStillLetsEverythingElseBeFilled) {
    // The fake host reports a failed RTF load, but it is still called once with the RTF path.
    host.rtfLoads = false;
    MessageParts parts;
    parts.texts[MessageParts::kRtfBody] = work + "missing.rtf";
    parts.texts[MessageParts::kToText] = "to";
    parts.texts[MessageParts::kDateText] = "date";
    parts.attachmentNames = {"a.txt"};
    parts.details = "First Name : Ann\r\n";
    AttachmentList list;
    list.entries.push_back(Attachment("a.txt", "A"));
    // A contact shows details, so the pane is filled after the failed body, and the attachment is
    // still written.
    engine->ShowPreview(parts, kItemContact, list);
    EXPECT_EQ(host.calls, std::vector<std::string>{"rtf:" + work + "missing.rtf"});
    EXPECT_EQ(view.toText, "to");
    EXPECT_EQ(view.dateText, "date");
    EXPECT_EQ(view.attachments, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(view.detailsText, "First Name : Ann\r\n");
    EXPECT_EQ(ReadFileBytes(work + "a.txt"), "A");
}

TEST_F(PreviewFiller, WithoutPortsOrWorkFolderNothingBreaks) {
    // An engine with an empty root path and no ports at all, not even the planner or grid a
    // calendar uses.
    CStoreEngine bare(std::string{});
    MessageParts parts;
    parts.texts[MessageParts::kHtmlBody1] = html;
    AttachmentList list;
    list.entries.push_back(Attachment("a.txt", "A"));
    // Without ports nothing is written where the program runs.
    auto cwdFiles = [] {
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(fs::current_path())) files.insert(e.path());
        return files;
    };
    const std::set<std::string> before = cwdFiles();
    bare.ShowPreview(parts, kItemCalendar, list);
    EXPECT_EQ(cwdFiles(), before);
    EXPECT_TRUE(host.calls.empty());

    // With ports but no work folder the body is shown all the same, and the
    // attachment is still not written where the program runs.
    bare.ports.previewHost = &host;
    bare.ports.previewView = &view;
    bare.ShowPreview(parts, kItemCalendar, list);
    // The body is shown through one file call whose path exists, even though no work folder is
    // known.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].rfind("file:", 0), 0u) << host.calls[0];
    EXPECT_TRUE(fs::exists(host.calls[0].substr(5))) << host.calls[0];
    EXPECT_EQ(cwdFiles(), before);
}

// ---------------------------------------------------------------- extraction

class PreviewOfWrittenStore : public ::testing::TestWithParam<LayoutMode> {
protected:
    // The store, built per layout mode, holds two mails. The first has an HTML body referencing
    // cid:pic@id and three attachment rows: pic.png, a nameless one and a second pic.png of 3000
    // bytes.
    void SetUp() override {
        fixture::ItemDesc mail;
        mail.id = 0x0100000000002001ull;
        mail.subject = "html with attachments";
        mail.recipients = {{"Bob", "bob@example.com"}};
        mail.htmlBody = "<html><body><img src=\"cid:pic@id\"></body></html>";
        mail.attachments = {
            {0x0100000000003001ull, "pic.png", "", "", "", "", "image/png", "pic@id", "", "PNG",
             "1-23"},
            {0x0100000000003002ull, "", "", "", "", "", "", "", "", "nameless", "1-24"},
            {0x0100000000003003ull, "pic.png", "", "", "", "", "image/png", "", "fb@id",
             std::string(3000, 'L'), "1-25"}};
        // The copy keeps only its first attachment row, under a new id, and adds raw MIME content
        // with a report.pdf part.
        fixture::ItemDesc streamed = mail;
        streamed.id = 0x0100000000002002ull;
        streamed.attachments.resize(1);
        streamed.attachments[0].id = 0x0100000000003004ull;
        streamed.mime =
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
            "--b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n\r\nPDF\r\n--b--\r\n";
        store = std::make_unique<ScannedStore>(
            inbox_store::Describe(GetParam().layout, {mail, streamed}), GetParam().mode);
        ASSERT_TRUE(store->ok);
        engine = store->engine.get();
        engine->ports.previewView = &view;
        engine->ports.previewHost = &host;
        engine->ports.itemGrid = &grid;
        // The global folder table is set for extraction and cleared in TearDown, so later tests do
        // not inherit it.
        g_selectedFolderTable = inbox_store::SelectedFolderTable();
    }
    void TearDown() override { g_selectedFolderTable.clear(); }

    // The id's own bytes serve as the key; to, from and item are locals the call may fill, and
    // only the returned parts are used.
    MessageParts Extract(uint64_t id) {
        std::string to, from;
        ItemRecord item;
        return engine->ExtractMessage(kItemMail, reinterpret_cast<const uint8_t*>(&id), to, from,
                                      "", "", item, false);
    }

    std::unique_ptr<ScannedStore> store;
    CStoreEngine* engine = nullptr;
    FakePreviewView view;
    FakePreviewHost host;
    FakeItemGrid grid;
};

TEST_P(PreviewOfWrittenStore, HtmlMailShowsTheComposedFileWithItsAttachments) {
    // Extraction alone fills the view and calls the host; ShowPreview is not called directly.
    const MessageParts parts = Extract(0x0100000000002001ull);
    EXPECT_EQ(view.attachments, (std::vector<std::string>{"pic.png", "attachment", "pic.png"}));
    EXPECT_NE(view.toText, "");
    EXPECT_EQ(view.toText, parts.texts[MessageParts::kToText]);
    ASSERT_EQ(host.calls.size(), 1u);
    const std::string work = engine->database.pageReader.GetWorkFolder();
    const std::string shown = host.calls[0].substr(5);
    ASSERT_EQ(shown.rfind(work, 0), 0u) << shown;
    // The repeated name is written as "pic (1).png", and the 3000-byte data is written in full.
    EXPECT_EQ(ComposedParts(shown),
              (std::vector<std::string>{"html", "pic.png", "attachment", "pic (1).png"}));
    EXPECT_EQ(ReadFileBytes(work + "pic.png"), "PNG");
    EXPECT_EQ(ReadFileBytes(work + "attachment"), "nameless");
    EXPECT_EQ(ReadFileBytes(work + "pic (1).png"), std::string(3000, 'L'));
}

TEST_P(PreviewOfWrittenStore, StreamingContentAddsItsAttachmentNamesAfterTheRows) {
    const MessageParts parts = Extract(0x0100000000002002ull);
    // The row's attachment comes first, then the names taken from the streamed MIME; the last host
    // call shows the stream file.
    EXPECT_EQ(view.attachments, (std::vector<std::string>{"pic.png", "report.pdf"}));
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), "file:" + parts.texts[MessageParts::kStreamContent]);
}

// Each test runs once per layout mode, named by LayoutModeName.
INSTANTIATE_TEST_SUITE_P(Layouts, PreviewOfWrittenStore, AllLayoutModes(), LayoutModeName);

}  // namespace
