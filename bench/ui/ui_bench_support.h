#pragma once
// What the benchmarks of the user interface share: a watch of the first
// paint of a body view with content, and the program started as main()
// starts it, its wizard answered with a database and the automatic mode.

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/valdor_app.h"
#include "ui/app_events.h"
#include "ui/folder_view.h"
#include "ui/history_combo.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/recovery_control.h"
#include "ui/recovery_wizard.h"
#include "ui/source_page.h"

inline bool HasContent(QAbstractScrollArea* view) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(view)) return !plain->document()->isEmpty();
    auto* edit = qobject_cast<QTextEdit*>(view);
    return edit && !edit->document()->isEmpty();
}

// Notes when a watched viewport has finished a paint with content, once armed.
class PaintWatch : public QObject {
public:
    QElapsedTimer clock;
    double firstPaintMs = -1;  // -1: never painted with content
    bool armed = true;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!armed || event->type() != QEvent::Paint || m_inside) return false;
        // Delivered here again, so that the time taken is the paint's end.
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        auto* view = qobject_cast<QAbstractScrollArea*>(watched->parent());
        if (firstPaintMs < 0 && view && HasContent(view)) firstPaintMs = clock.nsecsElapsed() / 1e6;
        return true;
    }

private:
    bool m_inside = false;
};

// The longest time the event loop was blocked: the gaps between the ticks of
// a 1 ms timer, on the clock given. onTick, when set, runs at every tick.
class BlockMeter {
public:
    explicit BlockMeter(const QElapsedTimer& clock) : m_clock(clock) {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            longestMs = std::max(longestMs, now - m_lastTick);
            m_lastTick = now;
            if (onTick) onTick(now);
        });
    }
    void Start() { m_ticker.start(); }
    void Stop() { m_ticker.stop(); }

    double longestMs = 0;
    std::function<void(double now)> onTick;

private:
    const QElapsedTimer& m_clock;
    QTimer m_ticker;
    double m_lastTick = 0;
};

// The program started as main() starts it; its wizard is answered with the
// database, the temporary folder and the automatic mode (the advance scan
// when advance is set). finished, when given, runs at the wizard's Finish.
class Program {
public:
    Program(const std::string& database, const std::string& temp,
            std::function<void()> finished = {}, bool advance = false) {
        ui::SetMessageBoxResponder(
            [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        ui::SetRecoveryPause([](int) {});
        ui::SetWizardRunner([database, temp, finished, advance](CTarnoPropSheet& sheet,
                                                                CDlgSelectSource& source,
                                                                CDlgFirstPageSelection& mode) {
            source.DatabaseField()->setEditText(QString::fromStdString(database));
            source.StreamField()->setEditText(QString());
            source.TempFolderField()->setEditText(QString::fromStdString(temp));
            sheet.restart();
            sheet.next();
            if (sheet.currentPage() != &mode) return false;
            if (advance) mode.AdvanceChoice()->setChecked(true);
            if (!mode.validatePage()) return false;
            if (finished) finished();
            return true;
        });
        app_.InitInstance();
    }
    ~Program() {
        app_.ExitInstance();
        ui::SetWizardRunner({});
        ui::SetRecoveryPause({});
        ui::SetMessageBoxResponder({});
    }
    CMainFrame& Frame() { return *app_.MainFrame(); }
    ui::CZorvaneListView& List() {
        return *qobject_cast<ui::CZorvaneListView*>(Frame().ListPane());
    }
    bool Idle() { return !Frame().IsBusy() && !List().IsBusy(); }

private:
    CValdorExchengeMigrationApp app_;
};

// Waits for the recovery to end, then lists the store's Inbox as a click on
// it does and waits for the list; false when a step did not end within
// capMs or there is no Inbox.
inline bool RecoverAndListInbox(Program& p, int capMs) {
    if (!QTest::qWaitFor([&] { return p.Frame().m_engine && p.Idle(); }, capMs)) return false;
    CFolderTreeCtrl& tree = *p.Frame().FolderPane()->Tree();
    const QList<QTreeWidgetItem*> inbox =
        tree.findItems(QStringLiteral("Inbox"), Qt::MatchExactly | Qt::MatchRecursive);
    if (inbox.isEmpty()) return false;
    QCoreApplication::postEvent(
        &p.Frame(), new AppMessageEvent(WM_APP_FOLDER_SELECTED,
                                        reinterpret_cast<quintptr>(tree.HandleOf(inbox[0]))));
    return QTest::qWaitFor(
        [&] { return p.Idle() && p.List().FolderName() == QStringLiteral("Inbox"); }, capMs);
}

// Milliseconds as printed; "-" for a time that never came (negative).
inline std::string Ms(double ms) {
    if (ms < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

// The arguments [CAP_SECONDS] [CASE...]: a number is the cap, the rest name
// the cases to run (none: all).
struct CapAndCases {
    double cap = 120;
    std::vector<std::string> only;
    bool Wanted(const std::string& name) const {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }
};
inline CapAndCases ParseCapAndCases(int argc, char** argv) {
    CapAndCases c;
    for (int i = 1; i < argc; ++i) {
        if (std::atof(argv[i]) > 0)
            c.cap = std::atof(argv[i]);
        else
            c.only.push_back(argv[i]);
    }
    return c;
}

// Configuration, runtime, cache, data and temporary folders of its own in a
// new private folder, as the widget tests have: the program's settings, lock
// and work files stay private. Its path, empty when it could not be made.
inline std::string MakePrivateEnvironment() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/valdor-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    const std::string root = pattern;
    for (const char* name : {"config", "runtime", "cache", "data", "tmp"})
        std::filesystem::create_directories(root + "/" + name);
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return root;
}
