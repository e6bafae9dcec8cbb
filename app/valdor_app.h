#pragma once
// The program's start-up and end, apart from main() so that tests start the
// program exactly as main does.

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class CMainFrame;
class CTerminationSignalWatcher;
namespace platform {
class LeftoverRemoval;
}

class CValdorExchengeMigrationApp {
public:
    // The lock that keeps the program to one instance per user: a file named
    // by a braced GUID in the user's runtime folder, or in a private folder
    // of the user's own when there is no usable runtime folder. Always an
    // absolute path; empty when there is no private folder for it.
    static QString InstanceLockPath();

    CValdorExchengeMigrationApp();
    ~CValdorExchengeMigrationApp();
    CValdorExchengeMigrationApp(const CValdorExchengeMigrationApp&) = delete;
    CValdorExchengeMigrationApp& operator=(const CValdorExchengeMigrationApp&) = delete;

    // Refuses a second instance, builds the main frame, shows it maximised,
    // starts the removal of what ended runs left behind, and posts
    // WM_APP_RUN_REPAIR to the frame, so that the recovery wizard opens as
    // soon as the event loop runs. False ends the program.
    bool InitInstance();
    // Releases the frame and the instance lock; the program's exit code:
    // 128 plus the signal's number when a signal ended it, else 0.
    int ExitInstance();

    // A caught termination signal (CatchTerminationSignals): stops the scan,
    // listing or extraction that runs, ends every dialog and event loop, and
    // closes the frame as a confirmed close does, once the work has unwound.
    void OnTerminationSignal(int signalNumber);

    CMainFrame* MainFrame() const { return m_frame.get(); }
    // Whether the removal of what ended runs left behind has finished.
    bool LeftoversRemoved() const;

    // Runs first whenever a caught signal is handled (tests hold the
    // handling there to see a second signal end the program).
    std::function<void(int signalNumber)> signalHandlingHook;

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CTerminationSignalWatcher> m_signals;
    std::unique_ptr<platform::LeftoverRemoval> m_leftovers;
    int m_endingSignal = 0;  // the signal that ends the program; 0: none
};
