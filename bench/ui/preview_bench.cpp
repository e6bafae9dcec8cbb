// Shows hostile message bodies in the preview pane as a click on a message
// does, and measures what the user waits for: the first paint of the body
// (the time until the body view first paints with content), the longest time
// the event loop was blocked from the click until the layout settled (ticks
// of a 1 ms timer), the time until the whole body was laid out, and the
// peak resident memory of the process. Each case runs in a child process of
// its own next to its peer, a plain-text body of the same size, and the
// ratios are printed.
//
//   preview_bench [CAP_SECONDS] [CASE...]   (runs offscreen; CAP_SECONDS 120)
//
// Goals: first paint <= 1 s, longest block <= 250 ms, peak <= 300 MB plus
// the body file's size.

#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/ui/ui_bench_support.h"
#include "support/hostile_bodies.h"
#include "support/temp_dir.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace {

struct Figures {
    double firstPaintMs = -1;  // -1: never painted with content
    double longestBlockMs = 0;
    double settledMs = -1;  // -1: still laying out at the cap
    double endPaintMs = 0;  // scroll to the end and repaint
};

// The view of the host that is shown.
QAbstractScrollArea* ShownView(CMailPreviewHost* host) {
    for (auto* view : host->findChildren<QAbstractScrollArea*>())
        if (view->isVisible() && view->parentWidget() == host) return view;
    return nullptr;
}

Figures Run(const hostile::Body& body, const std::string& path, double capSeconds) {
    CZorvaneMailPreviewView pane;
    pane.resize(780 + 28, 700);
    pane.show();
    pane.SetHeader("Sender <sender@example.com>", "A body", 0);
    QApplication::processEvents();
    CMailPreviewHost* host = pane.GetPreviewHost();
    PaintWatch watch;
    for (auto* view : host->findChildren<QAbstractScrollArea*>())
        view->viewport()->installEventFilter(&watch);

    Figures figures;
    QElapsedTimer& clock = watch.clock;
    BlockMeter blocks(clock);

    QEventLoop loop;
    int lastMax = -1;
    double stableSince = 0;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        QAbstractScrollArea* view = ShownView(host);
        const int max = view ? view->verticalScrollBar()->maximum() : 0;
        if (max != lastMax) {
            lastMax = max;
            stableSince = now;
        }
        const bool painted = watch.firstPaintMs >= 0;
        if (painted && now - stableSince >= 1000) {
            figures.settledMs = stableSince;
            loop.quit();
        } else if (now > capSeconds * 1000) {
            loop.quit();
        }
    });

    clock.start();
    blocks.Start();
    watcher.start();
    QTimer::singleShot(0, [&] {
        if (body.kind == hostile::Kind::Rtf)
            host->LoadRtfFile(path);
        else
            host->ShowFile(path);
    });
    loop.exec();
    blocks.Stop();
    watcher.stop();
    figures.longestBlockMs = blocks.longestMs;
    figures.firstPaintMs = watch.firstPaintMs;
    if (QAbstractScrollArea* view = ShownView(host)) {
        QElapsedTimer end;
        end.start();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->viewport()->repaint();
        figures.endPaintMs = end.nsecsElapsed() / 1e6;
    }
    return figures;
}

// Runs one body in a child process; false when the child failed.
bool Measure(const hostile::Body& body, const std::string& path, double capSeconds,
             Figures& figures, long& peakKb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const int status = InChild(
        [&] {
            int argc = 1;
            char name[] = "preview_bench";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            const Figures f = Run(body, path, capSeconds);
            const double values[4] = {f.firstPaintMs, f.longestBlockMs, f.settledMs, f.endPaintMs};
            return write(fds[1], values, sizeof values) == sizeof values ? 0 : 1;
        },
        peakKb);
    double values[4] = {};
    const bool ok = status == 0 && read(fds[0], values, sizeof values) == sizeof values;
    close(fds[0]);
    close(fds[1]);
    figures = {values[0], values[1], values[2], values[3]};
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const CapAndCases args = ParseCapAndCases(argc, argv);
    const double cap = args.cap;
    TempDir dir;
    std::printf("cap %.0f s per body; times in ms; peak resident memory in MB\n", cap);
    std::printf("%-12s %8s | %6s %6s %8s %6s %6s | %6s %6s %8s %6s | %s\n", "case", "MB", "paint",
                "block", "settled", "end", "peak", "paint", "block", "settled", "peak",
                "goal met (paint, block, peak)");
    for (const hostile::Body& body : hostile::BenchBodies()) {
        if (!args.Wanted(body.name)) continue;
        const std::string path = dir.Write(body.name + body.Suffix(), body.bytes);
        const hostile::Body peer = hostile::PlainPeer(body.bytes.size());
        const std::string peerPath = dir.Write(body.name + "-peer.txt", peer.bytes);
        Figures f, p;
        long peakKb = 0, peerKb = 0;
        const bool ok = Measure(body, path, cap, f, peakKb);
        const bool peerOk = Measure(peer, peerPath, cap, p, peerKb);
        const double mb = body.bytes.size() / 1e6;
        const bool met = ok && f.firstPaintMs >= 0 && f.firstPaintMs <= 1000 &&
                         f.longestBlockMs <= 250 && peakKb / 1e3 <= 300 + mb;
        std::printf("%-12s %8.2f | %6s %6s %8s %6s %6.0f | %6s %6s %8s %6.0f | %s%s\n",
                    body.name.c_str(), mb, Ms(f.firstPaintMs).c_str(), Ms(f.longestBlockMs).c_str(),
                    Ms(f.settledMs).c_str(), Ms(f.endPaintMs).c_str(), peakKb / 1e3,
                    Ms(p.firstPaintMs).c_str(), Ms(p.longestBlockMs).c_str(),
                    Ms(p.settledMs).c_str(), peerKb / 1e3, met ? "yes" : "NO",
                    ok && peerOk ? "" : " (a child failed)");
        QFile::remove(QString::fromStdString(path));
        QFile::remove(QString::fromStdString(peerPath));
    }
    std::printf("left: the body; right: a plain-text body of the same size\n");
    return 0;
}
