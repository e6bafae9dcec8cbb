// The engine's cost per listed row: a folder of many messages scanned once
// and then listed, timed at two folder sizes (wall and CPU time), its
// instructions per row counted with callgrind, and `store_dump --advance`
// of the whole store against libesedb's `esedbexport` of the same file.
//
//   listing_rows_bench [MESSAGES [LARGE_MESSAGES]] [--large] [--all-senders] [--code-page N]
//                      [--keep FOLDER]
//   listing_rows_bench --list PATH [MODE]
//
// Builds stores of one folder of MESSAGES (200,000 when not given) and of
// LARGE_MESSAGES (1,000,000) messages in the older 8 KB layout (--large: the
// large-page layout), every second one naming no sender in its listing row
// and every tenth a calendar item, so that the listing looks senders up and
// makes appointments as a real folder makes it do; with --all-senders every
// row names its sender, which is the listing's own work alone; with --code-page
// the texts the listing reads are kept in that 8-bit code page (1251) instead
// of UTF-16, the same texts otherwise. The stores are left in
// FOLDER when --keep is given. --list scans an existing store in MODE (2, the
// advance scan, when not given) and lists its folder "Inbox" with callgrind's
// instrumentation on for the listing alone; the benchmark runs itself that
// way under valgrind when valgrind is there, for the automatic and the advance
// listing.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "engine/store_engine.h"
#include "platform/db_header.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

fixture::StoreDesc Describe(const fixture::EseLayout& layout, uint64_t messages, bool allSenders,
                            uint32_t codePage) {
    fixture::StoreDesc store =
        OneInboxStore(layout, messages, [&](fixture::ItemDesc& item, uint64_t i) {
            item.subject = "Message " + std::to_string(i);
            // Dates on both sides of the daylight-saving changes.
            item.deliveryTime = fixture::FileTimeUtc(2024, 1 + i % 12, 1 + i % 28, i % 24);
            if (i % 10 == 3) {
                item.messageClass = "IPM.Appointment";
                item.startTime = item.deliveryTime;
                if (i % 20 == 3) item.endTime = item.deliveryTime + 36'000'000'000ull;
            }
            if (allSenders || i % 2)
                item.senderName = "Sender " + std::to_string(i % 17);
            else
                item.from = {{"Sender", "sender@example.com"}};
        });
    if (codePage)
        for (const char* column : {"S1a", "S3d", "Se1d", "S42", "S3001", "S3613", "S6707"})
            store.textCodePages[column] = codePage;
    return store;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Children's CPU time (user and system) so far.
double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Scans the store and lists "Inbox": wall seconds, CPU seconds and rows of
// the listing. Under callgrind only the listing is instrumented.
bool ScanAndList(const std::string& path, int mode, double (&values)[3]) {
    platform::DbHeaderInfo info;
    if (!platform::QueryDbHeader(path, info)) return false;
    TempDir work;
    FakeFolderTree tree;
    CountingGrid grid;
    FakePlanner planner;
    CStoreEngine engine(work.Path() + "/");
    engine.database.formatUpdate = static_cast<int32_t>(info.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.ports.planner = &planner;
    engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
    if (!engine.Scan(mode, path, "", static_cast<int>(info.pageSize), &tree)) return false;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    const bool listed = engine.LoadFolderItems(tree.Find("Inbox"), &grid);
    CALLGRIND_STOP_INSTRUMENTATION;
    values[0] = Seconds(start);
    values[1] = CpuSeconds() - cpu;
    values[2] = static_cast<double>(grid.rows);
    return listed;
}

// The best of three listings, each in a child process after its own scan.
bool TimeListing(const std::string& path, int mode, double (&best)[3]) {
    best[0] = best[1] = 1e9;
    for (int i = 0; i < 3; ++i) {
        double values[3] = {};
        long peakKb = 0;
        if (!NumbersFromChild([&](double(&v)[3]) { return ScanAndList(path, mode, v); }, values,
                              peakKb))
            return false;
        best[0] = std::min(best[0], values[0]);
        best[1] = std::min(best[1], values[1]);
        best[2] = values[2];
    }
    return true;
}

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BuildFolder() {
    const std::string self = SelfPath();
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string(".") : self.substr(0, slash) + "/..";
}

// Instructions of the listing alone in that mode, from callgrind's totals; 0
// without valgrind.
double ListingInstructions(const std::string& path, const std::string& folder, int mode) {
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) return 0;
    const std::string out = folder + "/callgrind.out";
    const std::string command =
        "valgrind --tool=callgrind --instr-atstart=no "
        "--callgrind-out-file='" +
        out + "' '" + SelfPath() + "' --list '" + path + "' " + std::to_string(mode) +
        " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return 0;
    std::ifstream in(out);
    std::string line;
    double total = 0;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    std::remove(out.c_str());
    return total;
}

// Wall and CPU seconds of a shell command, the best of `runs`.
void TimeRuns(const std::string& command, int runs, double& wall, double& cpu) {
    wall = cpu = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double before = ChildCpuSeconds();
        wall = std::min(wall, TimeCommand(command));
        cpu = std::min(cpu, ChildCpuSeconds() - before);
    }
}

