// The whole program as a newcomer meets it, offscreen: started as main()
// starts it, the wizard opens by itself, Search finds the sample store in a
// folder tree, the scan fills the folder tree while the progress window
// reports, folders are listed, items of every kind are previewed, the HTML
// report is written and read back, a scan is cancelled halfway, the program
// is closed in the middle of a listing, and a damaged copy is recovered as far
// as it is intact. Every step leaves a screenshot in the build folder
// (VALDOR_E2E_SHOTS_DIR overrides it).
//
// Modal dialogs run their own event loops, so the test acts through a script
// of steps that a timer plays from inside whatever loop is running; message
// boxes are answered by the test, and the pause after the wizard and the
// progress callback's clock are fake.

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/valdor_app.h"
#include "engine/store_engine.h"
#include "support/fixture/damage.h"
#include "support/fixture/sample_store.h"
#include "support/samples.h"
#include "support/temp_dir.h"
#include "ui/db_search_dialog.h"
#include "ui/edb_version_dialog.h"
#include "ui/folder_view.h"
#include "ui/history_combo.h"
#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/plain_body_view.h"
#include "ui/planner_view.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"
#include "ui/progress_dialog.h"
#include "ui/recovery_wizard.h"
#include "ui/source_page.h"

namespace {

namespace fs = std::filesystem;

const QString kStopQuestion = QStringLiteral("Do you really want to stop current process?");
const QString kCloseQuestion = QStringLiteral("Are you sure, you want to close this application ?");

// Steps played one after the other from a timer, in whatever event loop runs
// (the wizard's, the search dialog's, the scan's pump). A step's action runs
// from an event of its own, so an action that opens a modal dialog does not
// stop the script.
class Script : public QObject {
public:
    struct Step {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    Script() {
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    }
    void Then(const QString& name, std::function<bool()> ready, std::function<void()> act) {
        m_steps.push_back({name, std::move(ready), std::move(act)});
    }
    void Start() {
        m_deadline.start();
        m_timer.start();
    }
    bool Done() const { return m_steps.empty() && m_running == 0; }

private:
    void Poll() {
        if (m_steps.empty()) {
            m_timer.stop();
            return;
        }
        if (m_deadline.elapsed() > 30000)
            qFatal("end-to-end step timed out: %s", qPrintable(m_steps.front().name));
        if (!m_steps.front().ready()) return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_deadline.restart();
        ++m_running;
        QTimer::singleShot(0, this, [this, name = step.name, act = std::move(step.act)] {
            act();
            // A check that failed inside a modal dialog would leave it open.
            if (QTest::currentTestFailed()) qFatal("end-to-end step failed: %s", qPrintable(name));
            --m_running;
        });
    }

    std::deque<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_deadline;
    int m_running = 0;
};

template <typename T>
T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

QString ShotsFolder() {
    const QString env = qEnvironmentVariable("VALDOR_E2E_SHOTS_DIR");
    return env.isEmpty() ? QStringLiteral(VALDOR_E2E_SHOTS_DIR) : env;
}

struct Case {
    QString name;
    fixture::EseLayout layout;
    int mode;
};

class EndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void wholeRun_data();
    void wholeRun();
    void damagedCopy_data();
    void damagedCopy();
    void damagedTree_data();
    void damagedTree();
    void emptyResult_data();
    void emptyResult();
    void nonLatinMailbox_data();
    void nonLatinMailbox();

private:
    // Starts the program as main() does; the wizard is posted, not yet open.
    void StartProgram();
    // Ends it as main() does once the event loop has returned.
    void EndProgram();
    void Shot(QWidget* widget, const QString& name);
    void Shot(const QString& name) { Shot(m_app->MainFrame(), name); }

    // The wizard: the database chosen through Search (or typed), then the mode.
    void ScriptWizard(Script& script, const QString& database, int mode, bool search);
    // Runs the script until the recovery it starts has ended.
    bool RunRecovery(Script& script);

    CMainFrame* Frame() const { return m_app->MainFrame(); }
    ui::CZorvaneListView* List() const {
        return qobject_cast<ui::CZorvaneListView*>(Frame()->ListPane());
    }
    CZorvaneMailPreviewView* Preview() const {
        return qobject_cast<CZorvaneMailPreviewView*>(Frame()->PreviewPane());
    }
    CFolderTreeCtrl* Tree() const { return Frame()->FolderPane()->Tree(); }
    bool Idle() const { return !Frame()->IsBusy() && !List()->IsBusy(); }

    QTreeWidgetItem* FindFolder(const QString& mailbox, const QString& folder) const;
    // A point on a folder's name in the tree's viewport; null when none shows.
    QPoint FolderNameAt(QTreeWidgetItem* item) const;
    // Clicks a folder's name in the tree and waits for its listing.
    bool ClickFolder(QTreeWidgetItem* item);
    // The grid's row whose subject contains the text; -1 when none.
    int RowWithSubject(const QString& subject) const;
    QString Cell(int row, int column) const;
    // Clicks a row and waits for its preview.
    bool ClickRow(int row);

