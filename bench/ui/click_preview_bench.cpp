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
// Then, for the large bodies, the body's preparation (reading, decoding and
// converting it on a thread of its own) is ended while it runs: by the
// preview's Stop, and by a click on another message, each at 15, 50 and 85
// percent of the preparation's whole time. Printed, the worst of the three:
// the time from the request until the preparing thread is gone, the CPU time
// it used after the request, and the peak resident memory above what the
// process held at the request.
//
//   click_preview_bench [CAP_SECONDS] [CASE...]   (offscreen; CAP_SECONDS 120)
//
// Cases: plain30 (a 30 MB plain-text body), html30 (a 30 MB HTML body),
// rtf30 (a 30 MB RTF body), attach50 (50 MB in five attachments), attach1000
// (1,000 small attachments). Goals: longest block <= 250 ms, first paint
// <= 1 s, peak <= 300 MB plus the body; a preparation ended within 250 ms.

#include <dirent.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

const std::vector<Case> kCases = {{"small", 0},  {"plain30", 30},  {"html30", 30},
                                  {"rtf30", 30}, {"attach50", 50}, {"attach1000", 1}};
// The cases whose body is prepared on a thread of its own, and what ends it.
const char* const kBodyCases[] = {"plain30", "html30", "rtf30"};
const char* const kRequests[] = {"stop", "click"};
constexpr double kShares[] = {0.15, 0.5, 0.85};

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

