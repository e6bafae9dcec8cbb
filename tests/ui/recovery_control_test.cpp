#include "ui/recovery_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/item_record.h"
#include "engine/message_parts.h"
#include "engine/store_engine.h"
#include "engine/store_fixture.h"
#include "ese/db_file.h"
#include "platform/db_header.h"
#include "platform/temp_folder.h"
#include "platform/write_failures.h"
#include "qt_print.h"
#include "support/fakes.h"
#include "support/fixture/damage.h"
#include "support/full_file_system.h"
#include "support/samples.h"
#include "support/temp_dir.h"
#include "ui/app_events.h"
#include "ui/edb_version_dialog.h"
#include "ui/folder_view.h"
#include "ui/history_combo.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/progress_dialog.h"
#include "ui/source_page.h"

namespace {

constexpr int kInboxMessages = 300;

const QString kFallback = QStringLiteral(
    "Automatic Scan failed to recover the User mailboxes from the selected Exchange database. "
    "Switching to Advance Scan.");
const QString kClose = QStringLiteral("Are you sure, you want to close this application ?");
const QString kNothingFound = QStringLiteral(
    "No mailbox and no folder could be recovered from the selected database. It may not be an "
    "Exchange mailbox database, the Exchange version chosen for it may not be the one that "
    "wrote it, or it may be damaged beyond its catalog.");
const QString kEmptyFile = QStringLiteral(
    "The selected database file is empty (0 bytes). There is nothing in it to recover.");

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain bodies of the test store's messages.
std::set<std::string> InboxBodies() {
    std::set<std::string> bodies;
    for (int i = 0; i < kInboxMessages; ++i)
        bodies.insert(store::Body(40, 0x0A00000000001000ull + static_cast<uint64_t>(i) * 16));
    return bodies;
}

store::Store TestStore() {
    store::Store s;
    s.mailboxes.push_back({"Alice",
                           0,
                           {{"Top of Information Store", "", "/", 1, 0},
                            {"Inbox", "IPF.Note", "/Inbox", 2, 1},
                            {"Sent Items", "IPF.Note", "/Sent Items", 3, 1},
                            {"Calendar", "IPF.Appointment", "/Calendar", 4, 1}}});
    s.mailboxes.push_back(
        {"Bob", 1, {{"Top", "", "/", 1, 0}, {"Inbox", "IPF.Note", "/Inbox", 2, 1}}});
    for (int i = 0; i < kInboxMessages; ++i)
        s.messages.push_back({0x0A00000000001000ull + static_cast<uint64_t>(i) * 16, 40, 0});
    return s;
}

// Counts the frame's hide events: a close that is carried out hides it.
class HideCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return false;
    }
    int hides = 0;
};

// A frame with in-memory panes, the user's answers and fake time.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>();
        frame->installEventFilter(&hideCounter);
        frame->show();
        RecoveryPanes& p = frame->m_panes;
        p.grid = &grid;
        p.planner = &planner;
        p.previewView = &view;
        p.previewHost = &host;
        p.setHeader = [this](const QString& from, const QString& subject, int type) {
            headers << QStringLiteral("%1|%2|%3").arg(from, subject).arg(type);
        };
        p.setFolder = [this](const QString& name, const QIcon&, bool calendar) {
            log << (calendar ? "calendar:" : "folder:") + name;
        };
        p.updateItemCount = [this](const QIcon&, bool stopped) {
            log << QStringLiteral("rows:%1%2").arg(grid.rows.size()).arg(stopped ? " stopped" : "");
            return static_cast<int>(grid.rows.size());
        };
        p.setListBusy = [this](bool busy) {
            if (!busy) log << "listed";
        };
        host.log = &log;

        ui::SetMessageBoxResponder(
            [this](const QString& text, QMessageBox::StandardButtons buttons) {
                boxes << text;
                return buttons & QMessageBox::Yes ? closeAnswer : QMessageBox::Ok;
            });
        ui::SetVersionAsker([this] {
            ++versionQuestions;
            if (versionAnswers.empty()) return 0;
            const int answer = versionAnswers.front();
            versionAnswers.pop_front();
            return answer;
        });
        ui::SetRecoveryPause([this](int ms) { pauses.push_back(ms); });
        // Every call of the progress callback is past the pacing interval.
        ui::SetProgressClock([this] {
            onProgress();
            return clock += 25;
        });
        ui::SetWizardRunner([this](CTarnoPropSheet& sheet, CDlgSelectSource& source,
                                   CDlgFirstPageSelection& modePage) {
            ++wizards;
            source.DatabaseField()->setEditText(QString::fromStdString(dbPath));
            source.StreamField()->setEditText(QString());
            source.TempFolderField()->setEditText(QString::fromStdString(dir.Path()));
            sheet.restart();
            sheet.next();
            if (sheet.currentPage() != &modePage) return false;
            if (wizardMode == kModeAdvanceScan) modePage.AdvanceChoice()->setChecked(true);
            return modePage.validatePage();
        });
    }
    void TearDown() override {
        ui::SetMessageBoxResponder({});
        ui::SetVersionAsker({});
        ui::SetRecoveryPause({});
        ui::SetProgressClock({});
        ui::SetWizardRunner({});
        frame.reset();
    }

    void WriteStore(const fixture::EseLayout& layout, const store::Store& s = TestStore()) {
        built = store::BuildStore(layout, s);
        dbPath = dir.Path() + "/priv1.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(dbPath, built.bytes));
    }
    void Repair(int mode) {
        wizardMode = mode;
        frame->OnRepair();
    }
    CFolderTreeCtrl* Tree() { return frame->FolderPane()->Tree(); }
    // The first item with the text below parent (depth first), null when none.
    TreeItem Find(const std::string& text, TreeItem under = nullptr) {
        std::vector<TreeItem> stack{Tree()->GetChild(under)};
        while (!stack.empty()) {
            TreeItem item = stack.back();
            stack.pop_back();
            if (!item) continue;
            if (Tree()->GetItemText(item) == text) return item;
            stack.push_back(Tree()->GetNextSibling(item));
            stack.push_back(Tree()->GetChild(item));
        }
        return nullptr;
    }
    // What a recovery that found nothing leaves: the root item alone, the
    // panes back and the hint shown.
    void ExpectTheRootAlone() {
        const TreeItem root = Tree()->GetChild(nullptr);
        EXPECT_EQ(Tree()->GetItemText(root), dbPath);
        EXPECT_EQ(Tree()->GetChild(root), nullptr);
        EXPECT_EQ(Tree()->GetNextSibling(root), nullptr);
        EXPECT_EQ(host.calls.back(), "text:Click item to see preview");
        EXPECT_TRUE(Tree()->isEnabled());
        EXPECT_FALSE(frame->ProgressDialog()->isVisible());
    }
    // A recovery of the file, in both modes, that finds nothing: the
    // automatic scan falls back, the advance scan says so once. version: the
    // version dialog's answer; 0: not asked.
    void ExpectNothingFound(const std::string& path, int version) {
        for (int mode : {kModeAutomatic, kModeAdvanceScan}) {
            SCOPED_TRACE(mode == kModeAutomatic ? "automatic" : "advance");
            dbPath = path;
            frame->m_options[0] = version != 0;
            versionAnswers = {version, version};
            boxes.clear();
            host.calls.clear();
            Repair(mode);
            EXPECT_EQ(boxes, mode == kModeAutomatic ? QStringList({kFallback, kNothingFound})
                                                    : QStringList({kNothingFound}));
            ExpectTheRootAlone();
        }
    }
    TreeItem AliceInbox() { return Find("Inbox", Find("Alice")); }
    TreeItem AliceSent() { return Find("Sent Items", Find("Alice")); }
    void PostFolderRequest(TreeItem item) {
        QCoreApplication::postEvent(
            frame.get(),
            new AppMessageEvent(WM_APP_FOLDER_SELECTED, reinterpret_cast<quintptr>(item)));
    }
    void PostItemRequest(const GridRow& row) {
        auto* event = new AppMessageEvent(WM_APP_ITEM_SELECTED, 0);
        event->key = row.key;
        QCoreApplication::postEvent(frame.get(), event);
    }
    // Lets the main loop run what was posted.
    static void RunMainLoop() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Runs the events until the message chosen last is extracted and shown.
    void WaitForExtraction() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->IsExtracting(); }, 30000));
        RunMainLoop();
    }

    TempDir dir;
    std::string dbPath;
    fixture::BuiltDatabase built;
    std::unique_ptr<CMainFrame> frame;
    HideCounter hideCounter;
    FakeItemGrid grid;
    FakePlanner planner;
    FakePreviewView view;
    // The preview host the engine fills: what it shows goes into the log.
    struct LoggingHost : FakePreviewHost {
        void ShowFile(const std::string& path) override {
            // The panes are the window thread's, whichever thread extracts.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
            FakePreviewHost::ShowFile(path);
            if (log) *log << QString::fromStdString("shown:" + FileText(path));
        }
        QStringList* log = nullptr;
        int offThread = 0;
    } host;
    QStringList headers;
    QStringList log;
    QStringList boxes;
    QMessageBox::StandardButton closeAnswer = QMessageBox::Yes;
    std::deque<int> versionAnswers;
    int versionQuestions = 0;
    std::vector<int> pauses;
    int64_t clock = 0;
    std::function<void()> onProgress = [] {};
    int wizards = 0;
    int wizardMode = kModeAutomatic;
};

