#pragma once
// The program's one top-level window: menus, tool bar, status bar and the
// three panes (folders on the left, the item list above the preview on the
// right). It binds the commands, the Ctrl shortcuts and the program's own
// events to their handlers. The handlers that drive a recovery are defined in
// recovery_control.cpp.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/ports.h"
#include "ui/recovery_control.h"

class QAction;
class QSplitter;
class QToolBar;
class CStoreEngine;
class CDlgProgress;
class CDlgLogo;
class CZorvaneFolderView;
class CZorvaneListView;
class QTimer;
namespace ui {
class PreviewExtraction;
class RecordedPreview;
}  // namespace ui

// Command ids of the menus, the tool bar and the item list pane.
namespace cmd {
constexpr int kCustomize = 32770;
constexpr int kLookOffice2000 = 32833;
constexpr int kLookOfficeXP = 32834;
constexpr int kLookOffice2003 = 32835;
constexpr int kLookWindowsXP = 32836;
constexpr int kLookVS2005 = 32837;
constexpr int kLookOffice2007Blue = 32838;
constexpr int kLookOffice2007Black = 32839;
constexpr int kLookOffice2007Silver = 32840;
constexpr int kLookOffice2007Aqua = 32841;
constexpr int kLookVS2008 = 32842;
constexpr int kRepair = 32863;
constexpr int kSoftwareHelp = 32865;
constexpr int kSettings = 32869;
constexpr int kSaveListReport = 32870;
constexpr int kStop = 32871;
constexpr int kListCommand = 32872;
constexpr int kCalendarFirst = 32873;  // the planner's four view commands
constexpr int kCalendarLast = 32876;
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileSaveCopy = 57604;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
constexpr int kNextPane = 57680;
constexpr int kPrevPane = 57681;
constexpr int kViewStatusBar = 59393;
}  // namespace cmd

// The page size of the database (0: do not start) and its format update:
// read from the file's header unless the user asked to be asked, else chosen
// in the version dialog.
int64_t DetectDatabaseFormat(const QString& databasePath, bool ask, int32_t& formatUpdate);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kOptionCount = 6;
    static constexpr int kFolderPaneWidth = 200;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The caption: "Valdor for Exchange Server - Version 10.10.01".
    static QString Caption();
    // The help file: the help folder and "Valdor for Exchange Server.chm".
    QString HelpFilePath() const;

    // The panes. The list and preview panes start as placeholders; the
    // widgets that replace them are handed over here (the frame owns them).
    CZorvaneFolderView* FolderPane() const { return m_folderView; }
    QWidget* ListPane() const;
    QWidget* PreviewPane() const;
    void SetListPane(QWidget* pane);
    void SetPreviewPane(QWidget* pane);
    QSplitter* OuterSplitter() const { return m_outerSplitter; }
    QSplitter* NestedSplitter() const { return m_nestedSplitter; }

    QToolBar* MainToolBar() const { return m_toolBar; }
    CDlgProgress* ProgressDialog() const { return m_progressDlg.get(); }
    // The action of a menu or tool-bar command; null when the frame has none.
    QAction* Action(int commandId) const;

    // Carries out a command by its id, as a menu, the tool bar or a pane
    // would. Unknown ids do nothing.
    void OnCommand(int commandId);
    // Whether a command is enabled now (the update handlers).
    bool IsCommandEnabled(int commandId) const;
    // The item count and the calendar flag of the folder shown; each change
    // tells the panes to refresh their commands (CommandStatesChanged).
    void SetItemCount(int count);
    void SetCalendar(bool calendar);

    int Look() const { return m_look; }
    void OnApplicationLook(int lookId);

    // The six options: 0 asks for the database version, 1 to 5 are engine settings.
    const std::array<bool, kOptionCount>& Options() const { return m_options; }

    // Work that pumps events (a recovery, a listing, an extraction) runs
    // between these two calls; they nest. While work runs, the Ctrl
    // shortcuts and the banner link do nothing and changed settings wait.
    // EndWork returns true when the outermost work ended.
    void BeginWork();
    bool EndWork();
    bool IsBusy() const { return m_busyDepth > 0; }

    // Closes the frame without asking (a confirmed close).
    void CloseFrame();

    // ---- the recovery control (recovery_control.cpp) ----
    virtual void OnRepair();
    virtual bool StartRecovery(const QString& databasePath, const QString& streamPath,
                               const QString& workBase, int mode);
    // The callback the engine and its page scanner call in their loops: lets
    // pending events run and returns the stop flag. context is the frame.
    static bool ProgressCallback(void* context);
    virtual int OnRecoveryDone();
    virtual int OnFolderSelected(TreeItem item);
    virtual int LoadFolderItems(TreeItem item);
    virtual int OnItemSelected(int itemType, const std::array<uint8_t, 8>& key);
    // A message is being extracted on the worker thread; the engine is the
    // worker's until it ends.
    bool IsExtracting() const;
    // Cancels the running extraction and any chosen after it, and returns
    // once the engine is free.
    void EndExtraction();
    virtual void SetSelectedItem(const QString& from, const QString& subject, int itemType,
                                 const QString& dateText);
    // Asks whether to close; true when the frame may close now.
    virtual bool OnClose();
    virtual int OnStopRequest();
    virtual int OnRunRepair();

    // ---- the frame's own handlers ----
    virtual void OnSettings();
    virtual void OnAppAbout();
    virtual void OnSoftwareHelp();
    virtual int OnShowHelpTopic(quintptr topicId);
    bool OnHelpInfo();
    void OnStop();

