/*
 * Builds and lays out the item list pane and routes its commands. The constructor creates the
 * grid, caption bar, spinner, planner and a tool bar of seven commands. Each command's QAction
 * carries its id, so CommandAction can find it again. LayoutTop and LayoutList place the children
 * by hand on each resize and on each busy or planner change. UpdateCommands works out the enabled
 * commands from itemCount_, busy_ and plannerShown_. A selection change reaches OnItemChanged,
 * which emits ItemChosen and then sends the selection event. Saving runs through
 * ChooseReportFolder, WriteGridReport and the opener.
 */
#include "ui/list_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "ui/app_events.h"
#include "ui/desktop_open.h"
#include "ui/item_grid_view.h"
#include "ui/list_report.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"
#include "ui/planner_view.h"

namespace ui {

// The bar above the grid: the folder's icon and name with the item count.
class CaptionBar : public QWidget {
public:
    // The bold font set on the widget is the one paintEvent's painter draws the caption in.
    explicit CaptionBar(QWidget* parent) : QWidget(parent) {
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
    }
    void SetText(const QString& text, const QIcon& icon) {
        text_ = text;
        icon_ = icon;
        setToolTip(PlainToolTip(text));  // the folder's name comes from the database
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A filled band with a one-pixel black frame. Adjusting by -1 keeps the right and bottom
        // lines inside the widget.
        painter.fillRect(rect(), QColor(227, 230, 232));
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        int x = 6;
        if (!icon_.isNull()) {
            // The 16-pixel icon is centred vertically. The text starts 5 pixels after the icon, or
            // at x 6 when there is no icon.
            icon_.paint(&painter, QRect(x, (height() - 16) / 2, 16, 16));
            x += 16 + 5;
        }
        const QRect area(x, 0, width() - x - 6, height());
        // Text wider than the area is cut at the right with an ellipsis.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
    }

private:
    QString text_;
    QIcon icon_;
};

// A small spinner drawn in code: eight dots fading round a circle.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent) {
        // Each 90 ms tick moves the head dot one place on and repaints.
        timer_.setInterval(90);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % kDots;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden spinner does not repaint.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // For example, in the 21 by 25 area that LayoutTop gives the spinner, the radius is 21 / 2
        // - 3.5 = 7 pixels, which leaves room for the 2-pixel dots.
        const double radius = std::min(width(), height()) / 2.0 - 3.5;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < kDots; ++i) {
            // Dot 0 sits at the top. Because y is the negated cosine, the angles run clockwise.
            const double angle = 2 * M_PI * i / kDots;
            // Age 0 is the head dot. Alpha falls by 28 for each step behind it, from 255 down to
            // 59 at age 7.
            const int age = (step_ - i + kDots) % kDots;
            painter.setBrush(QColor(40, 90, 160, 255 - age * 28));
            painter.drawEllipse(
                centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle)), 2.0, 2.0);
        }
    }

private:
    static constexpr int kDots = 8;
    QTimer timer_;
    int step_ = 0;
};

CZorvaneListView::CZorvaneListView(QWidget* parent) : QWidget(parent) {
    grid_ = new ItemGridView(this);
    // Mouse tracking lets the viewport receive moves with no button held, which the focus-on-hover
    // filter needs.
    grid_->viewport()->setMouseTracking(true);
    grid_->viewport()->installEventFilter(this);
    connect(grid_, &ItemGridView::SelectedRowChanged, this, &CZorvaneListView::OnItemChanged);
    // A refilled grid starts afresh: the first row picked after it is always new.
    connect(grid_, &ItemGridView::Cleared, this, [this] { lastRow_ = -1; });

    caption_ = new CaptionBar(this);

    busyAnimation_ = new BusyIndicator(this);
    busyAnimation_->hide();

    planner_ = new PlannerView(this);
    // The planner starts in week view.
    planner_->SetViewType(PlannerView::kWeek);

    toolBar_ = new QToolBar(this);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->layout()->setContentsMargins(1, 1, 1, 1);
    toolBar_->layout()->setSpacing(0);
    AddCommand(ID_LIST_SAVE_HTML, "save_html",
               "Save list information to HTML file\nSave list information to HTML file");
    AddCommand(ID_LIST_STOP, "stop", "Stop current process \n Stop current process ");
    AddCommand(ID_LIST_CALENDAR, "calendar_toggle",
               "Show/hide Calendar view\nShow/hide Calendar view");
    AddCommand(ID_CALENDAR_DAY, "day", "Show one day\nShow one day");
    AddCommand(ID_CALENDAR_WORKWEEK, "work_week", "Show working days\nShow working days");
    AddCommand(ID_CALENDAR_WEEK, "week", "Show week days \n Show week days");
    AddCommand(ID_CALENDAR_MONTH, "month", "Show month days \n Show month days");
    connect(CommandAction(ID_LIST_SAVE_HTML), &QAction::triggered, this,
            &CZorvaneListView::OnSaveListReport);
    connect(CommandAction(ID_LIST_STOP), &QAction::triggered, this, &CZorvaneListView::OnStop);
    connect(CommandAction(ID_LIST_CALENDAR), &QAction::triggered, this,
            &CZorvaneListView::OnToggleCalendar);
    const int types[] = {ID_CALENDAR_DAY, ID_CALENDAR_WORKWEEK, ID_CALENDAR_WEEK,
                         ID_CALENDAR_MONTH};
    // type is the index 0 to 3 into types, not the command id. OnCalendarType passes that index to
    // the planner.
    for (int type = 0; type < 4; ++type)
        connect(CommandAction(types[type]), &QAction::triggered, this,
                [this, type] { OnCalendarType(type); });

    // UpdateCommands looks up each command through CommandAction, so it runs only after all seven
    // commands are added.
    UpdateCommands();
    // The first layout uses the widget's size at construction. resizeEvent redoes it later.
    LayoutTop();
    LayoutList();
}

