/*
 * Tests the list pane, which lays out a tool bar, a caption, a busy animation, an item grid and a
 * planner. The pane reports a row selection both as an application event sent to a receiver object
 * and as the ItemChosen signal. Rows go in through the grid's AddRow as GridRow values and reach
 * the model in batches, so tests call Model().Flush before reading it. Separate suites cover the
 * layout arithmetic, command enabling, tool bar contents, planner view types, column setup,
 * pictures of a calendar folder, ItemRow copying and focus on pointer hover.
 */
#include "ui/list_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <vector>

#include "platform/file_time.h"
#include "tests/ui/grid_rows.h"
#include "ui/app_events.h"
#include "ui/item_grid_view.h"
#include "ui/planner_view.h"

namespace {

using ui::CZorvaneListView;

// Records the item-selection events it receives.
class Receiver : public QObject {
public:
    // One received event: its wParam and the eight-byte key it carries.
    struct Seen {
        quintptr wParam;
        std::array<uint8_t, 8> key;
    };
    // Only item-selection events are recorded and accepted; every other event goes to QObject so
    // normal object handling still works.
    bool event(QEvent* event) override {
        if (event->type() != static_cast<QEvent::Type>(WM_APP_ITEM_SELECTED))
            return QObject::event(event);
        auto* message = static_cast<AppMessageEvent*>(event);
        seen.push_back({message->wParam, message->key});
        return true;
    }
    std::vector<Seen> seen;
};

class ListViewTest : public ::testing::Test {
protected:
    // The receiver is set before any row exists, so every selection event the pane sends is
    // caught.
    ListViewTest() {
        pane.resize(800, 400);
        pane.SetItemSelectedReceiver(&receiver);
    }
    // Types alternate between 0 and 8, and row i gets keys starting at i*8, so no two rows share
    // key bytes. The flush moves any pending rows into the model at once.
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            pane.Grid()->AddRow(MakeGridRow({.type = i % 2 ? 8 : 0,
                                             .from = "Sender " + std::to_string(i),
                                             .subject = "Subject " + std::to_string(i),
                                             .keyByte = static_cast<uint8_t>(i * 8)}));
        pane.Grid()->Model().Flush();
    }
    // Reads the enabled state of the action behind a command id.
    bool Enabled(int id) const { return pane.CommandAction(id)->isEnabled(); }

    CZorvaneListView pane;
    Receiver receiver;
};

// UpdateItemCount returns the number it shows in the caption.
TEST_F(ListViewTest, CaptionNamesTheFolderAndCountsItsItems) {
    pane.SetFolder("Inbox", {}, false);
    EXPECT_EQ(pane.UpdateItemCount({}), 0);
    // A folder listed without rows says so: an empty list is not a success
    // to be taken for granted.
    EXPECT_EQ(pane.CaptionText(), "Inbox (no items found)");
    EXPECT_FALSE(Enabled(CZorvaneListView::ID_LIST_SAVE_HTML));

    // The twelve rows are not flushed, yet the count includes them.
    for (int i = 0; i < 12; ++i) pane.Grid()->AddRow(MakeGridRow({}));
    // Rows still waiting for their batch count too.
    EXPECT_EQ(pane.UpdateItemCount({}), 12);
    EXPECT_EQ(pane.CaptionText(), "Inbox (12)");
    EXPECT_TRUE(Enabled(CZorvaneListView::ID_LIST_SAVE_HTML));

    // A new folder starts at 0 again until it is counted.
    pane.SetFolder("Calendar", {}, true);
    // SetFolder resets the count. The caption shows the bare name until UpdateItemCount runs, and
    // saving stays disabled.
    EXPECT_EQ(pane.ItemCount(), 0);
    EXPECT_EQ(pane.CaptionText(), "Calendar");
    EXPECT_FALSE(Enabled(CZorvaneListView::ID_LIST_SAVE_HTML));
}

