// The handlers that drive a recovery: the Repair command, the recovery
// start, the progress callback, stop and close, and the folder and item
// requests of the panes.

#include <QCoreApplication>

#include "engine/store_engine.h"
#include "platform/db_header.h"
#include "ui/edb_version_dialog.h"
#include "ui/folder_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

int64_t DetectDatabaseFormat(const QString& databasePath, bool ask, int32_t& formatUpdate) {
    formatUpdate = 9;
    if (!ask) {
        platform::DbHeaderInfo info;
        if (platform::QueryDbHeader(databasePath.toStdString(), info)) {
            formatUpdate = static_cast<int32_t>(info.formatUpdate);
            return info.pageSize;
        }
    }
    CDlgEdbVersion dialog;
    if (dialog.exec() != QDialog::Accepted) return 0;
    switch (dialog.Choice()) {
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
        ui::ShowMessageBox(this, QStringLiteral("Please stop the current process."));
        return;
    }
}

bool CMainFrame::StartRecovery(const QString& databasePath, const QString& streamPath,
                               const QString& workBase, int) {
    m_databasePath = databasePath;
    m_streamPath = streamPath;
    m_workBase = workBase;
    return true;
}

bool CMainFrame::ProgressCallback(void* context) {
    auto* frame = static_cast<CMainFrame*>(context);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return frame && frame->m_stop;
}

int CMainFrame::OnRecoveryDone() {
    FolderPane()->Tree()->setEnabled(true);
    return 1;
}

int CMainFrame::OnFolderSelected(TreeItem item) {
    m_newestFolderRequest = item;
    return 1;
}

int CMainFrame::LoadFolderItems(TreeItem) { return 1; }

int CMainFrame::OnItemSelected(int, const std::array<uint8_t, 8>&) { return 1; }

void CMainFrame::SetSelectedItem(const QString&, const QString&, int itemType,
                                 const QString& dateText) {
    m_selectedDate = dateText;
    m_selectedItemType = itemType;
}

bool CMainFrame::OnClose() {
    if (ui::ShowMessageBox(
            this, QStringLiteral("Are you sure, you want to close this application ?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) != QMessageBox::Yes)
        return false;
    m_stop = true;
    if (IsBusy()) {
        m_closePending = true;
        return false;
    }
    return true;
}

int CMainFrame::OnStopRequest() {
    m_stop = true;
    return 1;
}

int CMainFrame::OnRunRepair() {
    OnRepair();
    return 1;
}
