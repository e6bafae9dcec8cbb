/*
 * Tests the application's startup and its main window with Qt Test under GoogleTest.
 * RecordingFrame replaces the frame's handlers with ones that only log their name, so the menu,
 * tool bar, shortcut and posted-event tests can check routing. AnsweredBoxes and OpenedUrls swap
 * process-wide hooks for message boxes and desktop opening, and their destructors put the defaults
 * back. The startup tests absorb the repair event that InitInstance posts, then check where the
 * single-instance lock goes and when a second instance is refused. Many tests bracket actions with
 * BeginWork and EndWork to show that input is ignored or deferred while work runs. The last test
 * wires a CStoreEngine to the frame's progress dialog and folder tree and scans a generated sample
 * store.
 */
#include "ui/main_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

#include "app/valdor_app.h"
#include "engine/mailbox_tree.h"
#include "engine/store_engine.h"
#include "qt_print.h"
#include "support/fixture/sample_store.h"
#include "support/temp_dir.h"
#include "ui/app_events.h"
#include "ui/app_settings.h"
#include "ui/desktop_open.h"
#include "ui/folder_view.h"
#include "ui/message_box.h"
#include "ui/progress_dialog.h"
#include "ui/settings_dialog.h"
#include "ui_helpers.h"

namespace {

// A frame whose handlers only record that they were reached.
class RecordingFrame : public CMainFrame {
public:
    void OnRepair() override { calls.push_back("repair"); }
    // Logs "close" and returns false. The MenusAndToolBar test goes on using the same frame after
    // kAppExit.
    bool OnClose() override {
        calls.push_back("close");
        return false;
    }
    void OnSoftwareHelp() override { calls.push_back("help"); }
    void OnSettings() override { calls.push_back("settings"); }
    void OnAppAbout() override { calls.push_back("about"); }
    int OnStopRequest() override {
        calls.push_back("stop");
        return 1;
    }
    // Reads the text from the folder pane's own tree, so the handler must only ever get an item
    // that is still in that tree. The stale-request test depends on this.
    int OnFolderSelected(TreeItem item) override {
        calls.push_back("folder " + FolderPane()->Tree()->GetItemText(item));
        return 1;
    }
    // Logs only the type and the last key byte. For example, type 8 with key[7] = 42 gives "item 8
    // 42".
    int OnItemSelected(int type, const std::array<uint8_t, 8>& key) override {
        calls.push_back("item " + std::to_string(type) + " " + std::to_string(key[7]));
        return 1;
    }
    int OnRecoveryDone() override {
        calls.push_back("done");
        return 1;
    }