void CompareWithEsedbexport(const std::string& path, const std::string& folder) {
    const std::string dump = BuildFolder() + "/tests/store_dump";
    struct stat st {};
    if (::stat(dump.c_str(), &st) != 0) {
        std::printf("  (no %s: store_dump not compared)\n", dump.c_str());
        return;
    }
    TimeCat(path);
    const std::string target = folder + "/export";
    double dumpWall = 0, dumpCpu = 0, esedbWall = 0, esedbCpu = 0;
    // Taking turns, so that both meet the same load of the machine.
    dumpWall = dumpCpu = esedbWall = esedbCpu = 1e9;
    for (int i = 0; i < 2; ++i) {
        double w, c;
        TimeRuns("'" + dump + "' --advance '" + path + "' > /dev/null", 1, w, c);
        dumpWall = std::min(dumpWall, w);
        dumpCpu = std::min(dumpCpu, c);
        TimeRuns("esedbexport -t '" + target + "' '" + path + "' > /dev/null 2>&1; rm -rf '" +
                     target + ".export'",
                 1, w, c);
        esedbWall = std::min(esedbWall, w);
        esedbCpu = std::min(esedbCpu, c);
    }
    std::printf(
        "  store_dump --advance %.3f s (CPU %.3f s); esedbexport %.3f s (CPU %.3f s): "
        "%.1f x faster (CPU %.1f x)\n",
        dumpWall, dumpCpu, esedbWall, esedbCpu, esedbWall / dumpWall, esedbCpu / dumpCpu);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--list") {
        double values[3] = {};
        const int mode = argc > 3 ? std::atoi(argv[3]) : 2;
        if (!ScanAndList(argv[2], mode, values)) return 1;
        std::printf("%.0f rows listed in %.3f s\n", values[2], values[0]);
        return 0;
    }
    uint64_t sizes[2] = {200000, 1000000};
    int given = 0;
    bool large = false;
    bool allSenders = false;
    uint32_t codePage = 0;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--large")
            large = true;
        else if (a == "--all-senders")
            allSenders = true;
        else if (a == "--code-page" && i + 1 < argc)
            codePage = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (given < 2)
            sizes[given++] = std::strtoull(a.c_str(), nullptr, 10);
    }
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    const char* layoutName = large ? "large-page" : "older 8 KB";
    for (int s = 0; s < 2; ++s) {
        const uint64_t n = sizes[s];
        TempDir dir;
        const std::string folder = keep.empty() ? dir.Path() : keep;
        const std::string base =
            folder + "/listing-" + (large ? "large-" : "older-") + (allSenders ? "senders-" : "") +
            (codePage ? "cp" + std::to_string(codePage) + "-" : "") + std::to_string(n);
        const std::string path = base + ".edb";
        struct stat st {};
        if (keep.empty() || ::stat(path.c_str(), &st) != 0) {
            const auto built = std::chrono::steady_clock::now();
            if (!BuildStoreInChild([&] { return Describe(layout, n, allSenders, codePage); },
                                   base)) {
                std::fprintf(stderr, "building %llu messages failed\n",
                             static_cast<unsigned long long>(n));
                return 1;
            }
            std::printf("%s layout, %llu messages: built in %.1f s\n", layoutName,
                        static_cast<unsigned long long>(n), Seconds(built));
        }
        for (int mode : {0, 2}) {
            double best[3] = {};
            if (!TimeListing(path, mode, best)) {
                std::fprintf(stderr, "scan and listing failed\n");
                return 1;
            }
            std::printf(
                "%s layout, %llu messages, %s: listing %.3f s (CPU %.3f s), %.0f rows, "
                "%.2f us a row\n",
                layoutName, static_cast<unsigned long long>(n),
                mode ? "advance scan" : "automatic   ", best[0], best[1], best[2],
                best[2] > 0 ? 1e6 * best[0] / best[2] : 0.0);
        }
        if (s == 0) {
            for (int mode : {0, 2}) {
                const double instructions = ListingInstructions(path, folder, mode);
                if (instructions > 0)
                    std::printf("  listing (%s): %.0f instructions a row (callgrind)\n",
                                mode ? "advance scan" : "automatic",
                                instructions / static_cast<double>(n));
            }
            CompareWithEsedbexport(path, folder);
        }
    }
    return 0;
}