// Expected geometry for one pane width, planner state and busy state; the height is 300 in every
// case.
struct LayoutCase {
    const char* name;
    int width;
    bool planner;
    bool busy;
    QRect grid, planner_, caption;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ListLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ListLayoutTest, PlacesTheChildrenByTheLayoutRule) {
    const LayoutCase& c = GetParam();
    CZorvaneListView pane;
    pane.resize(c.width, 300);
    pane.SetFolder("Folder", {}, c.planner);
    pane.SetBusy(c.busy);
    // The tool bar is always 170 by 25 at the top left.
    EXPECT_EQ(pane.ToolBar()->geometry(), QRect(0, 0, 170, 25));
    EXPECT_EQ(pane.Grid()->geometry(), c.grid);
    EXPECT_EQ(pane.Planner()->geometry(), c.planner_);
    EXPECT_EQ(pane.Planner()->isHidden(), !c.planner);
    EXPECT_EQ(pane.CaptionWidget()->geometry(), c.caption);
    EXPECT_EQ(pane.BusyAnimation()->isHidden(), !c.busy);
    if (c.busy) {
        // The animation sits right after the tool bar and is 21 pixels wide.
        EXPECT_EQ(pane.BusyAnimation()->geometry(), QRect(170, 0, 21, 25));
    }
}