signals:
    // A command's enabled state may have changed (the item count or the
    // calendar flag); panes with their own tool bars refresh on it.
    void CommandStatesChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // The Ctrl shortcuts, F6 pane cycling and the banner link, seen before
    // any widget of the frame gets the event. True consumes it.
    bool PreTranslateMessage(QObject* watched, QEvent* e);
    // Whether a point (global coordinates) lies on the banner at the right
    // of the tool bar band.
    bool IsOnBannerLink(const QPoint& globalPos) const;
    void SetBannerHot(bool hot);

    void CreateMenus();
    void CreateToolBar();
    void OnCreateClient();
    void ApplyOptionsToEngine();
    void CyclePane(int step);
    // The extraction of a message on the worker, and what it recorded shown
    // in the panes once it is done (recovery_control.cpp).
    void StartExtraction(int itemType, const std::array<uint8_t, 8>& key);
    void OnExtractionFinished(std::unique_ptr<ui::RecordedPreview> preview);
    void ClearStalePreview();

public:
    // ---- recovery-control state ----
    int m_itemCount = 0;      // rows of the last folder listing
    bool m_calendar = false;  // the shown folder is a calendar folder
    std::unique_ptr<CDlgProgress> m_progressDlg;
    QString m_workBase;                      // the work folder of the current recovery
    QString m_selectedDate;                  // date text of the selected row
    CZorvaneListView* m_listView = nullptr;  // set by the integrator once the list pane exists
    int m_selectedItemType = 0;
    QString m_databasePath;
    QString m_streamPath;
    std::unique_ptr<CStoreEngine> m_engine;
    std::array<bool, kOptionCount> m_options{};
    bool m_closePending = false;
    bool m_stop = false;

    // Folder requests.
    TreeItem m_newestFolderRequest = nullptr;
    TreeItem m_folderBeingListed = nullptr;
    bool m_listingRunning = false;

    RecoveryPanes m_panes;  // set by whoever builds the list and preview panes
    DeferredRequests m_deferred;

    // The message chosen while another was being extracted: extracted next.
    struct ItemRequest {
        int itemType = 0;
        std::array<uint8_t, 8> key{};
    };
    std::optional<ItemRequest> m_nextExtraction;
    std::unique_ptr<ui::PreviewExtraction> m_extraction;
    // Empties the body when an extraction takes long: the old message's body
    // must not stand under the new one's header.
    QTimer* m_stalePreviewTimer = nullptr;

private:
    int m_look = 0;
    int m_busyDepth = 0;
    bool m_settingsPending = false;  // options changed while work ran
    bool m_closing = false;          // a confirmed close is being carried out
    bool m_splitterSized = false;
    bool m_bannerHot = false;  // the hand cursor shows over the banner link
    QString m_helpFolder;

    CDlgLogo* m_logoDlg = nullptr;  // child of the frame
    QToolBar* m_toolBar = nullptr;
    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_nestedSplitter = nullptr;
    CZorvaneFolderView* m_folderView = nullptr;
};
