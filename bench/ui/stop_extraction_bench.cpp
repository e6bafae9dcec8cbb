// Requests that end a running extraction, as the user or the system gives
// them while a large message is being extracted: Stop, a click on another
// message, Repair, closing the window and SIGTERM. The program is started as
// main() starts it, recovers the store, lists its Inbox and a click chooses
// the large message; the request comes at a share of the time the whole
// extraction takes (measured first, unstopped), and is timed from when it is
// given until it is answered:
//
//   stop     until the worker has given the engine back;
//   click    until the extraction of the message clicked (a small one) has
//            begun, and until that message is shown;
//   repair   from the wizard's Finish until the new recovery begins (the
//            window's thread waits for the worker in between);
//   close    from the close until the frame's end has waited for the worker,
//            and until the frame and the engine are gone with their files;
//   sigterm  the same from the signal.
//
//   stop_extraction_bench [CAP_SECONDS] [CASE...]   (offscreen; CAP_SECONDS 300)
//
// Cases: attach8000 (an HTML body and 8,000 attachments in the five
// attachment tables; older layout, advance scan), values1g (an HTML body and
// four attachments whose long values fill a store of 1 GB; large layout,
// automatic scan). Each request is given at 15, 50 and 85 percent of the
// extraction; the worst times are printed. Goal: every one answered within
// 250 ms.

#include <signal.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/termination_signals.h"
#include "bench/bench_support.h"
#include "bench/ui/ui_bench_support.h"
#include "ui/item_grid_view.h"
#include "ui/preview_extraction.h"

namespace {

struct Case {
    std::string name;
    fixture::EseLayout layout;
    bool advance;
};

const std::vector<Case> kCases = {{"attach8000", fixture::kOldLayout8K, true},
                                  {"values1g", fixture::kLargeLayout, false}};

const char* const kRequests[] = {"stop", "click", "repair", "close", "sigterm"};
constexpr double kShares[] = {0.15, 0.5, 0.85};

fixture::ItemDesc Message(uint64_t id, const std::string& subject) {
    fixture::ItemDesc item;
    item.id = id;
    item.subject = subject;
    item.senderName = "Sender";
    item.recipients = {{"Bob", "bob@example.com"}};
    item.deliveryTime = fixture::FileTimeUtc(2024, 3, 1, 9);
    return item;
}

// Text of about that many bytes that neither repeats nor packs into 7 bits.
std::string Filler(size_t bytes, uint32_t seed) {
    std::string text(bytes, ' ');
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        text[i] = static_cast<char>(0x80 | (seed >> 16 & 0x7F));
    }
    return text;
}

fixture::StoreDesc Store(const Case& c) {
    constexpr uint64_t kMailbox = 0x0100000000000100ull, kTop = 0x0100000000000200ull;
    fixture::StoreDesc s;
    s.layout = c.layout;
    s.mailboxes = {{kMailbox, "User"}};
    s.folders.push_back({kTop, kMailbox, kMailbox, "Top", "", "/", {}});
    fixture::FolderDesc inbox{kTop + 1, kTop, kMailbox, "Inbox", "IPF.Note", "/Inbox", {}};
    fixture::ItemDesc large = Message(0x0100000001000000ull, "large");
    fixture::ItemDesc small = Message(0x0100000001000001ull, "small");
    small.plainBody = "A short note.\r\n";
    const char* tables[] = {"1-23", "1-24", "1-A", "1-25", "1-26"};
    if (c.name == "attach8000") {
        large.htmlBody = "<html><body><p>See <img src=\"cid:part7\"> and the files.</p>";
        for (int a = 0; a < 8000; ++a) {
            fixture::AttachmentDesc attachment;
            attachment.displayName = "note" + std::to_string(a) + ".txt";
            attachment.mimeType = "text/plain";
            attachment.contentId = "part" + std::to_string(a);
            // Beyond 1,024 bytes: each is a long value of its own.
            attachment.data = Filler(1500, a);
            attachment.table = tables[a % 5];
            large.attachments.push_back(std::move(attachment));
        }
        large.htmlBody += "</body></html>";
    } else {
        constexpr size_t kPart = size_t{200} << 20;
        large.htmlBody = "<html><body><p>" + Filler(kPart, 1) + "</p></body></html>";
        for (int a = 0; a < 4; ++a) {
            fixture::AttachmentDesc attachment;
            attachment.displayName = "archive" + std::to_string(a) + ".bin";
            attachment.mimeType = "application/octet-stream";
            attachment.data = Filler(kPart, 100 + a);
            large.attachments.push_back(std::move(attachment));
        }
    }
    inbox.items.push_back(std::move(large));
    inbox.items.push_back(std::move(small));
    s.folders.push_back(std::move(inbox));
    return s;
}