    std::unique_ptr<TempDir> m_dir;
    QString m_caseFolder;
    std::unique_ptr<CValdorExchengeMigrationApp> m_app;
    bool m_wizardShots = true;  // only the first wizard of a case is pictured
    QStringList m_boxes;
    std::vector<int> m_pauses;
    int64_t m_clock = 0;
    int m_callbacks = 0;
    std::function<void()> m_onCallback;
    // What the progress window showed while it was visible.
    std::set<QString> m_progressTexts;
    std::vector<int> m_progressValues;
};

void EndToEnd::initTestCase() {
    QDir().mkpath(ShotsFolder());
    ui::SetMessageBoxResponder([this](const QString& text, QMessageBox::StandardButtons buttons) {
        m_boxes << text;
        return buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    });
    ui::SetRecoveryPause([this](int ms) { m_pauses.push_back(ms); });
    // Every call of the progress callback is past its pacing interval, so
    // events run at each one however fast the machine is.
    ui::SetProgressClock([this] {
        ++m_callbacks;
        if (m_app && Frame() && Frame()->ProgressDialog()->isVisible()) {
            CDlgProgress* p = Frame()->ProgressDialog();
            for (CStatusLine* line : {p->NameText(), p->StepText(), p->CounterText()})
                if (!line->FullText().isEmpty()) m_progressTexts.insert(line->FullText());
            m_progressValues.push_back(p->ProgressBar()->value());
        }
        if (m_onCallback) m_onCallback();
        return m_clock += 25;
    });
}

void EndToEnd::cleanupTestCase() {
    ui::SetMessageBoxResponder({});
    ui::SetRecoveryPause({});
    ui::SetProgressClock({});
}

void EndToEnd::init() {
    m_dir = std::make_unique<TempDir>();
    m_wizardShots = true;
    m_boxes.clear();
    m_pauses.clear();
    m_callbacks = 0;
    m_onCallback = {};
    m_progressTexts.clear();
    m_progressValues.clear();
}

void EndToEnd::cleanup() {
    m_onCallback = {};
    m_app.reset();
    m_dir.reset();
}

void EndToEnd::StartProgram() {
    m_app = std::make_unique<CValdorExchengeMigrationApp>();
    QVERIFY(m_app->InitInstance());
    QVERIFY(Frame());
    QVERIFY(Frame()->isMaximized());
    QVERIFY(List());
    QVERIFY(Preview());
}

void EndToEnd::EndProgram() {
    QCOMPARE(m_app->ExitInstance(), 0);
    m_app.reset();
}

void EndToEnd::Shot(QWidget* widget, const QString& name) {
    QVERIFY(widget);
    const QString path = QStringLiteral("%1/%2-%3.png").arg(ShotsFolder(), m_caseFolder, name);
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

void EndToEnd::ScriptWizard(Script& script, const QString& database, int mode, bool search) {
    auto sheet = [] { return Modal<CTarnoPropSheet>(); };
    auto source = [sheet] {
        return sheet() ? qobject_cast<CDlgSelectSource*>(sheet()->currentPage()) : nullptr;
    };
    script.Then(
        "the wizard opens by itself", [source] { return source() != nullptr; },
        [this, source, sheet, search, database] {
            // The window as the user sees it at the start: the wizard over
            // the main window.
            if (search) {
                QPixmap screen = Frame()->grab();
                {
                    QPainter painter(&screen);
                    painter.drawPixmap(
                        sheet()->geometry().topLeft() - Frame()->geometry().topLeft(),
                        sheet()->grab());
                }
                const QString start =
                    QStringLiteral("%1/%2-00-start.png").arg(ShotsFolder(), m_caseFolder);
                QVERIFY(screen.save(start));
            }
            if (m_wizardShots) Shot(sheet(), "01-wizard-source");
            if (!search) {
                source()->DatabaseField()->setEditText(database);
                return;
            }
            auto* button = source()->findChild<QPushButton*>();
            for (QPushButton* b : source()->findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("Search"))) button = b;
            QTest::mouseClick(button, Qt::LeftButton);
        });
    if (search) {
        script.Then(
            "the search dialog opens", [] { return Modal<ui::CDlgSearchEdb>() != nullptr; },
            [this] {
                auto* dialog = Modal<ui::CDlgSearchEdb>();
                auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("folderEdit"));
                folder->setText(QString::fromStdString(m_dir->Path() + "/disks"));
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("searchButton")),
                                  Qt::LeftButton);
            });
        script.Then(
            "the search finds the stores",
            [] {
                auto* dialog = Modal<ui::CDlgSearchEdb>();
                return dialog && !dialog->IsSearching() &&
                       dialog->findChild<QTreeWidget*>(QStringLiteral("resultList"))
                               ->topLevelItemCount() > 0;
            },
            [this, database] {
                auto* dialog = Modal<ui::CDlgSearchEdb>();
                auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("resultList"));
                QStringList found;
                QTreeWidgetItem* ours = nullptr;
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    found << list->topLevelItem(i)->text(0);
                    if (found.back() == database) ours = list->topLevelItem(i);
                }
                found.sort();
                // Ours, another store beside it and a decoy in another folder.
                QCOMPARE(found.size(), 3);
                QVERIFY(ours);
                list->setCurrentItem(ours);
                Shot(dialog, "02-search-found");
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")),
                                  Qt::LeftButton);
            });
    }
    script.Then(
        "the source page holds the database",
        [source, database] {
            return source() && !Modal<ui::CDlgSearchEdb>() &&
                   source()->DatabaseField()->currentText() == database;
        },
        [this, source, sheet, database, search] {
            // Search also filled the streaming file that lies beside it.
            if (search)
                QCOMPARE(source()->StreamField()->currentText(),
                         QString(database).replace(".edb", ".stm"));
            if (m_wizardShots) Shot(sheet(), "03-wizard-source-filled");
            QTest::mouseClick(sheet()->button(QWizard::NextButton), Qt::LeftButton);
        });
    script.Then(
        "the mode page",
        [sheet] {
            return sheet() && qobject_cast<CDlgFirstPageSelection*>(sheet()->currentPage());
        },
        [this, sheet, mode] {
            auto* page = qobject_cast<CDlgFirstPageSelection*>(sheet()->currentPage());
            QRadioButton* choice =
                mode == kModeAdvanceScan ? page->AdvanceChoice() : page->AutomaticChoice();
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
            QVERIFY(choice->isChecked());
            if (m_wizardShots) Shot(sheet(), "04-wizard-mode");
            QTest::mouseClick(sheet()->button(QWizard::FinishButton), Qt::LeftButton);
        });
}

bool EndToEnd::RunRecovery(Script& script) {
    script.Start();
    // The wizard, the search and the scan all run inside this wait.
    return QTest::qWaitFor([&] { return script.Done() && Frame()->m_engine && !Frame()->IsBusy(); },
                           60000);
}

QTreeWidgetItem* EndToEnd::FindFolder(const QString& mailbox, const QString& folder) const {
    for (QTreeWidgetItem* item : Tree()->findItems(folder, Qt::MatchExactly | Qt::MatchRecursive))
        if (mailbox.isEmpty() || (item->parent() && item->parent()->text(0) == mailbox))
            return item;
    return nullptr;
}

