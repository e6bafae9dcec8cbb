// A click on a message as the user makes it, from the store on: the program
// is started as main() starts it, recovers a store, lists its Inbox, and then
// the message's row is chosen in the list. Measured from that choice: the
// longest time the event loop was blocked (ticks of a 1 ms timer) until the
// preview settled, the time until the body view first painted with content,
// the time until the worker had extracted the message, the time until the
// body was whole in its view, and the peak resident memory
// of the process (which includes the recovery and the listing). Each message
// runs in a child process of its own; a small message is measured the same
// way in the same run, as the peer.
//
//   click_preview_bench [CAP_SECONDS] [CASE...]   (offscreen; CAP_SECONDS 120)
//
// Cases: plain30 (a 30 MB plain-text body), html30 (a 30 MB HTML body),
// attach50 (50 MB in five attachments), attach1000 (1,000 small attachments).
// Goals: longest block <= 250 ms, first paint <= 1 s, peak <= 300 MB plus the
// body.

#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/ui/ui_bench_support.h"
#include "ui/item_grid_view.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace {

struct Case {
    std::string name;
    double bodyMb;  // what the goal on memory adds to 300 MB
};

const std::vector<Case> kCases = {
    {"small", 0}, {"plain30", 30}, {"html30", 30}, {"attach50", 50}, {"attach1000", 1}};

// Text lines of about 70 characters, some of them with characters outside
// ASCII and outside the basic plane, to about that many bytes of UTF-8.
std::string LongText(size_t bytes, bool html) {
    std::string text;
    text.reserve(bytes + 200);
    if (html) text += "<html><body>\n";
    for (size_t line = 0; text.size() < bytes; ++line) {
        if (html) text += "<p>";
        text += "Line " + std::to_string(line) + " of the quarterly report, caf\xC3\xA9 ";
        if (line % 7 == 0) text += "\xF0\x9F\x93\x88 ";
        text += "and the figures that go with it.";
        text += html ? "</p>\n" : "\r\n";
    }
    if (html) text += "</body></html>\n";
    return text;
}

fixture::AttachmentDesc Attachment(const std::string& name, std::string data) {
    fixture::AttachmentDesc a;
    a.displayName = name;
    a.fileName = name;
    a.longFileName = name;
    a.mimeType = "application/octet-stream";
    a.data = std::move(data);
    return a;
}

fixture::StoreDesc Store() {
    const char* subjects[] = {"small", "plain30", "html30", "attach50", "attach1000"};
    return OneInboxStore(
        fixture::kLargeLayout, std::size(subjects), [&](fixture::ItemDesc& item, uint64_t i) {
            item.subject = subjects[i];
            item.senderName = "Sender";
            item.recipients = {{"Bob", "bob@example.com"}};
            item.deliveryTime = fixture::FileTimeUtc(2024, 3, 1 + i, 9);
            const std::string name = subjects[i];
            if (name == "plain30") {
                item.plainBody = LongText(30'000'000, false);
            } else if (name == "html30") {
                item.htmlBody = LongText(30'000'000, true);
            } else {
                item.plainBody = "A short note about " + name + ".\r\n";
            }
            if (name == "attach50")
                for (int a = 0; a < 5; ++a)
                    item.attachments.push_back(Attachment("part" + std::to_string(a) + ".bin",
                                                          std::string(10'000'000, char('a' + a))));
            if (name == "attach1000")
                for (int a = 0; a < 1000; ++a)
                    item.attachments.push_back(Attachment("note" + std::to_string(a) + ".txt",
                                                          std::string(900, char('a' + a % 26))));
        });
}

struct Figures {
    double longestBlockMs = 0;
    double firstPaintMs = -1;  // -1: never painted with content
    double settledMs = -1;     // -1: not settled at the cap
    double extractedMs = -1;   // the worker gave the engine back
};