double Now(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

// What one run gives: the time until the request was answered, and until
// all it set off was done; -1 where the extraction ended before the request.
struct Times {
    double answerMs = -1;
    double doneMs = -1;
};

// One child's run: the store recovered and listed, the large message chosen;
// with a request, it comes after delayMs. Without one, the times are those
// of the whole extraction. False when a step failed.
bool Run(const std::string& database, const std::string& temp, const Case& c,
         const std::string& request, double delayMs, double capSeconds, Times& times) {
    QElapsedTimer clock;
    clock.start();
    double finishedAt = -1;  // the wizard's Finish of a Repair
    auto program = std::make_unique<Program>(
        database, temp, [&] { finishedAt = Now(clock); }, c.advance);
    Program& p = *program;
    // Closing asks first: yes.
    ui::SetMessageBoxResponder([](const QString&, QMessageBox::StandardButtons buttons) {
        return buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    });
    const int capMs = static_cast<int>(capSeconds * 1000);
    if (!RecoverAndListInbox(p, capMs)) return false;
    CFolderTreeCtrl& tree = *p.Frame().FolderPane()->Tree();
    ui::ItemGridView& grid = *p.List().Grid();
    int large = -1, small = -1;
    for (int r = 0; r < grid.RowCount(); ++r) {
        if (grid.Row(r).Text(4) == "large") large = r;
        if (grid.Row(r).Text(4) == "small") small = r;
    }
    if (large < 0 || small < 0) return false;
    QTest::qWait(200);  // the window settles after the listing

    const double chosenAt = Now(clock);
    grid.SelectRow(large);
    const auto extracted = [&] { return !p.Frame().IsExtracting(); };
    if (request.empty()) {
        if (!QTest::qWaitFor(extracted, capMs)) return false;
        times.answerMs = times.doneMs = Now(clock) - chosenAt;
        return true;
    }
    QTest::qWait(static_cast<int>(std::max(0.0, delayMs - (Now(clock) - chosenAt))));
    if (!p.Frame().IsExtracting()) return true;

    // The end of a frame waits for the worker first: the worker is done when
    // the object that runs it is gone.
    double workerGoneAt = -1;
    QObject::connect(p.Frame().m_extraction.get(), &QObject::destroyed,
                     [&] { workerGoneAt = Now(clock); });
    const double givenAt = Now(clock);
    if (request == "stop") {
        p.Frame().OnStopRequest();
        if (!QTest::qWaitFor(extracted, capMs)) return false;
        times.answerMs = times.doneMs = Now(clock) - givenAt;
    } else if (request == "click") {
        // Answered when the newer message's extraction has begun; done when
        // that message is shown.
        grid.SelectRow(small);
        if (!QTest::qWaitFor([&] { return !p.Frame().m_nextExtraction; }, capMs)) return false;
        times.answerMs = Now(clock) - givenAt;
        if (!QTest::qWaitFor(extracted, capMs)) return false;
        times.doneMs = Now(clock) - givenAt;
    } else if (request == "repair") {
        // The new recovery begins with its root item in the tree.
        double startedAt = -1;
        QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, [&] {
            if (startedAt < 0 && finishedAt >= 0) startedAt = Now(clock);
        });
        p.Frame().OnRepair();
        if (startedAt < 0 || finishedAt < 0) return false;
        times.answerMs = times.doneMs = startedAt - finishedAt;
    } else {
        if (request == "close") {
            p.Frame().close();
        } else {
            ::raise(SIGTERM);
            if (!QTest::qWaitFor([&] { return !p.Frame().isVisible(); }, capMs)) return false;
        }
        // The program's end: the frame, the engine and their files go.
        program.reset();
        if (workerGoneAt < 0) return false;
        times.answerMs = workerGoneAt - givenAt;
        times.doneMs = Now(clock) - givenAt;
    }
    return true;
}

