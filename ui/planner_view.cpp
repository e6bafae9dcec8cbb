/*
 * Draws appointments on a calendar in a day, work-week, week or month layout. AddAppointment turns
 * local dates into minutes counted from the start of Julian day 0, so that times compare as plain
 * numbers across days, and appends the result to items_. AppointmentsBetween runs EnsureOrdered,
 * which sorts the unsorted tail and rebuilds maxEnd_, so that a query can stop early. paintEvent
 * draws the caption and hands the rest to PaintMonth or PaintDays; both ask AppointmentsBetween
 * for the visible days and share Edge for columns and PaintBox for boxes.
 */
#include "ui/planner_view.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {

constexpr int64_t kMinutesPerDay = 24 * 60;
constexpr int kCaptionHeight = 22;
constexpr int kDayHeaderHeight = 20;
constexpr int kHourGutter = 44;
constexpr int kBandLanes = 3;

const QColor kGridLine(208, 212, 218);
const QColor kCaptionFace(227, 230, 232);
const QColor kOtherMonth(244, 245, 247);
const QColor kOffHours(246, 247, 240);
const QColor kSelectedDay(221, 234, 250);
const QColor kToday(240, 150, 40);

int64_t DayStart(const QDate& day) { return day.toJulianDay() * kMinutesPerDay; }

// Division rounds towards zero, so a negative minute that is not a day start is moved one day
// back: minute -1 gives Julian day -1, not 0.
QDate DayOf(int64_t minutes) {
    int64_t day = minutes / kMinutesPerDay;
    if (minutes < 0 && minutes % kMinutesPerDay) --day;
    return QDate::fromJulianDay(day);
}

// Fails when the valid flag is off, when QDate cannot hold the date (such as a 30th of February),
// or when the hour or minute is out of range; out is then left alone.
bool ToMinutes(const platform::LocalDate& date, int64_t& out) {
    if (!date.valid) return false;
    const QDate day(date.year, date.month, date.day);
    if (!day.isValid() || date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59)
        return false;
    out = DayStart(day) + date.hour * 60 + date.minute;
    return true;
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Thursday (4) goes three days back.
QDate MondayOf(const QDate& day) { return day.addDays(1 - day.dayOfWeek()); }

// Left edge of column i of n over a width, so that the columns fill it exactly.
int Edge(int left, int width, int i, int n) {
    // Each edge is rounded down from its exact share. A width of 100 over 7 columns gives edges 0,
    // 14, 28, 42, 57, 71, 85 and 100, so widths differ by at most one and the last edge is exactly
    // left + width; the product is taken in 64 bits.
    return left + static_cast<int>(int64_t{width} * i / n);
}

// Day and month names are in English whatever the system locale is; the locale is built once, on
// first use.
const QLocale& English() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// One appointment as a filled, framed box with its text in a readable colour.
void PaintBox(QPainter& painter, const QRect& box, const PlannerView::Appointment& item,
              const QString& text) {
    if (box.width() <= 0 || box.height() <= 0) return;
    painter.fillRect(box, item.background);
    painter.setPen(item.background.darker(150));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(PlannerView::TextColourOn(item.background));
    const QRect inner = box.adjusted(3, 0, -2, 0);
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
    painter.drawText(
        inner,
        Qt::AlignLeft |
            (box.height() > 2 * painter.fontMetrics().height() ? Qt::AlignTop : Qt::AlignVCenter),
        shown);
}

// The test uses the minute before OccupiedEnd(), so an appointment that occupies time up to the
// next midnight still counts as within its start day.
bool WithinOneDay(const PlannerView::Appointment& item) {
    return !item.allDay && DayOf(item.start) == DayOf(item.OccupiedEnd() - 1);
}

// The start's minute within its day, turned into seconds after midnight: minute 570 gives 09:30.
QString TimedText(const PlannerView::Appointment& item) {
    const QTime at = QTime(0, 0).addSecs(
        static_cast<int>((item.start - DayOf(item.start).toJulianDay() * kMinutesPerDay) * 60));
    return at.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + item.text;
}

}  // namespace

