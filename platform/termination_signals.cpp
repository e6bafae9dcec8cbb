#include "platform/termination_signals.h"

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

void (*volatile g_onSignal)(int) = nullptr;

void RestoreDefaultActions() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kTerminationSignals) ::sigaction(signalNumber, &action, nullptr);
}

void OnFirstSignal(int signalNumber) {
    const int savedErrno = errno;
    RestoreDefaultActions();
    if (g_onSignal) g_onSignal(signalNumber);
    errno = savedErrno;
}

}  // namespace

bool CatchFirstTerminationSignal(void (*onSignal)(int)) {
    g_onSignal = onSignal;
    struct sigaction action {};
    action.sa_handler = OnFirstSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kTerminationSignals) sigaddset(&action.sa_mask, signalNumber);
    // Interrupted system calls resume: the program's loops, not the calls,
    // see the signal.
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (const int signalNumber : kTerminationSignals)
        all = ::sigaction(signalNumber, &action, nullptr) == 0 && all;
    return all;
}

}  // namespace platform
