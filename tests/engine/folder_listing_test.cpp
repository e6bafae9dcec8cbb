// The folder item listing: table names from folder ids, the appointment
// colours, and folders of written stores listed row by row in both layouts
// and both scan modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/date_texts.h"
#include "engine/item_class.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "scanned_store.h"
#include "support/fixture/store_builder.h"

namespace {

using fixture::AddressListBlob;
using fixture::FileTimeBytes;
using fixture::FileTimeUtc;
using fixture::Utf16Text;

TEST(FolderIdToTableName, MakesTheOlderLayoutsTableNames) {
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {" 01 00 00 00 00 00 00 a2", "1-a2"},
        {" 1a 00 00 07", "1a-7"},
        {" 05 00 00", "5-"},
        {"", ""},
        {" 01", ""},
        {" 01 02", "1-2"},
        {" 00 00 00 10", "0-10"},
        {" 10 00", "10-"},
        {" a0 0b 00 0c", "a0-b000c"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderIdToTableName(c.id), c.name) << c.id;
}

TEST(NextAppointmentColor, StartsAtTenAndWrapsTo30AboveTwentyFourBits) {
    const uint32_t saved = g_appointmentColour;
    g_appointmentColour = 10;
    std::vector<uint32_t> colours;
    for (int i = 0; i < 2398; ++i) {
        colours.push_back(NextAppointmentColor());
        g_appointmentColour += kAppointmentColourStep;
    }
    EXPECT_EQ(colours[0], 10u);
    EXPECT_EQ(colours[1], 7010u);
    EXPECT_EQ(colours[2396], 10u + 2396u * 7000u);
    EXPECT_EQ(colours[2397], 30u);  // the 2,398th
    EXPECT_EQ(NextAppointmentColor(), 7030u);
    g_appointmentColour = saved;
}

// 2021-03-04 15:30 UTC is 10:30 in New York; 2021-07-04 16:00 UTC is noon there.
const uint64_t kMarch = FileTimeUtc(2021, 3, 4, 15, 30);
const char* const kMarchText = "Thu 03/04/2021 10:30 AM";
const uint64_t kJuly = FileTimeUtc(2021, 7, 4, 16, 0);
const char* const kJulyText = "Sun 07/04/2021 12:00 PM";

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
constexpr uint64_t kInboxId = 0x0100000000000101ull;
constexpr uint64_t kOtherId = 0x0100000000000102ull;

std::string Decimal(uint64_t v) { return std::to_string(v); }

constexpr uint64_t kDay = uint64_t{24} * 3600 * 10'000'000;

// A date as a comparable text.
std::string DateOf(const platform::LocalDate& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %04d-%02d-%02d %02d:%02d:%02d", d.valid ? 1 : 0, d.year,
                  d.month, d.day, d.hour, d.minute, d.second);
    return text;
}

// One listing row as expected: the key (the message id), the texts of
// columns 3, 4, 7, 8, 9 and 10, the icon and attachment images, and the
// deleted colour.
struct ExpectedRow {
    uint64_t id;
    std::string from, subject, date, status, start, end;
    int icon = 0;
    int attachment = -1;
    bool deleted = false;
};

fixture::ItemDesc Item(uint64_t id, const char* cls, const char* sender, const char* subject) {
    fixture::ItemDesc item;
    item.id = id;
    item.messageClass = cls;
    item.senderName = sender;
    item.subject = subject;
    item.deliveryTime = kMarch;
    return item;
}

// The items of the listed folder, and the rows they must give.
struct FolderCase {
    std::vector<fixture::ItemDesc> items;
    std::vector<ExpectedRow> rows;
};

