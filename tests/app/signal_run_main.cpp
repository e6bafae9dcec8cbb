// The program started as main() starts it, for the tests that end it with a
// signal: the wizard is answered with the database and the temporary folder
// given, then a folder is listed and a message previewed, and each state
// reached is announced on stdout as one line, so that the test knows when to
// send its signal:
//
//   signal_run DATABASE TEMP [wizard|held|preview|listing|closed]
//
//   wizard   the wizard is left open, and the start's clean-up has finished;
//   held     the wizard is left open, and the handling of a signal waits
//            ("handling" is announced) until a second signal ends the run;
//   preview  the first folder's first message is shown, its files written;
//   listing  then the second folder's listing runs, slowed by this program so
//            that it is still running when the signal comes;
//   closed   the preview shown, the event loop ends as on a normal close,
//            and the end waits ("closed" is announced) until a signal comes
//            before it releases the frame and removes the work folders.
//
// At its end it prints the rows the last listing showed ("rows N").

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/termination_signals.h"
#include "app/valdor_app.h"
#include "engine/store_engine.h"
#include "support/termination_wait.h"
#include "ui/app_events.h"
#include "ui/folder_view.h"
#include "ui/history_combo.h"
#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/recovery_control.h"
#include "ui/recovery_wizard.h"
#include "ui/source_page.h"

namespace {

void Announce(const char* state) {
    std::printf("%s\n", state);
    std::fflush(stdout);
}

// The two folders of the test's store: "Inbox" with the message to preview,
// then "Archive" with many; fewer while the tree does not show them.
std::vector<QTreeWidgetItem*> MessageFolders(QTreeWidget* tree) {
    QTreeWidgetItem* inbox = nullptr;
    QTreeWidgetItem* archive = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == "Inbox") inbox = *it;
        if ((*it)->text(0) == "Archive") archive = *it;
    }
    if (!inbox || !archive) return {};
    return {inbox, archive};
}

bool WorkFolderHoldsFiles(const QString& workBase) {
    return !QDir(workBase + "CommonFunctions").entryList(QDir::Files).isEmpty();
}

// The engine's progress callback while the second folder is listed: the
// listing is seen from inside it, however quickly it would end, and slowed
// so that the signal comes while it runs.
struct ListingWatch {
    const CMainFrame* frame = nullptr;
    ProgressFn callback = nullptr;
    void* context = nullptr;
    bool announced = false;
};
ListingWatch g_listingWatch;

bool WatchListing(void*) {
    ListingWatch& w = g_listingWatch;
    if (w.frame->m_listingRunning) {
        if (!w.announced) Announce("listing");
        w.announced = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return w.callback(w.context);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const QString database = QString::fromLocal8Bit(argv[1]);
    const QString temp = QString::fromLocal8Bit(argv[2]);
    const std::string asked = argv[3];
    const bool held = asked == "held";
    const bool closed = asked == "closed";
    const std::string goal = held ? "wizard" : closed ? "preview" : asked;

    CatchTerminationSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Valdor for Exchange Server"));
    ui::SetRecoveryPause([](int) {});
    if (goal != "wizard")
        ui::SetWizardRunner(
            [&](CTarnoPropSheet& sheet, CDlgSelectSource& source, CDlgFirstPageSelection& mode) {
                source.DatabaseField()->setEditText(database);
                source.StreamField()->setEditText(QString());
                source.TempFolderField()->setEditText(temp);
                sheet.restart();
                sheet.next();
                return sheet.currentPage() == &mode && mode.validatePage();
            });
    CValdorExchengeMigrationApp app;
    if (held)
        app.signalHandlingHook = [](int) {
            Announce("handling");
            // Only a signal whose action ends the process ends this wait.
            for (;;) ::pause();
        };
    if (!app.InitInstance()) return 1;
    CMainFrame& frame = *app.MainFrame();
    auto* list = qobject_cast<ui::CZorvaneListView*>(frame.ListPane());

    // A small state machine, run every few milliseconds and inside the
    // listing's event pumps.
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (std::getenv("SIGNAL_RUN_TRACE"))
            std::fprintf(stderr, "step %d engine %d busy %d folders %zu rows %d work %s\n", step,
                         frame.m_engine != nullptr, frame.IsBusy(),
                         MessageFolders(frame.FolderPane()->Tree()).size(),
                         list->Grid()->RowCount(), qPrintable(frame.m_workBase));
        switch (step) {
            case 0:  // the wizard open, or the recovery done
                if (goal == "wizard") {
                    // Announced once the start's removal of what ended runs
                    // left behind has finished too.
                    if (QApplication::activeModalWidget() && app.LeftoversRemoved()) {
                        Announce("wizard");
                        step = 100;
                    }
                    return;
                }
                if (!frame.m_engine || frame.IsBusy() ||
                    MessageFolders(frame.FolderPane()->Tree()).size() < 2)
                    return;
                frame.OnFolderSelected(frame.FolderPane()->Tree()->HandleOf(
                    MessageFolders(frame.FolderPane()->Tree())[0]));
                step = 1;
                return;
            case 1:  // the first folder listed: its first message clicked
                if (frame.IsBusy() || list->IsBusy() || list->Grid()->RowCount() == 0) return;
                list->Grid()->selectRow(0);
                step = 2;
                return;
            case 2:  // the preview's files written
                if (frame.IsBusy() || frame.IsExtracting() ||
                    !WorkFolderHoldsFiles(frame.m_workBase))
                    return;
                Announce("preview");
                if (goal == "listing") {
                    step = 3;
                    // Put in while no extraction holds the engine's own callback.
                    g_listingWatch = {&frame, frame.m_engine->ports.progressCallback,
                                      frame.m_engine->ports.callbackContext};
                    frame.m_engine->ports.progressCallback = &WatchListing;
                    QCoreApplication::postEvent(
                        &frame, new AppMessageEvent(
                                    WM_APP_FOLDER_SELECTED,
                                    reinterpret_cast<quintptr>(frame.FolderPane()->Tree()->HandleOf(
                                        MessageFolders(frame.FolderPane()->Tree())[1]))));
                } else {
                    if (closed) QCoreApplication::exit(0);
                    step = 100;
                }
                return;
            case 3:  // the second folder's listing runs (WatchListing says so): slowed further
                if (frame.m_listingRunning && g_listingWatch.announced)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return;
            default:
                return;
        }
    });
    driver.start(5);
    const int result = QApplication::exec();
    driver.stop();
    std::printf("rows %d\n", list->Grid()->RowCount());
    std::fflush(stdout);
    if (closed) {
        Announce("closed");
        WaitForTerminationSignal();
    }
    const int ending = app.ExitInstance();
    return ending != 0 ? ending : result;
}