QPoint EndToEnd::FolderNameAt(QTreeWidgetItem* item) const {
    Tree()->scrollToItem(item);
    const QRect rect = Tree()->visualItemRect(item);
    // On the name, right of the check box and the icon.
    for (int x = rect.left(); x < rect.right(); x += 4) {
        bool onLabel = false, onCheck = false;
        if (Tree()->HitTest(QPoint(x, rect.center().y()), &onLabel, &onCheck) == item && onLabel)
            return QPoint(x + 6, rect.center().y());
    }
    return {};
}

bool EndToEnd::ClickFolder(QTreeWidgetItem* item) {
    if (!item) return false;
    const QPoint at = FolderNameAt(item);
    if (at.isNull()) {
        qWarning("no name to click: %s", qPrintable(item->text(0)));
        return false;
    }
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    return QTest::qWaitFor([&] { return Idle() && List()->FolderName() == item->text(0); }, 10000);
}

QString EndToEnd::Cell(int row, int column) const {
    return List()->Grid()->model()->index(row, column).data().toString();
}

int EndToEnd::RowWithSubject(const QString& subject) const {
    for (int row = 0; row < List()->Grid()->RowCount(); ++row)
        if (Cell(row, ui::kColSubject).contains(subject)) return row;
    return -1;
}

bool EndToEnd::ClickRow(int row) {
    if (row < 0) return false;
    ui::ItemGridView* grid = List()->Grid();
    const QModelIndex index = grid->model()->index(row, ui::kColSubject);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    return QTest::qWaitFor(
        [&] {
            // The message is extracted on the frame's worker; its body follows.
            return Idle() && !Frame()->IsExtracting() && grid->CurrentRow() == row &&
                   Preview()->SubjectText() == grid->model()->index(row, ui::kColSubject).data();
        },
        10000);
}

void EndToEnd::wholeRun_data() {
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("mode");
    QTest::newRow("Old8KAutomatic") << false << kModeAutomatic;
    QTest::newRow("Old8KAdvance") << false << kModeAdvanceScan;
    QTest::newRow("LargeAutomatic") << true << kModeAutomatic;
    QTest::newRow("LargeAdvance") << true << kModeAdvanceScan;
}