FolderCase InboxCase() {
    FolderCase c;
    auto add = [&](fixture::ItemDesc item, ExpectedRow row) {
        c.items.push_back(std::move(item));
        if (row.id) c.rows.push_back(std::move(row));
    };
    // Prefix and topic joined; a tab in the sender shown as a blank; deleted
    // and with an attachment.
    fixture::ItemDesc mail = Item(0x0100000000001001ull, "IPM.Note", "Ann\tLee", "Topic");
    mail.subjectPrefix = "RE: ";
    mail.deleted = true;
    mail.attachments = {{0x0100000000005001ull, "a.txt", "", "", "", "", "", "", "", "abc"}};
    add(mail,
        {mail.id, "Ann Lee", "RE: Topic", kMarchText, " DELETED", "", "", kItemMail, 5, true});
    // A system class is never shown.
    add(Item(0x0100000000001002ull, "IPC.Microsoft.Rule", "Sys", "rule"), {});
    // No delivery date: the creation date is shown.
    fixture::ItemDesc created = Item(0x0100000000001003ull, "IPM.Note", "Bob", "created");
    created.deliveryTime = 0;
    created.creationTime = kJuly;
    add(created, {created.id, "Bob", "created", kJulyText, "", "", ""});
    // A calendar item with only an end date: the start one day (24 hours)
    // before, both kept as decimal numbers.
    fixture::ItemDesc meeting = Item(0x0100000000001004ull, "IPM.Appointment", "Cal", "meeting");
    meeting.listingProperties["T8041"] = FileTimeBytes(kJuly);
    add(meeting, {meeting.id, "Cal", "meeting", kMarchText, "", Decimal(kJuly - kDay),
                  Decimal(kJuly), kItemCalendar});
    // A task that starts before its date: start and end shown.
    fixture::ItemDesc task = Item(0x0100000000001005ull, "IPM.Task", "Tess", "task");
    task.deliveryTime = kJuly;
    task.startTime = kMarch;
    add(task, {task.id, "Tess", "task", kJulyText, "", kMarchText,
               FormatDateRange(kMarch, kJuly, false), kItemTask});
    // A task without a start date shows its date as the start.
    fixture::ItemDesc undated = Item(0x0100000000001006ull, "IPM.Task", "Tom", "undated");
    add(undated, {undated.id, "Tom", "undated", kMarchText, "", kMarchText, "", kItemTask});
    // No sender in the row: the message record's.
    fixture::ItemDesc lookedUp = Item(0x0100000000001007ull, "IPM.Note", "", "looked up");
    lookedUp.from = {{"Alice Smith", "alice@example.com"}};
    add(lookedUp,
        {lookedUp.id, "Alice Smith<alice@example.com>", "looked up", kMarchText, "", "", ""});
    // No sender and no message record: left out.
    fixture::ItemDesc orphan = Item(0x0100000000001008ull, "IPM.Note", "", "orphan");
    orphan.omitMessageRecord = true;
    add(orphan, {});
    // Nothing to show: no sender anywhere, no subject, no date.
    fixture::ItemDesc empty = Item(0x0100000000001009ull, "IPM.Note", "", "");
    empty.deliveryTime = 0;
    add(empty, {});
    // A sender given, but no message record: shown unless the advance scan
    // checks the message index (the tests add it where it is expected).
    return c;
}

fixture::ItemDesc Unindexed() {
    fixture::ItemDesc item = Item(0x010000000000100Aull, "IPM.Note", "Una", "unindexed");
    item.omitMessageRecord = true;
    return item;
}

fixture::StoreDesc Describe(const fixture::EseLayout& layout, const FolderCase& inbox,
                            const std::vector<fixture::ItemDesc>& others) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    fixture::FolderDesc top{
        0x0100000000000100ull, kMailboxId, kMailboxId, "Top", "IPF.Note", "/", {}};
    fixture::FolderDesc folder{kInboxId,   top.id,   kMailboxId, "Inbox",
                               "IPF.Note", "/Inbox", inbox.items};
    fixture::FolderDesc other{kOtherId, top.id, kMailboxId, "Other", "IPF.Note", "/Other", others};
    desc.folders = {top, folder, other};
    return desc;
}

// The grid's row key read back as the message id.
uint64_t KeyOf(const GridRow& row) {
    // The stored id bytes (high byte first) in reverse order.
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | row.key[i];
    return id;
}

