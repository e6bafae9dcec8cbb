/*
 * Tests PlannerView, a calendar widget: how it turns a ColorRef value into a QColor and picks a
 * contrasting text colour, which days each view type shows around a chosen date, and which
 * appointments AppointmentsOn and AppointmentsBetween return. Appointments are built with the
 * Appointment helper from platform::LocalDate values and added one at a time; tests then set the
 * view type before the date and read back the visible range. Damaged dates are mended or dropped
 * when added, and lookups return appointments in start order. Painting is checked by grabbing the
 * widget and searching the image for the exact red of an appointment's colour.
 */
#include "ui/planner_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "platform/file_time.h"

namespace {

using platform::LocalDate;
using platform::MakeLocalDate;
using ui::PlannerView;

// Builds an appointment shown on its start date; the default colour 0x00FF0000 reads as blue,
// because red is the low byte of these values.
PlannerAppointment Appointment(const LocalDate& start, const LocalDate& end,
                               const std::string& text, uint32_t colour = 0x00FF0000) {
    PlannerAppointment a;
    a.start = start;
    a.end = end;
    a.shownOn = start;
    a.text = text;
    a.colour = colour;
    return a;
}

// Keeps the order AppointmentsOn gives, so tests compare order as well as membership.
std::vector<std::string> TextsOn(const PlannerView& planner, const QDate& day) {
    std::vector<std::string> texts;
    for (const auto* item : planner.AppointmentsOn(day)) texts.push_back(item->text.toStdString());
    return texts;
}

// A ColorRef value, the QColor it should show as, and the text colour expected on that background.
struct ColourCase {
    const char* name;
    uint32_t colorRef;
    QColor shown;
    QColor text;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class PlannerColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PlannerColourTest, ColorRefIsBlueGreenRedAndTextContrasts) {
    const ColourCase& c = GetParam();
    EXPECT_EQ(PlannerView::FromColorRef(c.colorRef), c.shown);
    EXPECT_EQ(PlannerView::TextColourOn(c.shown), c.text);
}

// Worked example: 7010 is 0x1B62, so the low byte 0x62 is red and the next, 0x1B, green, giving
// QColor(0x62, 0x1B, 0); the top byte of 0xFFE0E0E0 plays no part. Dark results such as blue get
// white text, light ones such as yellow black.
INSTANTIATE_TEST_SUITE_P(
    Colours, PlannerColourTest,
    ::testing::Values(ColourCase{"Red", 0x000000FF, QColor(255, 0, 0), Qt::black},
                      ColourCase{"Blue", 0x00FF0000, QColor(0, 0, 255), Qt::white},
                      ColourCase{"Yellow", 0x0000FFFF, QColor(255, 255, 0), Qt::black},
                      ColourCase{"FirstOfARun", 10, QColor(10, 0, 0), Qt::white},
                      ColourCase{"SecondOfARun", 7010, QColor(0x62, 0x1B, 0), Qt::white},
                      ColourCase{"HighByteIgnored", 0xFFE0E0E0, QColor(0xE0, 0xE0, 0xE0),
                                 Qt::black}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// A view type and the first and last day it should show for the chosen date.
struct RangeCase {
    const char* name;
    int type;
    QDate first, last;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class PlannerRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PlannerRangeTest, ViewShowsItsDays) {
    PlannerView planner;
    planner.SetViewType(GetParam().type);
    planner.SetDate(QDate(2026, 12, 16));  // a Wednesday
    EXPECT_EQ(planner.FirstVisibleDay(), GetParam().first);
    EXPECT_EQ(planner.LastVisibleDay(), GetParam().last);
}

// Weeks start on Monday: around Wednesday 16 December 2026 the work week runs from the 14th to the
// 18th and the week to Sunday the 20th. The month view covers six whole weeks, Monday 30 November
// to Sunday 10 January, 42 days.
INSTANTIATE_TEST_SUITE_P(
    Views, PlannerRangeTest,
    ::testing::Values(RangeCase{"Day", PlannerView::kDay, {2026, 12, 16}, {2026, 12, 16}},
                      RangeCase{"WorkWeek", PlannerView::kWorkWeek, {2026, 12, 14}, {2026, 12, 18}},
                      RangeCase{"Week", PlannerView::kWeek, {2026, 12, 14}, {2026, 12, 20}},
                      RangeCase{"Month", PlannerView::kMonth, {2026, 11, 30}, {2027, 1, 10}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// An appointment from Saturday 19 December 22:00 to Monday 21 December 09:00 must appear on each
// of the three days it touches and in any range that contains one of them.
TEST(PlannerView, AppointmentAcrossAWeekBoundaryShowsInBothWeeks) {
    PlannerView planner;
    // Saturday 22:00 to Monday 09:00.
    planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, 19, 22, 0, 0),
                                       MakeLocalDate(2026, 12, 21, 9, 0, 0), "weekend"));
    // The 18th and 22nd lie just outside it on either side and must stay empty.
    for (int day = 18; day <= 22; ++day)
        EXPECT_EQ(TextsOn(planner, QDate(2026, 12, day)).size(), day >= 19 && day <= 21 ? 1u : 0u)
            << day;

    struct Expect {
        int type;
        QDate date;
        bool visible;
    };
    // The week of the 16th ends Sunday the 20th and so holds the weekend part, while the work week
    // of the 16th ends Friday the 18th and misses it; the work week of the 23rd starts Monday the
    // 21st and catches its last morning.
    for (const Expect e : {Expect{PlannerView::kWeek, {2026, 12, 16}, true},
                           Expect{PlannerView::kWeek, {2026, 12, 23}, true},
                           Expect{PlannerView::kWorkWeek, {2026, 12, 16}, false},
                           Expect{PlannerView::kWorkWeek, {2026, 12, 23}, true},
                           Expect{PlannerView::kMonth, {2026, 12, 1}, true},
                           Expect{PlannerView::kDay, {2026, 12, 20}, true},
                           Expect{PlannerView::kDay, {2026, 12, 22}, false}}) {
        planner.SetViewType(e.type);
        planner.SetDate(e.date);
        EXPECT_EQ(
            planner.AppointmentsBetween(planner.FirstVisibleDay(), planner.LastVisibleDay()).size(),
            e.visible ? 1u : 0u)
            << e.type << " " << e.date.toString().toStdString();
    }
}

// One appointment spans 1 January 1601 to 31 December 9999, beside an ordinary one-hour meeting;
// it must come first on every visible day of every view, and its red must be painted in each.
TEST(PlannerView, AppointmentOverCenturiesShowsOnEveryDayOfEveryView) {
    PlannerView planner;
    // A fixed size gives the grab a real area to paint into.
    planner.resize(700, 500);
    planner.AddAppointment(Appointment(MakeLocalDate(1601, 1, 1, 0, 0, 0),
                                       MakeLocalDate(9999, 12, 31, 23, 59, 0), "forever",
                                       0x000000FF));
    planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, 16, 10, 0, 0),
                                       MakeLocalDate(2026, 12, 16, 11, 0, 0), "meeting"));
    planner.SetDate(QDate(2026, 12, 16));
    // Steps through every integer from kDay to kMonth, covering each view type whose value lies
    // between them, with the date set once beforehand.
    for (int type = PlannerView::kDay; type <= PlannerView::kMonth; ++type) {
        planner.SetViewType(type);
        for (QDate day = planner.FirstVisibleDay(); day <= planner.LastVisibleDay();
             day = day.addDays(1))
            ASSERT_EQ(TextsOn(planner, day).front(), "forever") << type;
        // Painted: the long appointment's red reaches the picture.
        const QImage image = planner.grab().toImage();
        // Only a pixel of exactly (255, 0, 0) counts, and the scan stops at the first one.
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x)
                red = image.pixelColor(x, y) == QColor(255, 0, 0);
        EXPECT_TRUE(red) << type;
    }
    // The end days of the range hold the long appointment alone, since the meeting lies on 16
    // December 2026.
    EXPECT_EQ(TextsOn(planner, QDate(1601, 1, 1)), std::vector<std::string>{"forever"});
    EXPECT_EQ(TextsOn(planner, QDate(9999, 12, 31)), std::vector<std::string>{"forever"});
}