void EndToEnd::wholeRun() {
    QFETCH(bool, large);
    QFETCH(int, mode);
    m_caseFolder = QString::fromLatin1(QTest::currentDataTag());
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;

    // A small disk: the store with its streaming file deep in it, a decoy
    // database elsewhere, and other files around them.
    const std::string disks = m_dir->Path() + "/disks";
    fs::create_directories(disks + "/backup/exchange/mdbdata");
    fs::create_directories(disks + "/old/other");
    fs::create_directories(disks + "/home/docs");
    std::ofstream(disks + "/home/docs/notes.txt") << "notes";
    std::ofstream(disks + "/old/other/priv1.edb.bak") << "not a store";
    const fixture::BuiltStore store = fixture::BuildStore(fixture::SamplePrivateStore(layout));
    const std::string base = disks + "/backup/exchange/mdbdata/priv1";
    QVERIFY(fixture::WriteStore(store, base));
    QVERIFY(fixture::WriteStore(fixture::BuildStore(fixture::SamplePublicStore(layout)),
                                disks + "/old/other/pub1"));
    // Another store with its own streaming file in the same folder, written
    // last: its streaming file must not be taken for ours.
    fixture::StoreDesc other = fixture::SamplePrivateStore(layout);
    for (fixture::FolderDesc& folder : other.folders)
        for (fixture::ItemDesc& item : folder.items)
            if (!item.mime.empty())
                item.mime.replace(item.mime.find("Streamed body"), 13, "Another store's body");
    const fixture::BuiltStore otherStore = fixture::BuildStore(other);
    QVERIFY(fixture::WriteStore(otherStore, disks + "/backup/exchange/mdbdata/another"));
    // Copies of its streaming file left from earlier runs, so that ours is
    // not the first one the folder lists, whatever order it lists them in.
    for (const char* copy : {"another-old", "priv1-before-repair", "copy", "x", "stream2"})
        fs::copy_file(disks + "/backup/exchange/mdbdata/another.stm",
                      disks + "/backup/exchange/mdbdata/" + copy + ".stm");
    const QString database = QString::fromStdString(base + ".edb");

    // 1-3: start, wizard with Search, mode, the scan.
    StartProgram();
    Script wizard;
    ScriptWizard(wizard, database, mode, true);
    int shotAt = -1;
    wizard.Then(
        "the progress window shows", [this] { return Frame()->ProgressDialog()->isVisible(); },
        [] {});
    m_onCallback = [&] {
        // Once the scan is well under way (the bar past a third, or a step
        // named in the automatic recovery, which moves the bar late), a
        // picture of the window in the middle of it.
        CDlgProgress* p = Frame()->ProgressDialog();
        const bool underWay = p->ProgressBar()->value() >= 30 ||
                              (mode == kModeAutomatic && !p->StepText()->FullText().isEmpty());
        if (shotAt < 0 && p->isVisible() && underWay) {
            shotAt = m_callbacks;
            QTimer::singleShot(0, [this] { Shot(Frame()->ProgressDialog(), "05-progress"); });
        }
    };
    QVERIFY(RunRecovery(wizard));
    QVERIFY(shotAt > 0);  // the window was seen in the middle of the scan
    m_wizardShots = false;
    m_onCallback = {};
    const int fullScanCallbacks = m_callbacks;
    QCOMPARE(m_pauses, std::vector<int>({2000}));
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join("; ")));
    QVERIFY(!Frame()->ProgressDialog()->isVisible());
    QCOMPARE(Frame()->m_databasePath, database);
    QCOMPARE(Frame()->m_streamPath, QString::fromStdString(base + ".stm"));
    // The texts moved: several steps and counters, and a bar that grew.
    QVERIFY2(m_progressTexts.size() >= 3,
             qPrintable(QStringList(m_progressTexts.begin(), m_progressTexts.end()).join(" | ")));
    // The advance scan's pass over the pages moves the bar.
    QVERIFY(!m_progressValues.empty());
    if (mode == kModeAdvanceScan)
        QVERIFY(*std::max_element(m_progressValues.begin(), m_progressValues.end()) >
                m_progressValues.front());
    QVERIFY(Tree()->isEnabled());
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), database);
    QStringList mailboxes;
    for (int i = 0; i < root->childCount(); ++i) mailboxes << root->child(i)->text(0);
    QCOMPARE(mailboxes, QStringList({"Alice Adams", "Bob Brown"}));
    for (const char* folder :
         {"Inbox", "Sent Items", "Calendar", "Contacts", "Tasks", "Journal", "Notes"})
        QVERIFY2(FindFolder("Alice Adams", folder), folder);
    // The mailboxes show their folders at once.
    QVERIFY(root->isExpanded());
    QVERIFY(root->child(0)->isExpanded());
    Shot("06-tree");

    // 4: the Inbox's rows, deleted ones in red; the calendar's planner.
    QVERIFY(ClickFolder(FindFolder("Alice Adams", "Inbox")));
    QCOMPARE(List()->Grid()->RowCount(), 4);
    QVERIFY(!List()->IsPlannerShown());
    const int html = RowWithSubject("Quarterly figures");
    const int rtf = RowWithSubject("Minutes of the meeting");
    const int deleted = RowWithSubject("Uncompressed RTF");
    QVERIFY(html >= 0 && rtf >= 0 && deleted >= 0);
    QCOMPARE(Cell(html, ui::kColFrom), QStringLiteral("Carol Clark"));
    QCOMPARE(Cell(html, ui::kColSubject), QStringLiteral("RE: Quarterly figures"));
    QVERIFY2(Cell(html, ui::kColDateTime).contains("03/04/2008"),
             qPrintable(Cell(html, ui::kColDateTime)));
    for (int row = 0; row < List()->Grid()->RowCount(); ++row) {
        const QVariant colour =
            List()->Grid()->model()->index(row, ui::kColSubject).data(Qt::ForegroundRole);
        QCOMPARE(colour.isValid() && colour.value<QBrush>().color() == QColor(255, 0, 0),
                 row == deleted);
    }
    QVERIFY(List()->CaptionText().contains("4"));
    Shot("07-inbox");

    QVERIFY(ClickFolder(FindFolder("Alice Adams", "Calendar")));
    QVERIFY(List()->IsPlannerShown());
    QCOMPARE(List()->Planner()->AppointmentCount(), 1);
    QCOMPARE(List()->Grid()->RowCount(), 1);

    // 5: previews. A calendar item: details, and the planner moves to it.
    QVERIFY(ClickRow(0));
    QCOMPARE(Preview()->SubjectText(), QStringLiteral("Project review"));
    QVERIFY2(Preview()->Details()->toPlainText().contains("Room 4"),
             qPrintable(Preview()->Details()->toPlainText()));
    QVERIFY(Preview()->Details()->width() > 100);
    QCOMPARE(List()->Planner()->Date(), QDate(2008, 3, 10));
    const auto shown = List()->Planner()->AppointmentsBetween(List()->Planner()->FirstVisibleDay(),
                                                              List()->Planner()->LastVisibleDay());
    QCOMPARE(static_cast<int>(shown.size()), 1);
    QVERIFY(shown.front()->text.contains("Project review"));
    Shot("08-calendar-item");

    // An HTML mail with an inline picture and an attachment.
    QVERIFY(ClickFolder(FindFolder("Alice Adams", "Inbox")));
    QVERIFY(ClickRow(RowWithSubject("Quarterly figures")));
    CMailPreviewHost* host = Preview()->GetPreviewHost();
    QVERIFY(host->Browser()->isVisible());
    QVERIFY2(host->Browser()->toPlainText().contains("The figures for Alice Adams are attached."),
             qPrintable(host->Browser()->toPlainText()));
    bool pictureShown = false;
    for (QTextBlock b = host->Browser()->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                const QVariant image =
                    host->Browser()->document()->resource(QTextDocument::ImageResource, name);
                pictureShown = pictureShown || image.value<QImage>().size() == QSize(120, 64);
            }
    QVERIFY(pictureShown);
    QCOMPARE(Preview()->FromText(), QStringLiteral("Carol Clark"));
    QCOMPARE(Preview()->ToText(), QStringLiteral("ann@example.com;bob@example.org"));
    QVERIFY2(Preview()->DateText().contains("03/04/2008"), qPrintable(Preview()->DateText()));
    QVERIFY(Preview()->AttachmentRowShown());
    QStringList attachments;
    for (int i = 0; i < Preview()->AttachmentList()->count(); ++i)
        attachments << Preview()->AttachmentList()->item(i)->text();
    // The short file name comes before the long one among the names tried.
    QVERIFY2(attachments.contains("REPORT~1.PDF") && attachments.contains("chart.png"),
             qPrintable(attachments.join(", ")));
    QCOMPARE(Preview()->Details()->width(), 0);  // a mail has no details
    Shot("09-html-mail");

    // The mail kept in the streaming file: this store's own text.
    QVERIFY(ClickRow(RowWithSubject("Content in the streaming file")));
    QVERIFY(host->Browser()->isVisible());
    QVERIFY2(host->Browser()->toPlainText().contains("Streamed body"),
             qPrintable(host->Browser()->toPlainText()));
    QVERIFY(!host->Browser()->toPlainText().contains("Another store"));
    QCOMPARE(Preview()->AttachmentList()->item(0)->text(), QStringLiteral("streamed.txt"));
    Shot("09a-streamed-mail");

    // An RTF mail with an attachment.
    QVERIFY(ClickRow(RowWithSubject("Minutes of the meeting")));
    QVERIFY(host->RichEdit()->isVisible());
    QVERIFY2(host->RichEdit()->toPlainText().contains("Minutes: all items were agreed."),
             qPrintable(host->RichEdit()->toPlainText()));
    QCOMPARE(Preview()->FromText(), QStringLiteral("Dave Dunn"));
    QVERIFY(Preview()->AttachmentRowShown());
    QCOMPARE(Preview()->AttachmentList()->item(0)->text(), QStringLiteral("notes.txt"));
    Shot("10-rtf-mail");

    // The HTML report of the Inbox, read back.
    const QString reports = QString::fromStdString(m_dir->Path() + "/reports");
    QDir().mkpath(reports);
    QString opened;
    List()->SetReportFolderChooser([&](QWidget*) { return reports; });
    List()->SetReportOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    QAction* save = List()->CommandAction(ui::CZorvaneListView::ID_LIST_SAVE_HTML);
    QVERIFY(save && save->isEnabled());
    QTest::mouseClick(List()->ToolBar()->widgetForAction(save), Qt::LeftButton);
    QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("ZorvaneValdorReport.html"));
    QFile report(opened);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString reportText = QString::fromLatin1(report.readAll());
    for (const char* text : {"Quarterly figures", "Minutes of the meeting", "Uncompressed RTF",
                             "Carol Clark", "Dave Dunn", "DELETED"})
        QVERIFY2(reportText.contains(text), text);
    QCOMPARE(reportText.count("<TR>"), 1 + 4);  // the heading and the Inbox's rows
    QVERIFY(reportText.trimmed().endsWith("</TABLE BORDER=1>"));

    // A plain mail.
    QVERIFY(ClickFolder(FindFolder("Alice Adams", "Sent Items")));
    QVERIFY(ClickRow(RowWithSubject("Long plain text")));
    QVERIFY(host->PlainView()->isVisible());
    QVERIFY(host->ShownText().contains("Here are the notes of the site visit."));
    QVERIFY(!Preview()->AttachmentRowShown());
    Shot("11-plain-mail");

    // A contact.
    QVERIFY(ClickFolder(FindFolder("Alice Adams", "Contacts")));
    QVERIFY(ClickRow(RowWithSubject("Frank Fisher")));
    QCOMPARE(Preview()->ItemType(), 9);
    for (const char* text : {"Fisher & Sons", "+1 555 0100"})
        QVERIFY2(Preview()->Details()->toPlainText().contains(text),
                 qPrintable(Preview()->Details()->toPlainText()));
    Shot("12-contact");

    // 7: Repair again and Cancel the scan halfway through.
    m_boxes.clear();
    m_callbacks = 0;
    Script cancelRun;
    ScriptWizard(cancelRun, database, mode, false);
    bool cancelled = false;
    m_onCallback = [&] {
        if (cancelled || m_callbacks < fullScanCallbacks / 2 ||
            !Frame()->ProgressDialog()->isVisible())
            return;
        cancelled = true;
        // A click on Cancel, delivered by the scan's own event pump.
        QTimer::singleShot(0, [this] {
            Shot(Frame()->ProgressDialog(), "13-progress-cancel");
            QTest::mouseClick(Frame()->ProgressDialog()->CancelButton(), Qt::LeftButton);
        });
    };
    // Ctrl+R opens the wizard, modally: pressed from the event loop.
    QTimer::singleShot(0, [this] { QTest::keyClick(Frame(), Qt::Key_R, Qt::ControlModifier); });
    QVERIFY(RunRecovery(cancelRun));
    m_onCallback = {};
    QVERIFY(cancelled);
    QCOMPARE(m_boxes, QStringList({kStopQuestion}));
    QVERIFY2(m_callbacks < fullScanCallbacks, qPrintable(QString::number(m_callbacks)));
    QVERIFY(!Frame()->ProgressDialog()->isVisible());
    QVERIFY(Tree()->isEnabled());
    QCOMPARE(Tree()->topLevelItem(0)->text(0), database);
    Shot("14-after-cancel");

    // Close the program in the middle of a listing: the listing unwinds, the
    // window closes, the event loop ends and the program's end cleans up.
    // First a whole recovery again, for a tree with the Inbox in it.
    Script again;
    ScriptWizard(again, database, mode, false);
    QTimer::singleShot(0, [this] { Frame()->OnCommand(cmd::kRepair); });
    QVERIFY(RunRecovery(again));
    QTreeWidgetItem* inbox = FindFolder("Alice Adams", "Inbox");
    QVERIFY(inbox);
    const QPoint inboxAt = FolderNameAt(inbox);
    QVERIFY(!inboxAt.isNull());
    m_boxes.clear();
    bool listingSeen = false;
    m_onCallback = [&] {
        if (listingSeen || !Frame()->m_listingRunning) return;
        listingSeen = true;
        // Delivered by the same pump, while the listing is on the stack.
        QMetaObject::invokeMethod(Frame(), "close", Qt::QueuedConnection);
    };
    const std::string work = Frame()->m_engine->database.pageReader.workFolder;
    QTimer::singleShot(
        0, [this, inboxAt] { QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, inboxAt); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(3); });
    watchdog.start(20000);
    const int exitCode = QApplication::exec();
    watchdog.stop();
    m_onCallback = {};
    QCOMPARE(exitCode, 0);
    QVERIFY(listingSeen);
    QCOMPARE(m_boxes, QStringList({kCloseQuestion}));
    QVERIFY(!Frame()->isVisible());
    QVERIFY(!Frame()->IsBusy());
    EndProgram();
    QVERIFY2(!work.empty() && !fs::exists(work), work.c_str());
}

