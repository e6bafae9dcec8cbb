// Times the advance scan (mode 2) over a generated Exchange store against
// `cat FILE > /dev/null` on the same file with a warm cache, and shows the
// peak resident memory of the scan for two file sizes, to see that it does
// not grow with the file.
//
//   advance_scan_bench [MEBIBYTES [large [KEEP_FOLDER]]]
//   advance_scan_bench --file PATH
//
// Builds stores of 64 mailboxes with about a quarter of MEBIBYTES and with
// MEBIBYTES (1,024 when not given) of messages, with the fixture builder in
// a private temporary folder, in the older layout unless "large" is given;
// or scans an existing database. With KEEP_FOLDER the built stores are
// left there (as store-older-N.edb or store-large-N.edb, N in MiB) for
// later runs with --file. Each build and each scan runs in a child
// process of its own so that its peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/store_engine.h"
#include "platform/db_header.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

std::string Text(size_t size, uint64_t seed) {
    static const char* words[] = {"meeting ", "budget ",   "report ", "project ", "the ",
                                  "of ",      "schedule ", "please ", "review ",  "draft "};
    std::string out;
    while (out.size() < size) out += words[(seed = seed * 6364136223846793005u + 1) >> 61];
    out.resize(size);
    return out;
}

// Mailboxes with the usual folders and messages of varied sizes; roughly
// `bytes` of message content in all. The number of mailboxes stays the
// same, so that files of different sizes hold the same tables.
fixture::StoreDesc Describe(const fixture::EseLayout& layout, uint64_t bytes) {
    fixture::StoreDesc s;
    s.layout = layout;
    const uint64_t mailboxes = 64;
    const uint64_t perMailbox = bytes / mailboxes;
    uint64_t nextId = kFirstFolderId;
    for (uint64_t m = 0; m < mailboxes; ++m) {
        uint64_t content = 0;
        AddStandardMailbox(s, m, nextId, [&](fixture::FolderDesc& f, size_t folder) {
            for (int i = 0; content < perMailbox / 4 * (folder + 1); ++i) {
                fixture::ItemDesc item;
                item.id = nextId++;
                item.subject = "Message " + std::to_string(i);
                item.senderName = "Sender " + std::to_string(i % 17);
                item.deliveryTime = fixture::FileTimeUtc(2024, 1 + i % 12, 1 + i % 28, 9);
                const size_t size = 2000 + (item.id * 7919) % (i % 9 == 0 ? 60000 : 6000);
                item.plainBody = Text(size, item.id);
                if (i % 15 == 0) {
                    fixture::AttachmentDesc a;
                    a.displayName = "report.txt";
                    a.data = Text(20000, item.id + 1);
                    content += a.data.size();
                    item.attachments.push_back(std::move(a));
                }
                content += 2 * size;  // stored as UTF-16
                f.items.push_back(std::move(item));
            }
        });
    }
    return s;
}

// The step texts with the time each was shown.
struct Steps : IStatusText {
    void SetText(const std::string& text) override {
        if (!text.empty()) shown.push_back({text, std::chrono::steady_clock::now()});
    }
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> shown;
};

struct Result {
    double cat = 0, pass = 0, scan = 0;
    long peakKb = 0;
    int64_t size = 0;
};

// Builds the store in a child process; the path of its database, empty on failure.
std::string Build(const fixture::EseLayout& layout, uint64_t bytes, const std::string& folder) {
    const std::string base = folder + "/store";
    const auto built = std::chrono::steady_clock::now();
    if (!BuildStoreInChild([&] { return Describe(layout, bytes); }, base)) return {};
    std::printf("built %s.edb in %.1f s\n", base.c_str(), Seconds(built));
    return base + ".edb";
}