// Below the 25-pixel bar, the grid takes width/2 rounded down and the planner the rest, so 401
// gives 200 and 201. The caption runs from x 170, or 191 when busy, to the right edge. At width
// 100 while busy that would be negative, so its width is 0. A hidden planner has an empty
// rectangle and the grid takes the full width.
INSTANTIATE_TEST_SUITE_P(
    Widths, ListLayoutTest,
    ::testing::Values(
        LayoutCase{
            "Even", 400, true, false, {0, 25, 200, 275}, {200, 25, 200, 275}, {170, 0, 230, 25}},
        LayoutCase{
            "Odd", 401, true, false, {0, 25, 200, 275}, {200, 25, 201, 275}, {170, 0, 231, 25}},
        LayoutCase{
            "NoPlanner", 401, false, false, {0, 25, 401, 275}, {0, 0, 0, 0}, {170, 0, 231, 25}},
        LayoutCase{"Busy", 400, false, true, {0, 25, 400, 275}, {0, 0, 0, 0}, {191, 0, 209, 25}},
        LayoutCase{
            "Narrow", 100, true, true, {0, 25, 50, 275}, {50, 25, 50, 275}, {191, 0, 0, 25}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The calendar command hides the planner: the grid takes the full width and the view-type commands
// turn off. A second trigger restores both. PlannerShownChanged carries false and then true.
TEST_F(ListViewTest, TogglingThePlannerTwiceGivesTheLayoutBack) {
    pane.resize(400, 300);
    pane.SetFolder("Calendar", {}, true);
    QSignalSpy shown(&pane, &CZorvaneListView::PlannerShownChanged);
    const QRect grid = pane.Grid()->geometry();

    pane.CommandAction(CZorvaneListView::ID_LIST_CALENDAR)->trigger();
    EXPECT_EQ(pane.Grid()->geometry(), QRect(0, 25, 400, 275));
    EXPECT_FALSE(Enabled(CZorvaneListView::ID_CALENDAR_MONTH));
    pane.CommandAction(CZorvaneListView::ID_LIST_CALENDAR)->trigger();
    EXPECT_EQ(pane.Grid()->geometry(), grid);
    EXPECT_TRUE(Enabled(CZorvaneListView::ID_CALENDAR_MONTH));

    ASSERT_EQ(shown.count(), 2);
    EXPECT_FALSE(shown[0][0].toBool());
    EXPECT_TRUE(shown[1][0].toBool());
}

// Save needs rows, Stop needs the busy state, the calendar toggle is always enabled, and the four
// view types follow whether the folder has a planner.
TEST_F(ListViewTest, CommandsFollowCountBusyAndPlanner) {
    const int types[] = {CZorvaneListView::ID_CALENDAR_DAY, CZorvaneListView::ID_CALENDAR_WORKWEEK,
                         CZorvaneListView::ID_CALENDAR_WEEK, CZorvaneListView::ID_CALENDAR_MONTH};
    struct State {
        bool planner, busy;
        int rows;
    };
    for (const State s : {State{false, false, 0}, State{true, false, 3}, State{false, true, 0},
                          State{true, true, 5}}) {
        SCOPED_TRACE(testing::Message() << s.planner << s.busy << s.rows);
        // Rows are removed first so each state starts with exactly s.rows rows.
        pane.Grid()->RemoveAll();
        pane.SetFolder("F", {}, s.planner);
        pane.SetBusy(s.busy);
        for (int i = 0; i < s.rows; ++i) pane.Grid()->AddRow(MakeGridRow({}));
        pane.UpdateItemCount({});
        EXPECT_EQ(Enabled(CZorvaneListView::ID_LIST_SAVE_HTML), s.rows != 0);
        EXPECT_EQ(Enabled(CZorvaneListView::ID_LIST_STOP), s.busy);
        EXPECT_TRUE(Enabled(CZorvaneListView::ID_LIST_CALENDAR));
        for (int id : types) EXPECT_EQ(Enabled(id), s.planner);
    }

    // The last state is busy, so Stop is enabled and triggering it emits StopRequested.
    QSignalSpy stop(&pane, &CZorvaneListView::StopRequested);
    pane.CommandAction(CZorvaneListView::ID_LIST_STOP)->trigger();
    EXPECT_EQ(stop.count(), 1);
}

// The command ids 32870 to 32876 are kept in tool bar order as each action's data. Some prompts
// and tips differ only in leading or trailing blanks, and they are compared exactly as written.
TEST_F(ListViewTest, ToolBarHasTheSevenCommandsWithTheirPrompts) {
    struct Expected {
        int id;
        const char* prompt;
        const char* tip;
    };
    const Expected expected[] = {
        {32870, "Save list information to HTML file", "Save list information to HTML file"},
        {32871, "Stop current process ", " Stop current process "},
        {32872, "Show/hide Calendar view", "Show/hide Calendar view"},
        {32873, "Show one day", "Show one day"},
        {32874, "Show working days", "Show working days"},
        {32875, "Show week days ", " Show week days"},
        {32876, "Show month days ", " Show month days"},
    };
    const QList<QAction*> actions = pane.ToolBar()->actions();
    ASSERT_EQ(actions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(actions[i]->data().toInt(), expected[i].id);
        EXPECT_EQ(actions[i]->statusTip(), expected[i].prompt);
        EXPECT_EQ(actions[i]->toolTip(), expected[i].tip);
        EXPECT_FALSE(actions[i]->icon().isNull());
    }
    // Every button fits the tool bar's 170 pixels: none is pushed into an
    // overflow menu.
    pane.show();
    // Buttons are laid out only once the pane is shown, which is why show comes before the
    // visibility check.
    for (QAction* action : actions)
        EXPECT_TRUE(pane.ToolBar()->widgetForAction(action)->isVisible());
}

// Folders with a planner start in the week view. The loop runs from type 3 down to 0, so it ends
// on day, and the next planner folder keeps that type.
TEST_F(ListViewTest, PlannerTypeCommandsSetTheView) {
    pane.SetFolder("Calendar", {}, true);
    EXPECT_EQ(pane.Planner()->GetViewType(), ui::PlannerView::kWeek);
    const int ids[] = {CZorvaneListView::ID_CALENDAR_DAY, CZorvaneListView::ID_CALENDAR_WORKWEEK,
                       CZorvaneListView::ID_CALENDAR_WEEK, CZorvaneListView::ID_CALENDAR_MONTH};
    for (int type = 3; type >= 0; --type) {
        pane.CommandAction(ids[type])->trigger();
        EXPECT_EQ(pane.Planner()->GetViewType(), type);
    }
    // The type stays across folders.
    pane.SetFolder("Other calendar", {}, true);
    EXPECT_EQ(pane.Planner()->GetViewType(), ui::PlannerView::kDay);
}

TEST_F(ListViewTest, SelectingARowSendsItsKeyOnceWithTabFreeTexts) {
    // Row 1 has type 8, keys from 0x40 upward, and tabs in its texts.
    pane.Grid()->AddRow(MakeGridRow({.type = 0, .from = "a", .subject = "b", .keyByte = 1}));
    pane.Grid()->AddRow(MakeGridRow({.type = 8,
                                     .from = "Ann\tLee",
                                     .subject = "Plan\t\tB",
                                     .date = "Tue 03/04/2008 13:05 PM",
                                     .keyByte = 0x40}));
    pane.Grid()->Model().Flush();
    QSignalSpy chosen(&pane, &CZorvaneListView::ItemChosen);

    // One event goes out with the type as wParam and the row's key. ItemChosen carries the from
    // text, subject, type and date, with each tab turned into one space.
    pane.Grid()->SelectRow(1);
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(receiver.seen[0].wParam, 8u);
    EXPECT_EQ(receiver.seen[0].key,
              (std::array<uint8_t, 8>{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "Ann Lee");
    EXPECT_EQ(chosen[0][1].toString(), "Plan  B");
    EXPECT_EQ(chosen[0][2].toInt(), 8);
    EXPECT_EQ(chosen[0][3].toString(), "Tue 03/04/2008 13:05 PM");
    // The grid keeps its own text.
    EXPECT_EQ(pane.Grid()->CurrentRowText(3), "Ann\tLee");

    // The same row again (deselected and picked once more) sends nothing.
    pane.Grid()->SelectRow(-1);
    // Choosing the same row again after deselecting sends nothing. A different row is sent at
    // once, as row 0 with type 0 shows next.
    pane.Grid()->SelectRow(1);
    EXPECT_EQ(receiver.seen.size(), 1u);

    pane.Grid()->SelectRow(0);
    ASSERT_EQ(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[1].wParam, 0u);
}

// After RemoveAll and a refill, row 0 has the same key as the row sent before, yet selecting it is
// still sent.
TEST_F(ListViewTest, FirstClickAfterARefillIsServed) {
    Fill(3);
    pane.Grid()->SelectRow(0);
    ASSERT_EQ(receiver.seen.size(), 1u);

    QSignalSpy changed(pane.Grid(), &ui::ItemGridView::SelectedRowChanged);
    pane.Grid()->RemoveAll();
    EXPECT_EQ(changed.count(), 0);  // emptying is no choice of the user's
    Fill(3);
    pane.Grid()->SelectRow(0);
    EXPECT_EQ(receiver.seen.size(), 2u);
}

// Focus in and out, for each reason, leaves no current row and sends no event.
TEST_F(ListViewTest, FocusAloneSelectsNothing) {
    Fill(3);
    for (Qt::FocusReason reason :
         {Qt::TabFocusReason, Qt::OtherFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent focus(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(pane.Grid(), &focus);
        QFocusEvent blur(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(pane.Grid(), &blur);
    }
    EXPECT_TRUE(receiver.seen.empty());
    EXPECT_EQ(pane.Grid()->CurrentRow(), -1);
    EXPECT_EQ(pane.Grid()->CurrentRowText(4), "");
}

// AddRow inserts two full batches into the model directly and holds back the last 10 rows.
// qWaitFor runs the event loop for up to 10 seconds until they arrive as a third insertion.
TEST_F(ListViewTest, RowsReachTheViewInBatches) {
    QSignalSpy inserted(&pane.Grid()->Model(), &QAbstractItemModel::rowsInserted);
    const int rows = 2 * ui::ItemGridModel::kBatchRows + 10;
    for (int i = 0; i < rows; ++i) pane.Grid()->AddRow(MakeGridRow({}));
    EXPECT_EQ(inserted.count(), 2);
    // The rest follows from the event loop, as one more batch.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 3; }, 10000));
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(pane.Grid()->Model().rowCount(), rows);
}

// Widths are given for columns 0 to 10, and 0 means hidden. Columns 0 to 2 are fixed-width and
// have no header text, hidden columns are fixed too, and the vertical header is fixed. Refilling
// twice shows the setup survives RemoveAll.
TEST_F(ListViewTest, ColumnsKeepTheirWidthsAndHiddenStateAcrossRefills) {
    Fill(4);
    pane.Grid()->RemoveAll();
    Fill(2);
    const QHeaderView* header = pane.Grid()->horizontalHeader();
    const int widths[] = {20, 20, 20, 150, 200, 0, 0, 200, 200, 0, 0};
    for (int column = 0; column < GridRow::kColumns; ++column) {
        SCOPED_TRACE(column);
        const bool hidden = widths[column] == 0;
        EXPECT_EQ(pane.Grid()->isColumnHidden(column), hidden);
        if (!hidden) {
            EXPECT_EQ(header->sectionSize(column), widths[column]);
        }
        const bool fixed = column <= 2 || hidden;
        EXPECT_EQ(header->sectionResizeMode(column) == QHeaderView::Fixed, fixed);
        EXPECT_EQ(pane.Grid()->Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).isNull(),
                  column <= 2);
    }
    EXPECT_EQ(pane.Grid()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

// A deleted row's text is red, checked here in the subject column, and its column 8 holds "
// DELETED". A kept row gives no foreground value, so the view's default colour applies. Type 7 has
// a non-null icon in column 1.
TEST_F(ListViewTest, DeletedRowsShowInRed) {
    pane.Grid()->AddRow(MakeGridRow({.type = 7, .subject = "gone", .deleted = true}));
    pane.Grid()->AddRow(MakeGridRow({.type = 7, .subject = "kept"}));
    auto& model = pane.Grid()->Model();
    model.Flush();
    EXPECT_EQ(model.data(model.index(0, 4), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(255, 0, 0));
    EXPECT_EQ(model.data(model.index(0, 8), Qt::DisplayRole).toString(), " DELETED");
    EXPECT_FALSE(model.data(model.index(1, 4), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DecorationRole).value<QIcon>().isNull());
}

}  // namespace

namespace {

// A calendar folder listed through the ports, as the engine fills it; the
// pictures go to VALDOR_SHOTS_DIR when it is set.
TEST(ListViewPicture, CalendarFolderThroughThePorts) {
    CZorvaneListView pane;
    // At 1180 pixels wide, the grid and planner get 590 each.
    pane.resize(1180, 430);
    pane.SetFolder("Calendar", QIcon(":/list/calendar.png"), true);
    // The folder is filled only through the IItemGrid and IPlanner interfaces.
    IItemGrid& grid = *pane.Grid();
    IPlanner& planner = *pane.Planner();
    // A fixed today keeps the pictures independent of the day the test runs.
    pane.Planner()->SetToday(QDate(2026, 12, 16));

    struct Entry {
        int day, hour, minutes;
        const char* from;
        const char* subject;
        bool attachment;
    };
    const Entry entries[] = {
        {14, 9, 60, "Maria Keller", "Weekly planning", false},
        {14, 13, 90, "Tom Brandt", "Budget review Q1", true},
        {15, 10, 30, "Lena Fischer", "Call with supplier", false},
        {16, 8, 45, "Maria Keller", "Stand-up", false},
        {16, 11, 120, "Jonas Weber", "Design workshop", true},
        {16, 15, 60, "IT Service Desk", "Mailbox migration", false},
        {17, 14, 60, "Tom Brandt", "Interview: backend developer", false},
        {18, 9, 240, "Lena Fischer", "Training: safety at work", true},
        {18, 16, 30, "Maria Keller", "Retrospective", false},
        {19, 10, 60 * 50, "Jonas Weber", "Trip to Hamburg", false},
    };
    // Colours start at 10 and step by 7000, so each appointment has its own colour value.
    uint32_t colour = 10;
    uint8_t key = 0;
    for (const Entry& e : entries) {
        // The end is found by adding the minutes to the start in QDateTime. That way the 50-hour
        // entry on the 19th ends on the right day before being converted to the platform's date
        // form.
        const auto start = platform::MakeLocalDate(2026, 12, e.day, e.hour, 0, 0);
        const QDateTime until =
            QDateTime(QDate(2026, 12, e.day), QTime(e.hour, 0)).addSecs(e.minutes * 60);
        const auto end =
            platform::MakeLocalDate(until.date().year(), until.date().month(), until.date().day(),
                                    until.time().hour(), until.time().minute(), 0);
        grid.AddRow(MakeGridRow({.type = 8,
                                 .from = e.from,
                                 .subject = e.subject,
                                 .date = platform::FormatDateText(start),
                                 .attachment = e.attachment,
                                 .keyByte = key++}));
        PlannerAppointment a;
        a.start = start;
        a.end = end;
        a.shownOn = start;
        a.text = e.subject;
        a.colour = colour;
        colour += 7000;
        planner.AddAppointment(a);
    }
    EXPECT_EQ(pane.UpdateItemCount(QIcon(":/list/calendar.png")), 10);
    EXPECT_TRUE(pane.CaptionText().startsWith("Calendar")) << pane.CaptionText().toStdString();
    EXPECT_TRUE(pane.CaptionText().contains("10")) << pane.CaptionText().toStdString();
    // Three entries start on 16 December, at 8, 11 and 15 o'clock.
    planner.SetDate(platform::MakeLocalDate(2026, 12, 16, 0, 0, 0));
    pane.Grid()->SelectRow(4);
    pane.show();
    // The grid and the planner share the pane side by side.
    EXPECT_TRUE(pane.Planner()->isVisible());
    EXPECT_EQ(pane.Grid()->width(), 1180 / 2);
    EXPECT_EQ(pane.Planner()->geometry().left(), 1180 / 2);
    EXPECT_EQ(pane.Planner()->AppointmentCount(), 10);
    EXPECT_EQ(pane.Planner()->Date(), QDate(2026, 12, 16));
    EXPECT_EQ(pane.Planner()->AppointmentsOn(QDate(2026, 12, 16)).size(), 3u);

    // Pictures are saved only when the variable is set; the checks run either way.
    const QString dir = qEnvironmentVariable("VALDOR_SHOTS_DIR");
    const char* names[] = {"day", "work_week", "week", "month"};
    // Days each view shows around Wednesday 16 December 2026.
    const struct {
        int type;
        int days;
    } views[] = {{2, 7}, {3, 28}, {1, 5}, {0, 1}};
    for (const auto& view : views) {
        const int type = view.type;
        pane.OnCalendarType(type);
        EXPECT_EQ(pane.Planner()->GetViewType(), type);
        const QDate first = pane.Planner()->FirstVisibleDay();
        const QDate last = pane.Planner()->LastVisibleDay();
        EXPECT_LE(first, QDate(2026, 12, 16)) << names[type];
        EXPECT_GE(last, QDate(2026, 12, 16)) << names[type];
        EXPECT_GE(first.daysTo(last) + 1, view.days) << names[type];
        // Sampling every third pixel of the planner's part and requiring more than 10 distinct
        // colours tells a drawn view from an empty background.
        const QPixmap picture = pane.grab();
        ASSERT_FALSE(picture.isNull());
        // The planner's half is drawn: more than a blank background.
        const QImage planned = picture.toImage().copy(pane.Planner()->geometry());
        QSet<QRgb> colours;
        for (int y = 0; y < planned.height(); y += 3)
            for (int x = 0; x < planned.width(); x += 3) colours.insert(planned.pixel(x, y));
        EXPECT_GT(colours.size(), 10) << names[type];
        if (!dir.isEmpty())
            picture.save(dir + QStringLiteral("/list_pane_calendar_%1.png").arg(names[type]));
    }
    // The busy picture is taken last so the animation shows beside the finished calendar views.
    pane.SetBusy(true);
    if (!dir.isEmpty()) pane.grab().save(dir + "/list_pane_busy.png");
}

}  // namespace

namespace {

// Columns 0, 3, 6 and 9 get empty text, and the others get column*7 copies of one letter. Images
// are column-1, so column 0 holds -1, while column 4 holds 1000. ItemRow reads 1000 back as -1.
TEST(ItemRow, KeepsEveryCellOfTheRow) {
    GridRow row;
    for (int column = 0; column < GridRow::kColumns; ++column) {
        // Empty, short and long texts side by side, images in and out of range.
        row.texts[column] =
            column % 3 == 0 ? "" : std::string(column * 7, static_cast<char>('a' + column));
        row.images[column] = column == 4 ? 1000 : column - 1;
    }
    row.key = {1, 2, 3, 4, 5, 6, 7, 8};
    row.deleted = true;
    const ui::ItemRow kept(row);
    for (int column = 0; column < GridRow::kColumns; ++column) {
        EXPECT_EQ(kept.Text(column), row.texts[column]) << column;
        EXPECT_EQ(kept.Image(column), column == 4 ? -1 : column - 1) << column;
    }
    EXPECT_EQ(kept.Key(), row.key);
    EXPECT_TRUE(kept.Deleted());
}

}  // namespace

namespace {

TEST(ListViewFocus, PointerOverTheGridGivesItTheKeyboardFocus) {
    CZorvaneListView pane;
    pane.resize(600, 300);
    Receiver receiver;
    pane.SetItemSelectedReceiver(&receiver);
    pane.Grid()->AddRow(MakeGridRow({}));
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    // The caption is made focusable so another widget holds the focus at the start and the grid's
    // gain is visible.
    pane.CaptionWidget()->setFocusPolicy(Qt::StrongFocus);
    pane.CaptionWidget()->setFocus();
    ASSERT_FALSE(pane.Grid()->hasFocus());

    // Moving the pointer over the grid's viewport gives the grid keyboard focus without choosing a
    // row.
    QTest::mouseMove(pane.Grid()->viewport(), QPoint(50, 10));
    EXPECT_TRUE(pane.Grid()->hasFocus());
    EXPECT_TRUE(receiver.seen.empty());
}

}  // namespace