void EndToEnd::damagedCopy_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("Old8KDamaged") << false;
    QTest::newRow("LargeDamaged") << true;
}

// 8: a copy with one page in twenty overwritten by random bytes, recovered
// with the advance scan: every message whose own pages survived is listed and
// shows when clicked.
void EndToEnd::damagedCopy() {
    QFETCH(bool, large);
    m_caseFolder = QString::fromLatin1(QTest::currentDataTag());
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    fixture::StoreDesc desc = fixture::SamplePrivateStore(layout);
    const fixture::BuiltStore store = fixture::BuildStore(desc);
    const fixture::BuiltDatabase& db = store.database;
    // The builder numbers the items in order; the same numbers here.
    uint64_t next = 0x0100000000001000ull;
    for (auto& f : desc.folders)
        for (auto& item : f.items) {
            item.id = ++next;
            next += item.attachments.size();
        }

    std::string bytes;
    std::set<uint32_t> damaged;
    auto intact = [&](const fixture::BuiltTable* table) {
        return table && std::none_of(table->leafPages.begin(), table->leafPages.end(),
                                     [&](uint32_t p) { return damaged.count(p) != 0; });
    };
    auto mailboxTables = [&](const fixture::MailboxDesc& m) {
        std::string upper = fixture::MailboxIdToTableSuffix(m.id);
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        return std::make_pair(fixture::MailboxIdToTableSuffix(m.id), upper);
    };
    // The items that must come back, by mailbox and folder: those whose
    // listing row and message record lie on pages left intact.
    std::map<std::pair<QString, QString>, QStringList> expected;
    int lost = 0;
    auto sortOut = [&] {
        expected.clear();
        lost = 0;
        for (const auto& m : desc.mailboxes) {
            const auto [suffix, upper] = mailboxTables(m);
            const fixture::BuiltTable* records = db.Find(large ? "BODY-" + upper : "Msg");
            if (!records) return false;
            for (const fixture::FolderDesc& folder : desc.folders) {
                if (folder.mailboxId != m.id || folder.items.empty()) continue;
                const fixture::BuiltTable* rows =
                    db.Find(large ? "MSGHEADER-" + upper : fixture::FolderIdToTableName(folder.id));
                if (!rows) return false;
                for (const fixture::ItemDesc& item : folder.items) {
                    const std::string id = fixture::KeyBytes(fixture::IdBytes(item.id));
                    const std::string rowKey =
                        large ? fixture::KeyBytes(fixture::IdBytes(folder.id)) + id : id;
                    const auto at = std::find(rows->keys.begin(), rows->keys.end(), rowKey);
                    const auto recordAt = std::find(records->keys.begin(), records->keys.end(), id);
                    if (at == rows->keys.end() || recordAt == records->keys.end()) return false;
                    if (damaged.count(rows->rowPages[at - rows->keys.begin()]) ||
                        damaged.count(records->rowPages[recordAt - records->keys.begin()])) {
                        ++lost;
                        continue;
                    }
                    expected[{QString::fromStdString(m.displayName),
                              QString::fromStdString(folder.name)}]
                        << QString::fromStdString(item.subject);
                }
            }
        }
        return true;
    };
    // The first seed that damages some messages but leaves the catalog, the
    // mailbox and the folder tables readable.
    uint32_t seed = 1;
    for (; seed < 500; ++seed) {
        bytes = db.bytes;
        damaged = fixture::FillRandomPages(bytes, layout, seed);
        bool readable = (intact(db.Find("MSysObjects")) || intact(db.Find("MSysObjectsShadow"))) &&
                        intact(db.Find("Mailbox"));
        for (const auto& m : desc.mailboxes)
            readable = readable &&
                       intact(db.Find(large ? "FOLDERS-" + mailboxTables(m).first : "Folders"));
        if (!readable) continue;
        QVERIFY(sortOut());
        if (lost > 0) break;
    }
    QVERIFY(seed < 500);
    const std::string path = m_dir->Path() + "/damaged/priv1.edb";
    fs::create_directories(m_dir->Path() + "/damaged");
    QVERIFY(fixture::WriteWholeFile(path, bytes));
    QVERIFY(!expected.empty());

    StartProgram();
    Script run;
    ScriptWizard(run, QString::fromStdString(path), kModeAdvanceScan, false);
    QVERIFY(RunRecovery(run));
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join("; ")));
    Shot("06-tree");
    int found = 0;
    for (const auto& [where, subjects] : expected) {
        QVERIFY2(ClickFolder(FindFolder(where.first, where.second)),
                 qPrintable(where.first + "/" + where.second));
        for (const QString& subject : subjects) {
            const int row = RowWithSubject(subject);
            QVERIFY2(row >= 0, qPrintable(where.second + ": " + subject));
            // Whatever the damage left of it, a click shows it without harm.
            QVERIFY(ClickRow(row));
            ++found;
        }
        if (where.second == "Inbox")
            Shot(QStringLiteral("07-%1-inbox").arg(where.first.section(' ', 0, 0)));
    }
    qInfo("seed %u: %zu of %u pages damaged; %d intact messages found, %d on damaged pages", seed,
          damaged.size(), db.PageCount(), found, lost);
    Frame()->CloseFrame();
    EndProgram();
}

