// Times the automatic and the advance scan of large-page stores (one folder
// table per mailbox) of a growing number of mailboxes, against `cat FILE >
// /dev/null` of the same file, to see that the scan grows linearly with the
// number of mailboxes and that its memory does not.
//
//   mailbox_scaling_bench [MAILBOXES...] [--keep FOLDER]
//
// Builds, for every count given (1,000, 2,000 and 4,000 when none is), a
// store whose mailboxes hold five folders each (the top folder and four
// below it, one message in each) in a private temporary folder. Each build
// and each scan runs in a child process of its own so that its peak memory
// is its own; every scan is the best of three. With --keep the stores are
// written to FOLDER as "mailboxes-COUNT.edb" and left there (for timing
// store_dump, which lists every folder, on them).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

fixture::StoreDesc Describe(uint64_t mailboxes) {
    return MailboxesOfOneMessage(mailboxes, "Hello");
}

struct Result {
    double seconds = 1e9;
    double cpu = 1e9;
    long peakKb = 0;
    size_t nodes = 0;
};

// One scan in a child process; the time, the peak memory and the number of
// tree nodes it made.
bool ScanOnce(const std::string& path, int mode, Result& best) {
    double values[3] = {};
    long peakKb = 0;
    const bool ok = NumbersFromChild(
        [&](double(&out)[3]) {
            TempDir work;
            FakeFolderTree tree;
            CStoreEngine engine(work.Path() + "/");
            engine.database.formatUpdate = static_cast<int32_t>(fixture::kLargeLayout.formatUpdate);
            engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
            engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
            const auto start = std::chrono::steady_clock::now();
            const double cpu = CpuSeconds();
            if (!engine.Scan(mode, path, "", fixture::kLargeLayout.pageSize, &tree)) return false;
            out[0] = Seconds(start);
            out[1] = static_cast<double>(tree.AllItems().size());
            out[2] = CpuSeconds() - cpu;
            return true;
        },
        values, peakKb);
    if (!ok) return false;
    best.seconds = std::min(best.seconds, values[0]);
    best.cpu = std::min(best.cpu, values[2]);
    best.peakKb = std::max(best.peakKb, peakKb);
    best.nodes = static_cast<size_t>(values[1]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> counts;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            counts.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (counts.empty()) counts = {1000, 2000, 4000};
    double previous[2] = {}, previousCpu[2] = {};
    long previousPeak[2] = {};
    uint64_t previousCount = 0;
    for (uint64_t count : counts) {
        TempDir dir;
        const std::string base =
            keep.empty() ? dir.Path() + "/store" : keep + "/mailboxes-" + std::to_string(count);
        const auto built = std::chrono::steady_clock::now();
        if (!BuildStoreInChild([&] { return Describe(count); }, base)) {
            std::fprintf(stderr, "building %llu mailboxes failed\n",
                         static_cast<unsigned long long>(count));
            return 1;
        }
        const std::string path = base + ".edb";
        const double cat = BestCat(path);
        std::printf("%llu mailboxes (built in %.1f s): cat %.3f s\n",
                    static_cast<unsigned long long>(count), Seconds(built), cat);
        double now[2] = {}, nowCpu[2] = {};
        long peak[2] = {};
        for (int mode : {0, 2}) {
            Result r;
            for (int i = 0; i < 3; ++i)
                if (!ScanOnce(path, mode, r)) {
                    std::fprintf(stderr, "scan failed\n");
                    return 1;
                }
            now[mode ? 1 : 0] = r.seconds;
            nowCpu[mode ? 1 : 0] = r.cpu;
            peak[mode ? 1 : 0] = r.peakKb;
            std::printf(
                "  %s scan %.3f s (%.1f x cat), CPU %.3f s, %zu tree nodes, peak resident memory "
                "%ld KiB\n",
                mode ? "advance  " : "automatic", r.seconds, r.seconds / cat, r.cpu, r.nodes,
                r.peakKb);
        }
        if (previousCount) {
            // Linear work scales its CPU time with the count; wall time also
            // counts whatever else the machine does meanwhile.
            std::printf(
                "  %llu / %llu mailboxes, CPU time: automatic %.2f x, advance %.2f x "
                "(wall time %.2f x, %.2f x)\n",
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(previousCount), nowCpu[0] / previousCpu[0],
                nowCpu[1] / previousCpu[1], now[0] / previous[0], now[1] / previous[1]);
            // What one more mailbox costs: the memory a store needs whatever
            // its size drops out of the difference.
            const double added = static_cast<double>(count - previousCount);
            std::printf("  peak memory per added mailbox: automatic %.1f KiB, advance %.1f KiB\n",
                        static_cast<double>(peak[0] - previousPeak[0]) / added,
                        static_cast<double>(peak[1] - previousPeak[1]) / added);
        }
        previous[0] = now[0];
        previousCpu[0] = nowCpu[0];
        previousCpu[1] = nowCpu[1];
        previous[1] = now[1];
        previousPeak[0] = peak[0];
        previousPeak[1] = peak[1];
        previousCount = count;
    }
    return 0;
}
