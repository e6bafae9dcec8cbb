#pragma once
// The calendar beside the item grid for calendar folders: day, working week,
// week and month views of the appointments the folder listing adds.
//
// Appointments are kept in one vector ordered by start. New ones are appended
// and merged in once, before the next paint or query, never sorted on every
// insert. A paint asks only for the appointments that meet the visible days
// (a binary search on the start and a running maximum of the ends), and
// places each of them on the visible days alone, so an appointment from 1601
// to 9999 costs no more than one of an hour.

#include <QColor>
#include <QDate>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "engine/ports.h"

namespace ui {

class PlannerView : public QWidget, public IPlanner {
    Q_OBJECT
public:
    enum ViewType { kDay = 0, kWorkWeek = 1, kWeek = 2, kMonth = 3 };

    // One appointment as the planner keeps it: minutes since the start of
    // the Julian day count, the end never before the start.
    struct Appointment {
        int64_t start = 0;
        int64_t end = 0;
        QString text;
        QColor background;
        bool allDay = false;
        // The end used for overlap tests: a zero-length appointment still
        // occupies the minute it starts in.
        int64_t OccupiedEnd() const { return end > start ? end : start + 1; }
    };

    explicit PlannerView(QWidget* parent = nullptr);

    // IPlanner
    void RemoveAll() override;
    void AddAppointment(PlannerAppointment appointment) override;
    void SetDate(const platform::LocalDate& date) override;

    void SetViewType(int type);
    int GetViewType() const { return type_; }
    QDate Date() const { return date_; }
    void SetDate(const QDate& date);
    // The day drawn as today; the system's date unless a test sets another.
    void SetToday(const QDate& today) { today_ = today; }

    // The first and last day the current view shows.
    QDate FirstVisibleDay() const;
    QDate LastVisibleDay() const;
    int AppointmentCount() const { return static_cast<int>(items_.size()); }
    // The appointments that meet the days first to last, in start order.
    std::vector<const Appointment*> AppointmentsBetween(const QDate& first,
                                                        const QDate& last) const;
    // The appointments that meet one day, in start order.
    std::vector<const Appointment*> AppointmentsOn(const QDate& day) const {
        return AppointmentsBetween(day, day);
    }

    // 0x00BBGGRR to a colour.
    static QColor FromColorRef(uint32_t colour);
    // Black or white, whichever reads better on the background.
    static QColor TextColourOn(const QColor& background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void EnsureOrdered() const;
    void PaintMonth(class QPainter& painter, const QRect& area) const;
    void PaintDays(class QPainter& painter, const QRect& area) const;

    // Mutable: the merge of new appointments is done lazily by const readers.
    mutable std::vector<Appointment> items_;
    mutable std::vector<int64_t> maxEnd_;  // maxEnd_[i]: largest OccupiedEnd of items_[0..i]
    mutable size_t ordered_ = 0;           // items_[0, ordered_) are in start order
    int type_ = kWeek;
    QDate date_;
    QDate today_;
};

}  // namespace ui