PlannerView::PlannerView(QWidget* parent) : QWidget(parent) {
    date_ = QDate::currentDate();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

// The lowest byte is red, the next green and the next blue, and the top byte is ignored:
// 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor PlannerView::FromColorRef(uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Linearises each channel and weights the channels into a relative luminance L, then picks
// whichever of black or white contrasts more: (L + 0.05) / 0.05 against black, 1.05 / (L + 0.05)
// against white. Mid grey 128 gives L of about 0.22, so 5.3 against 4.0, and black wins; the two
// ratios meet near L = 0.18.
QColor PlannerView::TextColourOn(const QColor& background) {
    auto linear = [](double channel) {
        channel /= 255.0;
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(background.red()) +
                             0.7152 * linear(background.green()) +
                             0.0722 * linear(background.blue());
    const double onBlack = (luminance + 0.05) / 0.05;
    const double onWhite = 1.05 / (luminance + 0.05);
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

// Setting ordered_ back to 0 keeps EnsureOrdered in step with the empty list; the shrinks release
// the memory that a large calendar held.
void PlannerView::RemoveAll() {
    items_.clear();
    items_.shrink_to_fit();
    maxEnd_.clear();
    maxEnd_.shrink_to_fit();
    ordered_ = 0;
    update();
}

void PlannerView::AddAppointment(PlannerAppointment appointment) {
    Appointment item;
    // An appointment whose start cannot be read is dropped without a trace.
    if (!ToMinutes(appointment.start, item.start)) return;
    // A damaged end (invalid, or before the start) leaves the appointment at
    // its start, zero minutes long.
    if (!ToMinutes(appointment.end, item.end) || item.end < item.start) item.end = item.start;
    item.text = QString::fromUtf8(appointment.text);
    item.background = FromColorRef(appointment.colour);
    item.allDay = appointment.allDay;
    // The item is appended unsorted and ordered_ is left as it is, so the next query sorts only
    // the new tail.
    items_.push_back(std::move(item));
    update();
}

void PlannerView::SetDate(const platform::LocalDate& date) {
    if (!date.valid) return;
    SetDate(QDate(date.year, date.month, date.day));
}

void PlannerView::SetDate(const QDate& date) {
    if (!date.isValid()) return;
    date_ = date;
    repaint();
}

void PlannerView::SetViewType(int type) {
    if (type < kDay || type > kMonth) return;
    type_ = type;
    repaint();
}

QDate PlannerView::FirstVisibleDay() const {
    switch (type_) {
        case kDay:
            return date_;
        case kMonth:
            // The month grid starts on the Monday on or before the 1st; if the 1st is a Wednesday,
            // two days of the month before come first.
            return MondayOf(QDate(date_.year(), date_.month(), 1));
        default:
            return MondayOf(date_);
    }
}

QDate PlannerView::LastVisibleDay() const {
    const QDate first = FirstVisibleDay();
    switch (type_) {
        case kDay:
            return first;
        case kWorkWeek:
            return first.addDays(4);
        case kWeek:
            return first.addDays(6);
        default:
            // Six weeks (42 days) always hold a whole month: its 1st is at most six days after the
            // grid's first Monday, and 6 + 31 is 37.
            return first.addDays(6 * 7 - 1);
    }
}

// items_[0, ordered_) is already sorted by start, so only the new tail is sorted and then merged
// in. Both steps are stable, so equal starts keep the order they were added in. maxEnd_[i] then
// holds the latest OccupiedEnd() among items 0 to i, a value that never decreases along the list.
void PlannerView::EnsureOrdered() const {
    if (ordered_ == items_.size()) return;
    auto byStart = [](const Appointment& a, const Appointment& b) { return a.start < b.start; };
    const auto middle = items_.begin() + static_cast<std::ptrdiff_t>(ordered_);
    std::stable_sort(middle, items_.end(), byStart);
    std::inplace_merge(items_.begin(), middle, items_.end(), byStart);
    maxEnd_.resize(items_.size());
    int64_t running = INT64_MIN;
    for (size_t i = 0; i < items_.size(); ++i) {
        running = std::max(running, items_[i].OccupiedEnd());
        maxEnd_[i] = running;
    }
    ordered_ = items_.size();
}

std::vector<const PlannerView::Appointment*> PlannerView::AppointmentsBetween(
    const QDate& first, const QDate& last) const {
    std::vector<const Appointment*> found;
    if (!first.isValid() || !last.isValid() || last < first) return found;
    EnsureOrdered();
    // In minutes, the range is [from, to), with to being the midnight after last.
    const int64_t from = DayStart(first);
    const int64_t to = DayStart(last) + kMinutesPerDay;
    // end is the first appointment starting at or after to; every appointment before it starts
    // inside the range or before it.
    const auto end = std::lower_bound(items_.begin(), items_.end(), to,
                                      [](const Appointment& a, int64_t t) { return a.start < t; });
    // Walk back from the last appointment that starts in time; once even the
    // longest of the earlier ones ends before the range, none of them meet it.
    for (auto i = end - items_.begin() - 1; i >= 0 && maxEnd_[i] > from; --i)
        if (items_[i].OccupiedEnd() > from) found.push_back(&items_[i]);
    // The walk went backwards, so this restores start order, which the month cells and both lane
    // layouts rely on.
    std::reverse(found.begin(), found.end());
    return found;
}

void PlannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QFont bold = font();
    bold.setBold(true);

    const QRect caption(0, 0, width(), kCaptionHeight);
    painter.fillRect(caption, kCaptionFace);
    QString title;
    const QDate first = FirstVisibleDay();
    const QDate last = LastVisibleDay();
    if (type_ == kDay)
        title = English().toString(date_, QStringLiteral("dddd, MMMM d, yyyy"));
    else if (type_ == kMonth)
        title = English().toString(date_, QStringLiteral("MMMM yyyy"));
    else
        title = English().toString(first, QStringLiteral("MMMM d")) + QStringLiteral(" - ") +
                English().toString(last, QStringLiteral("MMMM d, yyyy"));
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(caption.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, caption.width() - 12));
    painter.setFont(font());

    const QRect area(0, kCaptionHeight, width(), height() - kCaptionHeight);
    if (type_ == kMonth)
        PaintMonth(painter, area);
    else
        PaintDays(painter, area);
    painter.setPen(kGridLine.darker(130));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PlannerView::PaintMonth(QPainter& painter, const QRect& area) const {
    const QDate first = FirstVisibleDay();
    const QDate last = LastVisibleDay();
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height() + 2;

    // Weekday names.
    const QRect names(area.left(), area.top(), area.width(), kDayHeaderHeight);
    painter.fillRect(names, kCaptionFace.lighter(104));
    painter.setPen(Qt::black);
    for (int c = 0; c < 7; ++c) {
        const int x = Edge(area.left(), area.width(), c, 7);
        const int w = Edge(area.left(), area.width(), c + 1, 7) - x;
        // Column c is weekday c + 1, Monday first, which matches FirstVisibleDay; the name is
        // written in full where the column is wider than 70 pixels.
        const QString name =
            English().dayName(c + 1, w > 70 ? QLocale::LongFormat : QLocale::ShortFormat);
        painter.drawText(QRect(x, names.top(), w, names.height()), Qt::AlignCenter, name);
    }

    // Each visible appointment goes into the cells of the visible days it meets.
    std::vector<std::vector<const Appointment*>> cells(6 * 7);
    const int64_t firstJulian = first.toJulianDay();
    for (const Appointment* item : AppointmentsBetween(first, last)) {
        const int64_t from = std::max<int64_t>(firstJulian, DayOf(item->start).toJulianDay());
        const int64_t to =
            std::min<int64_t>(last.toJulianDay(), DayOf(item->OccupiedEnd() - 1).toJulianDay());
        for (int64_t day = from; day <= to; ++day) cells[day - firstJulian].push_back(item);
    }

    const int top = names.bottom() + 1;
    const int height = area.bottom() - top + 1;
    for (int r = 0; r < 6; ++r) {
        const int y = top + static_cast<int>(int64_t{height} * r / 6);
        const int h = top + static_cast<int>(int64_t{height} * (r + 1) / 6) - y;
        for (int c = 0; c < 7; ++c) {
            const int x = Edge(area.left(), area.width(), c, 7);
            const int w = Edge(area.left(), area.width(), c + 1, 7) - x;
            const QRect cell(x, y, w, h);
            const QDate day = first.addDays(r * 7 + c);
            // Days outside date_'s month are tinted, the selected day gets its own face, and today
            // later gets a bold label and an orange frame.
            QColor face = day.month() == date_.month() ? QColor(Qt::white) : kOtherMonth;
            if (day == date_) face = kSelectedDay;
            painter.fillRect(cell, face);
            painter.setPen(kGridLine);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));

            // The 1st of a month shows the month's short name, which marks where months change in
            // the grid.
            const QString label = day.day() == 1 ? English().toString(day, QStringLiteral("MMM d"))
                                                 : QString::number(day.day());
            QFont labelFont = painter.font();
            labelFont.setBold(day == Today());
            painter.setFont(labelFont);
            painter.setPen(day == Today() ? kToday.darker(120) : QColor(60, 60, 60));
            painter.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignLeft | Qt::AlignTop, label);
            labelFont.setBold(false);
            painter.setFont(labelFont);
            if (day == Today()) {
                painter.setPen(QPen(kToday, 2));
                painter.drawRect(cell.adjusted(1, 1, -1, -1));
            }

            const auto& items = cells[r * 7 + c];
            // room counts the appointment lines below the date label; when not all appointments
            // fit, the last line shows +N more instead. A height of 100 and a line height of 18
            // give room 4, so six appointments show three boxes and +3 more; with no room, not
            // even that line is drawn.
            const int room = std::max(0, (h - lineHeight - 2) / lineHeight);
            const int shown = static_cast<int>(items.size()) <= room
                                  ? static_cast<int>(items.size())
                                  : std::max(0, room - 1);
            for (int i = 0; i < shown; ++i) {
                const Appointment& item = *items[i];
                const QRect box(x + 2, y + lineHeight + i * lineHeight, w - 4, lineHeight - 1);
                PaintBox(painter, box, item, WithinOneDay(item) ? TimedText(item) : item.text);
            }
            if (shown < static_cast<int>(items.size()) && room > 0) {
                painter.setPen(QColor(80, 80, 80));
                const QRect more(x + 4, y + lineHeight + shown * lineHeight, w - 8, lineHeight);
                painter.drawText(more, Qt::AlignLeft | Qt::AlignVCenter,
                                 QStringLiteral("+%1 more").arg(items.size() - shown));
            }
        }
    }
}

