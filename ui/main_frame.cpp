/*
 * Builds the main window and routes its commands and events. The constructor loads the saved look,
 * then creates the logo, menus, tool bar, status bar and splitters with the folder view and two
 * placeholder panes, and finally the preview extraction. Applying a look needs the menu actions
 * and the tool bar to exist already. Every menu, tool bar and look action carries its command id
 * in data, so OnCommand and Action work by id. Custom event types arrive in event. An
 * application-wide filter sends splitter resizes to the first-layout code, and key and mouse
 * events to PreTranslateMessage. BeginWork and EndWork count nested long work, and settings
 * accepted meanwhile wait for the outermost EndWork.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "engine/store_engine.h"
#include "platform/work_folders.h"
#include "ui/about_dialog.h"
#include "ui/app_events.h"
#include "ui/app_settings.h"
#include "ui/desktop_open.h"
#include "ui/folder_view.h"
#include "ui/logo_dialog.h"
#include "ui/message_box.h"
#include "ui/preview_extraction.h"
#include "ui/progress_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/visual_manager.h"

namespace {

// The settings key under which the chosen look is stored and read back at start.
const QString kLookKey = QStringLiteral("Settings/ApplicationLook");
constexpr int kBannerWidth = 450;  // the banner link's band at the right
constexpr int kBannerTop = 40;     // below the window's top edge, exclusive
constexpr int kBannerBottom = 100;

// The main tool bar: its background is the visual manager's.
class CFrameToolBar : public QToolBar {
public:
    using QToolBar::QToolBar;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter painter(this);
        // When the visual manager does not fill the background, this painter is ended first,
        // because the base paint opens its own painter on the same widget.
        if (!CVisualManager::Instance()->OnFillBarBackground(painter, this, rect())) {
            painter.end();
            QToolBar::paintEvent(e);
        }
    }
};

// A pane the integrator has not replaced yet.
QWidget* MakePlaceholder(const QString& name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    // The Window role gets the Base colour and is filled automatically, so the empty pane is drawn
    // in the view background colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    w->setPalette(pal);
    return w;
}

}  // namespace

namespace {
constexpr QSize kNormalSize(1100, 760);
constexpr QSize kMinimumSize(640, 480);
}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    // Uses the stored look, or the Office 2007 blue look when none is stored. OnApplicationLook
    // below checks the value and applies it.
    m_look = ui::OpenAppSettings()->value(kLookKey, cmd::kLookOffice2007Blue).toInt();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(Caption());
    setWindowIcon(QIcon(QStringLiteral(":/app_icon.png")));

    // Created first, so it shows while the rest of the frame is built. resizeEvent later shrinks
    // it to nothing.
    m_logoDlg = new CDlgLogo(this);
    m_logoDlg->show();
    CreateMenus();
    CreateToolBar();
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    OnCreateClient();

    m_progressDlg = std::make_unique<CDlgProgress>(this);
    m_progressDlg->hide();
    m_progressDlg->m_visibleFlag = false;

    // The help file is looked for in the working directory at construction time. The trailing
    // slash lets HelpFilePath append the file name directly.
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    m_helpFolder = folder;
    // All options start off until the settings dialog sets them.
    m_options.fill(false);

    // The extraction reports back through this callback, which hands the finished preview over to
    // OnExtractionFinished.
    m_extraction = std::make_unique<ui::PreviewExtraction>(
        [this](std::unique_ptr<ui::RecordedPreview> preview) {
            OnExtractionFinished(std::move(preview));
        });
    m_stalePreviewTimer = new QTimer(this);
    // Each start gives one check. The preview is cleared only if an extraction is still running
    // when the timer fires.
    m_stalePreviewTimer->setSingleShot(true);
    connect(m_stalePreviewTimer, &QTimer::timeout, this, [this] {
        if (IsExtracting()) ClearStalePreview();
    });

    // Needs the menu bar, tool bar and status bar created above. The look applied next repaints
    // them.
    CVisualManager::RecordBars(menuBar(), m_toolBar, statusBar(), nullptr);
    OnApplicationLook(m_look);

    // The frame opens maximised; un-maximised it takes this size, and no
    // smaller one leaves the three panes room to show.
    const QSize avail = screen() ? screen()->availableGeometry().size() : kNormalSize;
    // For example, on a 1280 by 720 available area the minimum stays 640 by 480 and the size
    // becomes 1100 by 648, since 90 percent of 720 is 648.
    setMinimumSize(kMinimumSize.boundedTo(avail));
    resize(kNormalSize.boundedTo(avail * 0.9).expandedTo(minimumSize()));

    // The shortcuts and the banner link see events before the widgets do,
    // like a message filter in the main loop.
    qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
    // The filter is removed first, so no event reaches a frame that is being taken apart.
    qApp->removeEventFilter(this);
    // Pops the override cursor if the banner left one pushed, keeping the application's cursor
    // stack balanced.
    SetBannerHot(false);
    // The worker gives the engine back before the engine goes.
    m_extraction.reset();
    m_engine.reset();
    // The work folder is released only after the engine is gone.
    platform::ReleaseWorkFolder(QFile::encodeName(m_workBase).toStdString());
    m_progressDlg.reset();
}

QString CMainFrame::Caption() {
    return QStringLiteral("Valdor for Exchange Server - Version 10.10.01");
}

QString CMainFrame::HelpFilePath() const {
    return m_helpFolder + QStringLiteral("Valdor for Exchange Server.chm");
}

void CMainFrame::CreateMenus() {
    struct Item {
        const char* menu;
        const char* text;
        int id;
    };
    // A new menu starts whenever an entry's menu name differs from the one before, so the entries
    // of one menu must be consecutive. A null text stands for a separator.
    const Item items[] = {
        {"&File", "&Repair...\tCtrl+R", cmd::kRepair},
        {"&File", nullptr, 0},
        {"&File", "E&xit", cmd::kAppExit},
        {"&View", "&Status Bar", cmd::kViewStatusBar},
        {"&Options", "Settings", cmd::kSettings},
        {"&Help", "About Valdor for Exchange Server", cmd::kAppAbout},
        {"&Help", "Software &Help\tCtrl+H", cmd::kSoftwareHelp},
    };
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    QMenu* menu = nullptr;
    QString menuTitle;
    for (const Item& item : items) {
        if (menuTitle != QLatin1String(item.menu)) {
            menuTitle = QLatin1String(item.menu);
            menu = menuBar()->addMenu(menuTitle);
        }
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        // The shortcut after the tab is only shown: the frame's own key
        // handling carries it out, and only outside long work.
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        // The id in data lets Action find this entry. The lambda passes the same id to OnCommand.
        action->setData(item.id);
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
    }
    QAction* statusToggle = Action(cmd::kViewStatusBar);
    statusToggle->setCheckable(true);
    // Starts checked because the status bar is visible at start.
    statusToggle->setChecked(true);

    // The looks have commands but no menu of their own.
    auto* looks = new QActionGroup(this);
    // The look ids form one contiguous range. Each id gets a checkable action in an exclusive
    // group, added to the frame rather than to a menu. OnApplicationLook checks the action of the
    // look in use.
    for (int id = cmd::kLookOffice2000; id <= cmd::kLookVS2008; ++id) {
        auto* action = new QAction(looks);
        action->setCheckable(true);
        action->setData(id);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new CFrameToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setMinimumHeight(58);
    // Tracking lets the tool bar receive mouse moves with no button held.
    m_toolBar->setMouseTracking(true);
    struct Button {
        int id;
        const char* icon;
        const char* text;
        const char* tip;
        const char* prompt;
    };
    const Button buttons[] = {
        {cmd::kRepair, ":/toolbar/repair.png", "Repair", "Repair (Ctrl+R)",
         "Select edb file and recovery mode"},
        {cmd::kSoftwareHelp, ":/toolbar/help.png", "Help", "Help (Ctrl+H )",
         "Display software help"},
    };
    // The buttons carry the same ids as the Repair and Help menu entries, so both run the same
    // OnCommand case.
    for (const Button& b : buttons) {
        auto* action =
            new QAction(QIcon(QString::fromLatin1(b.icon)), QString::fromLatin1(b.text), m_toolBar);
        action->setData(b.id);
        action->setToolTip(QString::fromLatin1(b.tip));
        action->setStatusTip(QString::fromLatin1(b.prompt));
        m_toolBar->addAction(action);
        connect(action, &QAction::triggered, this, [this, id = b.id] { OnCommand(id); });
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::OnCreateClient() {
    m_outerSplitter = new QSplitter(Qt::Horizontal, this);
    m_outerSplitter->setObjectName(QStringLiteral("outerSplitter"));
    // No pane can be dragged down to nothing.
    m_outerSplitter->setChildrenCollapsible(false);
    m_folderView = new CZorvaneFolderView(m_outerSplitter);
    // Events from the tree go to the frame, where event handles them.
    m_folderView->Tree()->SetEventTarget(this);
    m_nestedSplitter = new QSplitter(Qt::Vertical, m_outerSplitter);
    m_nestedSplitter->setObjectName(QStringLiteral("nestedSplitter"));
    m_nestedSplitter->setChildrenCollapsible(false);
    m_nestedSplitter->addWidget(MakePlaceholder(QStringLiteral("listPane"), m_nestedSplitter));
    m_nestedSplitter->addWidget(MakePlaceholder(QStringLiteral("previewPane"), m_nestedSplitter));
    // Like the panes of a split window: the folder pane and the list keep
    // their size when the window grows.
    m_outerSplitter->setStretchFactor(0, 0);
    m_outerSplitter->setStretchFactor(1, 1);
    m_nestedSplitter->setStretchFactor(0, 0);
    m_nestedSplitter->setStretchFactor(1, 1);
    // The frame filters these splitters' resize events to give them their first sizes.
    m_outerSplitter->installEventFilter(this);
    m_nestedSplitter->installEventFilter(this);
    // A divider moved by the user in either splitter ends the automatic first sizing for both.
    for (QSplitter* s : {m_outerSplitter, m_nestedSplitter})
        connect(s, &QSplitter::splitterMoved, this, [this] { m_splitterSized = true; });
    setCentralWidget(m_outerSplitter);
}

QWidget* CMainFrame::ListPane() const { return m_nestedSplitter->widget(0); }
QWidget* CMainFrame::PreviewPane() const { return m_nestedSplitter->widget(1); }

void CMainFrame::SetListPane(QWidget* pane) {
    if (!pane) return;
    // The divider position is kept across the swap by saving and restoring the sizes.
    // replaceWidget returns the old placeholder, which is deleted here.
    const QList<int> sizes = m_nestedSplitter->sizes();
    delete m_nestedSplitter->replaceWidget(0, pane);
    m_nestedSplitter->setSizes(sizes);
    m_nestedSplitter->setStretchFactor(0, 0);
}

void CMainFrame::SetPreviewPane(QWidget* pane) {
    if (!pane) return;
    const QList<int> sizes = m_nestedSplitter->sizes();
    // The same as SetListPane, for the lower pane, which keeps stretch 1 so that it takes any new
    // height.
    delete m_nestedSplitter->replaceWidget(1, pane);
    m_nestedSplitter->setSizes(sizes);
    m_nestedSplitter->setStretchFactor(1, 1);
}

QAction* CMainFrame::Action(int commandId) const {
    // Searches every QAction below the frame, so menu, tool bar and look actions all count, and
    // the first match is returned. An action without data would read as id 0, so such actions are
    // skipped.
    const QList<QAction*> all = findChildren<QAction*>();
    for (QAction* a : all)
        if (a->data().toInt() == commandId && !a->data().isNull()) return a;
    return nullptr;
}

void CMainFrame::OnCommand(int commandId) {
    switch (commandId) {
        case cmd::kRepair:
            OnRepair();
            break;
        case cmd::kAppExit:
            close();
            break;
        case cmd::kViewStatusBar: {
            // Shows or hides the bar, then sets the menu check to the result.
            statusBar()->setVisible(!statusBar()->isVisible());
            if (QAction* a = Action(cmd::kViewStatusBar)) a->setChecked(statusBar()->isVisible());
            break;
        }
        case cmd::kSettings:
            OnSettings();
            break;
        case cmd::kAppAbout:
            OnAppAbout();
            break;
        case cmd::kSoftwareHelp:
            OnSoftwareHelp();
            break;
        case cmd::kStop:
            OnStop();
            break;
        case cmd::kNextPane:
            CyclePane(1);
            break;
        case cmd::kPrevPane:
            CyclePane(-1);
            break;
        default:
            // Look ids are matched as a range. Any other id is ignored.
            if (commandId >= cmd::kLookOffice2000 && commandId <= cmd::kLookVS2008)
                OnApplicationLook(commandId);
            // The list pane carries out its own commands (report, planner
            // views); the frame has nothing to add.
            break;
    }
}

bool CMainFrame::IsCommandEnabled(int commandId) const {
    // Saving needs at least one counted item, and the calendar commands need a calendar folder.
    // Every other command is enabled.
    if (commandId == cmd::kSaveListReport) return m_itemCount != 0;
    if (commandId >= cmd::kCalendarFirst && commandId <= cmd::kCalendarLast) return m_calendar;
    return true;
}

void CMainFrame::SetItemCount(int count) {
    // CommandStatesChanged tells listeners to read IsCommandEnabled again.
    m_itemCount = count;
    emit CommandStatesChanged();
}

void CMainFrame::SetCalendar(bool calendar) {
    m_calendar = calendar;
    emit CommandStatesChanged();
}

void CMainFrame::OnApplicationLook(int lookId) {
    // An id outside the look range changes nothing, not even the stored setting.
    if (lookId < cmd::kLookOffice2000 || lookId > cmd::kLookVS2008) return;
    m_look = lookId;
    // All the 2007 looks share one 2007-style visual manager. Every other look uses the base
    // manager.
    if (lookId >= cmd::kLookOffice2007Blue && lookId <= cmd::kLookOffice2007Aqua)
        CVisualManager::SetInstance(std::make_unique<CTarnoBCGPVisualManager2007>());
    else
        CVisualManager::SetInstance(std::make_unique<CVisualManager>());
    // Checking the look's action makes the exclusive group uncheck the others.
    if (QAction* a = Action(lookId)) a->setChecked(true);
    update();
    if (m_toolBar) m_toolBar->update();
    // The look is stored on every change, so the next start opens with it.
    ui::OpenAppSettings()->setValue(kLookKey, lookId);
}

void CMainFrame::BeginWork() { ++m_busyDepth; }

// For example, after BeginWork twice, the first EndWork returns false and the second returns true
// and applies the settings held back meanwhile. Further EndWork calls keep the depth at 0 and
// return true.
bool CMainFrame::EndWork() {
    if (m_busyDepth > 0) --m_busyDepth;
    if (m_busyDepth > 0) return false;
    if (m_settingsPending) {
        m_settingsPending = false;
        // ApplyOptionsToEngine may hold the settings back again if an extraction is running.
        ApplyOptionsToEngine();
    }
    return true;
}

void CMainFrame::ApplyOptionsToEngine() {
    // Without an engine, the options stay only in m_options.
    if (!m_engine) return;
    // The worker's extraction keeps the rules it started with.
    if (IsExtracting()) {
        m_settingsPending = true;
        return;
    }
    // Five engine settings are copied from option indices 1 through 5.
    m_engine->settings.showAllItemTypes = m_options[1];
    m_engine->settings.showAllMessages = m_options[2];
    m_engine->settings.allPagesCorrupted = m_options[3];
    m_engine->settings.fromFromMessageTable = m_options[4];
    m_engine->settings.showDuplicateFolders = m_options[5];
}

void CMainFrame::CloseFrame() {
    // m_closing makes closeEvent accept the close without asking OnClose.
    m_closing = true;
    if (m_progressDlg) m_progressDlg->hide();
    close();
}

void CMainFrame::OnSettings() {
    CDlgSettings dialog(this);
    // The dialog starts from the current options. After Accept, option n is read back through
    // ReadOption into index n - 1.
    dialog.m_options = m_options;
    if (dialog.exec() != QDialog::Accepted) return;
    for (int n = 1; n <= kOptionCount; ++n) m_options[n - 1] = CDlgSettings::ReadOption(n);
    // A scan or listing that is running keeps the rules it started with.
    if (IsBusy())
        m_settingsPending = true;
    else
        ApplyOptionsToEngine();
}

void CMainFrame::OnAppAbout() {
    CValdorAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::OnSoftwareHelp() {
    const QString path = HelpFilePath();
    // When the help file is missing, a message is shown and nothing is opened.
    if (!QFileInfo::exists(path)) {
        ui::ShowMessageBox(
            this, QStringLiteral(
                      "Valdor for Exchange Server.chm file not exist, please reinstall software "));
        return;
    }
    ui::OpenWithDesktop(QUrl::fromLocalFile(path));
}

bool CMainFrame::OnHelpInfo() {
    OnSoftwareHelp();
    return true;
}

int CMainFrame::OnShowHelpTopic(quintptr) {
    // The desktop's handler opens the help file as a whole; it has no way to
    // be told a topic.
    OnSoftwareHelp();
    return 1;
}

void CMainFrame::OnStop() { OnStopRequest(); }

void CMainFrame::CyclePane(int step) {
    // The panes in order are folder tree, list pane and preview pane. The pane that holds focus is
    // found, or the tree when none does, and step moves on with wrap-around. For example, at 0
    // with step -1, (0 - 1 + 3) % 3 = 2 picks the preview pane.
    QWidget* panes[] = {m_folderView->Tree(), ListPane(), PreviewPane()};
    int at = 0;
    for (int i = 0; i < 3; ++i)
        if (panes[i] == focusWidget() || panes[i]->isAncestorOf(focusWidget())) at = i;
    QWidget* next = panes[(at + step + 3) % 3];
    next->setFocus(Qt::OtherFocusReason);
}

bool CMainFrame::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
    switch (type) {
        // Each custom event is consumed here. Anything else goes to QMainWindow.
        case WM_APP_RUN_REPAIR:
            OnRunRepair();
            return true;
        case WM_APP_SHOW_HELP_TOPIC:
            OnShowHelpTopic(static_cast<AppMessageEvent*>(e)->wParam);
            return true;
        case WM_APP_FOLDER_SELECTED: {
            // wParam carries the tree item.
            const auto item = reinterpret_cast<TreeItem>(static_cast<AppMessageEvent*>(e)->wParam);
            // A request may have waited in the queue while a new recovery
            // cleared the tree: its item is gone and the request with it.
            if (m_folderView->Tree()->IsLive(item)) OnFolderSelected(item);
            return true;
        }
        case WM_APP_ITEM_SELECTED: {
            auto* m = static_cast<AppMessageEvent*>(e);
            // wParam holds the item type that the list pane sent, cast back to int, and key holds
            // the item's key.
            OnItemSelected(static_cast<int>(m->wParam), m->key);
            return true;
        }
        case WM_APP_RECOVERY_DONE:
            OnRecoveryDone();
            return true;
        case WM_APP_STOP_REQUEST:
            OnStopRequest();
            return true;
        default:
            return QMainWindow::event(e);
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // The splitters get their first sizes from their resize events. Returning false still lets
    // each splitter handle the resize itself.
    if (e->type() == QEvent::Resize &&
        (watched == m_outerSplitter || watched == m_nestedSplitter)) {
        // The first layout: the folder pane 200 pixels wide, the list half
        // the window's height less 60; kept until the user moves a divider.
        if (!m_splitterSized && watched == m_outerSplitter) {
            // For example, at an outer width of 1100 the folder pane gets kFolderPaneWidth and the
            // list side gets the rest, less the handle width.
            const int rest = std::max(
                0, m_outerSplitter->width() - kFolderPaneWidth - m_outerSplitter->handleWidth());
            m_outerSplitter->setSizes({kFolderPaneWidth, rest});
        } else if (!m_splitterSized && watched == m_nestedSplitter) {
            // Based on the frame's height, not the splitter's: a 760-pixel frame gives the list
            // 320.
            const int list = std::max(0, height() / 2 - 60);
            const int rest =
                std::max(0, m_nestedSplitter->height() - list - m_nestedSplitter->handleWidth());
            m_nestedSplitter->setSizes({list, rest});
        }
        return false;
    }
    // Every other event, from any object in the application, goes to PreTranslateMessage.
    return PreTranslateMessage(watched, e);
}

bool CMainFrame::IsOnBannerLink(const QPoint& globalPos) const {
    const QRect r = frameGeometry();
    // Measured from the outer frame, title bar included. dy must be 41 to 99 and x must lie in the
    // rightmost band of the frame.
    const int dy = globalPos.y() - r.top();
    return dy > kBannerTop && dy < kBannerBottom && globalPos.x() > r.right() + 1 - kBannerWidth &&
           globalPos.x() <= r.right();
}

void CMainFrame::SetBannerHot(bool hot) {
    // The hand is an override, so that no widget's own cursor is touched.
    if (hot == m_bannerHot) return;
    m_bannerHot = hot;
    if (hot)
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool CMainFrame::PreTranslateMessage(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    // Leaving the frame always turns the hand off, before any other check.
    if (type == QEvent::Leave && watched == this) SetBannerHot(false);
    if (type != QEvent::KeyPress && type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only events for widgets of this window are handled. Dialogs and other windows pass
    // untouched.
    if (!widget || widget->window() != this) return false;
    // While long work pumps events, the shortcuts and the link wait for the
    // main loop: a Repair or a help window must not start inside a scan.
    if (IsBusy()) {
        SetBannerHot(false);
        return false;
    }

    if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        const QPoint global = mouse->globalPosition().toPoint();
        // A press the child ignores goes on to its parents: act on the
        // first receiver only.
        QWidget* under = childAt(mapFromGlobal(global));
        if ((under ? under : this) != widget) return false;
        // Mouse events are always passed on, because false is returned whether or not the banner
        // acts.
        const bool onBanner = IsOnBannerLink(global);
        if (type == QEvent::MouseMove) {
            SetBannerHot(onBanner);
        } else if (onBanner && mouse->button() == Qt::LeftButton) {
            // A left press on the banner opens the maker's web site.
            ui::OpenWithDesktop(QUrl(ui::MakerWebSite()));
        }
        return false;
    }

    auto* key = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods & Qt::ControlModifier) {
        switch (key->key()) {
            case Qt::Key_R:
            case Qt::Key_F3:
                OnRepair();
                return true;
            case Qt::Key_X:
            case Qt::Key_F9:
                // Queued, so the frame closes after the current key event is done, not from inside
                // the filter.
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                return true;
            case Qt::Key_H:
                OnSoftwareHelp();
                return true;
            case Qt::Key_8:
                // Only Ctrl with the keypad 8 opens help. Ctrl with the main 8 key passes on.
                if (mods & Qt::KeypadModifier) {
                    OnSoftwareHelp();
                    return true;
                }
                return false;
            default:
                return false;
        }
    }
    // F6 cycles forward and Shift+F6 cycles back. A modifier other than Shift or keypad lets the
    // key through.
    if (key->key() == Qt::Key_F6 && !(mods & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        CyclePane(mods & Qt::ShiftModifier ? -1 : 1);
        return true;
    }
    // F1 with no modifier opens help. A handled key returns true, so the focused widget never sees
    // it.
    if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        OnHelpInfo();
        return true;
    }
    return false;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // When the frame is not already closing, OnClose decides. If OnClose refuses, the close is
    // ignored and the window stays open.
    if (m_closing || OnClose()) {
        m_closing = true;
        if (m_progressDlg) m_progressDlg->hide();
        e->accept();
        return;
    }
    e->ignore();
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    // The base handler runs first.
    QMainWindow::resizeEvent(e);
    // The logo is only for the time the frame is being built.
    if (m_logoDlg) m_logoDlg->setGeometry(0, 0, 0, 0);
}