// RTF of about that many bytes: paragraphs with a bold word, an escaped
// character and a Unicode one each.
std::string LongRtf(size_t bytes) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\n";
    rtf.reserve(bytes + 200);
    for (size_t line = 0; rtf.size() < bytes; ++line)
        rtf += "\\pard Line " + std::to_string(line) +
               " of the {\\b quarterly} report, caf\\'e9 \\u8364? and the figures.\\par\n";
    return rtf + "}";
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
    const char* subjects[] = {"small", "plain30", "html30", "rtf30", "attach50", "attach1000"};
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
            } else if (name == "rtf30") {
                item.rtfBody = LongRtf(30'000'000);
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

// The threads the preview starts to prepare a body, watched from /proc by a
// thread of its own (so that a busy event loop does not delay what it sees):
// a thread that Qt named and that was not there when the watch began (the
// extraction's worker and Qt's own threads are there before the click).
class PreparerWatch {
public:
    PreparerWatch() : m_clock(std::chrono::steady_clock::now()) {
        for (const int tid : Threads()) m_before.insert(tid);
        m_poller = std::thread([this] {
            while (!m_quit) {
                Poll();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~PreparerWatch() {
        m_quit = true;
        m_poller.join();
    }

    double NowMs() const { return Seconds(m_clock) * 1e3; }
    // When the first preparing thread was seen; -1 before.
    double FirstStartMs() {
        std::lock_guard lock(m_mutex);
        double first = -1;
        for (const auto& [tid, t] : m_threads)
            if (first < 0 || t.startMs < first) first = t.startMs;
        return first;
    }
    bool AnyAlive() {
        std::lock_guard lock(m_mutex);
        for (const auto& [tid, t] : m_threads)
            if (t.goneMs < 0) return true;
        return false;
    }
    // From the first start until the last end, and the CPU time of all.
    double WholeMs() {
        std::lock_guard lock(m_mutex);
        double first = -1, last = -1;
        for (const auto& [tid, t] : m_threads) {
            if (first < 0 || t.startMs < first) first = t.startMs;
            last = std::max(last, t.goneMs);
        }
        return first < 0 || last < 0 ? -1 : last - first;
    }
    double CpuMs() {
        std::lock_guard lock(m_mutex);
        int64_t ns = 0;
        for (const auto& [tid, t] : m_threads) ns += t.cpuNs;
        return ns / 1e6;
    }
    // The threads running now are the ones a request should end.
    void Mark() {
        std::lock_guard lock(m_mutex);
        m_markMs = NowMs();
        m_marked.clear();
        for (const auto& [tid, t] : m_threads)
            if (t.goneMs < 0) m_marked[tid] = t.cpuNs;
    }
    bool MarkedGone() {
        std::lock_guard lock(m_mutex);
        for (const auto& [tid, cpu] : m_marked)
            if (m_threads[tid].goneMs < 0) return false;
        return true;
    }
    // Since the mark: until the last marked thread was gone, and their CPU time.
    double MarkedDoneMs() {
        std::lock_guard lock(m_mutex);
        double last = m_markMs;
        for (const auto& [tid, cpu] : m_marked) last = std::max(last, m_threads[tid].goneMs);
        return last - m_markMs;
    }
    double MarkedCpuMs() {
        std::lock_guard lock(m_mutex);
        int64_t ns = 0;
        for (const auto& [tid, cpu] : m_marked) ns += m_threads[tid].cpuNs - cpu;
        return ns / 1e6;
    }

private:
    struct Thread {
        double startMs = -1;
        double goneMs = -1;
        int64_t cpuNs = 0;
    };

    static std::vector<int> Threads() {
        std::vector<int> tids;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(dir))
                if (const int tid = std::atoi(entry->d_name); tid > 0) tids.push_back(tid);
            closedir(dir);
        }
        return tids;
    }
    static std::string Read(int tid, const char* what) {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/" + what);
        std::string text;
        std::getline(in, text);
        return text;
    }

    void Poll() {
        const std::vector<int> tids = Threads();
        const std::set<int> alive(tids.begin(), tids.end());
        const double now = NowMs();
        std::lock_guard lock(m_mutex);
        for (const int tid : tids) {
            if (m_before.count(tid)) continue;
            auto found = m_threads.find(tid);
            if (found == m_threads.end()) {
                // A new thread bears its maker's name until Qt has named it.
                if (Read(tid, "comm") != "QThread") continue;
                found = m_threads.emplace(tid, Thread{now, -1, 0}).first;
            }
            // The first figure of schedstat: nanoseconds on a CPU.
            const std::string stat = Read(tid, "schedstat");
            if (!stat.empty()) found->second.cpuNs = std::atoll(stat.c_str());
        }
        for (auto& [tid, t] : m_threads)
            if (t.goneMs < 0 && !alive.count(tid)) t.goneMs = now;
    }

    const std::chrono::steady_clock::time_point m_clock;
    std::set<int> m_before;
    std::mutex m_mutex;
    std::map<int, Thread> m_threads;
    std::map<int, int64_t> m_marked;  // the CPU time each had at the mark
    double m_markMs = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_poller;
};

// Resident memory of this process now and at its peak since the last
// ResetPeakMemory, in KiB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
    double longestBlockMs = 0;
    double firstPaintMs = -1;  // -1: never painted with content
    double settledMs = -1;     // -1: not settled at the cap
    double extractedMs = -1;   // the worker gave the engine back
    double prepareMs = -1;     // the body's preparation, from its start to its end
    double prepareCpuMs = 0;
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

    PreparerWatch preparers;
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
    figures.prepareMs = preparers.WholeMs();
    figures.prepareCpuMs = preparers.CpuMs();
    auto* pane = qobject_cast<CZorvaneMailPreviewView*>(p.Frame().PreviewPane());
    std::fprintf(stderr, "%s: %d attachment names, %lld characters shown\n", subject.c_str(),
                 pane->AttachmentList()->count(), static_cast<long long>(host.ShownText().size()));
    return true;
}

bool Measure(const std::string& database, const std::string& temp, const Case& c, double capSeconds,
             Figures& figures, long& peakKb) {
    double numbers[6] = {};
    const bool ok = NumbersFromChild(
        [&](double(&values)[6]) {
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
            values[4] = f.prepareMs;
            values[5] = f.prepareCpuMs;
            return true;
        },
        numbers, peakKb);
    figures = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    return ok;
}

// What a request that ends a body's preparation gives; doneMs -1 when the
// preparation had ended before the request.
struct StopFigures {
    double doneMs = -1;  // until the preparing thread was gone
    double cpuMs = 0;    // it used after the request
    double peakMb = 0;   // resident memory above what the process held at the request
};

// Chooses the case's row and, delayMs after its body's preparation began,
// gives the request: the preview's Stop, or a click on the small message.
bool RunStop(const std::string& database, const std::string& temp, const std::string& subject,
             const std::string& request, double delayMs, double capSeconds, StopFigures& figures) {
    Program p(database, temp);
    CMailPreviewHost& host =
        *qobject_cast<CZorvaneMailPreviewView*>(p.Frame().PreviewPane())->GetPreviewHost();
    const int capMs = static_cast<int>(capSeconds * 1000);
    if (!RecoverAndListInbox(p, capMs)) return false;
    ui::ItemGridView& grid = *p.List().Grid();
    int row = -1, small = -1;
    for (int r = 0; r < grid.RowCount(); ++r) {
        if (grid.Row(r).Text(4) == subject) row = r;
        if (grid.Row(r).Text(4) == "small") small = r;
    }
    if (row < 0 || small < 0) return false;
    QTest::qWait(200);  // the window settles after the listing

    PreparerWatch preparers;
    grid.SelectRow(row);
    if (!QTest::qWaitFor([&] { return preparers.FirstStartMs() >= 0; }, capMs)) return false;
    const double at = preparers.FirstStartMs() + delayMs;
    if (!QTest::qWaitFor([&] { return preparers.NowMs() >= at; }, capMs)) return false;
    if (!preparers.AnyAlive()) return true;

    ResetPeakMemory();
    const long heldKb = StatusKb("VmRSS:");
    preparers.Mark();
    if (request == "stop")
        host.StopButton()->click();
    else
        grid.SelectRow(small);
    if (!QTest::qWaitFor([&] { return preparers.MarkedGone(); }, capMs)) return false;
    QTest::qWait(200);  // what was posted before the end is dropped
    figures.doneMs = preparers.MarkedDoneMs();
    figures.cpuMs = preparers.MarkedCpuMs();
    figures.peakMb = (StatusKb("VmHWM:") - heldKb) / 1e3;
    return true;
}

bool MeasureStop(const std::string& database, const std::string& temp, const std::string& subject,
                 const std::string& request, double delayMs, double capSeconds,
                 StopFigures& figures) {
    double numbers[3] = {};
    long peakKb = 0;
    const bool ok = NumbersFromChild(
        [&](double(&values)[3]) {
            int argc = 1;
            char name[] = "click_preview_bench";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            StopFigures f;
            if (!RunStop(database, temp, subject, request, delayMs, capSeconds, f)) return false;
            values[0] = f.doneMs;
            values[1] = f.cpuMs;
            values[2] = f.peakMb;
            return true;
        },
        numbers, peakKb);
    figures = {numbers[0], numbers[1], numbers[2]};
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
    std::map<std::string, Figures> bodies;  // the unstopped figures of each case
    Figures small;
    long smallKb = 0;
    const bool smallOk = Measure(database, root + "/work", kCases[0], args.cap, small, smallKb);
    for (const Case& c : kCases) {
        if (c.name == "small") continue;
        if (!args.Wanted(c.name)) continue;
        Figures f;
        long peakKb = 0;
        const bool ok = Measure(database, root + "/work", c, args.cap, f, peakKb);
        if (ok) bodies[c.name] = f;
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

    std::printf(
        "\nthe body's preparation ended by a request at 15, 50 and 85 %% of it, the worst of the\n"
        "three: ms until the preparing thread was gone / its CPU ms after the request / peak MB\n"
        "above the memory held at the request\n");
    std::printf("%-11s %8s %8s |", "message", "prepare", "cpu");
    for (const char* request : kRequests) std::printf(" %19s", request);
    std::printf(" | goal met (250 ms)\n");
    for (const char* name : kBodyCases) {
        const auto whole = bodies.find(name);
        if (whole == bodies.end() || whole->second.prepareMs < 0) continue;
        std::printf("%-11s %8s %8s |", name, Ms(whole->second.prepareMs).c_str(),
                    Ms(whole->second.prepareCpuMs).c_str());
        bool met = true;
        for (const char* request : kRequests) {
            StopFigures worst;
            int given = 0;
            for (const double share : kShares) {
                StopFigures f;
                if (!MeasureStop(database, root + "/work", name, request,
                                 share * whole->second.prepareMs, args.cap, f)) {
                    std::fprintf(stderr, "%s %s at %.0f%%: a child failed\n", name, request,
                                 share * 100);
                    met = false;
                    continue;
                }
                if (f.doneMs < 0) continue;  // the preparation had already ended
                ++given;
                worst.doneMs = std::max(worst.doneMs, f.doneMs);
                worst.cpuMs = std::max(worst.cpuMs, f.cpuMs);
                worst.peakMb = std::max(worst.peakMb, f.peakMb);
            }
            met = met && given > 0 && worst.doneMs <= 250;
            char cell[64];
            std::snprintf(cell, sizeof cell, "%s/%s/%.0f", Ms(worst.doneMs).c_str(),
                          Ms(worst.cpuMs).c_str(), worst.peakMb);
            std::printf(" %19s", given ? cell : "ended");
            std::fflush(stdout);
        }
        std::printf(" | %s\n", met ? "yes" : "NO");
    }
    std::filesystem::remove_all(root);
    return 0;
}