    // Pending events are processed first, so posted events and queued action handlers have run
    // before the log is read. std::exchange hands back the log and leaves it empty for the next
    // step.
    std::vector<std::string> Take() {
        QApplication::processEvents();
        return std::exchange(calls, {});
    }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Message boxes answered with a fixed button; the texts shown are kept.
class AnsweredBoxes {
public:
    // The responder captures this, so the object must outlive every box shown while it is
    // installed. Each text is stored and the fixed answer (Ok by default) is returned.
    explicit AnsweredBoxes(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        ui::SetMessageBoxResponder(
            [this, answer](const QString& text, QMessageBox::StandardButtons) {
                texts.push_back(text);
                return answer;
            });
    }
    ~AnsweredBoxes() { ui::SetMessageBoxResponder({}); }
    std::vector<QString> texts;
};

// Records each URL the frame asks the desktop to open instead of opening it, and reports success
// to the caller.
class OpenedUrls {
public:
    OpenedUrls() {
        ui::SetDesktopOpener([this](const QUrl& url) {
            urls.push_back(url);
            return true;
        });
    }
    ~OpenedUrls() { ui::SetDesktopOpener({}); }
    std::vector<QUrl> urls;
};

// InitInstance must show the frame maximised with the expected title and post, not send, the
// repair event. That lets the recorder be created after InitInstance returns.
TEST(Startup, ShowsTheMaximisedFrameAndPostsTheRepairEvent) {
    CValdorExchengeMigrationApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(frame->windowTitle(), "Valdor for Exchange Server - Version 10.10.01");
    // The wizard would open here: the test takes the event instead.
    EventRecorder repair(frame, {WM_APP_RUN_REPAIR}, true);
    // The posted repair event is delivered here and taken by the recorder. A count of one means it
    // was posted exactly once.
    QApplication::processEvents();
    EXPECT_EQ(repair.seen.size(), 1u);
    // Screenshots are saved only when ShotsDir gives a folder; otherwise the grab is skipped.
    if (!ShotsDir().isEmpty()) frame->grab().save(ShotsDir() + "/frame_at_start.png");
    app.ExitInstance();
}

// Un-maximised, the window keeps a size in which all three panes show, and
// it cannot be made smaller than that.
TEST(Startup, UnMaximisedTheFrameShowsItsPanes) {
    CValdorExchengeMigrationApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    // The startup repair event is absorbed before showNormal, so no wizard appears while sizes are
    // measured.
    EventRecorder repair(frame, {WM_APP_RUN_REPAIR}, true);
    QApplication::processEvents();
    frame->showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(frame->windowState() & Qt::WindowMaximized);
    // Most of a small screen, a good part of a large one.
    const QSize screen = frame->screen()->availableGeometry().size();
    // For example, a 1280×720 available area requires a width of at least min(900, 1024) = 900 and
    // a height of at least min(600, 576) = 576.
    EXPECT_GE(frame->width(), std::min(900, screen.width() * 8 / 10));
    EXPECT_GE(frame->height(), std::min(600, screen.height() * 8 / 10));
    EXPECT_GE(frame->minimumWidth(), 640);
    EXPECT_GE(frame->minimumHeight(), 480);
    if (!ShotsDir().isEmpty()) frame->grab().save(ShotsDir() + "/frame_normal.png");
    // First the current size is kept, then 100×80 is requested, far below the 640×480 minimum. In
    // both cases the width must stay at least 640, and every pane must stay visible and at least
    // 120×80.
    for (QSize size : {frame->size(), QSize(100, 80)}) {
        frame->resize(size);
        QApplication::processEvents();
        EXPECT_GE(frame->width(), 640);
        for (QWidget* pane : {static_cast<QWidget*>(frame->FolderPane()), frame->ListPane(),
                              frame->PreviewPane()}) {
            EXPECT_TRUE(pane->isVisible());
            // The requested size is streamed into the failure message, so a failure shows which of
            // the two resizes broke the pane.
            EXPECT_GE(pane->width(), 120) << size.width();
            EXPECT_GE(pane->height(), 80) << size.height();
        }
    }
    if (!ShotsDir().isEmpty()) frame->grab().save(ShotsDir() + "/frame_smallest.png");
    app.ExitInstance();
}

TEST(Startup, ASecondInstanceIsRefused) {
    CValdorExchengeMigrationApp first;
    ASSERT_TRUE(first.InitInstance());
    EventRecorder repair(first.MainFrame(), {WM_APP_RUN_REPAIR}, true);
    {
        AnsweredBoxes boxes;
        CValdorExchengeMigrationApp second;
        // The lock is held by first, so second must fail, create no frame and show exactly one
        // message.
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.MainFrame(), nullptr);
        EXPECT_EQ(boxes.texts, std::vector<QString>{"Another instance of program is running"});
    }
    EXPECT_TRUE(first.MainFrame()->isVisible()) << "the running instance is unaffected";
    QApplication::processEvents();
}

// The lock path must lie under XDG_RUNTIME_DIR when that variable is set.
TEST(Startup, TakesOverTheLockOfACrashedInstance) {
    const QString path = CValdorExchengeMigrationApp::InstanceLockPath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR"))) << path.toStdString();
    // A process that takes the lock and dies without releasing it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes the lock with a zero timeout and leaves through _exit, which skips
    // destructors. The lock file therefore stays on disk, and exit code 0 means the child did hold
    // the lock.
    if (child == 0) {
        QLockFile lock(path);
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Once waitpid returns, the owner of the lock file is a dead process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(path));

    AnsweredBoxes boxes;
    CValdorExchengeMigrationApp app;
    // QLockFile stores the owner's process id, so a lock left by a process that is gone can be
    // taken over. Startup must succeed here without any message box.
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(boxes.texts.empty());
    // The guard avoids passing a null frame to the recorder if startup had failed.
    if (app.MainFrame()) {
        EventRecorder repair(app.MainFrame(), {WM_APP_RUN_REPAIR}, true);
        QApplication::processEvents();
    }
}

// Sets an environment variable (unsets it for a null value) until the end
// of the scope.
class ScopedEnv {
public:
    // Whether the variable was set, and its value, are saved before it is changed. m_name keeps
    // the pointer, so the name must outlive the object; string literals do.
    ScopedEnv(const char* name, const char* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // A variable that was unset before is removed again rather than left set to an empty value.
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Without a usable runtime folder (none, or one Qt gives as a relative path)
// the lock goes into a private folder of the user's own data folder, or the
// program runs without it; it never lands in the folder the program was
// started from.
TEST(Startup, WithoutAUsableRuntimeFolderTheLockIsPrivateAndNeverRelative) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The app's data location must lie under XDG_DATA_HOME, so the fallback folder stays inside
    // the test's data home.
    ASSERT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << data.toStdString();
    const QString fallback = data + "/instance";
    // The first two cases must fall back to the private folder. The third pre-creates that folder
    // with mode 0755, and the program must then run without any lock.
    const struct {
        const char* name;
        const char* runtime;  // XDG_RUNTIME_DIR; null: unset
        bool fallbackOpenToOthers;
    } cases[] = {
        {"no runtime folder", nullptr, false},
        {"a relative runtime folder", "run", false},
        {"the fallback folder open to others", nullptr, true},
    };
    // The starting folder is saved because each case changes the current folder, and it is
    // restored at the end of each case.
    const QString startedIn = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a fresh temporary folder that holds only "run". A relative runtime
        // folder "run" would resolve here, so any lock file written relative to it would show up.
        TempDir cwd;
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(cwd.Path())));
        QDir().mkdir("run");
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        // Qt's own fallback, a folder in the temporary folder, cannot be made.
        ScopedEnv tmp("TMPDIR", "/proc");
        // The fallback folder is opened to group and others before the lock path is computed,
        // because that path depends on the folder's mode.
        if (c.fallbackOpenToOthers) {
            QDir().mkpath(fallback);
            ::chmod(QFile::encodeName(fallback).constData(), 0755);
        }