void EndToEnd::damagedTree_data() {
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mailboxRowsLost");  // else the row of Alice's Inbox
    QTest::newRow("LargeMailboxRowsLost") << true << kModeAutomatic << true;
    QTest::newRow("Old8KParentRowLost") << false << kModeAdvanceScan << false;
    QTest::newRow("LargeParentRowLost") << true << kModeAutomatic << false;
}

namespace {

// The tree as indented lines of node texts, in the order shown.
void TreeLines(const QTreeWidgetItem* item, int depth, QStringList& lines) {
    lines << QString(2 * depth, ' ') + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) TreeLines(item->child(i), depth + 1, lines);
}

void TreeLines(const QJsonArray& nodes, int depth, QStringList& lines) {
    for (const QJsonValue& node : nodes) {
        lines << QString(2 * depth, ' ') + node.toObject().value("text").toString();
        TreeLines(node.toObject().value("children").toArray(), depth + 1, lines);
    }
}

// The tree that store_dump (beside this program) prints for the database.
QStringList StoreDumpTree(const std::string& database, bool advance) {
    std::array<char, 4096> self{};
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string program(self.data(), n > 0 ? static_cast<size_t>(n) : 0);
    program = program.substr(0, program.rfind('/') + 1) + "store_dump";
    const std::string command =
        "'" + program + "'" + (advance ? " --advance" : "") + " '" + database + "'";
    QByteArray out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, static_cast<qsizetype>(got));
        ::pclose(pipe);
    }
    QStringList lines;
    TreeLines(QJsonDocument::fromJson(out).object().value("tree").toArray(), 0, lines);
    return lines;
}

}  // namespace