void ExpectRows(const std::vector<GridRow>& rows, std::vector<ExpectedRow> expected) {
    std::vector<const GridRow*> got;
    for (const GridRow& r : rows) got.push_back(&r);
    std::sort(got.begin(), got.end(),
              [](const GridRow* a, const GridRow* b) { return KeyOf(*a) < KeyOf(*b); });
    std::sort(expected.begin(), expected.end(),
              [](const ExpectedRow& a, const ExpectedRow& b) { return a.id < b.id; });
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const GridRow& r = *got[i];
        const ExpectedRow& e = expected[i];
        SCOPED_TRACE(e.subject);
        EXPECT_EQ(KeyOf(r), e.id);
        EXPECT_EQ(r.texts[3], e.from);
        EXPECT_EQ(r.texts[4], e.subject);
        EXPECT_EQ(r.texts[6], "");
        EXPECT_EQ(r.texts[7], e.date);
        EXPECT_EQ(r.texts[8], e.status);
        EXPECT_EQ(r.texts[9], e.start);
        EXPECT_EQ(r.texts[10], e.end);
        EXPECT_EQ(r.texts[0], "");
        EXPECT_EQ(r.texts[5], "");
        EXPECT_EQ(r.images[1], e.icon);
        EXPECT_EQ(r.images[2], e.attachment);
        EXPECT_EQ(r.deleted, e.deleted);
    }
}

class FolderListing : public ::testing::TestWithParam<LayoutMode> {
protected:
    bool Large() const { return GetParam().layout.LargePages(); }
    bool IndexChecked() const { return !Large() && GetParam().mode == 2; }
};