        // The path is computed after both environment variables are set, so it reflects this case.
        const QString path = CValdorExchengeMigrationApp::InstanceLockPath();
        AnsweredBoxes boxes;
        {
            CValdorExchengeMigrationApp first;
            EXPECT_TRUE(first.InitInstance());
            EventRecorder repair(first.MainFrame(), {WM_APP_RUN_REPAIR}, true);
            CValdorExchengeMigrationApp second;
            const bool secondRuns = second.InitInstance();
            std::optional<EventRecorder> secondRepair;
            // When running without a lock, second also starts and posts its own repair event,
            // which this recorder absorbs.
            if (second.MainFrame())
                secondRepair.emplace(second.MainFrame(), std::vector<int>{WM_APP_RUN_REPAIR}, true);
            if (c.fallbackOpenToOthers) {
                // Without a private folder there is no lock path, so a second instance is allowed.
                EXPECT_TRUE(path.isEmpty()) << path.toStdString();
                EXPECT_TRUE(secondRuns) << "without a lock";
            } else {
                // Otherwise the lock sits in the fallback folder, which must be owner-only (0700),
                // and a second instance is refused with the usual message.
                EXPECT_EQ(path, fallback + "/{5E7A3C12-9B4D-4F61-8A2E-C03D71B6F945}.lock");
                struct stat info {};
                ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &info), 0);
                EXPECT_EQ(info.st_mode & 0777, 0700u);
                EXPECT_FALSE(secondRuns);
                EXPECT_EQ(boxes.texts,
                          std::vector<QString>{"Another instance of program is running"});
            }
            QApplication::processEvents();
        }
        // Both instances are gone by now. The temporary current folder must still hold only an
        // empty "run", proving nothing was written relative to it.
        QDir here(QString::fromStdString(cwd.Path()));
        EXPECT_EQ(here.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"run"});
        EXPECT_EQ(QDir(here.filePath("run")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
        ::chmod(QFile::encodeName(fallback).constData(), 0700);
        // The start folder is restored before the TempDir for this case is removed.
        QDir::setCurrent(startedIn);
    }
}