void PlannerView::PaintDays(QPainter& painter, const QRect& area) const {
    const QDate first = FirstVisibleDay();
    const QDate last = LastVisibleDay();
    const int days = static_cast<int>(first.daysTo(last)) + 1;
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height() + 2;
    const int left = area.left() + kHourGutter;
    const int width = area.width() - kHourGutter;
    const auto columnLeft = [&](int i) { return Edge(left, width, i, days); };

    const std::vector<const Appointment*> visible = AppointmentsBetween(first, last);

    // Appointments of more than one day (or all-day) run in a band above the
    // hours, one lane each, the first that is free at their first visible day.
    struct Lane {
        const Appointment* item;
        int lane, from, to;  // columns
    };
    std::vector<Lane> band;
    std::vector<int> laneEnds;  // last column taken in each lane
    int hiddenInBand = 0;
    for (const Appointment* item : visible) {
        if (WithinOneDay(*item)) continue;
        const int from = static_cast<int>(
            std::max<int64_t>(0, DayOf(item->start).toJulianDay() - first.toJulianDay()));
        const int to = static_cast<int>(std::min<int64_t>(
            days - 1, DayOf(item->OccupiedEnd() - 1).toJulianDay() - first.toJulianDay()));
        // Visible appointments come in start order, so each takes the first lane whose last column
        // lies before its own first column. A on columns 0 to 2 takes lane 0, B on 1 to 3 takes
        // lane 1, and C from column 3 takes lane 0 again.
        int lane = 0;
        while (lane < static_cast<int>(laneEnds.size()) && laneEnds[lane] >= from) ++lane;
        // Past kBandLanes lanes an appointment is only counted, and the count shows as +N in the
        // hour gutter.
        if (lane >= kBandLanes) {
            ++hiddenInBand;
            continue;
        }
        if (lane == static_cast<int>(laneEnds.size())) laneEnds.push_back(-1);
        laneEnds[lane] = to;
        band.push_back({item, lane, from, to});
    }

    // Day headers.
    const QRect headers(area.left(), area.top(), area.width(), kDayHeaderHeight);
    painter.fillRect(headers, kCaptionFace.lighter(104));
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        const QRect header(columnLeft(i), headers.top(), columnLeft(i + 1) - columnLeft(i),
                           headers.height());
        if (day == date_) painter.fillRect(header, kSelectedDay);
        if (day == Today()) painter.fillRect(header.adjusted(0, header.height() - 3, 0, 0), kToday);
        const QString label =
            days == 1 ? English().toString(day, QStringLiteral("dddd d"))
                      : English().toString(day, header.width() > 80 ? QStringLiteral("ddd M/d")
                                                                    : QStringLiteral("ddd d"));
        painter.setPen(Qt::black);
        painter.drawText(header, Qt::AlignCenter,
                         metrics.elidedText(label, Qt::ElideRight, header.width() - 4));
    }

    const int bandTop = headers.bottom() + 1;
    // One line per lane used plus 4 pixels, and at least 6 pixels when the band is empty.
    const int bandHeight = std::max<int>(6, static_cast<int>(laneEnds.size()) * lineHeight + 4);
    painter.fillRect(QRect(area.left(), bandTop, area.width(), bandHeight), kOtherMonth);
    for (const Lane& lane : band) {
        const QRect box(columnLeft(lane.from) + 2, bandTop + 2 + lane.lane * lineHeight,
                        columnLeft(lane.to + 1) - columnLeft(lane.from) - 4, lineHeight - 1);
        PaintBox(painter, box, *lane.item, lane.item->text);
    }
    if (hiddenInBand > 0) {
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(QRect(area.left(), bandTop, kHourGutter - 4, bandHeight),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("+%1").arg(hiddenInBand));
    }

    // The hours of the day, scaled to the height left.
    const int gridTop = bandTop + bandHeight;
    // The hours share the height below the band, at least one pixel each: 480 pixels give 20 per
    // hour, and yOf(570) is then gridTop + 190.
    const double hourHeight = std::max(1.0, (area.bottom() + 1 - gridTop) / 24.0);
    const auto yOf = [&](int64_t minuteOfDay) {
        return gridTop + static_cast<int>(std::lround(minuteOfDay * hourHeight / 60.0));
    };
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        const int x = columnLeft(i);
        const int w = columnLeft(i + 1) - x;
        // Each day is first tinted as off hours, then 8:00 to 17:00 on Monday to Friday is painted
        // white over the tint.
        painter.fillRect(QRect(x, gridTop, w, yOf(kMinutesPerDay) - gridTop), kOffHours);
        if (day.dayOfWeek() <= 5)
            painter.fillRect(QRect(x, yOf(8 * 60), w, yOf(17 * 60) - yOf(8 * 60)), Qt::white);
    }
    // Labels go on every n-th hour so that they do not overlap: a 15-pixel font and 6 pixels per
    // hour give ceil(2.5), which is a label every third hour.
    const int labelEvery = std::max(1, static_cast<int>(std::ceil(metrics.height() / hourHeight)));
    for (int hour = 0; hour < 24; ++hour) {
        const int y = yOf(hour * 60);
        painter.setPen(kGridLine);
        painter.drawLine(area.left(), y, area.right(), y);
        if (hour % labelEvery == 0) {
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(QRect(area.left(), y, kHourGutter - 6, metrics.height()),
                             Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        }
    }
    painter.setPen(kGridLine);
    for (int i = 0; i <= days; ++i)
        painter.drawLine(columnLeft(i), area.top(), columnLeft(i), area.bottom());

    // Appointments within one day as blocks at their hours; overlapping ones
    // side by side.
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        // timed keeps the start order of visible, which the lane choice below needs.
        std::vector<const Appointment*> timed;
        for (const Appointment* item : visible)
            if (WithinOneDay(*item) && DayOf(item->start) == day) timed.push_back(item);
        std::vector<int64_t> laneFree;
        std::vector<int> laneOf;
        for (const Appointment* item : timed) {
            // A lane is free once its last appointment has ended by this one's start: 9:00 to
            // 10:00 takes lane 0, 9:30 to 11:00 takes lane 1, and 10:00 to 10:30 takes lane 0
            // again.
            size_t lane = 0;
            while (lane < laneFree.size() && laneFree[lane] > item->start) ++lane;
            if (lane == laneFree.size()) laneFree.push_back(0);
            laneFree[lane] = item->OccupiedEnd();
            laneOf.push_back(static_cast<int>(lane));
        }
        // The lane count is taken for the whole day, so every box in that day's column gets the
        // same width, even a box that overlaps nothing.
        const int lanes = std::max<int>(1, static_cast<int>(laneFree.size()));
        const int x = columnLeft(i) + 2;
        const int w = columnLeft(i + 1) - columnLeft(i) - 4;
        const int64_t dayStart = DayStart(day);
        for (size_t k = 0; k < timed.size(); ++k) {
            const Appointment& item = *timed[k];
            const int y0 = yOf(item.start - dayStart);
            // Each box is at least one line high, so a zero-length appointment still shows.
            const int y1 = std::max(yOf(item.OccupiedEnd() - dayStart), y0 + lineHeight);
            const int lx = x + static_cast<int>(int64_t{w} * laneOf[k] / lanes);
            const int lw = x + static_cast<int>(int64_t{w} * (laneOf[k] + 1) / lanes) - lx;
            // The box's place already tells the time: in a narrow column the
            // subject alone, rather than the time and the subject's first letter.
            const QString timed = TimedText(item);
            const bool timeFits = metrics.horizontalAdvance(timed) <= lw - 6;
            PaintBox(painter, QRect(lx, y0 + 1, lw - 1, y1 - y0 - 1), item,
                     timeFits ? timed : item.text);
        }
    }
}

}  // namespace ui
