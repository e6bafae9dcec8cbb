#include "app/valdor_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "ui/app_events.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/preview_view.h"
#include "ui/recovery_panes.h"

QString CValdorExchengeMigrationApp::InstanceLockPath() {
    // The runtime folder belongs to the user alone (mode 0700): no one else
    // can hold or remove the lock, and it is per user, not per machine.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("{5E7A3C12-9B4D-4F61-8A2E-C03D71B6F945}.lock"));
}

CValdorExchengeMigrationApp::CValdorExchengeMigrationApp() = default;

CValdorExchengeMigrationApp::~CValdorExchengeMigrationApp() { ExitInstance(); }

bool CValdorExchengeMigrationApp::InitInstance() {
    m_lock = std::make_unique<QLockFile>(InstanceLockPath());
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const bool heldByOther = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        if (heldByOther) {
            ui::ShowMessageBox(nullptr, QStringLiteral("Another instance of program is running"));
            return false;
        }
        // The runtime folder cannot hold a lock: run without one rather
        // than not at all.
    }

    m_frame = std::make_unique<CMainFrame>();
    ui::AttachRecoveryPanes(*m_frame, new ui::CZorvaneListView, new CZorvaneMailPreviewView);
    m_frame->showMaximized();
    QCoreApplication::postEvent(m_frame.get(), new AppMessageEvent(WM_APP_RUN_REPAIR));
    return true;
}

int CValdorExchengeMigrationApp::ExitInstance() {
    m_frame.reset();
    if (m_lock) m_lock->unlock();
    m_lock.reset();
    return 0;
}