CZorvaneListView::~CZorvaneListView() = default;

QAction* CZorvaneListView::AddCommand(int id, const char* icon, const char* prompt) {
    // The prompt goes to the status bar, the part after the line feed is the
    // tooltip.
    const QString text = QString::fromLatin1(prompt);
    // If a prompt had no line feed, split would be -1, and both the status tip and the tooltip
    // would get the whole text.
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    QAction* action = toolBar_->addAction(
        QIcon(QStringLiteral(":/list/%1.png").arg(QLatin1String(icon))), text.mid(split + 1));
    action->setStatusTip(text.left(split));
    action->setToolTip(text.mid(split + 1));
    // The id stored in data is the key that CommandAction searches by.
    action->setData(id);
    return action;
}

QAction* CZorvaneListView::CommandAction(int id) const {
    // A linear search over the tool bar's actions. It returns null when no action carries the id.
    for (QAction* action : toolBar_->actions())
        if (action->data().toInt() == id) return action;
    return nullptr;
}

QWidget* CZorvaneListView::CaptionWidget() const { return caption_; }
QWidget* CZorvaneListView::BusyAnimation() const { return busyAnimation_; }
QString CZorvaneListView::CaptionText() const { return caption_->Text(); }

void CZorvaneListView::SetFolder(const QString& name, const QIcon& icon, bool showPlanner) {
    // The caption shows the bare name until UpdateItemCount adds the count.
    caption_->SetText(name, icon);
    folderName_ = name;
    plannerShown_ = showPlanner;
    LayoutList();
    // The count is reset before UpdateCommands, so Save is disabled for the new folder until
    // UpdateItemCount counts rows.
    itemCount_ = 0;
    UpdateCommands();
}

int CZorvaneListView::UpdateItemCount(const QIcon& icon, bool stopped) {
    // For example, folder "Inbox" with 12 rows gives "Inbox (12)". No rows, when not stopped,
    // gives "Inbox (no items found)". When stopped, " - listing stopped, more items may follow" is
    // appended to "Inbox (12)", or to the bare name if no rows came.
    caption_->SetText(folderName_, icon);
    grid_->Model().Flush();
    itemCount_ = grid_->RowCount();
    if (itemCount_ != 0)
        caption_->SetText(QStringLiteral("%1 (%2)").arg(folderName_).arg(itemCount_), icon);
    else if (!stopped && !folderName_.isEmpty())
        caption_->SetText(folderName_ + QStringLiteral(" (no items found)"), icon);
    if (stopped)
        caption_->SetText(
            caption_->Text() + QStringLiteral(" - listing stopped, more items may follow"), icon);
    UpdateCommands();
    return itemCount_;
}

void CZorvaneListView::SetBusy(bool busy) {
    busy_ = busy;
    LayoutTop();
    UpdateCommands();
}

void CZorvaneListView::UpdateCommands() {
    // Save needs at least one counted row. Stop needs a running listing. The four view commands
    // need the planner to be shown.
    CommandAction(ID_LIST_SAVE_HTML)->setEnabled(itemCount_ != 0);
    CommandAction(ID_LIST_STOP)->setEnabled(busy_);
    CommandAction(ID_LIST_CALENDAR)->setEnabled(true);
    for (int id : {ID_CALENDAR_DAY, ID_CALENDAR_WORKWEEK, ID_CALENDAR_WEEK, ID_CALENDAR_MONTH})
        CommandAction(id)->setEnabled(plannerShown_);
}

void CZorvaneListView::resizeEvent(QResizeEvent*) {
    LayoutTop();
    LayoutList();
}

