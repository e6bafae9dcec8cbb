#pragma once
// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT: a logout,
// a shutdown, a closed terminal, Ctrl+C), caught once. The first ends the
// program through its normal exit, which removes the recovered mail it
// wrote; a second one, sent because that exit takes too long, ends it at
// once, as Ctrl+C pressed twice is meant to. A signal the process ignored
// when it started (a run under nohup, a background job of a script) stays
// ignored, as the shells and the standard tools leave it.

namespace platform {

// Installs a handler for each of the three signals that is not ignored: the
// handler first gives the caught ones their default action back (the
// ignored ones stay ignored), notes the signal (CaughtTerminationSignal) and
// then calls onSignal with its number, when onSignal is given. onSignal runs
// inside the signal handler: only async-signal-safe calls. The three are
// held while it runs, so a second signal always finds the default action.
//
// Once a signal was caught the process ends with 128 plus its number,
// whatever status it exits with and however far its exit had got: the
// status is settled after every exit handler registered later than this
// call (the removal of its temporary folders among them) has run, and the
// standard streams are flushed. Call it early in main, before anything that
// leaves work for the exit. False when a handler could not be installed
// (the signals then end the process at once, as without this call).
bool CatchFirstTerminationSignal(void (*onSignal)(int signalNumber) = nullptr);

// The number of the first termination signal caught; 0 while none came.
int CaughtTerminationSignal();

}  // namespace platform