// An end before the start is moved up to the start, a missing end becomes the start, and an
// appointment with no start is not kept, so two of the three are added.
TEST(PlannerView, DamagedDatesAreMendedOrSkipped) {
    PlannerView planner;
    // A default-constructed LocalDate serves as the invalid date for these cases.
    const LocalDate invalid;
    // End before start: zero length at the start.
    planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, 16, 10, 0, 0),
                                       MakeLocalDate(2026, 12, 10, 10, 0, 0), "backwards"));
    // No end: zero length too.
    planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, 17, 8, 0, 0), invalid, "no end"));
    // No start: nothing to place it by.
    planner.AddAppointment(Appointment(invalid, MakeLocalDate(2026, 12, 17, 8, 0, 0), "no start"));

    EXPECT_EQ(planner.AppointmentCount(), 2);
    // The 12th lies between the backwards appointment's stored end and its start; once the end is
    // moved to the start, nothing is left to show there.
    EXPECT_TRUE(TextsOn(planner, QDate(2026, 12, 12)).empty());
    EXPECT_EQ(TextsOn(planner, QDate(2026, 12, 16)), std::vector<std::string>{"backwards"});
    EXPECT_EQ(TextsOn(planner, QDate(2026, 12, 17)), std::vector<std::string>{"no end"});
    const auto* backwards = planner.AppointmentsOn(QDate(2026, 12, 16)).front();
    // The mended end equals the start exactly, not the stored end of the 10th.
    EXPECT_EQ(backwards->end, backwards->start);

    // An invalid date does not move the view.
    planner.SetDate(QDate(2026, 12, 16));
    planner.SetDate(invalid);
    EXPECT_EQ(planner.Date(), QDate(2026, 12, 16));

    // RemoveAll clears the count and the per-day lookups alike.
    planner.RemoveAll();
    EXPECT_EQ(planner.AppointmentCount(), 0);
    EXPECT_TRUE(TextsOn(planner, QDate(2026, 12, 16)).empty());
}

