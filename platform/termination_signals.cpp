#include "platform/termination_signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kSignalCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

// Exit status of a process ended by a signal, as shells report it.
constexpr int kSignalExitBase = 128;

void (*volatile g_onSignal)(int) = nullptr;
// The first signal caught; 0: none.
volatile std::sig_atomic_t g_caught = 0;
// For each of kTerminationSignals: whether this process catches it (it was
// not ignored at start).
volatile std::sig_atomic_t g_handled[kSignalCount] = {};
// The process whose exit status is settled: a forked child's exit is its own.
pid_t g_owner = 0;

sigset_t TerminationSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kTerminationSignals) sigaddset(&set, signalNumber);
    return set;
}

void RestoreDefaultActions() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        if (g_handled[i]) ::sigaction(kTerminationSignals[i], &action, nullptr);
}

void OnFirstSignal(int signalNumber) {
    const int savedErrno = errno;
    RestoreDefaultActions();
    if (!g_caught) g_caught = signalNumber;
    if (g_onSignal) g_onSignal(signalNumber);
    errno = savedErrno;
}

// The last exit handler: every later registered one (the removal of the
// temporary folders among them) has run. The signals are held from here on,
// so that one that comes now is still counted (it waits, pending) and none
// is lost between the look and the end.
void SettleExitStatus() {
    if (::getpid() != g_owner) return;
    const sigset_t signals = TerminationSignalSet();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::fflush(nullptr);
    int number = g_caught;
    sigset_t pending;
    if (number == 0 && ::sigpending(&pending) == 0)
        for (size_t i = 0; i < kSignalCount && number == 0; ++i)
            if (g_handled[i] && sigismember(&pending, kTerminationSignals[i]) == 1)
                number = kTerminationSignals[i];
    if (number != 0) ::_exit(kSignalExitBase + number);
}

// A disposition the process was started with that leaves the signal
// unnoticed.
bool IgnoredAtStart(int signalNumber) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 &&
           (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool CatchFirstTerminationSignal(void (*onSignal)(int)) {
    // Registered first, so run last.
    static const bool settled = [] {
        g_owner = ::getpid();
        return std::atexit(SettleExitStatus) == 0;
    }();
    if (!settled) return false;
    g_onSignal = onSignal;
    struct sigaction action {};
    action.sa_handler = OnFirstSignal;
    action.sa_mask = TerminationSignalSet();
    // Interrupted system calls resume: the program's loops, not the calls,
    // see the signal.
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (size_t i = 0; i < kSignalCount; ++i) {
        const int signalNumber = kTerminationSignals[i];
        if (!g_handled[i] && IgnoredAtStart(signalNumber)) continue;
        g_handled[i] = 1;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            g_handled[i] = 0;
            all = false;
        }
    }
    return all;
}

int CaughtTerminationSignal() { return g_caught; }

}  // namespace platform
