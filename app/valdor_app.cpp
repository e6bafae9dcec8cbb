#include "app/valdor_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/termination_signals.h"
#include "platform/work_folders.h"
#include "ui/app_events.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/preview_view.h"
#include "ui/recovery_panes.h"
#include "ui/work_places.h"

namespace {

// A folder of this user's that no one else may enter or write to.
bool IsPrivateFolder(const QString& path) {
    struct stat info {};
    return QDir::isAbsolutePath(path) && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Where the instance lock lives: the user's runtime folder; without a usable
// one (Qt then gives an empty or a relative path), a private folder in the
// user's own data folder. Empty when neither will do.
QString InstanceLockFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (IsPrivateFolder(runtime)) return runtime;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QDir::isAbsolutePath(data) || !QDir().mkpath(data)) return {};
    const QString folder = QDir(data).filePath(QStringLiteral("instance"));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);  // kept as it is when it exists
    return IsPrivateFolder(folder) ? folder : QString();
}

}  // namespace

QString CValdorExchengeMigrationApp::InstanceLockPath() {
    // A private folder: no one else can hold or remove the lock, and it is
    // per user, not per machine.
    const QString folder = InstanceLockFolder();
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QStringLiteral("{5E7A3C12-9B4D-4F61-8A2E-C03D71B6F945}.lock"));
}

// Exit status of a process ended by a signal, as shells report it.
constexpr int kSignalExitBase = 128;

CValdorExchengeMigrationApp::CValdorExchengeMigrationApp() = default;

CValdorExchengeMigrationApp::~CValdorExchengeMigrationApp() { ExitInstance(); }

bool CValdorExchengeMigrationApp::InitInstance() {
    // From here on a termination signal ends the program through its exit
    // path, also while the refusal of a second instance is shown.
    m_signals = std::make_unique<CTerminationSignalWatcher>(
        [this](int signalNumber) { OnTerminationSignal(signalNumber); });
    // Without a private folder for the lock, or when the folder cannot hold
    // one, the program runs without it rather than not at all.
    const QString lockPath = InstanceLockPath();
    if (!lockPath.isEmpty()) {
        m_lock = std::make_unique<QLockFile>(lockPath);
        // Only a lock whose process is gone counts as stale, however old it is.
        m_lock->setStaleLockTime(0);
        if (!m_lock->tryLock(0)) {
            const bool heldByOther = m_lock->error() == QLockFile::LockFailedError;
            m_lock.reset();
            if (heldByOther) {
                ui::ShowMessageBox(nullptr,
                                   QStringLiteral("Another instance of program is running"));
                return false;
            }
        }
    }

    m_frame = std::make_unique<CMainFrame>();
    ui::AttachRecoveryPanes(*m_frame, new ui::CZorvaneListView, new CZorvaneMailPreviewView);
    m_frame->showMaximized();
    // What runs of this user that have ended by force left behind, in the
    // temporary folder and where the wizard had them work: removed on a
    // thread of its own, so that a large leftover never holds the window.
    m_leftovers = std::make_unique<platform::LeftoverRemoval>(ui::RememberedTempFolders());
    QCoreApplication::postEvent(m_frame.get(), new AppMessageEvent(WM_APP_RUN_REPAIR));
    return true;
}

int CValdorExchengeMigrationApp::ExitInstance() {
    // Stopped at its next entry: what it has not reached stays marked and
    // goes at a later start.
    m_leftovers.reset();
    m_signals.reset();
    m_frame.reset();
    if (m_lock) m_lock->unlock();
    m_lock.reset();
    return m_endingSignal ? kSignalExitBase + m_endingSignal : 0;
}

bool CValdorExchengeMigrationApp::LeftoversRemoved() const {
    return m_leftovers && m_leftovers->Finished();
}

void CValdorExchengeMigrationApp::OnTerminationSignal(int signalNumber) {
    if (signalHandlingHook) signalHandlingHook(signalNumber);
    if (m_endingSignal) return;  // already ending
    m_endingSignal = signalNumber;
    // Every event loop ends, dialogs included, and none runs again: no
    // question is asked and no later step waits for the user.
    QCoreApplication::exit(kSignalExitBase + signalNumber);
    if (!m_frame) return;
    // Work that pumps events ends at its next progress call; the outermost
    // piece then closes the frame, as after a confirmed close.
    m_frame->OnStopRequest();
    if (m_frame->IsBusy())
        m_frame->m_closePending = true;
    else
        m_frame->CloseFrame();
}
