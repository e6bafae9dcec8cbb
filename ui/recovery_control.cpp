// The handlers that drive a recovery: the Repair command, the recovery
// start, the progress callback, stop and close, and the folder and item
// requests of the panes.
//
// It runs on the user-interface thread: long work pumps events through the
// progress callback, so these handlers are entered again while work is on
// the stack. Work is counted (BeginWork/EndWork); requests of the panes that
// arrive during work are held back, the newest of each kind, and served when
// the outermost work has unwound, so no listing or extraction ever runs
// inside another piece of engine work.
//
// The one exception is the extraction of a chosen message: it runs on a
// worker thread (ui/preview_extraction.h), so that a large message never
// holds the window. While it runs the engine is the worker's: a newer choice
// cancels it and waits for its end, a folder request does the same, and a
// recovery waits for it before it replaces the engine.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <optional>

#include "engine/item_record.h"
#include "engine/message_parts.h"
#include "engine/store_engine.h"
#include "platform/db_header.h"
#include "platform/regular_file.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_error.h"
#include "platform/work_folders.h"
#include "platform/write_failures.h"
#include "ui/app_events.h"
#include "ui/edb_version_dialog.h"
#include "ui/folder_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/path_text.h"
#include "ui/preview_extraction.h"
#include "ui/progress_dialog.h"
#include "ui/recovery_wizard.h"
#include "ui/source_page.h"

namespace ui {
namespace {

WizardRunner& TheWizardRunner() {
    static WizardRunner runner;
    return runner;
}
VersionAsker& TheVersionAsker() {
    static VersionAsker asker;
    return asker;
}
PauseFn& ThePause() {
    static PauseFn pause;
    return pause;
}
ClockFn& TheClock() {
    static ClockFn clock;
    return clock;
}

}  // namespace

void SetWizardRunner(WizardRunner runner) { TheWizardRunner() = std::move(runner); }
void SetVersionAsker(VersionAsker asker) { TheVersionAsker() = std::move(asker); }
void SetRecoveryPause(PauseFn pause) { ThePause() = std::move(pause); }
void SetProgressClock(ClockFn clock) { TheClock() = std::move(clock); }

bool IsValidPageSize(int64_t pageSize) {
    return pageSize == 2048 || pageSize == 4096 || pageSize == 8192 || pageSize == 16384 ||
           pageSize == 32768;
}

}  // namespace ui