void CZorvaneListView::LayoutTop() {
    const int cx = width();
    // Fixed widths from left to right: tool bar 170, spinner 21 while busy, and the caption takes
    // the rest. std::max keeps a narrow pane from giving a negative width.
    toolBar_->setGeometry(0, 0, kToolBarWidth, kTopHeight);
    if (busy_) {
        busyAnimation_->setGeometry(kToolBarWidth, 0, kAnimationWidth, kTopHeight);
        busyAnimation_->show();
        const int left = kToolBarWidth + kAnimationWidth;
        caption_->setGeometry(left, 0, std::max(0, cx - left), kTopHeight);
    } else {
        busyAnimation_->hide();
        // Zero geometry as well as hiding, so the spinner takes no space.
        busyAnimation_->setGeometry(0, 0, 0, 0);
        caption_->setGeometry(kToolBarWidth, 0, std::max(0, cx - kToolBarWidth), kTopHeight);
    }
}

void CZorvaneListView::LayoutList() {
    const int cx = width();
    const int h = std::max(0, height() - kTopHeight);
    if (plannerShown_) {
        // For example, at width 801 the grid gets 400 and the planner 401, so the odd pixel goes
        // to the planner.
        const int half = cx / 2;
        grid_->setGeometry(0, kTopHeight, half, h);
        planner_->setGeometry(half, kTopHeight, cx - half, h);
        planner_->show();
    } else {
        grid_->setGeometry(0, kTopHeight, cx, h);
        planner_->hide();
        planner_->setGeometry(0, 0, 0, 0);
    }
}

void CZorvaneListView::OnToggleCalendar() {
    // UpdateCommands then enables or disables the four view commands to match.
    plannerShown_ = !plannerShown_;
    emit PlannerShownChanged(plannerShown_);
    LayoutList();
    UpdateCommands();
}

void CZorvaneListView::OnCalendarType(int type) { planner_->SetViewType(type); }

void CZorvaneListView::OnStop() { emit StopRequested(); }

bool CZorvaneListView::eventFilter(QObject* watched, QEvent* event) {
    // The pointer over the grid gives it the keyboard focus, so that the
    // wheel and keys act on the list at once. Focus alone selects nothing.
    if (watched == grid_->viewport() && event->type() == QEvent::MouseMove && !grid_->hasFocus())
        grid_->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

void CZorvaneListView::OnItemChanged() {
    const int row = grid_->CurrentRow();
    // The row must be valid and differ from lastRow_. Selecting the handled row again, or a change
    // that leaves no current row, sends nothing. Cleared resets lastRow_, so row 0 of a refilled
    // grid counts as new.
    if (row >= 0 && row != lastRow_ && row < grid_->RowCount()) {
        lastRow_ = row;
        const ItemRow item = grid_->Row(row);
        QString from = Utf8(item.Text(kColFrom));
        QString subject = Utf8(item.Text(kColSubject));
        from.replace(QLatin1Char('\t'), QLatin1Char(' '));
        subject.replace(QLatin1Char('\t'), QLatin1Char(' '));
        const int itemType = item.Image(kColIcon);
        // The item type travels in wParam, widened through qintptr so that a negative type keeps
        // its sign. The item's key goes in the event's own field.
        AppMessageEvent selected(WM_APP_ITEM_SELECTED,
                                 static_cast<quintptr>(static_cast<qintptr>(itemType)));
        selected.key = item.Key();
        emit ItemChosen(from, subject, itemType, Utf8(item.Text(kColDateTime)));
        // The frame starts the extraction on its worker and returns at once.
        QObject* receiver = receiver_ ? receiver_.data() : window();
        // The event lives on the stack. That is allowed because sendEvent delivers it before
        // returning.
        QCoreApplication::sendEvent(receiver, &selected);
    }
    // Focus goes back to the grid after every selection change, whether or not the row was new.
    grid_->setFocus(Qt::OtherFocusReason);
}

QString CZorvaneListView::ChooseReportFolder() {
    const QString folder = chooseFolder_
                               ? chooseFolder_(this)
                               : QFileDialog::getExistingDirectory(
                                     this, QStringLiteral("Select location to save HTML file"));
    // A cancelled dialog gives an empty string, which ends the save with no message.
    if (folder.isEmpty()) return {};
    // Folders on ISO 9660 or UDF file systems are refused before any file is tried.
    if (IsCdRomFolder(folder)) {
        ShowMessageBox(this, QStringLiteral("Please appropriate path for saving HTNL file"));
        return {};
    }
    // WriteRows also checks for the slash, so a folder that already ends in one never gets two.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void CZorvaneListView::OnSaveListReport() {
    const QString folder = ChooseReportFolder();
    if (folder.isEmpty()) return;
    // The model is flushed before WriteGridReport counts its rows.
    grid_->Model().Flush();
    const ListReportResult result = WriteGridReport(folder, grid_->Model());
    // A failed report leaves no file, so only the reason is shown.
    if (!result.ok) {
        ShowMessageBox(this, result.error, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    const bool opened =
        openReport_ ? openReport_(result.path) : OpenWithDesktop(QUrl::fromLocalFile(result.path));
    // Where the file is, whether or not a browser came up with it.
    ShowMessageBox(this, ListReportDoneMessage(result.path, opened), QMessageBox::Ok,
                   opened ? QMessageBox::Information : QMessageBox::Warning);
}

}  // namespace ui
