#pragma once
// The item list pane: a tool bar, a busy animation and a caption bar on top,
// the item grid below and, for calendar folders, the planner beside it.
//
// The pane does not read the database: the engine fills the grid and the
// planner through their ports, and the frame drives the pane through
// SetFolder, SetBusy and UpdateItemCount. A newly selected row is reported
// with ItemChosen and then WM_APP_ITEM_SELECTED, sent synchronously to the
// receiver (the pane's window unless another is set).

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QToolBar;

namespace ui {

class ItemGridView;
class PlannerView;
class CaptionBar;
class BusyIndicator;

class CZorvaneListView : public QWidget {
    Q_OBJECT
public:
    // The pane's commands, by the numbers the frame routes too.
    enum Command {
        ID_LIST_SAVE_HTML = 32870,
        ID_LIST_STOP = 32871,
        ID_LIST_CALENDAR = 32872,
        ID_CALENDAR_DAY = 32873,
        ID_CALENDAR_WORKWEEK = 32874,
        ID_CALENDAR_WEEK = 32875,
        ID_CALENDAR_MONTH = 32876,
    };
    static constexpr int kTopHeight = 25;
    static constexpr int kToolBarWidth = 170;
    static constexpr int kAnimationWidth = 21;

    explicit CZorvaneListView(QWidget* parent = nullptr);
    ~CZorvaneListView() override;

    // Shows a folder: caption text and icon, planner shown or not; the item
    // count goes back to 0. An empty name, no icon and false clear the pane's
    // caption for a new recovery.
    void SetFolder(const QString& name, const QIcon& icon, bool showPlanner);
    // Counts the grid's rows, puts the count into the caption (or that none
    // were found) and returns it; a listing that was stopped says so in the
    // caption.
    int UpdateItemCount(const QIcon& icon, bool stopped = false);
    // A folder listing runs (the busy animation shows, Stop is enabled).
    void SetBusy(bool busy);

    bool IsBusy() const { return busy_; }
    bool IsPlannerShown() const { return plannerShown_; }
    int ItemCount() const { return itemCount_; }
    QString FolderName() const { return folderName_; }
    QString CaptionText() const;

    ItemGridView* Grid() const { return grid_; }
    PlannerView* Planner() const { return planner_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QWidget* CaptionWidget() const;
    QWidget* BusyAnimation() const;
    QAction* CommandAction(int id) const;

    // Where WM_APP_ITEM_SELECTED goes; null: the pane's window.
    void SetItemSelectedReceiver(QObject* receiver) { receiver_ = receiver; }

    // How the report's folder is asked for and the report opened; tests
    // replace them. An empty function restores the desktop's own.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    // Opens the written report; false when nothing could open it.
    using ReportOpener = std::function<bool(const QString& path)>;
    void SetReportFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    void SetReportOpener(ReportOpener opener) { openReport_ = std::move(opener); }

    // The report's folder with a trailing "/", or empty when none usable was
    // chosen (a CD-ROM folder is refused with a message).
    QString ChooseReportFolder();
    void OnSaveListReport();
    void OnStop();
    void OnToggleCalendar();
    void OnCalendarType(int type);

signals:
    // The Stop command: the frame sets its stop flag.
    void StopRequested();
    // The Show/hide Calendar command changed whether the planner is shown.
    void PlannerShownChanged(bool shown);
    // A newly selected row, tabs in From and Subject made blanks; emitted
    // just before WM_APP_ITEM_SELECTED is sent.
    void ItemChosen(const QString& from, const QString& subject, int itemType,
                    const QString& dateText);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutTop();
    void LayoutList();
    void UpdateCommands();
    void OnItemChanged();
    QAction* AddCommand(int id, const char* icon, const char* prompt);

    CaptionBar* caption_ = nullptr;
    ItemGridView* grid_ = nullptr;
    PlannerView* planner_ = nullptr;
    BusyIndicator* busyAnimation_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QPointer<QObject> receiver_;
    FolderChooser chooseFolder_;
    ReportOpener openReport_;

    int lastRow_ = -1;  // the row whose selection was handled last
    QString folderName_;
    bool busy_ = false;
    bool plannerShown_ = false;
    int itemCount_ = 0;
};

}  // namespace ui