// The pause between the wizard and the scan keeps the window alive: events
// run during it, while a second Repair is refused as during any work.
TEST_F(RecoveryTest, ThePauseAfterFinishLetsTheWindowRespond) {
    WriteStore(fixture::kOldLayout8K);
    Repair(kModeAutomatic);
    ASSERT_NE(AliceInbox(), nullptr);
    ui::SetRecoveryPause({});
    bool ranDuringPause = false;
    QTimer::singleShot(100, frame.get(), [&] {
        // The old tree is still there and the scan has not begun.
        ranDuringPause = AliceInbox() != nullptr && !frame->ProgressDialog()->isVisible();
        frame->OnRepair();
    });
    QElapsedTimer clock;
    clock.start();
    Repair(kModeAutomatic);
    EXPECT_GE(clock.elapsed(), 1900);  // the pause is still there
    EXPECT_TRUE(ranDuringPause);
    EXPECT_EQ(boxes, QStringList({QStringLiteral("Please stop the current process.")}));
    EXPECT_EQ(wizards, 2);
    EXPECT_NE(AliceInbox(), nullptr);
    EXPECT_FALSE(frame->IsBusy());
}

TEST_F(RecoveryTest, RepairWhileWorkRunsIsRefused) {
    WriteStore(fixture::kOldLayout8K);
    frame->BeginWork();
    frame->OnRepair();
    frame->EndWork();
    EXPECT_EQ(wizards, 0);
    EXPECT_EQ(boxes, QStringList({"Please stop the current process."}));
    EXPECT_EQ(frame->m_engine, nullptr);
}

struct EndToEndCase {
    const char* name;
    fixture::EseLayout layout;
    int mode;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class RecoveryEndToEnd : public RecoveryTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(RecoveryEndToEnd, WizardScanTreeListingAndPreview) {
    WriteStore(GetParam().layout);
    std::set<std::string> stepTexts;
    bool shownDuringScan = false;
    bool shotTaken = false;
    onProgress = [&] {
        CDlgProgress* progress = frame->ProgressDialog();
        if (!progress->StepText()->FullText().isEmpty())
            stepTexts.insert(progress->StepText()->FullText().toStdString());
        shownDuringScan =
            shownDuringScan || (progress->isVisible() && frame->m_listingRunning == false);
        // A picture of the dialog in the middle of a scan, when asked for one.
        const QString shots = qEnvironmentVariable("VALDOR_SHOTS_DIR");
        if (!shots.isEmpty() && !shotTaken && GetParam().mode == kModeAdvanceScan &&
            !GetParam().layout.LargePages() && !progress->CounterText()->FullText().isEmpty() &&
            progress->ProgressBar()->value() >= 30) {
            shotTaken = true;
            progress->grab().save(shots + "/progress_dialog_scan.png");
        }
    };
    Repair(GetParam().mode);
    // The list pane's caption was emptied for the new recovery.
    EXPECT_EQ(log, QStringList({"folder:"}));
    log.clear();

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    EXPECT_EQ(pauses, std::vector<int>({2000}));
    EXPECT_EQ(versionQuestions, 0);
    EXPECT_TRUE(shownDuringScan);
    EXPECT_FALSE(stepTexts.empty());
    EXPECT_FALSE(frame->ProgressDialog()->isVisible());
    ASSERT_NE(frame->m_engine, nullptr);
    EXPECT_EQ(frame->m_databasePath.toStdString(), dbPath);
    EXPECT_EQ(frame->m_workBase.toStdString(), dir.Path() + "/TempBkp/");
    EXPECT_TRUE(Tree()->isEnabled());
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front(), "text:Please wait while current process finish");
    EXPECT_EQ(host.calls.back(), "text:Click item to see preview");
    EXPECT_TRUE(Tree()->GetCheck(Find(dbPath)));
    ASSERT_NE(Find("Bob"), nullptr);
    ASSERT_NE(AliceInbox(), nullptr);