namespace {

constexpr int kRootImage = 9;
// The progress callback lets events run at most this often, so that a scan's
// speed does not depend on how busy the window is.
constexpr int64_t kPumpIntervalMs = 20;
constexpr int kPauseBeforeRecoveryMs = 2000;
constexpr int kMailboxesOpenedAfterScan = 10;
// An extraction that takes longer than this empties the body it replaces.
constexpr int kStalePreviewMs = 150;

const QString kAskStop = QStringLiteral("Please stop the current process.");
const QString kFallback = QStringLiteral(
    "Automatic Scan failed to recover the User mailboxes from the selected Exchange database. "
    "Switching to Advance Scan.");
const QString kCannotOpen = QStringLiteral(
    "Unable to open the selected database file. It cannot be read, or another program is "
    "using it.");
const QString kEmptyFile = QStringLiteral(
    "The selected database file is empty (0 bytes). There is nothing in it to recover.");
const QString kNoTempFolder = QStringLiteral(
    "The temporary folder \"%1\" cannot hold this program's work folder: %2. The advance scan "
    "and the preview of messages need it. Make room there, or set TMPDIR to another folder, and "
    "start the program again.");
const QString kNothingFound = QStringLiteral(
    "No mailbox and no folder could be recovered from the selected database. It may not be an "
    "Exchange mailbox database, the Exchange version chosen for it may not be the one that "
    "wrote it, or it may be damaged beyond its catalog.");

int64_t NowMs() {
    if (const ui::ClockFn& clock = ui::TheClock()) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string FilePath(const QString& path) { return ui::PathBytes(path); }

int AskDatabaseVersion() {
    if (const ui::VersionAsker& asker = ui::TheVersionAsker()) return asker();
    CDlgEdbVersion dialog;
    return dialog.exec() == QDialog::Accepted ? dialog.Choice() : 0;
}

// Starts a piece of work. The outermost piece clears the stop flag: a Stop
// pressed earlier, or while nothing ran, must not end work the user starts
// afterwards.
void StartWork(CMainFrame& frame) {
    if (!frame.IsBusy()) frame.m_stop = false;
    frame.BeginWork();
}

// Posts the requests held back during work, the newest folder first; an item
// chosen before that folder was asked for belonged to the old list and is
// dropped.
void PostDeferredRequests(CMainFrame& frame) {
    DeferredRequests& d = frame.m_deferred;
    const bool itemStillWanted =
        d.itemPending && (!d.folderPending || d.itemSerial > d.folderSerial);
    if (d.folderPending)
        QCoreApplication::postEvent(
            &frame,
            new AppMessageEvent(WM_APP_FOLDER_SELECTED, reinterpret_cast<quintptr>(d.folder)));
    if (itemStillWanted) {
        auto* event = new AppMessageEvent(WM_APP_ITEM_SELECTED, static_cast<quintptr>(d.itemType));
        event->key = d.key;
        QCoreApplication::postEvent(&frame, event);
    }
    d.folderPending = false;
    d.itemPending = false;
}

// Ends a piece of work; after the outermost, a confirmed close is carried out,
// else the held-back requests are served.
void FinishWork(CMainFrame& frame) {
    if (!frame.EndWork()) return;
    if (frame.m_closePending) {
        frame.m_closePending = false;
        frame.m_deferred.folderPending = false;
        frame.m_deferred.itemPending = false;
        frame.CloseFrame();
        return;
    }
    PostDeferredRequests(frame);
}

void SetEnabled(QWidget* widget, bool enabled) {
    if (widget) widget->setEnabled(enabled);
}

// Empties the texts of the preview that come from a message, the attachment
// row among them.
void ClearMessageTexts(const RecoveryPanes& panes) {
    if (!panes.previewView) return;
    panes.previewView->SetToText({});
    panes.previewView->SetAttachments({});
    panes.previewView->SetDetailsText({});
}

void ClearPreview(const RecoveryPanes& panes) {
    ClearMessageTexts(panes);
    if (panes.previewView) panes.previewView->SetDateText({});
    if (panes.setHeader) panes.setHeader(QString(), QString(), -1);
}

// The process's private temporary folder is made once: one that the
// system's temporary folder could not hold is said as the recovery starts,
// before the work that needs it, never as empty messages later.
void SayMissingTempFolder(QWidget* parent) {
    const int error = platform::PrivateTempFolderError();
    if (error == 0) return;
    const QString folder =
        QFile::decodeName(QByteArray::fromStdString(platform::SystemTempFolder()));
    const QString reason =
        QString::fromLocal8Bit(QByteArray::fromStdString(platform::ErrorText(error)));
    ui::ShowMessageBox(parent, kNoTempFolder.arg(folder, reason), QMessageBox::Ok,
                       QMessageBox::Warning);
}

}  // namespace

int64_t DetectDatabaseFormat(const QString& databasePath, bool ask, int32_t& formatUpdate) {
    formatUpdate = 9;
    if (!ask) {
        // A damaged header can claim any page size; only a real one is taken,
        // anything else counts as a failed query and the user is asked.
        platform::DbHeaderInfo info;
        if (platform::QueryDbHeader(FilePath(databasePath), info) &&
            ui::IsValidPageSize(info.pageSize)) {
            formatUpdate = static_cast<int32_t>(info.formatUpdate);
            return info.pageSize;
        }
    }
    switch (AskDatabaseVersion()) {
        case 0:
            return 0;
        case CDlgEdbVersion::kExchange2003:
            return 4096;
        case CDlgEdbVersion::kExchange2007:
            return 8192;
        default:
            formatUpdate = 17;
            return 32768;
    }
}

void CMainFrame::OnRepair() {
    if (IsBusy()) {
        ui::ShowMessageBox(this, kAskStop);
        return;
    }
    CTarnoPropSheet sheet(QStringLiteral("Recovery selection Wizard"), this);
    auto* source = new CDlgSelectSource;
    auto* mode = new CDlgFirstPageSelection;
    sheet.AddPage(source);
    sheet.AddPage(mode);
    source->SetOpenFiles(m_databasePath, m_streamPath);
    // Centred over the main window, also when it opens with the window at
    // start-up, before the window manager has placed the maximised frame.
    const QRect area = isMaximized() && screen() ? screen()->availableGeometry() : geometry();
    sheet.adjustSize();
    sheet.move(area.center() - sheet.rect().center());
    const bool finished = ui::TheWizardRunner() ? ui::TheWizardRunner()(sheet, *source, *mode)
                                                : sheet.exec() == QDialog::Accepted;
    if (!finished) return;

    if (m_panes.setFolder) m_panes.setFolder(QString(), QIcon(), false);
    m_calendar = false;
    m_itemCount = 0;
    emit CommandStatesChanged();
    // The pause lets the wizard's window go before the scan holds the thread.
    // Events run during it, so it counts as work: a Repair is refused, a
    // close waits for its end, pane requests are dropped with the old tree.
    StartWork(*this);
    if (const ui::PauseFn& pause = ui::ThePause()) {
        pause(kPauseBeforeRecoveryMs);
    } else {
        QEventLoop loop;
        QTimer::singleShot(kPauseBeforeRecoveryMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (m_closePending) {
        FinishWork(*this);
        return;
    }
    m_stop = false;
    FolderPane()->Tree()->DeleteAllItems();
    m_progressDlg->StepText()->SetText({});
    m_progressDlg->NameText()->SetText({});
    m_progressDlg->CounterText()->SetText({});
    m_progressDlg->ProgressBar()->SetPos(0);
    m_databasePath = source->GetEdbPath();
    m_streamPath = source->GetStmPath();
    const QString previousBase = m_workBase;
    m_workBase = source->GetTempFolderPath();
    source->KeepWorkFolder();
    SayMissingTempFolder(this);

    StartRecovery(m_databasePath, m_streamPath, m_workBase, mode->RecoveryMode());
    FinishWork(*this);
    // The engine of the recovery before, which worked there, is gone.
    if (previousBase != m_workBase) platform::ReleaseWorkFolder(FilePath(previousBase));
}

bool CMainFrame::StartRecovery(const QString& databasePath, const QString& streamPath,
                               const QString& workBase, int mode) {
    // What the panes asked for belongs to the tree and list being replaced.
    m_deferred.folderPending = false;
    m_deferred.itemPending = false;
    EndExtraction();
    if (m_panes.planner) m_panes.planner->RemoveAll();
    if (m_panes.grid) m_panes.grid->RemoveAll();

    CFolderTreeCtrl* tree = FolderPane()->Tree();
    const TreeItem root =
        tree->InsertSorted(nullptr, databasePath.toStdString(), kRootImage, kRootImage);
    tree->SetCheck(root, true);

    SetEnabled(tree, false);
    SetEnabled(m_panes.gridWidget, false);
    SetEnabled(m_panes.plannerWidget, false);
    SetEnabled(m_panes.previewHostWidget, false);
    if (m_panes.previewHost)
        m_panes.previewHost->ShowText("Please wait while current process finish");
    ClearPreview(m_panes);

    m_progressDlg->m_visibleFlag = true;
    m_progressDlg->show();

    // Nothing of the old recovery runs now (a Repair is refused while work
    // runs), so its engine can go.
    m_engine.reset();
    // A file that cannot be read, or an empty one, is refused before any
    // question: no version chosen could make a database of it.
    const std::optional<int64_t> fileSize = platform::RegularFileSize(FilePath(databasePath));
    if (fileSize.value_or(0) == 0)
        ui::ShowMessageBox(this, fileSize ? kEmptyFile : kCannotOpen, QMessageBox::Ok,
                           QMessageBox::Warning);
    int32_t formatUpdate = 9;
    const int64_t pageSize = fileSize.value_or(0) > 0
                                 ? DetectDatabaseFormat(databasePath, m_options[0], formatUpdate)
                                 : 0;
    if (pageSize != 0) {
        m_engine = std::make_unique<CStoreEngine>(FilePath(workBase));
        CStoreEngine& engine = *m_engine;
        engine.ports.previewView = m_panes.previewView;
        engine.ports.previewHost = m_panes.previewHost;
        ApplyOptionsToEngine();
        engine.ports.planner = m_panes.planner;
        engine.ports.itemGrid = m_panes.grid;
        engine.ports.stepText = m_progressDlg->StepText();
        engine.ports.nameText = m_progressDlg->NameText();
        engine.ports.counterText = m_progressDlg->CounterText();
        engine.ports.progressBar = m_progressDlg->ProgressBar();
        engine.database.pageSize = pageSize;
        engine.database.pageReader.pageSize = pageSize;
        engine.database.formatUpdate = formatUpdate;
        engine.database.pageReader.formatUpdate = formatUpdate;
        engine.treeNodes.rootTreeItem = root;
        engine.ports.progressCallback = &CMainFrame::ProgressCallback;
        engine.ports.callbackContext = this;
        engine.database.pageScanner.progressCallback = &CMainFrame::ProgressCallback;
        engine.database.pageScanner.callbackContext = this;
        if (m_panes.setWorkFolder) m_panes.setWorkFolder(engine.database.pageReader.workFolder);

        const bool opened =
            engine.Scan(mode, FilePath(databasePath), FilePath(streamPath), pageSize, tree);
        if (!opened) {
            // Falling back to the advance scan could not open it either, and
            // an empty tree would look like a database without mailboxes.
            m_engine.reset();
            ui::ShowMessageBox(this, kCannotOpen, QMessageBox::Ok, QMessageBox::Warning);
        } else if (mode == kModeAutomatic && !tree->GetChild(root) && !m_stop) {
            m_engine.reset();
            ui::ShowMessageBox(this, kFallback);
            tree->DeleteAllItems();
            StartRecovery(databasePath, streamPath, workBase, kModeAdvanceScan);
        } else if (!tree->GetChild(root) && !m_stop) {
            // The root alone would look like a recovery that succeeded.
            ui::ShowMessageBox(this, kNothingFound, QMessageBox::Ok, QMessageBox::Warning);
        }
    }

    m_progressDlg->m_visibleFlag = false;
    m_progressDlg->hide();
    AppMessageEvent done(WM_APP_RECOVERY_DONE);
    QCoreApplication::sendEvent(this, &done);
    return true;
}

bool CMainFrame::ProgressCallback(void* context) {
    static std::optional<int64_t> lastPump;
    auto* frame = static_cast<CMainFrame*>(context);
    const int64_t now = NowMs();
    if (!lastPump || now - *lastPump >= kPumpIntervalMs || now < *lastPump) {
        lastPump = now;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return frame && frame->m_stop;
}

int CMainFrame::OnRecoveryDone() {
    // A few mailboxes are opened, so that their folders show at once; a long
    // list of mailboxes stays a list of names to pick from.
    CFolderTreeCtrl* tree = FolderPane()->Tree();
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = tree->topLevelItem(r);
        if (root->childCount() > kMailboxesOpenedAfterScan) continue;
        for (int m = 0; m < root->childCount(); ++m) root->child(m)->setExpanded(true);
    }
    SetEnabled(tree, true);
    SetEnabled(m_panes.gridWidget, true);
    SetEnabled(m_panes.plannerWidget, true);
    SetEnabled(m_panes.previewHostWidget, true);
    if (m_panes.previewHost) m_panes.previewHost->ShowText("Click item to see preview");
    return 1;
}

int CMainFrame::OnFolderSelected(TreeItem item) {
    if (IsExtracting()) {
        // The listing waits for the worker to give the engine back; the
        // message being extracted belongs to the list being replaced.
        m_nextExtraction.reset();
        m_extraction->Cancel();
    }
    if (IsBusy() || IsExtracting()) {
        // The folder being listed, asked for again while its listing goes on
        // uncut: nothing to do.
        if (m_listingRunning && item == m_folderBeingListed && !m_stop) return 1;
        m_newestFolderRequest = item;
        m_deferred.folderPending = true;
        m_deferred.folder = item;
        m_deferred.folderSerial = m_deferred.nextSerial++;
        // A listing of another folder (or of this one, cut short) is not worth
        // finishing: the user will see the folder asked for last, in full.
        if (m_listingRunning) m_stop = true;
        return 1;
    }
    m_newestFolderRequest = item;
    StartWork(*this);
    LoadFolderItems(item);
    FinishWork(*this);
    return 1;
}

int CMainFrame::LoadFolderItems(TreeItem item) {
    EndExtraction();
    m_listingRunning = true;
    if (m_panes.grid) m_panes.grid->RemoveAll();
    m_folderBeingListed = item;
    if (m_panes.planner) m_panes.planner->RemoveAll();
    ClearPreview(m_panes);
    if (m_panes.previewHost) m_panes.previewHost->ShowText({});

    CFolderTreeCtrl* tree = FolderPane()->Tree();
    const int image = tree->GetItemImage(item);
    const QIcon icon = CFolderTreeCtrl::FolderImage(image);
    const bool calendar = image == CFolderTreeCtrl::kImageCalendar;
    if (m_panes.setFolder)
        m_panes.setFolder(QString::fromStdString(tree->GetItemText(item)), icon, calendar);
    m_calendar = calendar;
    m_itemCount = 0;
    if (m_panes.setListBusy) m_panes.setListBusy(true);

    if (m_engine) m_engine->LoadFolderItems(item, m_panes.grid);

    // The stop flag is cleared before the listing: set now, it cut the list short.
    m_itemCount = m_panes.updateItemCount ? m_panes.updateItemCount(icon, m_engine && m_stop) : 0;
    if (m_panes.setListBusy) m_panes.setListBusy(false);
    m_listingRunning = false;
    emit CommandStatesChanged();
    return 1;
}

int CMainFrame::OnItemSelected(int itemType, const std::array<uint8_t, 8>& key) {
    if (IsBusy()) {
        // An extraction inside other engine work would empty the work folder
        // or the grid under it: the newest selection waits.
        m_deferred.itemPending = true;
        m_deferred.itemType = itemType;
        m_deferred.key = key;
        m_deferred.itemSerial = m_deferred.nextSerial++;
        return 1;
    }
    if (m_panes.previewView) m_panes.previewView->SetDateText(m_selectedDate.toStdString());
    if (!m_engine) return 1;
    if (IsExtracting()) {
        // The newer choice wins: the running extraction ends at its next
        // check, and this one starts once the worker is free.
        m_nextExtraction = ItemRequest{itemType, key};
        m_extraction->Cancel();
        return 1;
    }
    StartExtraction(itemType, key);
    return 1;
}

bool CMainFrame::IsExtracting() const { return m_extraction && m_extraction->Running(); }

void CMainFrame::EndExtraction() {
    m_nextExtraction.reset();
    if (m_extraction) m_extraction->Wait();
    if (m_stalePreviewTimer) m_stalePreviewTimer->stop();
}

void CMainFrame::StartExtraction(int itemType, const std::array<uint8_t, 8>& key) {
    // The filler reads the selected row's dates; the worker gets them as
    // they are now, never the grid itself.
    ui::RecordedPreview::Row row;
    if (m_panes.grid)
        for (int column = 0; column < GridRow::kColumns; ++column)
            row[static_cast<size_t>(column)] = m_panes.grid->CurrentRowText(column);
    m_extraction->Start(*m_engine, itemType, key, std::move(row));
    m_stalePreviewTimer->start(kStalePreviewMs);
}

void CMainFrame::ClearStalePreview() {
    // The header is the chosen row's; nothing of an earlier message stays.
    if (m_panes.previewHost) m_panes.previewHost->ShowText({});
    ClearMessageTexts(m_panes);
}

void CMainFrame::OnExtractionFinished(std::unique_ptr<ui::RecordedPreview> preview) {
    m_stalePreviewTimer->stop();
    if (m_nextExtraction) {
        // What finished was superseded; the newest choice is extracted now,
        // or, inside other work, once that has unwound.
        const ItemRequest next = *m_nextExtraction;
        m_nextExtraction.reset();
        if (IsBusy()) {
            m_deferred.itemPending = true;
            m_deferred.itemType = next.itemType;
            m_deferred.key = next.key;
            m_deferred.itemSerial = m_deferred.nextSerial++;
        } else if (m_engine) {
            StartExtraction(next.itemType, next.key);
            return;
        }
    } else if (preview) {
        preview->Replay(m_panes.previewView, m_panes.previewHost, m_panes.planner);
    } else {
        ClearStalePreview();  // stopped: nothing of the message is shown
    }
    if (IsBusy()) return;
    // What waited for the engine: changed settings, then the held-back requests.
    if (m_settingsPending) {
        m_settingsPending = false;
        ApplyOptionsToEngine();
    }
    PostDeferredRequests(*this);
}

void CMainFrame::SetSelectedItem(const QString& from, const QString& subject, int itemType,
                                 const QString& dateText) {
    m_selectedDate = dateText;
    m_selectedItemType = itemType;
    if (m_panes.setHeader) m_panes.setHeader(from, subject, itemType);
}

bool CMainFrame::OnClose() {
    if (ui::ShowMessageBox(
            this, QStringLiteral("Are you sure, you want to close this application ?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) != QMessageBox::Yes)
        return false;
    m_stop = true;
    if (IsExtracting()) {
        // The frame's end waits for the worker, which ends at its next check.
        m_nextExtraction.reset();
        m_extraction->Cancel();
    }
    if (IsBusy()) {
        // The work unwinds first; the outermost piece then closes the frame.
        m_closePending = true;
        return false;
    }
    return true;
}

int CMainFrame::OnStopRequest() {
    m_stop = true;
    // The body being read for the preview stops too, not only the engine's work.
    if (m_panes.stopBody) m_panes.stopBody();
    if (IsExtracting()) {
        m_nextExtraction.reset();
        m_extraction->Cancel();
    }
    return 1;
}

int CMainFrame::OnRunRepair() {
    OnRepair();
    return 1;
}
