#pragma once
// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT: a logout,
// a shutdown, a closed terminal, Ctrl+C), caught once. The first ends the
// program through its normal exit, which removes the recovered mail it
// wrote; a second one, sent because that exit takes too long, ends it at
// once, as Ctrl+C pressed twice is meant to.

namespace platform {

// Installs a handler for the three signals that first gives all three their
// default action back and then calls onSignal with the signal's number.
// onSignal runs inside the signal handler: only async-signal-safe calls. The
// three are held while it runs, so a second signal always finds the default
// action. False when a handler could not be installed.
bool CatchFirstTerminationSignal(void (*onSignal)(int signalNumber));

}  // namespace platform