// 9: a copy whose damage cut folders off their mailbox: every mailbox row
// lost (the large layout names each mailbox after its folder table), or the
// row of Alice's Inbox lost (its subfolder "Deep" goes below "Lost and
// found"). The folders whose rows survived are listed as usual, and
// store_dump shows the same tree.
void EndToEnd::damagedTree() {
    QFETCH(bool, large);
    QFETCH(int, mode);
    QFETCH(bool, mailboxRowsLost);
    m_caseFolder = QString::fromLatin1(QTest::currentDataTag());
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    fixture::StoreDesc desc = fixture::SamplePrivateStore(layout);
    // Alice's folders spread over several pages of the folder table: fillers
    // with ids after her Inbox's, then "Deep" below the Inbox with one mail.
    const uint64_t alice = desc.mailboxes[0].id;
    const uint64_t top = 0x0100000000010001ull, inbox = 0x01000000000100A2ull;
    for (int i = 0; i < 120; ++i) {
        const std::string name =
            "Filler " + std::to_string(i) + " " + std::string(200, 'a' + i % 26);
        desc.folders.push_back(
            {0x0100000000010100ull + i, top, alice, name, "IPF.Note", "/" + name, {}});
    }
    fixture::FolderDesc deep{0x0100000000015000ull, inbox, alice, "Deep", "IPF.Note",
                             "/Inbox/Deep",         {}};
    fixture::ItemDesc mail;
    mail.messageClass = "IPM.Note";
    mail.subject = "Found again";
    mail.senderName = "Dora Deep";
    mail.deliveryTime = fixture::FileTimeUtc(2008, 3, 5, 9, 0);
    mail.plainBody = "Still here.";
    deep.items.push_back(mail);
    desc.folders.push_back(std::move(deep));
    const fixture::BuiltDatabase db = fixture::BuildStore(desc).database;

    std::string bytes = db.bytes;
    if (mailboxRowsLost) {
        for (uint32_t page : db.Find("Mailbox")->leafPages)
            QVERIFY(fixture::ZeroPage(bytes, layout, page));
    } else {
        const fixture::BuiltTable* folders =
            db.Find(large ? "FOLDERS-" + fixture::MailboxIdToTableSuffix(alice) : "Folders");
        QVERIFY(folders);
        const auto rowPage = [&](uint64_t id) {
            const auto at = std::find(folders->keys.begin(), folders->keys.end(),
                                      fixture::KeyBytes(fixture::IdBytes(id)));
            return at == folders->keys.end() ? 0u : folders->rowPages[at - folders->keys.begin()];
        };
        QVERIFY(rowPage(inbox) != 0 && rowPage(inbox) != rowPage(0x0100000000015000ull));
        QVERIFY(fixture::ZeroPage(bytes, layout, rowPage(inbox)));
    }
    const std::string path = m_dir->Path() + "/damaged/priv1.edb";
    fs::create_directories(m_dir->Path() + "/damaged");
    QVERIFY(fixture::WriteWholeFile(path, bytes));

    StartProgram();
    Script run;
    ScriptWizard(run, QString::fromStdString(path), mode, false);
    QVERIFY(RunRecovery(run));
    Shot("06-tree");
    const QString mailbox =
        mailboxRowsLost ? QStringLiteral("Mailbox 1-5e") : QStringLiteral("Alice Adams");
    if (mailboxRowsLost) {
        QVERIFY(FindFolder("Mailbox 1-7f", "Inbox"));
        QVERIFY(ClickFolder(FindFolder(mailbox, "Inbox")));
        QVERIFY(ClickRow(RowWithSubject("Quarterly figures")));
    } else {
        QVERIFY(FindFolder(mailbox, "Lost and found"));
        QVERIFY(FindFolder("Alice Adams", "Lost and found"));
        QVERIFY(ClickFolder(FindFolder("Lost and found", "Deep")));
        QVERIFY(ClickRow(RowWithSubject("Found again")));
    }
    Shot("07-listed");

    QStringList shown;
    for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
        TreeLines(Tree()->topLevelItem(i), 0, shown);
    Frame()->CloseFrame();
    EndProgram();
    // The program keeps the database locked while it runs.
    QCOMPARE(StoreDumpTree(path, mode == kModeAdvanceScan), shown);
}

void EndToEnd::emptyResult_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("OtherEseFile") << "other";
    QTest::newRow("EmptyFile") << "empty";
    QTest::newRow("FoldersWithoutRows") << "noRows";
}

// 10: a recovery that brings nothing back says so. A database of another ESE
// program: the automatic scan falls back, the advance scan finds nothing
// either, and a message names the likely causes; the root item stays. An
// empty file is refused at once, without asking for the version. A store
// whose folders hold no rows lists each folder with a caption that says so.
void EndToEnd::emptyResult() {
    QFETCH(QString, kind);
    m_caseFolder = QString::fromLatin1(QTest::currentDataTag());
    std::string path;
    if (kind == "other") {
        path = UnpackSample(*m_dir, "basic.edb.gz");
        if (path.empty()) QSKIP("the sample databases are not there");
    } else if (kind == "empty") {
        path = m_dir->Path() + "/empty.edb";
        QVERIFY(fixture::WriteWholeFile(path, ""));
    } else {
        fixture::StoreDesc desc = fixture::SamplePrivateStore(fixture::kOldLayout8K);
        for (fixture::FolderDesc& f : desc.folders) f.items.clear();
        QVERIFY(fixture::WriteStore(fixture::BuildStore(desc), m_dir->Path() + "/norows"));
        path = m_dir->Path() + "/norows.edb";
    }
    const QString database = QString::fromStdString(path);

    StartProgram();
    // A version question would wait for a user: it is noted and cancelled.
    int versionQuestions = 0;
    QTimer versionWatch;
    connect(&versionWatch, &QTimer::timeout, [&] {
        if (auto* dialog = Modal<CDlgEdbVersion>()) {
            ++versionQuestions;
            dialog->reject();
        }
    });
    versionWatch.start(5);
    Script run;
    ScriptWizard(run, database, kModeAutomatic, false);
    run.Start();
    // An empty file leaves no engine behind: the end of the work the wizard's
    // Finish started (its pause comes first) is what counts.
    QVERIFY(QTest::qWaitFor([&] { return run.Done() && !m_pauses.empty() && !Frame()->IsBusy(); },
                            60000));
    versionWatch.stop();
    QCOMPARE(versionQuestions, 0);
    Shot("05-after-recovery");

    // The messages: the fallback's note, then what the advance scan found.
    const QStringList starts =
        kind == "other"   ? QStringList{"Automatic Scan failed", "No mailbox and no folder could"}
        : kind == "empty" ? QStringList{"The selected database file is empty (0 bytes)."}
                          : QStringList{};
    QCOMPARE(m_boxes.size(), starts.size());
    for (int i = 0; i < starts.size(); ++i)
        QVERIFY2(m_boxes[i].startsWith(starts[i]), qPrintable(m_boxes[i]));
    QCOMPARE(Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    QCOMPARE(root->text(0), database);
    QVERIFY(Tree()->isEnabled());
    QVERIFY(!Frame()->ProgressDialog()->isVisible());
    if (kind != "noRows") {
        QCOMPARE(root->childCount(), 0);
        QCOMPARE(Preview()->GetPreviewHost()->ShownText(),
                 QStringLiteral("Click item to see preview"));
        Frame()->CloseFrame();
        EndProgram();
        return;
    }

    QTreeWidgetItem* inbox = FindFolder("Alice Adams", "Inbox");
    QVERIFY(ClickFolder(inbox));
    QCOMPARE(List()->Grid()->RowCount(), 0);
    QCOMPARE(List()->CaptionText(), QStringLiteral("Inbox (no items found)"));
    Shot("06-folder-without-rows");
    QVERIFY(ClickFolder(FindFolder("Bob Brown", "Calendar")));
    QCOMPARE(List()->CaptionText(), QStringLiteral("Calendar (no items found)"));
    Frame()->CloseFrame();
    EndProgram();
}

void EndToEnd::nonLatinMailbox_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("Old8KNonLatin") << false;
    QTest::newRow("LargeNonLatin") << true;
}

