#include "support/termination_wait.h"

#include <signal.h>

#include <initializer_list>

#include "platform/termination_signals.h"

void WaitForTerminationSignal() {
    // Held between the look and the wait, so that a signal that comes in
    // between ends the wait instead of being missed.
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, signalNumber);
    ::sigprocmask(SIG_BLOCK, &held, &before);
    while (platform::CaughtTerminationSignal() == 0) ::sigsuspend(&before);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}