// Appointments added out of order, with a lookup in between, must still come back sorted by start;
// the middle lookup checks that later additions are placed by start and not appended after an
// earlier sort.
TEST(PlannerView, AppointmentsAddedBetweenPaintsComeOutInStartOrder) {
    PlannerView planner;
    auto add = [&](int day, int hour, const char* text) {
        planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, day, hour, 0, 0),
                                           MakeLocalDate(2026, 12, day, hour + 1, 0, 0), text));
    };
    add(16, 15, "c");
    add(16, 9, "a");
    EXPECT_EQ(TextsOn(planner, QDate(2026, 12, 16)), (std::vector<std::string>{"a", "c"}));
    add(16, 12, "b");
    add(16, 8, "first");
    add(16, 18, "d");
    EXPECT_EQ(TextsOn(planner, QDate(2026, 12, 16)),
              (std::vector<std::string>{"first", "a", "b", "c", "d"}));
}

// In month view a one-hour appointment's red shows while its day is in the grid; moving the date
// to March 2027 leaves 16 December outside the six visible weeks, so no red pixel may remain.
TEST(PlannerView, MonthPaintsAppointmentsOnlyOnTheirDays) {
    PlannerView planner;
    planner.resize(700, 500);
    planner.SetViewType(PlannerView::kMonth);
    planner.SetDate(QDate(2026, 12, 16));
    planner.AddAppointment(Appointment(MakeLocalDate(2026, 12, 16, 10, 0, 0),
                                       MakeLocalDate(2026, 12, 16, 11, 0, 0), "x", 0x000000FF));
    // Grabs afresh on each call so it reflects the current date, and returns true at the first
    // pixel of pure red, the shown colour of 0x000000FF.
    auto hasRed = [&] {
        const QImage image = planner.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(255, 0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(hasRed());
    planner.SetDate(QDate(2027, 3, 1));
    EXPECT_FALSE(hasRed());
}

}  // namespace