// Recovers the store, lists the Inbox and chooses the case's row; false when
// a step did not end.
bool Run(const std::string& database, const std::string& temp, const std::string& subject,
         double capSeconds, Figures& figures) {
    Program p(database, temp);
    CMailPreviewHost& host =
        *qobject_cast<CZorvaneMailPreviewView*>(p.Frame().PreviewPane())->GetPreviewHost();
    if (!RecoverAndListInbox(p, 600000)) return false;
    ui::ItemGridView& grid = *p.List().Grid();
    int row = -1;
    for (int r = 0; r < grid.RowCount(); ++r)
        if (grid.Row(r).Text(4) == subject) row = r;
    if (row < 0) return false;

    PaintWatch watch;
    watch.armed = false;
    for (auto* view : host.findChildren<QAbstractScrollArea*>())
        view->viewport()->installEventFilter(&watch);
    QTest::qWait(200);  // the window settles after the listing

    QElapsedTimer& clock = watch.clock;
    BlockMeter blocks(clock);
    bool chosen = false;
    blocks.onTick = [&](double now) {
        if (chosen && figures.extractedMs < 0 && !p.Frame().IsExtracting())
            figures.extractedMs = now;
    };
    // Settled: nothing is being extracted or filled, and the shown view's
    // extent has not changed for a second.
    QEventLoop loop;
    int lastMax = -1;
    double stableSince = 0;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        int max = 0;
        for (auto* view : host.findChildren<QAbstractScrollArea*>())
            if (view->isVisible() && view->parentWidget() == &host)
                max = view->verticalScrollBar()->maximum();
        const bool working = p.Frame().IsExtracting() || host.Filling();
        if (max != lastMax || working) {
            lastMax = max;
            stableSince = now;
        }
        if (watch.firstPaintMs >= 0 && now - stableSince >= 1000) {
            figures.settledMs = stableSince;
            loop.quit();
        } else if (now > capSeconds * 1000) {
            loop.quit();
        }
    });
    watch.armed = true;
    clock.start();
    blocks.Start();
    watcher.start();
    QTimer::singleShot(0, [&] {
        grid.SelectRow(row);
        chosen = true;
    });
    loop.exec();
    figures.longestBlockMs = blocks.longestMs;
    figures.firstPaintMs = watch.firstPaintMs;
    auto* pane = qobject_cast<CZorvaneMailPreviewView*>(p.Frame().PreviewPane());
    std::fprintf(stderr, "%s: %d attachment names, %lld characters shown\n", subject.c_str(),
                 pane->AttachmentList()->count(), static_cast<long long>(host.ShownText().size()));
    return true;
}

bool Measure(const std::string& database, const std::string& temp, const Case& c, double capSeconds,
             Figures& figures, long& peakKb) {
    double numbers[4] = {};
    const bool ok = NumbersFromChild(
        [&](double(&values)[4]) {
            int argc = 1;
            char name[] = "click_preview_bench";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            Figures f;
            if (!Run(database, temp, c.name, capSeconds, f)) return false;
            values[0] = f.longestBlockMs;
            values[1] = f.firstPaintMs;
            values[2] = f.settledMs;
            values[3] = f.extractedMs;
            return true;
        },
        numbers, peakKb);
    figures = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const CapAndCases args = ParseCapAndCases(argc, argv);
    const std::string root = MakePrivateEnvironment();
    if (root.empty()) return 2;
    std::filesystem::create_directories(root + "/work");

    const std::string base = root + "/store";
    if (!BuildStoreInChild([] { return Store(); }, base)) {
        std::fprintf(stderr, "building the store failed\n");
        return 1;
    }
    const std::string database = base + ".edb";
    std::printf("store of %.0f MB; cap %.0f s a message; times in ms, peak resident memory in MB\n",
                std::filesystem::file_size(database) / 1e6, args.cap);
    std::printf("%-11s | %6s %6s %6s %8s %6s | %6s %6s %6s %8s %6s | %s\n", "message", "block",
                "extr", "paint", "settled", "peak", "block", "extr", "paint", "settled", "peak",
                "goal met (block, paint, peak)");
    Figures small;
    long smallKb = 0;
    const bool smallOk = Measure(database, root + "/work", kCases[0], args.cap, small, smallKb);
    for (const Case& c : kCases) {
        if (c.name == "small") continue;
        if (!args.Wanted(c.name)) continue;
        Figures f;
        long peakKb = 0;
        const bool ok = Measure(database, root + "/work", c, args.cap, f, peakKb);
        const bool met = ok && f.longestBlockMs <= 250 && f.firstPaintMs >= 0 &&
                         f.firstPaintMs <= 1000 && peakKb / 1e3 <= 300 + c.bodyMb;
        std::printf("%-11s | %6s %6s %6s %8s %6.0f | %6s %6s %6s %8s %6.0f | %s%s\n",
                    c.name.c_str(), Ms(f.longestBlockMs).c_str(), Ms(f.extractedMs).c_str(),
                    Ms(f.firstPaintMs).c_str(), Ms(f.settledMs).c_str(), peakKb / 1e3,
                    Ms(small.longestBlockMs).c_str(), Ms(small.extractedMs).c_str(),
                    Ms(small.firstPaintMs).c_str(), Ms(small.settledMs).c_str(), smallKb / 1e3,
                    met ? "yes" : "NO", ok && smallOk ? "" : " (a child failed)");
    }
    std::printf("left: the message; right: a small message of the same store, the peer\n");
    std::filesystem::remove_all(root);
    return 0;
}