// The times Run gives, from a child process of its own.
bool Measure(const std::string& database, const std::string& temp, const Case& c,
             const std::string& request, double delayMs, double capSeconds, Times& times) {
    double numbers[2] = {-1, -1};
    long peakKb = 0;
    const bool ok = NumbersFromChild(
        [&](double(&values)[2]) {
            CatchTerminationSignals();
            int argc = 1;
            char name[] = "stop_extraction_bench";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            Times t;
            const bool ran = Run(database, temp, c, request, delayMs, capSeconds, t);
            values[0] = t.answerMs;
            values[1] = t.doneMs;
            return ran;
        },
        numbers, peakKb);
    times = {numbers[0], numbers[1]};
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    CapAndCases args = ParseCapAndCases(argc, argv);
    if (argc < 2 || std::atof(argv[1]) <= 0) args.cap = 300;
    const std::string root = MakePrivateEnvironment();
    if (root.empty()) return 2;
    std::filesystem::create_directories(root + "/work");
    std::printf(
        "ms from each request until it was answered, and after the slash until all it set off\n"
        "was done: the newer message shown (click), the program's end with its files removed\n"
        "(close, sigterm); the worst of the requests given at 15, 50 and 85 percent of the\n"
        "extraction. Goal: each answered within 250 ms\n");
    std::printf("%-11s %7s %8s |", "message", "store", "extract");
    for (const char* request : kRequests) std::printf(" %11s", request);
    std::printf(" | goal met\n");
    for (const Case& c : kCases) {
        if (!args.Wanted(c.name)) continue;
        const std::string base = root + "/" + c.name;
        if (!BuildStoreInChild([&] { return Store(c); }, base)) {
            std::fprintf(stderr, "building the store %s failed\n", c.name.c_str());
            continue;
        }
        const std::string database = base + ".edb";
        Times whole;
        if (!Measure(database, root + "/work", c, "", 0, args.cap, whole) || whole.doneMs < 0) {
            std::fprintf(stderr, "%s: the unstopped extraction failed\n", c.name.c_str());
            continue;
        }
        std::printf("%-11s %5.0fMB %8.0f |", c.name.c_str(),
                    std::filesystem::file_size(database) / 1e6, whole.doneMs);
        std::fflush(stdout);
        bool met = true;
        for (const char* request : kRequests) {
            Times worst;
            int answered = 0;
            for (const double share : kShares) {
                Times t;
                if (!Measure(database, root + "/work", c, request, share * whole.doneMs, args.cap,
                             t)) {
                    std::fprintf(stderr, "%s %s at %.0f%%: a child failed\n", c.name.c_str(),
                                 request, share * 100);
                    met = false;
                    continue;
                }
                if (t.answerMs < 0) continue;  // the extraction had already ended
                ++answered;
                worst.answerMs = std::max(worst.answerMs, t.answerMs);
                worst.doneMs = std::max(worst.doneMs, t.doneMs);
            }
            met = met && answered > 0 && worst.answerMs <= 250;
            const std::string cell = !answered ? "ended"
                                     : worst.doneMs > worst.answerMs + 0.5
                                         ? Ms(worst.answerMs) + "/" + Ms(worst.doneMs)
                                         : Ms(worst.answerMs);
            std::printf(" %11s", cell.c_str());
            std::fflush(stdout);
        }
        std::printf(" | %s\n", met ? "yes" : "NO");
        std::filesystem::remove(database);
    }
    std::filesystem::remove_all(root);
    return 0;
}