// One advance scan in a child process of its own.
bool ScanOnce(const fixture::EseLayout& layout, const std::string& path, Result& out) {
    double times[3] = {};
    const bool ok = NumbersFromChild(
        [&](double(&values)[3]) {
            TempDir work;
            FakeFolderTree tree;
            Steps steps;
            CStoreEngine engine(work.Path() + "/");
            engine.ports.stepText = &steps;
            engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
            engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
            engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
            const auto start = std::chrono::steady_clock::now();
            if (!engine.Scan(2, path, "", layout.pageSize, &tree)) return false;
            const auto finished = std::chrono::steady_clock::now();
            values[0] = std::chrono::duration<double>(finished - start).count();
            values[2] = static_cast<double>(engine.database.fileSize);
            // Every step's time up to the next step's text (the last one's up
            // to the end of the scan).
            std::string stepTimes;
            for (size_t i = 0; i < steps.shown.size(); ++i) {
                const auto end = i + 1 < steps.shown.size() ? steps.shown[i + 1].second : finished;
                const double seconds =
                    std::chrono::duration<double>(end - steps.shown[i].second).count();
                if (steps.shown[i].first.rfind("Step 1 of 6", 0) == 0) values[1] = seconds;
                char line[160];
                std::snprintf(line, sizeof line, "  %.3f s  %s\n", seconds,
                              steps.shown[i].first.c_str());
                stepTimes += line;
            }
            std::printf("%s", stepTimes.c_str());
            std::printf(
                "scan: %zu mailboxes, %zu folder rows, %u indexed data pages\n",
                engine.olderLayout.mailboxNames.size(),
                engine.olderLayout.folders.folderNames.size() +
                    [&] {
                        size_t n = 0;
                        for (const auto& t : engine.mailboxTables.folderTables)
                            n += t->rows.folderNames.size();
                        return n;
                    }(),
                engine.database.pageScanner.offPage->GetCount());
            return true;
        },
        times, out.peakKb);
    out.scan = times[0];
    out.pass = times[1];
    out.size = static_cast<int64_t>(times[2]);
    return ok;
}

// The best of five scans and of five reads with cat, after a read that
// warms the cache; the peak memory of the largest scan. Reads and scans take
// turns, so that both meet the same load of the machine.
bool Measure(const fixture::EseLayout& layout, const std::string& path, Result& out) {
    TimeCat(path);
    out.cat = out.pass = out.scan = 1e9;
    for (int i = 0; i < 5; ++i) {
        out.cat = std::min(out.cat, TimeCat(path));
        Result once;
        if (!ScanOnce(layout, path, once)) return false;
        out.pass = std::min(out.pass, once.pass);
        out.scan = std::min(out.scan, once.scan);
        out.peakKb = std::max(out.peakKb, once.peakKb);
        out.size = once.size;
    }
    return true;
}

void Print(const Result& r, const char* layoutName) {
    std::printf(
        "%.0f MiB (%s layout): cat %.3f s; whole-file pass %.3f s (%.2f of the raw read); "
        "whole advance scan %.3f s (%.2f of the raw read); peak resident memory %ld KiB\n",
        r.size / 1048576.0, layoutName, r.cat, r.pass, r.pass > 0 ? r.cat / r.pass : 0.0, r.scan,
        r.scan > 0 ? r.cat / r.scan : 0.0, r.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--file") {
        platform::DbHeaderInfo info;
        if (!platform::QueryDbHeader(argv[2], info)) {
            std::fprintf(stderr, "not a database: %s\n", argv[2]);
            return 1;
        }
        const fixture::EseLayout layout{info.pageSize, info.formatUpdate};
        Result r;
        if (!Measure(layout, argv[2], r)) return 1;
        Print(r, layout.LargePages() ? "large-page" : "older");
        return 0;
    }
    const uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const bool large = argc > 2 && std::string(argv[2]) == "large";
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    const std::string keep = argc > 3 ? argv[3] : "";
    TempDir dir;
    for (uint64_t size : {mebibytes / 4, mebibytes}) {
        std::string path = Build(layout, size << 20, dir.Path());
        if (!path.empty() && !keep.empty()) {
            const std::string kept = keep + "/store-" + (large ? "large-" : "older-") +
                                     std::to_string(size) + ".edb";
            if (std::rename(path.c_str(), kept.c_str()) == 0) path = kept;
        }
        Result r;
        if (path.empty() || !Measure(layout, path, r)) {
            std::fprintf(stderr, "measuring %llu MiB failed\n",
                         static_cast<unsigned long long>(size));
            return 1;
        }
        if (keep.empty()) std::remove(path.c_str());
        Print(r, large ? "large-page" : "older");
    }
    return 0;
}