    frame->OnFolderSelected(AliceInbox());
    EXPECT_EQ(log, QStringList(
                       {"folder:Inbox", QStringLiteral("rows:%1").arg(kInboxMessages), "listed"}));
    EXPECT_EQ(frame->m_itemCount, kInboxMessages);
    ASSERT_EQ(grid.rows.size(), static_cast<size_t>(kInboxMessages));

    log.clear();
    frame->SetSelectedItem("Sender", "Message 7", 0, "Mon 01/05/2009 10:00 AM");
    frame->OnItemSelected(0, grid.rows[7].key);
    WaitForExtraction();
    // The row's date shows until the preview filler puts the message record's
    // own date text in its place; this store's records carry none.
    EXPECT_EQ(view.dateText, "");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(InboxBodies().count(log[0].mid(6).toStdString()), 1u) << log[0].toStdString();

    const TreeItem calendar = Find("Calendar", Find("Alice"));
    log.clear();
    frame->OnFolderSelected(calendar);
    EXPECT_EQ(log.value(0), "calendar:Calendar");
    EXPECT_TRUE(frame->m_calendar);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryEndToEnd,
    ::testing::Values(EndToEndCase{"Old8KAutomatic", fixture::kOldLayout8K, kModeAutomatic},
                      EndToEndCase{"Old8KAdvance", fixture::kOldLayout8K, kModeAdvanceScan},
                      EndToEndCase{"LargeAutomatic", fixture::kLargeLayout, kModeAutomatic},
                      EndToEndCase{"LargeAdvance", fixture::kLargeLayout, kModeAdvanceScan}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) {
        return std::string(info.param.name);
    });

// Each recovery works in a folder of its own below TempBkp; the one of a
// recovery that was replaced, and the last one when the program ends, are
// removed: only the empty TempBkp stays.
TEST_F(RecoveryTest, WorkFoldersNoLongerUsedAreRemoved) {
    WriteStore(fixture::kOldLayout8K);
    const std::string backup = dir.Path() + "/TempBkp";
    auto numbered = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(backup))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (int repair = 0; repair < 4; ++repair) Repair(kModeAutomatic);
    EXPECT_EQ(wizards, 4);
    // The current recovery's folder, with its engine's work folder in it.
    EXPECT_EQ(numbered(), std::vector<std::string>{"((0))"});
    frame.reset();
    EXPECT_TRUE(std::filesystem::is_directory(backup));
    EXPECT_TRUE(numbered().empty());
}