// 11: a mailbox whose texts are Cyrillic, Japanese and Greek, one column of
// them kept in code page 1251: the tree, the list and the preview show them
// as they were written, and the attachment is saved under its own name.
void EndToEnd::nonLatinMailbox() {
    QFETCH(bool, large);
    m_caseFolder = QString::fromLatin1(QTest::currentDataTag());
    fixture::StoreDesc desc;
    desc.layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    desc.textCodePages = {{"S42", 1251}};  // the senders, 8-bit
    const uint64_t mailboxId = 0x010000000000005Eull;
    desc.mailboxes = {{mailboxId, "Иван Петров"}};
    fixture::FolderDesc inbox;
    inbox.id = 0x0100000000000101ull;
    inbox.parentId = mailboxId;
    inbox.mailboxId = mailboxId;
    inbox.name = "Входящие";
    inbox.containerClass = "IPF.Note";
    inbox.path = "/Inbox";
    const struct {
        const char* subject;
        const char* sender;
        const char* attachment;
    } mails[] = {{"Привет мир", "Анна Смирнова", "Отчёт.pdf"},
                 {"会議の議事録", "Мария", "議事録.txt"},
                 {"Καλημέρα", "Олег", ""}};
    int day = 1;
    for (const auto& m : mails) {
        fixture::ItemDesc mail;
        mail.messageClass = "IPM.Note";
        mail.subject = m.subject;
        mail.senderName = m.sender;
        mail.deliveryTime = fixture::FileTimeUtc(2021, 6, day++, 14, 35);
        mail.htmlBody = std::string("<html><body><p>") + m.subject + "</p></body></html>";
        if (*m.attachment) {
            fixture::AttachmentDesc a;
            a.displayName = m.attachment;
            a.mimeType = "application/octet-stream";
            a.data = "attachment data";
            mail.attachments = {a};
        }
        inbox.items.push_back(mail);
    }
    desc.folders = {inbox};
    QVERIFY(fixture::WriteStore(fixture::BuildStore(desc), m_dir->Path() + "/nonlatin"));
    const QString database = QString::fromStdString(m_dir->Path() + "/nonlatin.edb");

    StartProgram();
    Script run;
    ScriptWizard(run, database, kModeAutomatic, false);
    QVERIFY(RunRecovery(run));
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join("; ")));
    QTreeWidgetItem* folder = FindFolder(QStringLiteral("Иван Петров"), QStringLiteral("Входящие"));
    QVERIFY(folder);
    QVERIFY(ClickFolder(folder));
    QCOMPARE(List()->Grid()->RowCount(), 3);
    for (const auto& m : mails) {
        const int row = RowWithSubject(QString::fromUtf8(m.subject));
        QVERIFY2(row >= 0, m.subject);
        QCOMPARE(Cell(row, ui::kColFrom), QString::fromUtf8(m.sender));
    }
    const int first = RowWithSubject(QStringLiteral("Привет мир"));
    QVERIFY(ClickRow(first));
    QCOMPARE(Preview()->FromText(), QStringLiteral("Анна Смирнова"));
    QCOMPARE(Preview()->SubjectText(), QStringLiteral("Привет мир"));
    QCOMPARE(Preview()->AttachmentList()->count(), 1);
    QCOMPARE(Preview()->AttachmentList()->item(0)->text(), QStringLiteral("Отчёт.pdf"));
    QVERIFY(Preview()->GetPreviewHost()->Browser()->toPlainText().contains("Привет мир"));
    const std::string work = Frame()->m_engine->database.pageReader.GetWorkFolder();
    QVERIFY(fs::is_regular_file(fs::path(work) / "Отчёт.pdf"));
    Shot("06-non-latin-mailbox");
    QVERIFY(ClickRow(RowWithSubject(QStringLiteral("会議の議事録"))));
    QCOMPARE(Preview()->AttachmentList()->item(0)->text(), QStringLiteral("議事録.txt"));
    Shot("07-japanese-subject");
    Frame()->CloseFrame();
    EndProgram();
}

}  // namespace

// Private configuration, runtime, cache, data and temporary folders, and an
// offscreen screen of a desktop's size, before Qt starts.
int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/valdor-e2e-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (!made) return 2;
    const QString base = QString::fromLocal8Bit(made);
    for (const char* name : {"config", "runtime", "cache", "data", "tmp"})
        QDir(base).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(base + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", (base + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + "/runtime").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (base + "/cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + "/data").toLocal8Bit());
    qputenv("TMPDIR", (base + "/tmp").toLocal8Bit());
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile screen(base + "/screen.json");
        if (screen.open(QIODevice::WriteOnly))
            screen.write(R"({"screens": [{"name": "e2e", "x": 0, "y": 0, "width": 1280,)"
                         R"( "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        screen.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.fileName()).toLocal8Bit());
    }
    int result;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Valdor for Exchange Server"));
        EndToEnd test;
        result = QTest::qExec(&test, argc, argv);
    }
    QDir(base).removeRecursively();
    return result;
}

#include "end_to_end_test.moc"
