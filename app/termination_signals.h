#pragma once
// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal,
// Ctrl+C) as ordinary events of the event loop: the handler only writes the
// signal's number into a pipe, and the loop reads it back, so that the
// program ends through its normal exit path and removes the recovered mail
// it wrote, as when the window is closed.

#include <QObject>
#include <functional>

class QSocketNotifier;

// Installs the handlers; from then on the first of these signals no longer
// ends the process at once, while a second one does (the exit the first
// began may be what takes long), and the process ends with 128 plus the
// first one's number however far its exit had got. A signal ignored when
// the program started (nohup, a script's background job) stays ignored. Call
// it first in main, before the QApplication exists, so that a signal that
// comes during start-up waits in the pipe for the event loop. False when the
// pipe or a handler could not be set up (the signals then end the process as
// before).
bool CatchTerminationSignals();

// Calls onSignal with the signal's number, in the event loop, for each
// caught signal; the signals caught before it was made included.
class CTerminationSignalWatcher : public QObject {
public:
    explicit CTerminationSignalWatcher(std::function<void(int signalNumber)> onSignal,
                                       QObject* parent = nullptr);

private:
    void ReadSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