// A temporary folder ($TMPDIR) that cannot hold the program's own folder
// is said as the recovery starts, with the folder and the reason; the
// recovery goes on, and a message whose files cannot be written says so in
// the preview, never as an empty mail.
TEST_F(RecoveryTest, FilesThatCannotBeWrittenAreSaid) {
    {
        const FullFileSystem probe(dir.Path() + "/probe");
        if (!probe.Why().empty())
            GTEST_SKIP() << "no private tmpfs on this machine: " << probe.Why();
    }
    // The private temporary folder is made once for the process: this runs
    // in a process of its own, which exits 0 when all holds.
    const auto run = [this] {
        WriteStore(fixture::kOldLayout8K);
        FullFileSystem full(dir.Path() + "/full");
        const TempFolderSetting setting(full.Path());
        Repair(kModeAutomatic);
        const QString said =
            QStringLiteral(
                "The temporary folder \"%1\" cannot hold this program's work folder: "
                "No space left on device. The advance scan and the preview of "
                "messages need it. Make room there, or set TMPDIR to another folder, "
                "and start the program again.")
                .arg(QString::fromStdString(full.Path()));
        std::string wrong;
        if (boxes != QStringList{said}) wrong = "said: " + boxes.join(" | ").toStdString();
        if (wrong.empty() && AliceInbox()) {
            frame->OnFolderSelected(AliceInbox());
            const std::string work = frame->m_engine->database.pageReader.GetWorkFolder();
            platform::FailWritesForTests(EIO);
            host.calls.clear();
            frame->OnItemSelected(0, grid.rows.at(3).key);
            WaitForExtraction();
            platform::FailWritesForTests(0);
            const std::string expected =
                "failure:The files of this message could not be written to the folder \"" +
                work.substr(0, work.size() - 1) +
                "\": Input/output error. What could not be written is missing from this "
                "preview.";
            if (host.calls.empty() || host.calls.back() != expected)
                wrong = "the preview ended with: " +
                        (host.calls.empty() ? std::string("nothing") : host.calls.back());
        } else if (wrong.empty()) {
            wrong = "the recovery found no Inbox";
        }
        if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
        std::_Exit(wrong.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RecoveryTest, AutomaticScanWithoutMailboxesFallsBackToTheAdvanceScan) {
    WriteStore(fixture::kOldLayout8K);
    std::string bytes = built.bytes;
    ASSERT_TRUE(
        fixture::ZeroPage(bytes, fixture::kOldLayout8K, built.Find("MSysObjects")->rootPage));
    ASSERT_TRUE(fixture::WriteWholeFile(dbPath, bytes));

    Repair(kModeAutomatic);
    EXPECT_EQ(boxes, QStringList({kFallback}));
    EXPECT_NE(AliceInbox(), nullptr);
    EXPECT_EQ(frame->m_engine->settings.scanMode, kModeAdvanceScan);
    // One root: the fallback's tree replaced the first one.
    EXPECT_EQ(Tree()->GetNextSibling(Tree()->GetChild(nullptr)), nullptr);
    EXPECT_EQ(versionQuestions, 0);

    // Asked for the version, the user is asked again for the second scan.
    boxes.clear();
    frame->m_options[0] = true;
    versionAnswers = {2, 2};
    Repair(kModeAutomatic);
    EXPECT_EQ(versionQuestions, 2);
    EXPECT_EQ(boxes, QStringList({kFallback}));
    EXPECT_NE(AliceInbox(), nullptr);
}

TEST_F(RecoveryTest, NoFallbackAfterAStopOrFromTheAdvanceScan) {
    WriteStore(fixture::kOldLayout8K);
    std::string bytes = built.bytes;
    ASSERT_TRUE(
        fixture::ZeroPage(bytes, fixture::kOldLayout8K, built.Find("MSysObjects")->rootPage));
    ASSERT_TRUE(fixture::WriteWholeFile(dbPath, bytes));
    // The progress dialog's Cancel, answered, during the scan.
    onProgress = [&] {
        if (!frame->m_stop)
            QCoreApplication::postEvent(frame.get(), new AppMessageEvent(WM_APP_STOP_REQUEST));
    };
    Repair(kModeAutomatic);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Find("Alice"), nullptr);
    EXPECT_EQ(frame->m_engine->settings.scanMode, kModeAutomatic);

    // A file with a header and nothing else: the advance scan finds nothing
    // either, and does not fall back again.
    onProgress = [] {};
    std::string empty(8192 * 6, '\0');
    std::copy_n(built.bytes.begin(), 8192, empty.begin());
    ASSERT_TRUE(fixture::WriteWholeFile(dbPath, empty));
    for (int mode : {kModeAdvanceScan, kModeAutomatic}) {
        boxes.clear();
        Repair(mode);
        EXPECT_EQ(boxes, mode == kModeAutomatic ? QStringList({kFallback, kNothingFound})
                                                : QStringList({kNothingFound}));
        EXPECT_EQ(Tree()->GetChild(Tree()->GetChild(nullptr)), nullptr);
    }
}

// A recovery that finds no mailbox and no folder says so, once, after the
// advance scan, and keeps the root item: a file of another ESE program, one
// with a header only, and a store read as the wrong version.
TEST_F(RecoveryTest, ARecoveryThatFindsNothingSaysSo) {
    WriteStore(fixture::kOldLayout8K);
    std::string headerOnly(8192 * 6, '\0');
    std::copy_n(built.bytes.begin(), 8192, headerOnly.begin());
    const std::string store = dbPath;
    fixture::TableDef settings{"Settings", "", false, {}, {}};
    settings.columns = {{"Name", 1, fixture::kColLong, 4, 0, ""},
                        {"Value", 128, fixture::kColText, 255, 1252, ""}};
    for (int i = 0; i < 40; ++i)
        settings.rows.push_back(
            {std::string(1, static_cast<char>(i)),
             {{1, std::string(4, static_cast<char>(i))}, {128, "setting " + std::to_string(i)}}});
    const std::string other =
        dir.Write("other.edb", fixture::BuildDatabase(fixture::kOldLayout8K, {settings}).bytes);
    const struct {
        const char* name;
        std::string path;
        int version;  // the version dialog's answer; 0: not asked
    } cases[] = {
        {"another program's database", other, 0},
        {"a header and nothing else", dir.Write("header.edb", headerOnly), 0},
        {"the wrong version chosen", store, CDlgEdbVersion::kExchange2010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNothingFound(c.path, c.version);
    }
}

// The same for a real database of another program, one of the samples.
TEST_F(RecoveryTest, ARealDatabaseOfAnotherProgramGivesNothingAndSaysSo) {
    const std::string other = UnpackSample(dir, "basic.edb.gz");
    if (other.empty())
        GTEST_SKIP() << "sample databases not found: set ESE_SAMPLES_DIR to the folder that "
                        "holds the .edb.gz files (../shared/testdata/ese)";
    ExpectNothingFound(other, 0);
}

// An empty file is refused at once with its own message: no version is
// asked for (not even when the settings ask for it), no scan runs.
TEST_F(RecoveryTest, AnEmptyFileOrAPipeIsRefusedAtOnce) {
    dbPath = dir.Write("empty.edb", "");
    for (bool ask : {false, true}) {
        for (int mode : {kModeAutomatic, kModeAdvanceScan}) {
            SCOPED_TRACE(std::to_string(ask) + " " + std::to_string(mode));
            frame->m_options[0] = ask;
            versionAnswers = {2, 2};
            versionQuestions = 0;
            boxes.clear();
            Repair(mode);
            EXPECT_EQ(boxes, QStringList({kEmptyFile}));
            EXPECT_EQ(versionQuestions, 0);
            EXPECT_EQ(frame->m_engine, nullptr);
            ExpectTheRootAlone();
        }
    }

    // A named pipe put in the database's place after the wizard chose it is
    // refused as a file that cannot be opened, without waiting on it.
    dbPath = dir.Path() + "/pipe.edb";
    ASSERT_EQ(::mkfifo(dbPath.c_str(), 0600), 0);
    boxes.clear();
    versionQuestions = 0;
    frame->StartRecovery(QString::fromStdString(dbPath), QString(),
                         QString::fromStdString(dir.Path() + "/"), kModeAutomatic);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to open the selected database file"))
        << boxes[0].toStdString();
    EXPECT_EQ(versionQuestions, 0);
    EXPECT_EQ(frame->m_engine, nullptr);
}

TEST_F(RecoveryTest, ADatabaseThatCannotBeOpenedIsReportedWithoutFallback) {
    WriteStore(fixture::kOldLayout8K);
    CDbFile otherReader;
    ASSERT_TRUE(otherReader.Open(dbPath));
    frame->StartRecovery(QString::fromStdString(dbPath), QString(),
                         QString::fromStdString(dir.Path() + "/"), kModeAutomatic);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to open the selected database file"))
        << boxes[0].toStdString();
    EXPECT_EQ(frame->m_engine, nullptr);
    EXPECT_EQ(host.calls.back(), "text:Click item to see preview");
    EXPECT_FALSE(frame->ProgressDialog()->isVisible());
}

TEST_F(RecoveryTest, CancelInTheVersionDialogLeavesTheRootAndTheHint) {
    WriteStore(fixture::kOldLayout8K);
    frame->m_options[0] = true;
    versionAnswers = {0};
    Repair(kModeAutomatic);
    EXPECT_EQ(versionQuestions, 1);
    EXPECT_EQ(frame->m_engine, nullptr);
    const TreeItem root = Tree()->GetChild(nullptr);
    EXPECT_EQ(Tree()->GetItemText(root), dbPath);
    EXPECT_EQ(Tree()->GetChild(root), nullptr);
    EXPECT_EQ(host.calls.back(), "text:Click item to see preview");
    EXPECT_TRUE(Tree()->isEnabled());
    EXPECT_FALSE(frame->ProgressDialog()->isVisible());
}

struct DetectCase {
    const char* name;
    uint32_t signature;  // 0: a file too short for a header
    uint32_t pageSize;
    uint32_t formatUpdate;
    bool ask;
    int answer;  // the version dialog's, when it is asked
    bool asked;
    int64_t result;
    int32_t resultUpdate;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectFormat : public RecoveryTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectFormat, TakesAValidHeaderElseAsks) {
    const DetectCase& c = GetParam();
    std::string header(c.signature ? 4096 : 100, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>(v >> (8 * i));
    };
    if (c.signature) {
        put(4, c.signature);
        put(232, c.formatUpdate);
        put(236, c.pageSize);
    }
    const std::string path = dir.Write("db.edb", header);
    versionAnswers = {c.answer};
    int32_t update = -1;
    EXPECT_EQ(DetectDatabaseFormat(QString::fromStdString(path), c.ask, update), c.result);
    EXPECT_EQ(update, c.resultUpdate);
    EXPECT_EQ(versionQuestions, c.asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectFormat,
    ::testing::Values(
        DetectCase{"Header8K", platform::kDbSignature, 8192, 9, false, 0, false, 8192, 9},
        DetectCase{"Header32K", platform::kDbSignature, 32768, 17, false, 0, false, 32768, 17},
        DetectCase{"Header2K", platform::kDbSignature, 2048, 11, false, 0, false, 2048, 11},
        DetectCase{"DamagedPageSize", platform::kDbSignature, 12288, 9, false, 1, true, 4096, 9},
        DetectCase{"ZeroPageSize", platform::kDbSignature, 0, 9, false, 2, true, 8192, 9},
        DetectCase{"NoSignature", 0x12345678, 8192, 9, false, 3, true, 32768, 17},
        DetectCase{"TooShort", 0, 0, 0, false, 2, true, 8192, 9},
        DetectCase{"AskedForCancel", platform::kDbSignature, 8192, 9, true, 0, true, 0, 9},
        DetectCase{"AskedFor2003", platform::kDbSignature, 8192, 17, true, 1, true, 4096, 9}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// Folder requests that arrive while a listing runs.
class FolderRequests : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        WriteStore(fixture::kOldLayout8K);
        Repair(kModeAutomatic);
        ASSERT_NE(AliceInbox(), nullptr);
        log.clear();
    }
    const QString kInboxFull = QStringLiteral("rows:%1").arg(kInboxMessages);
};

TEST_F(FolderRequests, TheFolderChosenLastIsListedInFull) {
    const TreeItem a = AliceInbox();
    const TreeItem b = AliceSent();
    struct Case {
        const char* name;
        std::vector<TreeItem> duringListingOfA;
        QStringList folders;  // the listings that ran, in order
        size_t rows;          // in the grid at the end
    };
    const Case cases[] = {
        {"A then B", {b}, {"folder:Inbox", "folder:Sent Items"}, 0},
        {"A, B, A", {b, a}, {"folder:Inbox", "folder:Inbox"}, kInboxMessages},
        {"A twice", {a}, {"folder:Inbox"}, kInboxMessages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (TreeItem item : c.duringListingOfA) PostFolderRequest(item);
        frame->OnFolderSelected(a);
        RunMainLoop();
        EXPECT_EQ(log.filter("folder:"), c.folders);
        EXPECT_EQ(grid.rows.size(), c.rows);
        EXPECT_FALSE(frame->IsBusy());
    }
}

TEST_F(FolderRequests, AStopEndsOnlyTheWorkItWasPressedDuring) {
    // Pressed while nothing runs.
    frame->OnStopRequest();
    frame->OnFolderSelected(AliceInbox());
    EXPECT_EQ(log.filter("rows:"), QStringList({kInboxFull}));

    // Pressed during a listing: that listing ends early, the next is whole.
    log.clear();
    QCoreApplication::postEvent(frame.get(), new AppMessageEvent(WM_APP_STOP_REQUEST));
    frame->OnFolderSelected(AliceInbox());
    ASSERT_EQ(log.filter("rows:").size(), 1);
    EXPECT_NE(log.filter("rows:")[0], kInboxFull);
    EXPECT_TRUE(log.filter("rows:")[0].endsWith(" stopped")) << log.join("; ").toStdString();
    frame->OnFolderSelected(AliceSent());
    log.clear();
    frame->OnFolderSelected(AliceInbox());
    EXPECT_EQ(log.filter("rows:"), QStringList({kInboxFull}));

    // Pressed during an extraction: that one shows nothing, later
    // extractions still show their message.
    const GridRow row = grid.rows[3];
    log.clear();
    frame->OnItemSelected(0, row.key);
    frame->OnStopRequest();
    WaitForExtraction();
    EXPECT_TRUE(log.filter("shown:").isEmpty()) << log.join("; ").toStdString();
    frame->OnItemSelected(0, row.key);
    WaitForExtraction();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(InboxBodies().count(log.back().mid(6).toStdString()), 1u)
        << log.join("; ").toStdString();
}

TEST_F(FolderRequests, AnItemChosenDuringAListingIsExtractedAfterIt) {
    frame->OnFolderSelected(AliceInbox());
    const GridRow row = grid.rows[5];
    log.clear();
    PostItemRequest(row);
    frame->OnFolderSelected(AliceInbox());
    RunMainLoop();
    WaitForExtraction();
    ASSERT_EQ(log.size(), 4) << log.join("; ").toStdString();
    EXPECT_EQ(log[2], "listed");
    EXPECT_TRUE(log[3].startsWith("shown:"));
    EXPECT_EQ(InboxBodies().count(log[3].mid(6).toStdString()), 1u) << log[3].toStdString();
    EXPECT_EQ(grid.rows.size(), static_cast<size_t>(kInboxMessages));

    // Chosen before another folder was asked for: it belonged to the old list.
    log.clear();
    PostItemRequest(row);
    PostFolderRequest(AliceSent());
    frame->OnFolderSelected(AliceInbox());
    RunMainLoop();
    WaitForExtraction();
    EXPECT_TRUE(log.filter("shown:").isEmpty()) << log.join("; ").toStdString();
    EXPECT_EQ(log.filter("folder:"), QStringList({"folder:Inbox", "folder:Sent Items"}));
}

// A chosen message is extracted on the worker: the choice returns at once,
// and the body is shown through the event loop, on the window's thread.
class ChosenMessages : public FolderRequests {
protected:
    void SetUp() override {
        FolderRequests::SetUp();
        frame->OnFolderSelected(AliceInbox());
        ASSERT_EQ(grid.rows.size(), static_cast<size_t>(kInboxMessages));
        log.clear();
    }
    // The body shown for a row chosen alone.
    QString BodyOf(size_t row) {
        frame->OnItemSelected(0, grid.rows[row].key);
        WaitForExtraction();
        const QStringList shown = log.filter("shown:");
        log.clear();
        return shown.value(0);
    }
};

TEST_F(ChosenMessages, TheChoiceReturnsAtOnceAndTheBodyFollows) {
    frame->OnItemSelected(0, grid.rows[4].key);
    EXPECT_TRUE(frame->IsExtracting());
    EXPECT_TRUE(log.isEmpty()) << log.join("; ").toStdString();
    // The panes stay usable: a newer choice must reach the frame.
    EXPECT_TRUE(Tree()->isEnabled());
    WaitForExtraction();
    ASSERT_EQ(log.filter("shown:").size(), 1) << log.join("; ").toStdString();
    EXPECT_EQ(InboxBodies().count(log.filter("shown:")[0].mid(6).toStdString()), 1u);
    EXPECT_EQ(host.offThread, 0);
    EXPECT_FALSE(frame->IsBusy());
}

// Only the message chosen last is shown, however many were chosen while the
// worker was busy; the ones between are never shown.
TEST_F(ChosenMessages, ANewerChoiceSupersedesTheRunningExtraction) {
    const QString last = BodyOf(9);
    ASSERT_FALSE(last.isEmpty());
    for (size_t between : {size_t{0}, size_t{1}, size_t{5}}) {
        SCOPED_TRACE(between);
        frame->OnItemSelected(0, grid.rows[2].key);
        for (size_t i = 0; i < between; ++i) frame->OnItemSelected(0, grid.rows[20 + i].key);
        frame->OnItemSelected(0, grid.rows[9].key);
        WaitForExtraction();
        EXPECT_EQ(log.filter("shown:"), QStringList({last}));
        log.clear();
    }
}

// Clicks as fast as events run, some while the worker is busy and some while
// it is idle: the last one is what stays, and nothing else touches the engine
// meanwhile (the sanitizers watch this run).
TEST_F(ChosenMessages, ManyQuickChoicesEndWithTheLastOne) {
    const QString last = BodyOf(kInboxMessages - 1);
    uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        frame->OnItemSelected(0, grid.rows[(seed >> 16) % kInboxMessages].key);
        if (seed % 3 == 0) QCoreApplication::processEvents();
    }
    frame->OnItemSelected(0, grid.rows[kInboxMessages - 1].key);
    WaitForExtraction();
    ASSERT_FALSE(log.filter("shown:").isEmpty());
    EXPECT_EQ(log.filter("shown:").back(), last);
    EXPECT_EQ(host.offThread, 0);
}

// What needs the engine while a message is being extracted waits for the
// worker: a folder listing (the message belonged to the old list and is not
// shown), a recovery, and the end of the frame.
TEST_F(ChosenMessages, AFolderChosenDuringAnExtractionIsListedAfterIt) {
    frame->OnItemSelected(0, grid.rows[3].key);
    PostFolderRequest(AliceSent());
    RunMainLoop();
    WaitForExtraction();
    RunMainLoop();
    // A worker that ended before the request was taken may have shown its
    // message first; nothing of the old list is shown after the new one.
    const qsizetype listed = log.indexOf(QStringLiteral("folder:Sent Items"));
    ASSERT_GE(listed, 0) << log.join("; ").toStdString();
    EXPECT_TRUE(log.mid(listed).filter("shown:").isEmpty()) << log.join("; ").toStdString();
    EXPECT_EQ(log.filter("folder:"), QStringList({"folder:Sent Items"}));
    EXPECT_TRUE(grid.rows.empty());
}

TEST_F(ChosenMessages, ARecoveryStartedDuringAnExtractionWaitsForIt) {
    frame->OnItemSelected(0, grid.rows[3].key);
    Repair(kModeAutomatic);
    EXPECT_FALSE(frame->IsExtracting());
    ASSERT_NE(frame->m_engine, nullptr);
    ASSERT_NE(AliceInbox(), nullptr);
    RunMainLoop();
    EXPECT_TRUE(log.filter("shown:").isEmpty()) << log.join("; ").toStdString();
    // The new engine extracts as the old one did.
    frame->OnFolderSelected(AliceInbox());
    log.clear();
    frame->OnItemSelected(0, grid.rows[3].key);
    WaitForExtraction();
    EXPECT_EQ(log.filter("shown:").size(), 1) << log.join("; ").toStdString();
}

// Closing the window, or destroying the frame, while a message is being
// extracted: the worker ends first, then the engine goes.
TEST_F(ChosenMessages, CloseAndEndDuringAnExtraction) {
    frame->OnItemSelected(0, grid.rows[3].key);
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    frame.reset();
    RunMainLoop();
    EXPECT_TRUE(log.filter("shown:").isEmpty()) << log.join("; ").toStdString();
}

TEST_F(FolderRequests, ARequestForAnItemThatIsGoneIsDropped) {
    const TreeItem sent = AliceSent();
    Tree()->DeleteItem(sent);
    PostFolderRequest(sent);
    RunMainLoop();
    EXPECT_TRUE(log.isEmpty()) << log.join("; ").toStdString();
}

TEST_F(FolderRequests, CloseDuringAListing) {
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool closed;
    };
    for (const Case& c :
         {Case{"No", QMessageBox::No, false}, Case{"Yes", QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        boxes.clear();
        closeAnswer = c.answer;
        QMetaObject::invokeMethod(frame.get(), "close", Qt::QueuedConnection);
        frame->OnFolderSelected(AliceInbox());
        RunMainLoop();
        EXPECT_EQ(boxes, QStringList({kClose}));
        EXPECT_EQ(log.filter("rows:") == QStringList({kInboxFull}), !c.closed);
        EXPECT_EQ(frame->isVisible(), !c.closed);
        EXPECT_EQ(hideCounter.hides, c.closed ? 1 : 0);
        EXPECT_FALSE(frame->IsBusy());
    }
    // The frame, closed once, still holds its engine until it is destroyed.
    EXPECT_NE(frame->m_engine, nullptr);
}

TEST_F(RecoveryTest, AnItemSelectedBeforeAnyRecoveryOnlySetsTheDate) {
    frame->SetSelectedItem("From", "Subject", 3, "Tue 02/03/2009 09:00 AM");
    frame->OnItemSelected(3, {});
    EXPECT_EQ(view.dateText, "Tue 02/03/2009 09:00 AM");
    EXPECT_EQ(headers, QStringList({"From|Subject|3"}));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RecoveryTest, TheProgressCallbackLetsEventsRunAtMostEveryTwentyMilliseconds) {
    int64_t now = 1000;
    ui::SetProgressClock([&] { return now; });
    int stops = 0;
    auto postStop = [&] {
        frame->m_stop = false;
        QCoreApplication::postEvent(frame.get(), new AppMessageEvent(WM_APP_STOP_REQUEST));
    };
    struct Step {
        int64_t at;
        bool pumped;
    };
    for (const Step& step : {Step{1000, true}, Step{1010, false}, Step{1019, false},
                             Step{1021, true}, Step{1021, false}, Step{5000, true}}) {
        postStop();
        now = step.at;
        const bool stop = CMainFrame::ProgressCallback(frame.get());
        EXPECT_EQ(stop, step.pumped) << step.at;
        if (stop) ++stops;
        if (!step.pumped) QCoreApplication::removePostedEvents(frame.get(), WM_APP_STOP_REQUEST);
    }
    EXPECT_EQ(stops, 3);
}

}  // namespace

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidgetItem>

#include "support/fixture/sample_store.h"
#include "ui/item_grid_model.h"
#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"
#include "ui/recovery_panes.h"
#include "ui_helpers.h"

namespace {

// The text a person sees for a tool tip or label text as Qt shows it: as
// rich text when Qt takes it for rich text. The pictures it names are
// recorded, never loaded.
QString AsQtShowsIt(const QString& text, QStringList* pictures = nullptr) {
    class Document : public QTextDocument {
    public:
        QStringList asked;

    protected:
        QVariant loadResource(int, const QUrl& name) override {
            asked << name.toString();
            return {};
        }
    } document;
    if (Qt::mightBeRichText(text)) {
        document.setHtml(text);
        document.setTextWidth(400);  // laid out, as a shown tool tip is
        document.documentLayout()->documentSize();
    } else {
        document.setPlainText(text);
    }
    if (pictures) *pictures = document.asked;
    return document.toPlainText();
}

// Names that Qt would take for markup are shown as they are stored: in the
// tree and its tool tips, the list's caption and its tool tip, the list's
// cells, a message box and the window title.
TEST_F(RecoveryTest, DatabaseTextsAreShownAsPlainText) {
    const QString picture = QStringLiteral("<img src=\"/dev/zero\">");
    const QString bold = QStringLiteral("<b>x</b>");
    auto* list = new ui::CZorvaneListView;
    ui::AttachRecoveryPanes(*frame, list, new CZorvaneMailPreviewView);
    frame->resize(1000, 700);
    const QString title = frame->windowTitle();

    fixture::StoreDesc desc = fixture::SamplePrivateStore(fixture::kOldLayout8K);
    for (fixture::FolderDesc& f : desc.folders) {
        if (f.name == "Inbox" && f.items.size() > 1) {
            f.name = picture.toStdString();
            f.items[0].subjectPrefix.clear();
            f.items[0].subject = bold.toStdString();
            f.items[0].senderName = picture.toStdString();
            f.items[0].from = {{picture.toStdString(), "carol@example.com"}};
        } else if (f.name == "Sent Items") {
            f.name = bold.toStdString();
        }
    }
    ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/marked"));
    dbPath = dir.Path() + "/marked.edb";
    Repair(kModeAutomatic);
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();

    for (const QString& name : {picture, bold}) {
        SCOPED_TRACE(name.toStdString());
        const TreeItem folder = Find(name.toStdString());
        ASSERT_NE(folder, nullptr);
        QTreeWidgetItem* item = Tree()->ItemOf(folder);
        EXPECT_EQ(item->text(0), name);
        QStringList pictures;
        EXPECT_EQ(AsQtShowsIt(item->toolTip(0), &pictures).toStdString(), name.toStdString());
        EXPECT_TRUE(pictures.isEmpty()) << pictures.join(", ").toStdString();

        frame->OnFolderSelected(folder);
        ASSERT_EQ(list->FolderName(), name);
        EXPECT_TRUE(list->CaptionText().startsWith(name + " ("))
            << list->CaptionText().toStdString();
        EXPECT_EQ(AsQtShowsIt(list->CaptionWidget()->toolTip(), &pictures).toStdString(),
                  list->CaptionText().toStdString());
        EXPECT_TRUE(pictures.isEmpty()) << pictures.join(", ").toStdString();
        EXPECT_EQ(frame->windowTitle(), title);
    }
    // The listed cells hold the texts as stored (the grid draws them as
    // plain text) and have no tool tips of their own.
    frame->OnFolderSelected(Find(picture.toStdString()));
    const QAbstractItemModel* model = list->Grid()->model();
    int marked = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, ui::kColSubject).data().toString() == bold) marked = row;
    ASSERT_GE(marked, 0);
    EXPECT_EQ(model->index(marked, ui::kColFrom).data().toString(), picture);
    EXPECT_FALSE(model->index(marked, ui::kColFrom).data(Qt::ToolTipRole).isValid());
    const QString shots = qEnvironmentVariable("VALDOR_SHOTS_DIR");
    if (!shots.isEmpty()) frame->grab().save(shots + "/plain_texts.png");

    // A message box shows its text as plain text.
    ui::SetMessageBoxResponder({});
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    AnswerNextDialog([&](QDialog* box) {
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown = label->text();
            format = label->textFormat();
        }
        box->reject();
    });
    ui::ShowMessageBox(frame.get(), picture + bold);
    EXPECT_EQ(shown, picture + bold);
    EXPECT_EQ(format, Qt::PlainText);
}

// The program's own panes, attached as the program attaches them.
TEST_F(RecoveryTest, WithTheRealPanesARowChoiceReachesTheExtraction) {
    auto* list = new ui::CZorvaneListView;
    auto* preview = new CZorvaneMailPreviewView;
    ui::AttachRecoveryPanes(*frame, list, preview);
    frame->resize(1000, 700);
    WriteStore(fixture::kOldLayout8K);
    Repair(kModeAutomatic);
    ASSERT_NE(AliceInbox(), nullptr);

    frame->OnFolderSelected(AliceInbox());
    EXPECT_EQ(list->FolderName(), "Inbox");
    EXPECT_EQ(list->Grid()->RowCount(), kInboxMessages);
    EXPECT_EQ(frame->m_itemCount, kInboxMessages);
    EXPECT_FALSE(list->IsBusy());

    QCoreApplication::processEvents();
    log.clear();
    list->Grid()->selectRow(2);
    WaitForExtraction();
    // The real preview pane shows the chosen message's body.
    CMailPreviewHost* shown = preview->GetPreviewHost();
    const QString text = shown->ShownText();
    EXPECT_EQ(InboxBodies().count(text.trimmed().toStdString()), 1u) << text.toStdString();
    EXPECT_FALSE(frame->IsBusy());
    EXPECT_TRUE(list->Grid()->isEnabled());
    EXPECT_TRUE(frame->FolderPane()->Tree()->isEnabled());

    // The list pane's Stop reaches the frame, and a stopped list says so.
    EXPECT_EQ(list->CaptionText(), QStringLiteral("Inbox (%1)").arg(kInboxMessages));
    onProgress = [&] {
        if (!frame->m_stop) emit list->StopRequested();
        EXPECT_TRUE(frame->m_stop);
    };
    frame->OnFolderSelected(AliceInbox());
    onProgress = [] {};
    EXPECT_LT(list->Grid()->RowCount(), kInboxMessages);
    EXPECT_TRUE(list->CaptionText().endsWith(" - listing stopped, more items may follow"))
        << list->CaptionText().toStdString();

    const QString shots = qEnvironmentVariable("VALDOR_SHOTS_DIR");
    if (!shots.isEmpty()) frame->grab().save(shots + "/main_frame_listing.png");
}

// A Stop during an extraction leaves nothing of the message shown before it:
// no attachment name of it stays in the row, shown or held, while the header
// of the row chosen stays.
TEST_F(RecoveryTest, AfterAStopNoAttachmentOfTheMessageBeforeStays) {
    auto* list = new ui::CZorvaneListView;
    auto* preview = new CZorvaneMailPreviewView;
    ui::AttachRecoveryPanes(*frame, list, preview);
    frame->resize(1000, 700);
    store::Store s = TestStore();
    s.messages[0].attachments = 3;
    WriteStore(fixture::kOldLayout8K, s);
    Repair(kModeAutomatic);
    ASSERT_NE(AliceInbox(), nullptr);
    frame->OnFolderSelected(AliceInbox());
    const auto rowOf = [&](const std::string& subject) {
        for (int r = 0; r < list->Grid()->RowCount(); ++r)
            if (list->Grid()->Row(r).Text(4) == subject) return r;
        return -1;
    };
    const int withAttachments = rowOf("Message 0");
    const int without = rowOf("Message 1");
    ASSERT_GE(withAttachments, 0);
    ASSERT_GE(without, 0);
    const QString shots = qEnvironmentVariable("VALDOR_SHOTS_DIR");

    list->Grid()->selectRow(withAttachments);
    WaitForExtraction();
    ASSERT_EQ(preview->AttachmentList()->count(), 3);
    ASSERT_TRUE(preview->AttachmentRowShown());
    if (!shots.isEmpty()) frame->grab().save(shots + "/before_stop.png");

    // The Stop comes before the worker's result is taken: the extraction
    // counts as stopped whenever the worker ends.
    list->Grid()->selectRow(without);
    frame->OnStopRequest();
    WaitForExtraction();
    EXPECT_EQ(preview->AttachmentList()->count(), 0);
    EXPECT_FALSE(preview->AttachmentRowShown());
    EXPECT_TRUE(preview->ToText().isEmpty());
    EXPECT_EQ(preview->SubjectText(), QStringLiteral("Message 1"));
    if (!shots.isEmpty()) frame->grab().save(shots + "/after_stop.png");
}

// The tool bar's Stop ends the reading and showing of a large body too, not
// only the engine's work: what is shown so far stays, said as stopped.
TEST_F(RecoveryTest, TheToolBarsStopEndsTheReadingOfALargeBody) {
    auto* list = new ui::CZorvaneListView;
    auto* preview = new CZorvaneMailPreviewView;
    ui::AttachRecoveryPanes(*frame, list, preview);
    CMailPreviewHost* host = preview->GetPreviewHost();
    std::string text;
    for (int i = 0; text.size() < 64 * CMailPreviewHost::kAtOnceBytes; ++i)
        text += "line " + std::to_string(i) + " of a large plain body\n";
    host->ShowFile(dir.Write("large.txt", text));
    ASSERT_TRUE(host->Filling());
    frame->OnStopRequest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host->Filling() && !host->WorkerRunning(); }, 30000));
    EXPECT_TRUE(host->Notice()->text().contains("Stopped")) << host->Notice()->text().toStdString();
    EXPECT_LT(host->ShownText().size(), static_cast<qsizetype>(text.size()));
}

}  // namespace