TEST_P(FolderListing, ListsTheFolderRowByRow) {
    const FolderCase inbox = InboxCase();
    FolderCase withUnindexed = inbox;
    withUnindexed.items.push_back(Unindexed());
    // Items of another folder of the same mailbox.
    const std::vector<fixture::ItemDesc> others = {
        Item(0x0100000000002001ull, "IPM.Note", "Out", "elsewhere")};
    ScannedStore store(Describe(GetParam().layout, withUnindexed, others), GetParam().mode);
    ASSERT_TRUE(store.ok);
    CStoreEngine& e = *store.engine;
    const uint32_t savedColour = g_appointmentColour;
    g_appointmentColour = 10;

    std::vector<ExpectedRow> expected = inbox.rows;
    // Without the message index check a row with a sender needs no record.
    if (!IndexChecked())
        expected.push_back({0x010000000000100Aull, "Una", "unindexed", kMarchText, "", "", ""});

    ASSERT_TRUE(e.LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    EXPECT_EQ(store.grid.removeAllCalls, 1);
    ExpectRows(store.grid.rows, expected);

    // The calendar row's appointment runs between the dates its numbers give.
    ASSERT_EQ(store.planner.appointments.size(), 1u);
    const PlannerAppointment& a = store.planner.appointments[0];
    const auto meeting = std::find_if(store.grid.rows.begin(), store.grid.rows.end(),
                                      [](const GridRow& r) { return r.texts[4] == "meeting"; });
    ASSERT_NE(meeting, store.grid.rows.end());
    EXPECT_EQ(DateOf(a.start), DateOf(FileTimeTextToDate(meeting->texts[9])));
    EXPECT_EQ(DateOf(a.end), DateOf(FileTimeTextToDate(meeting->texts[10])));
    EXPECT_EQ(DateOf(a.end), DateOf(platform::FileTimeToLocalDate(kJuly)));
    EXPECT_EQ(DateOf(a.shownOn), DateOf(a.start));
    EXPECT_EQ(a.text, "meeting");
    EXPECT_FALSE(a.allDay);
    EXPECT_EQ(a.colour, 10u);

    // The selected folder stays set for the previews that follow.
    if (Large()) {
        EXPECT_EQ(g_selectedFolderId, " 01 00 00 00 00 00 01 01");
        EXPECT_EQ(g_selectedFolderTable.rfind("FOLDERS-", 0), 0u);
    } else {
        EXPECT_EQ(g_selectedFolderId, "");
        EXPECT_EQ(g_folderKey, 0u);
    }

    // The colour counter goes on across listings; the grid is emptied first.
    ASSERT_TRUE(e.LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.planner.appointments.size(), 2u);
    EXPECT_EQ(store.planner.appointments[1].colour, 7010u);
    ExpectRows(store.grid.rows, expected);

    // The other folder shows only its own row.
    ASSERT_TRUE(e.LoadFolderItems(store.tree.Find("Other"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    EXPECT_EQ(store.grid.rows[0].texts[4], "elsewhere");
    g_appointmentColour = savedColour;
}

// A calendar item with only a start or only an end: the other one is a day
// of 24 hours away, converted to local time once, in the grid's numbers, in
// the planner and so in the preview that reads the numbers back; also across
// a change to daylight-saving time.
TEST_P(FolderListing, CalendarItemsWithoutStartOrEndAreADayLong) {
    // 2021-03-13 17:00 UTC is noon in New York, the day before the clocks
    // go forward; 24 hours later it is 13:00 there.
    const uint64_t beforeChange = FileTimeUtc(2021, 3, 13, 17, 0);
    const struct {
        const char* name;
        const char* startColumn;  // null: none
        const char* endColumn;
        uint64_t start, end;  // the FILETIMEs given
        uint64_t wantStart, wantEnd;
        const char* startText;  // the local dates the planner shows
        const char* endText;
    } cases[] = {
        {"only an end", nullptr, "T8041", 0, kJuly, kJuly - kDay, kJuly, "Sat 07/03/2021 12:00 PM",
         kJulyText},
        {"only a start", "T8032", nullptr, kJuly, 0, kJuly, kJuly + kDay, kJulyText,
         "Mon 07/05/2021 12:00 PM"},
        {"only a start before the clocks go forward", "T60", nullptr, beforeChange, 0,
         beforeChange, beforeChange + kDay, "Sat 03/13/2021 12:00 PM", "Sun 03/14/2021 01:00 PM"},
        {"only an end after the clocks go forward", nullptr, "T61", 0, beforeChange + kDay,
         beforeChange, beforeChange + kDay, "Sat 03/13/2021 12:00 PM", "Sun 03/14/2021 01:00 PM"},
        {"both", "T60", "T61", kMarch, kJuly, kMarch, kJuly, kMarchText, kJulyText},
    };
    FolderCase inbox;
    for (size_t i = 0; i < std::size(cases); ++i) {
        fixture::ItemDesc item = Item(0x0100000000003001ull + i, "IPM.Appointment", "Cal",
                                      cases[i].name);
        if (cases[i].startColumn)
            item.listingProperties[cases[i].startColumn] = FileTimeBytes(cases[i].start);
        if (cases[i].endColumn)
            item.listingProperties[cases[i].endColumn] = FileTimeBytes(cases[i].end);
        inbox.items.push_back(std::move(item));
    }
    ScannedStore store(Describe(GetParam().layout, inbox, {}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), std::size(cases));
    ASSERT_EQ(store.planner.appointments.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = std::find_if(store.grid.rows.begin(), store.grid.rows.end(),
                                      [&](const GridRow& r) { return r.texts[4] == c.name; });
        ASSERT_NE(row, store.grid.rows.end());
        EXPECT_EQ(row->texts[9], Decimal(c.wantStart));
        EXPECT_EQ(row->texts[10], Decimal(c.wantEnd));
        const auto a = std::find_if(
            store.planner.appointments.begin(), store.planner.appointments.end(),
            [&](const PlannerAppointment& p) { return p.text == c.name; });
        ASSERT_NE(a, store.planner.appointments.end());
        EXPECT_EQ(platform::FormatDateText(a->start), c.startText);
        EXPECT_EQ(platform::FormatDateText(a->end), c.endText);
    }
}

// A short folder of a large-page store whose one row needs its sender and
// has no message record: the advance scan then reads the body table, which
// holds the messages of every folder, through its page index. That read moves
// the progress bar and ends on Stop.
TEST(FolderListingSenderLookup, ReadingTheWholeBodyTableShowsProgressAndStops) {
    FolderCase small;
    fixture::ItemDesc orphan = Item(0x0100000000001001ull, "IPM.Note", "", "orphan");
    orphan.omitMessageRecord = true;
    small.items.push_back(orphan);
    std::vector<fixture::ItemDesc> big;
    for (uint64_t i = 0; i < 3000; ++i) {
        fixture::ItemDesc item = Item(0x0100000000010000ull + i, "IPM.Note", "Bob", "big");
        item.from = {{"Bob", "bob@example.com"}};
        big.push_back(std::move(item));
    }
    struct Progress : IProgressBar {
        void SetPos(int position) override {
            positions.push_back(position);
            if (stopAtFirst) stop = true;
        }
        std::vector<int> positions;
        bool stopAtFirst = false;
        bool stop = false;
        int asked = 0;
        int askedAfterStop = 0;
    };
    size_t fullRead = 0;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "read to the end");
        ScannedStore store(Describe(fixture::kLargeLayout, small, big), 2);
        ASSERT_TRUE(store.ok);
        Progress progress;
        progress.stopAtFirst = stop;
        CStoreEngine& e = *store.engine;
        e.ports.progressBar = &progress;
        e.ports.callbackContext = &progress;
        e.ports.progressCallback = [](void* context) {
            auto* p = static_cast<Progress*>(context);
            ++p->asked;
            if (p->stop) ++p->askedAfterStop;
            return p->stop;
        };
        ASSERT_TRUE(e.LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
        EXPECT_TRUE(store.grid.rows.empty());
        if (!stop) {
            // One position a page of the body table, rising to the last.
            fullRead = progress.positions.size();
            ASSERT_GE(fullRead, 5u);
            EXPECT_TRUE(std::is_sorted(progress.positions.end() - 4, progress.positions.end()));
            EXPECT_GE(progress.positions.back(), 80);
            EXPECT_GE(progress.asked, static_cast<int>(fullRead));
        } else {
            // Stop asked for at the first position: the read ends there (the
            // steps it unwinds through may each ask once more).
            EXPECT_LE(progress.askedAfterStop, 4);
            EXPECT_LE(progress.positions.size(), 2u);
            EXPECT_LT(progress.positions.size(), fullRead);
        }
    }
}

TEST_P(FolderListing, OptionsChangeWhatIsShown) {
    FolderCase inbox;
    inbox.items = {Unindexed(), Item(0x010000000000100Bull, "IPM.Note", "Row", "own sender"),
                   Item(0x010000000000100Cull, "REPORT.Delivery", "Rep", "report")};
    inbox.items[1].from = {{"Rec", "rec@example.com"}};
    const std::vector<fixture::ItemDesc> others = {
        Item(0x0100000000002001ull, "IPM.Note", "Out", "elsewhere")};
    struct Option {
        const char* name;
        void (*configure)(CStoreEngine&);
        std::vector<std::string> subjects;  // shown, in key order
    };
    const bool checked = IndexChecked();
    const Option options[] = {
        {"defaults", nullptr,
         checked ? std::vector<std::string>{"own sender"}
                 : std::vector<std::string>{"unindexed", "own sender"}},
        {"show all messages",
         [](CStoreEngine& e) { e.settings.showAllMessages = true; },
         {"unindexed", "own sender"}},
        {"show all types", [](CStoreEngine& e) { e.settings.showAllItemTypes = true; },
         checked ? std::vector<std::string>{"own sender", "report"}
                 : std::vector<std::string>{"unindexed", "own sender", "report"}},
        // Every sender from the message record: rows without one go.
        {"from message table",
         [](CStoreEngine& e) { e.settings.fromFromMessageTable = true; },
         {"own sender"}},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.name);
        ScannedStore store(Describe(GetParam().layout, inbox, others), GetParam().mode,
                           o.configure);
        ASSERT_TRUE(store.ok);
        ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
        std::vector<std::string> subjects;
        for (const GridRow& r : store.grid.rows) subjects.push_back(r.texts[4]);
        std::sort(subjects.begin(), subjects.end());
        std::vector<std::string> wanted = o.subjects;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(subjects, wanted);
        if (std::string(o.name) == "from message table") {
            ASSERT_EQ(store.grid.rows.size(), 1u);
            EXPECT_EQ(store.grid.rows[0].texts[3], "Rec<rec@example.com>");
        }
    }
}

TEST_P(FolderListing, NodesWithoutAFolder) {
    ScannedStore store(Describe(GetParam().layout, InboxCase(), {}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    CStoreEngine& e = *store.engine;
    // The root and mailbox nodes: no folder behind them at format update 17;
    // before, they name tables that do not exist and list nothing.
    for (TreeItem node : {e.treeNodes.rootTreeItem, store.tree.Find("Mailbox One")}) {
        store.grid.rows.push_back(GridRow{});
        EXPECT_EQ(e.LoadFolderItems(node, &store.grid), !Large());
        EXPECT_TRUE(store.grid.rows.empty());
        EXPECT_EQ(g_selectedFolderId, "");
        EXPECT_EQ(g_folderKey, 0u);
    }
}

// A stop during the walk keeps the rows added so far.
TEST_P(FolderListing, AStopKeepsTheRowsAdded) {
    FolderCase inbox;
    for (uint64_t i = 0; i < 1500; ++i)
        inbox.items.push_back(
            Item(0x0100000000010000ull + i, "IPM.Note", "S", ("m" + std::to_string(i)).c_str()));
    ScannedStore store(Describe(GetParam().layout, inbox, {}), GetParam().mode);
    ASSERT_TRUE(store.ok);
    CStoreEngine& e = *store.engine;
    ASSERT_TRUE(e.LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1500u);

    // The user clicks elsewhere once some rows are shown.
    e.ports.progressCallback = [](void* grid) {
        return !static_cast<FakeItemGrid*>(grid)->rows.empty();
    };
    e.ports.callbackContext = &store.grid;
    EXPECT_TRUE(e.LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    EXPECT_GT(store.grid.rows.size(), 0u);
    EXPECT_LT(store.grid.rows.size(), 1500u);
}

// Rows without a sender of their own, over many pages of the message (or
// body) table, between the rows of another folder: each gets the sender its
// message record gives, from whichever of the four columns holds it.
TEST_P(FolderListing, LooksUpTheSenderOfEveryRowInEveryColumn) {
    using namespace std::string_literals;
    const std::string carol = "\x01\0\0\0\x0b"s + "Carol Brown" + '\0';
    const std::string dave = "\x01\0\0\0\x0a"s + "Dave Green" + '\0';
    const struct {
        std::map<std::string, std::string> columns;
        const char* from;
    } senders[] = {
        {{{"N67b5", AddressListBlob({{"Ann", "ann@example.com"}})}}, "Ann<ann@example.com>"},
        {{{"N67b5", carol}, {"N67b6", AddressListBlob({{"Bob Jones", "bob@example.com"}})}},
         "Bob Jones<bob@example.com>"},
        {{{"L3fde", AddressListBlob({{"Alice", "alice@example.com"}})}},
         "Alice<alice@example.com>"},
        {{{"N6776", AddressListBlob({{"Dan", "dan@example.com"}})}}, "Dan<dan@example.com>"},
        {{{"L3fde", dave}, {"N6776", carol}}, "Dave Green"},
    };
    FolderCase inbox;
    std::vector<fixture::ItemDesc> others;
    std::vector<ExpectedRow> expected;
    for (uint64_t i = 0; i < 600; ++i) {
        const std::string subject = "s" + std::to_string(i);
        fixture::ItemDesc item = Item(0x0100000000010000ull + 2 * i, "IPM.Note", "",
                                      subject.c_str());
        item.properties = senders[i % 5].columns;
        inbox.items.push_back(item);
        expected.push_back({item.id, senders[i % 5].from, subject, kMarchText, "", "", ""});
        // Another folder's message between each two of them.
        fixture::ItemDesc other = Item(item.id + 1, "IPM.Note", "", "elsewhere");
        other.properties = senders[(i + 1) % 5].columns;
        others.push_back(other);
    }
    ScannedStore store(Describe(GetParam().layout, inbox, others), GetParam().mode);
    ASSERT_TRUE(store.ok);
    ASSERT_TRUE(store.engine->LoadFolderItems(store.tree.Find("Inbox"), &store.grid));
    ExpectRows(store.grid.rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderListing, AllLayoutModes(), LayoutModeName);

}  // namespace
