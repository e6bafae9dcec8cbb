// Times the scan plus the listing of one large folder, in both layouts and
// both scan modes, against libesedb's esedbexport of the same file (and cat),
// for two folder sizes, to see that the listing is linear in the folder's
// size and that the engine's memory does not grow with it.
//
//   folder_listing_bench [MESSAGES] [--engine-only]
//
// Builds, for the older 8 KB layout and the large-page layout, a store with
// one folder of MESSAGES (200,000 when not given) and one of twice as many
// messages, half of whose listing rows carry no sender, so that the listing
// looks each of those up in the message table. Each build, scan and export
// runs in a child process of its own so that its peak memory is its own.
// --engine-only leaves out cat and esedbexport (whose export of a large-page
// store of 400,000 messages takes many minutes), for a quick look at the
// listing's own growth.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

fixture::StoreDesc Describe(const fixture::EseLayout& layout, uint64_t messages) {
    return OneInboxStore(layout, messages, [&](fixture::ItemDesc& item, uint64_t i) {
        item.subject = "Message " + std::to_string(i);
        item.deliveryTime = fixture::FileTimeUtc(2024, 1 + i % 12, 1 + i % 28, 9);
        // Every second row names no sender: its message record does.
        if (i % 2)
            item.senderName = "Sender " + std::to_string(i % 17);
        else
            item.from = {{"Sender", "sender@example.com"}};
    });
}

struct Run {
    double scan = 0, listing = 0;
    double listingCpu = 0;  // CPU seconds of the listing
    size_t rows = 0;
    long peakKb = 0;
};

bool ScanAndList(const fixture::EseLayout& layout, const std::string& path, int mode, Run& out) {
    double times[4] = {};
    const bool ok = NumbersFromChild(
        [&](double(&values)[4]) {
            TempDir work;
            FakeFolderTree tree;
            CountingGrid grid;
            FakePlanner planner;
            CStoreEngine engine(work.Path() + "/");
            engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
            engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
            engine.ports.planner = &planner;
            engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
            const auto start = std::chrono::steady_clock::now();
            if (!engine.Scan(mode, path, "", layout.pageSize, &tree)) return false;
            const double scan = Seconds(start);
            const auto listed = std::chrono::steady_clock::now();
            const double cpu = CpuSeconds();
            if (!engine.LoadFolderItems(tree.Find("Inbox"), &grid)) return false;
            values[3] = CpuSeconds() - cpu;
            values[0] = scan;
            values[1] = Seconds(listed);
            values[2] = static_cast<double>(grid.rows);
            return true;
        },
        times, out.peakKb);
    out.scan = times[0];
    out.listing = times[1];
    out.rows = static_cast<size_t>(times[2]);
    out.listingCpu = times[3];
    return ok;
}

// The best of three runs; the largest peak memory.
bool Best(const fixture::EseLayout& layout, const std::string& path, int mode, Run& best) {
    best.scan = best.listing = best.listingCpu = 1e9;
    for (int i = 0; i < 3; ++i) {
        Run r;
        if (!ScanAndList(layout, path, mode, r)) return false;
        if (r.scan + r.listing < best.scan + best.listing) {
            best.scan = r.scan;
            best.listing = r.listing;
        }
        best.listingCpu = std::min(best.listingCpu, r.listingCpu);
        best.rows = r.rows;
        best.peakKb = std::max(best.peakKb, r.peakKb);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
    const bool enginesOnly = argc > 2 && std::string(argv[2]) == "--engine-only";
    const struct {
        const char* name;
        fixture::EseLayout layout;
    } layouts[] = {{"older 8 KB", fixture::kOldLayout8K}, {"large-page", fixture::kLargeLayout}};
    for (const auto& l : layouts) {
        double listing[2][2] = {}, listingCpu[2][2] = {};
        for (int s = 0; s < 2; ++s) {
            const uint64_t n = messages << s;
            TempDir dir;
            const std::string base = dir.Path() + "/store";
            const auto built = std::chrono::steady_clock::now();
            if (!BuildStoreInChild([&] { return Describe(l.layout, n); }, base)) {
                std::fprintf(stderr, "building %llu messages failed\n",
                             static_cast<unsigned long long>(n));
                return 1;
            }
            const std::string path = base + ".edb";
            std::printf("%s layout, %llu messages: built in %.1f s\n", l.name,
                        static_cast<unsigned long long>(n), Seconds(built));

            TimeCommand("cat '" + path + "' > /dev/null");  // warm the cache
            double cat = 0, esedb = 0;
            long esedbKb = 0;
            if (!enginesOnly) {
                cat = esedb = 1e9;
                for (int i = 0; i < 3; ++i)
                    cat = std::min(cat, TimeCommand("cat '" + path + "' > /dev/null"));
                for (int i = 0; i < 2; ++i) {
                    const std::string target = dir.Path() + "/export" + std::to_string(i);
                    long kb = 0;
                    const auto start = std::chrono::steady_clock::now();
                    InChild(
                        [&] {
                            const std::string command =
                                "esedbexport -t '" + target + "' '" + path + "' > /dev/null 2>&1";
                            return std::system(command.c_str()) == 0 ? 0 : 1;
                        },
                        kb);
                    esedb = std::min(esedb, Seconds(start));
                    esedbKb = std::max(esedbKb, kb);
                    TimeCommand("rm -rf '" + target + ".export'");
                }
            }
            std::printf("  cat %.3f s; esedbexport %.2f s (peak %ld KiB)\n", cat, esedb, esedbKb);
            for (int mode : {0, 2}) {
                Run r;
                if (!Best(l.layout, path, mode, r)) {
                    std::fprintf(stderr, "scan and listing failed\n");
                    return 1;
                }
                listing[s][mode ? 1 : 0] = r.listing;
                listingCpu[s][mode ? 1 : 0] = r.listingCpu;
                const double total = r.scan + r.listing;
                std::printf(
                    "  %s scan %.3f s + listing %.3f s (CPU %.3f s; %zu rows, %.2f us a row) = "
                    "%.3f s: "
                    "%.1f x faster than esedbexport; peak resident memory %ld KiB\n",
                    mode ? "advance  " : "automatic", r.scan, r.listing, r.listingCpu, r.rows,
                    r.rows ? 1e6 * r.listing / r.rows : 0.0, total, total > 0 ? esedb / total : 0,
                    r.peakKb);
            }
        }
        // Linear work doubles its CPU time; wall time also counts whatever
        // else the machine does meanwhile.
        for (int m = 0; m < 2; ++m)
            std::printf(
                "%s layout, %s: listing of %llu messages costs %.2f x the CPU time of "
                "%llu (wall time %.2f x)\n",
                l.name, m ? "advance" : "automatic", static_cast<unsigned long long>(messages * 2),
                listingCpu[0][m] > 0 ? listingCpu[1][m] / listingCpu[0][m] : 0.0,
                static_cast<unsigned long long>(messages),
                listing[0][m] > 0 ? listing[1][m] / listing[0][m] : 0.0);
    }
    return 0;
}