TEST(MainFrame, MenusAndToolBarReachTheirHandlers) {
    RecordingFrame frame;
    const QStringList menus = [&] {
        QStringList t;
        for (QAction* a : frame.menuBar()->actions()) t << a->text();
        return t;
    }();
    EXPECT_EQ(menus, QStringList({"&File", "&View", "&Options", "&Help"}));
    EXPECT_EQ(frame.Action(cmd::kRepair)->text(), "&Repair...\tCtrl+R");
    EXPECT_EQ(frame.MainToolBar()->windowTitle(), "Standard");
    EXPECT_EQ(frame.MainToolBar()->actions().size(), 2);

    // Ids that have an action are triggered through it; the rest go through OnCommand.
    // kSaveListReport and kCalendarFirst have no recorded handler, so they must log nothing.
    const struct {
        int id;
        Calls expected;
    } table[] = {
        {cmd::kRepair, {"repair"}},  {cmd::kAppExit, {"close"}},     {cmd::kSettings, {"settings"}},
        {cmd::kAppAbout, {"about"}}, {cmd::kSoftwareHelp, {"help"}}, {cmd::kStop, {"stop"}},
        {cmd::kSaveListReport, {}},  {cmd::kCalendarFirst, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        // Action returns null for an id that has no QAction.
        if (QAction* a = frame.Action(row.id))
            a->trigger();
        else
            frame.OnCommand(row.id);
        EXPECT_EQ(frame.Take(), row.expected);
    }
    // The tool bar's buttons are the same commands.
    for (QAction* a : frame.MainToolBar()->actions()) a->trigger();
    // The tool bar holds exactly two actions, repair and help, in that order.
    EXPECT_EQ(frame.Take(), (Calls{"repair", "help"}));
    // View > Status Bar toggles the bar.
    frame.show();
    // The frame is shown first because isVisible is false for any child of a hidden window.
    frame.Action(cmd::kViewStatusBar)->trigger();
    EXPECT_FALSE(frame.statusBar()->isVisible());
    frame.Action(cmd::kViewStatusBar)->trigger();
    EXPECT_TRUE(frame.statusBar()->isVisible());
}

TEST(MainFrame, ShortcutsActInTheMainLoopOnlyWhenNoWorkRuns) {
    RecordingFrame frame;
    frame.show();
    QWidget* tree = frame.FolderPane()->Tree();
    // Ctrl+8 counts only with the keypad modifier, so the plain Ctrl+8 row expects nothing. Plain
    // R expects nothing, and F1 opens help with no modifier.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        Calls expected;
    } table[] = {
        {Qt::Key_R, Qt::ControlModifier, {"repair"}},
        {Qt::Key_F3, Qt::ControlModifier, {"repair"}},
        {Qt::Key_X, Qt::ControlModifier, {"close"}},
        {Qt::Key_F9, Qt::ControlModifier, {"close"}},
        {Qt::Key_H, Qt::ControlModifier, {"help"}},
        {Qt::Key_8, Qt::ControlModifier | Qt::KeypadModifier, {"help"}},
        {Qt::Key_8, Qt::ControlModifier, {}},
        {Qt::Key_R, Qt::NoModifier, {}},
        {Qt::Key_F1, Qt::NoModifier, {"help"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(QKeySequence(row.key | row.mods).toString().toStdString());
        // Keys go to the folder tree, so every shortcut must work while a pane has focus.
        QTest::keyClick(tree, static_cast<Qt::Key>(row.key), row.mods);
        EXPECT_EQ(frame.Take(), row.expected);
        // While work pumps events the same keys do nothing.
        frame.BeginWork();
        QTest::keyClick(tree, static_cast<Qt::Key>(row.key), row.mods);
        EXPECT_EQ(frame.Take(), Calls{});
        // EndWork returns true here each time, since work was begun just before.
        EXPECT_TRUE(frame.EndWork());
    }
}

TEST(MainFrame, F6MovesThroughThePanes) {
    CMainFrame frame;
    frame.show();
    QApplication::setActiveWindow(&frame);
    QWidget* panes[] = {frame.FolderPane()->Tree(), frame.ListPane(), frame.PreviewPane()};
    // Panes that cannot take focus would be skipped, so each is given StrongFocus first.
    for (QWidget* p : panes) p->setFocusPolicy(Qt::StrongFocus);
    panes[0]->setFocus();
    // Starting from the tree, F6 goes to the list, then the preview, and then wraps back to the
    // tree.
    for (int step : {1, 2, 0}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        EXPECT_EQ(QApplication::focusWidget(), panes[step]);
    }
    // Focus is back on the tree after the loop, so Shift+F6 must wrap backwards to the preview.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), panes[2]);
}

TEST(MainFrame, EventsReachTheirHandlersAndStaleFolderRequestsAreDropped) {
    RecordingFrame frame;
    CFolderTreeCtrl* tree = frame.FolderPane()->Tree();
    const TreeItem root = tree->InsertSorted(nullptr, "/db.edb", 9, 9);
    const TreeItem inbox = tree->InsertSorted(root, "Inbox", 3, 3);

    // The tree item pointer travels as the event's integer parameter.
    QApplication::postEvent(
        &frame, new AppMessageEvent(WM_APP_FOLDER_SELECTED, reinterpret_cast<quintptr>(inbox)));
    EXPECT_EQ(frame.Take(), Calls{"folder Inbox"});
    // A request still queued when a new recovery clears the tree.
    QApplication::postEvent(
        &frame, new AppMessageEvent(WM_APP_FOLDER_SELECTED, reinterpret_cast<quintptr>(inbox)));
    // The tree is cleared and rebuilt while the second request is still queued. When Take delivers
    // it, the frame must drop it rather than read the deleted item.
    tree->DeleteAllItems();
    tree->InsertSorted(nullptr, "/other.edb", 9, 9);
    EXPECT_EQ(frame.Take(), Calls{});

    // The parameter 8 arrives as the handler's type argument, and key[7] is set directly on the
    // event.
    AppMessageEvent item(WM_APP_ITEM_SELECTED, 8);
    item.key[7] = 42;
    // sendEvent delivers synchronously, so the log keeps the send order: item, done, stop.
    QApplication::sendEvent(&frame, &item);
    AppMessageEvent done(WM_APP_RECOVERY_DONE), stop(WM_APP_STOP_REQUEST);
    QApplication::sendEvent(&frame, &done);
    QApplication::sendEvent(&frame, &stop);
    EXPECT_EQ(frame.Take(), (Calls{"item 8 42", "done", "stop"}));
}

TEST(MainFrame, SplittersGiveTheFolderPane200AndTheListHalfTheHeightLess60) {
    CMainFrame frame;
    // The list pane's height is half the height minus 60. For 1200×900 that is 390; for 1400×1001
    // it is 500 − 60 = 440.
    for (QSize size : {QSize(1200, 900), QSize(1400, 1001)}) {
        frame.resize(size);
        frame.show();
        QApplication::processEvents();
        EXPECT_EQ(frame.FolderPane()->width(), 200);
        EXPECT_EQ(frame.ListPane()->height(), size.height() / 2 - 60);
        EXPECT_GT(frame.PreviewPane()->height(), 100);
    }
    // The integrator's panes take the placeholders' places.
    auto* list = new QWidget;
    auto* preview = new QWidget;
    // The replacement widgets take the placeholders' places and keep the split measured at the
    // last size.
    frame.SetListPane(list);
    frame.SetPreviewPane(preview);
    QApplication::processEvents();
    EXPECT_EQ(frame.ListPane(), list);
    EXPECT_EQ(frame.PreviewPane(), preview);
    // 1001 / 2 − 60 = 440 under integer division.
    EXPECT_EQ(list->height(), 1001 / 2 - 60);
}

TEST(MainFrame, SettingsAreWrittenAndReadBackAndReachTheEngineOnlyBetweenWork) {
    CMainFrame frame;
    TempDir work;
    frame.m_engine = std::make_unique<CStoreEngine>(work.Path() + "/");
    // The dialog answer is installed before the command opens the dialog. It sets boxes 1–6 from
    // the list and then accepts.
    const auto run = [&](std::vector<int> toCheck) {
        AnswerNextDialog([toCheck](QDialog* d) {
            auto* settings = qobject_cast<CDlgSettings*>(d);
            ASSERT_NE(settings, nullptr);
            for (int n = 1; n <= 6; ++n)
                settings->Check(n)->setChecked(std::count(toCheck.begin(), toCheck.end(), n) > 0);
            settings->accept();
        });
        frame.OnCommand(cmd::kSettings);
    };
    run({1, 3, 6});
    // Boxes 1, 3 and 6 map to indexes 0, 2 and 5.
    const std::array<bool, 6> expected{true, false, true, false, false, true};
    EXPECT_EQ(frame.Options(), expected);
    auto ini = ui::OpenAppSettings();
    // The key embeds n twice; for n = 1 the key is "…Dlg1/Check1", and it stores 1 or 0.
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(ini->value(QString("CZorvaneAdvanceSettingDlg%1/Check%1").arg(n)).toInt(),
                  expected[n - 1] ? 1 : 0);
    // With no work running, the engine's settings change as soon as the dialog is accepted.
    EXPECT_TRUE(frame.m_engine->settings.showAllMessages);
    EXPECT_TRUE(frame.m_engine->settings.showDuplicateFolders);

    // Changed while a scan runs: the scan keeps its rules until it ends.
    frame.BeginWork();
    run({2});
    // Options changes at once, but the engine keeps its old rules until EndWork applies them.
    EXPECT_TRUE(frame.Options()[1]);
    EXPECT_FALSE(frame.m_engine->settings.showAllItemTypes);
    EXPECT_TRUE(frame.m_engine->settings.showAllMessages);
    EXPECT_TRUE(frame.EndWork());
    EXPECT_TRUE(frame.m_engine->settings.showAllItemTypes);
    EXPECT_FALSE(frame.m_engine->settings.showAllMessages);

    // Cancel writes nothing.
    AnswerNextDialog([](QDialog* d) {
        qobject_cast<CDlgSettings*>(d)->Check(5)->setChecked(true);
        d->reject();
    });
    frame.OnCommand(cmd::kSettings);
    EXPECT_FALSE(frame.Options()[4]);
    EXPECT_EQ(ui::OpenAppSettings()->value("CZorvaneAdvanceSettingDlg5/Check5").toInt(), 0);
}

TEST(MainFrame, TheLookIsKeptForTheNextStart) {
    {
        CMainFrame frame;
        // A new frame starts with the kLookOffice2007Blue look and all six options off.
        EXPECT_EQ(frame.Look(), cmd::kLookOffice2007Blue);
        EXPECT_EQ(frame.Options(), (std::array<bool, 6>{}));
        // The look is changed and the frame destroyed at the end of this scope. The next frame
        // must read kLookVS2005 back.
        frame.OnCommand(cmd::kLookVS2005);
    }
    CMainFrame next;
    EXPECT_EQ(next.Look(), cmd::kLookVS2005);
    // The default look is written back, so the stored setting is left as it was found.
    next.OnCommand(cmd::kLookOffice2007Blue);
}

TEST(MainFrame, CommandStatesFollowTheLastListing) {
    CMainFrame frame;
    // With no listing yet, the report and calendar commands are disabled, while Stop is enabled.
    EXPECT_FALSE(frame.IsCommandEnabled(cmd::kSaveListReport));
    EXPECT_FALSE(frame.IsCommandEnabled(cmd::kCalendarFirst));
    EXPECT_TRUE(frame.IsCommandEnabled(cmd::kStop));
    int refreshes = 0;
    QObject::connect(&frame, &CMainFrame::CommandStatesChanged, [&] { ++refreshes; });
    frame.SetItemCount(3);
    frame.SetCalendar(true);
    // SetItemCount and SetCalendar each emit CommandStatesChanged once, giving 2.
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(frame.IsCommandEnabled(cmd::kSaveListReport));
    // Every id from kCalendarFirst through kCalendarLast is checked, not only the first one.
    for (int id = cmd::kCalendarFirst; id <= cmd::kCalendarLast; ++id)
        EXPECT_TRUE(frame.IsCommandEnabled(id));
}

TEST(MainFrame, HelpOpensTheHelpFileOrSaysItIsMissing) {
    CMainFrame frame;
    OpenedUrls opened;
    {
        AnsweredBoxes boxes;
        // With no help file present, both the help command and a help-topic event show a message,
        // and nothing is opened.
        frame.OnSoftwareHelp();
        AppMessageEvent topic(WM_APP_SHOW_HELP_TOPIC, 7);
        QApplication::sendEvent(&frame, &topic);
        EXPECT_EQ(boxes.texts.size(), 2u);
        EXPECT_EQ(boxes.texts[0],
                  "Valdor for Exchange Server.chm file not exist, please reinstall software ");
        EXPECT_TRUE(opened.urls.empty());
    }
    // An empty file at HelpFilePath is enough for help to open it.
    QFile file(frame.HelpFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    frame.OnSoftwareHelp();
    // The file is removed right after the call, because the opener has already recorded the URL.
    file.remove();
    ASSERT_EQ(opened.urls.size(), 1u);
    // The URL must be a local file URL to the help file in the current folder.
    EXPECT_EQ(opened.urls[0],
              QUrl::fromLocalFile(QDir::currentPath() + "/Valdor for Exchange Server.chm"));
}

TEST(MainFrame, TheBannerLinkOpensTheMakersSiteOutsideWork) {
    CMainFrame frame;
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    OpenedUrls opened;
    // At width 1000, the banner point is (900, 70) and the point off the banner is (500, 70).
    const QPoint onBanner(frame.width() - 100, 70);
    const QPoint offBanner(frame.width() - 500, 70);
    QWidget* at = frame.childAt(onBanner);
    ASSERT_NE(at, nullptr);
    // The hand shows over the banner only.
    QTest::mouseMove(at, at->mapFrom(&frame, onBanner));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QTest::mouseMove(frame.childAt(offBanner),
                     frame.childAt(offBanner)->mapFrom(&frame, offBanner));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseClick(at, Qt::LeftButton, {}, at->mapFrom(&frame, onBanner));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl(ui::MakerWebSite()));
    // A click while work runs must not open the site, and neither may a click off the banner.
    frame.BeginWork();
    QTest::mouseClick(at, Qt::LeftButton, {}, at->mapFrom(&frame, onBanner));
    frame.EndWork();
    EXPECT_EQ(opened.urls.size(), 1u) << "while busy";
    QWidget* off = frame.childAt(offBanner);
    QTest::mouseClick(off, Qt::LeftButton, {}, off->mapFrom(&frame, offBanner));
    EXPECT_EQ(opened.urls.size(), 1u);
}

}  // namespace

namespace {

// A scan of a sample store wired as the recovery start wires it: the folder
// pane's tree, the progress window's lines and bar, the frame's callback.
TEST(MainFrame, ShowsTheFolderTreeOfAScannedSampleStore) {
    TempDir dir;
    const fixture::EseLayout layout = fixture::kOldLayout8K;
    // The store is written under a base name and scanned under that name plus ".edb".
    ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(fixture::SamplePrivateStore(layout)),
                                    dir.Path() + "/private-8k"));
    const std::string path = dir.Path() + "/private-8k.edb";

    CMainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();
    CFolderTreeCtrl* tree = frame.FolderPane()->Tree();
    CDlgProgress* progress = frame.ProgressDialog();
    TempDir work;
    frame.m_engine = std::make_unique<CStoreEngine>(work.Path() + "/");
    CStoreEngine& engine = *frame.m_engine;
    // The engine writes its step, name and counter lines and the bar straight into the progress
    // dialog's widgets.
    engine.ports.stepText = progress->StepText();
    engine.ports.nameText = progress->NameText();
    engine.ports.counterText = progress->CounterText();
    engine.ports.progressBar = progress->ProgressBar();
    // Page size and format are copied to both the database and its page reader so the two agree.
    engine.database.pageSize = layout.pageSize;
    engine.database.pageReader.pageSize = layout.pageSize;
    engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    // The root item for the store is inserted and checked before the scan, which adds mailboxes
    // beneath it.
    engine.treeNodes.rootTreeItem =
        tree->InsertSorted(nullptr, path, kImageDatabase, kImageDatabase);
    tree->SetCheck(engine.treeNodes.rootTreeItem, true);
    // ProgressCallback is a static member, so the frame is passed in as its context, both for the
    // engine's ports and for the page scanner.
    engine.ports.progressCallback = &CMainFrame::ProgressCallback;
    engine.ports.callbackContext = &frame;
    engine.database.pageScanner.progressCallback = &CMainFrame::ProgressCallback;
    engine.database.pageScanner.callbackContext = &frame;

    // The scan runs inside BeginWork and EndWork, as a recovery does, so frame input is ignored
    // while it pumps events.
    frame.BeginWork();
    EXPECT_TRUE(engine.Scan(2, path, "", layout.pageSize, tree));
    frame.EndWork();

    // The step line no longer shows its "Static" placeholder, showing the engine wrote to it
    // during the scan.
    EXPECT_NE(progress->StepText()->FullText(), "Static") << "the engine wrote the step";
    const TreeItem root = tree->GetChild(nullptr);
    ASSERT_EQ(tree->GetItemText(root), path);
    std::vector<std::string> mailboxes;
    // Each mailbox is expanded, and the first "Inbox" found is selected so the screenshot shows a
    // selection.
    for (TreeItem m = tree->GetChild(root); m; m = tree->GetNextSibling(m)) {
        mailboxes.push_back(tree->GetItemText(m));
        tree->Expand(m);
        for (TreeItem f = tree->GetChild(m); f; f = tree->GetNextSibling(f))
            if (tree->GetItemText(f) == "Inbox" && !tree->GetSelectedItem()) tree->SelectItem(f);
    }
    // The sample store must give at least two mailboxes under the root.
    EXPECT_GE(mailboxes.size(), 2u);
    QApplication::processEvents();
    if (!ShotsDir().isEmpty()) frame.grab().save(ShotsDir() + "/frame_after_scan.png");
}

}  // namespace
