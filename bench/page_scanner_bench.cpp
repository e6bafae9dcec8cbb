// Times the whole-file pass of the page scanner against `cat FILE > /dev/null`
// on the same file with a warm cache, and shows the peak resident memory.
//
//   page_scanner_bench [FILE [PAGE_SIZE]]
//   page_scanner_bench --sample NAME.gz
//
// Without FILE it builds a file of at least 1 GiB from the pages of a sample
// database (large.edb.gz unless named; its header page first, then its pages
// over and over) in a private temporary folder, and deletes it afterwards.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ese/db_file.h"
#include "ese/page_scanner.h"
#include "platform/db_header.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t kTargetSize = int64_t{1} << 30;
constexpr int kRounds = 7;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Header page, then the sample's other pages repeated until the target size;
// streamed through a small buffer so that building takes no memory.
bool BuildFile(const std::string& sample, int64_t pageSize, const std::string& out) {
    CDbFile in;
    if (!in.Open(sample) || pageSize <= 0 || in.Size() < 2 * pageSize) return false;
    const int64_t end = in.Size() / pageSize * pageSize;
    std::vector<uint8_t> buffer(pageSize);
    std::ofstream file(out, std::ios::binary);
    in.ReadAt(0, buffer.data(), buffer.size());
    file.write(reinterpret_cast<const char*>(buffer.data()), pageSize);
    for (int64_t written = pageSize; written < kTargetSize;)
        for (int64_t at = pageSize; at < end; at += pageSize, written += pageSize) {
            in.ReadAt(at, buffer.data(), buffer.size());
            file.write(reinterpret_cast<const char*>(buffer.data()), pageSize);
        }
    return static_cast<bool>(file);
}

void ReadWhole(const std::string& path) {
    CDbFile file;
    if (!file.Open(path)) return;
    std::vector<uint8_t> buffer(1 << 20);
    for (int64_t at = 0; file.ReadAt(at, buffer.data(), buffer.size()) > 0; at += buffer.size()) {
    }
}

double TimeCat(const std::string& path) {
    const std::string command = "cat '" + path + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
    return Seconds(start);
}

double TimeScan(const std::string& path, int32_t pageSize, uint32_t& pages, size_t& candidates) {
    CDbFile file;
    if (!file.Open(path)) return -1;
    CPageScanner scanner;
    scanner.dbFile = &file;
    const auto start = std::chrono::steady_clock::now();
    scanner.ScanFile(pageSize);
    const double seconds = Seconds(start);
    pages = scanner.offPage->GetCount() + scanner.offPageLong->GetCount();
    candidates = scanner.catalogCandidates.size();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    TempDir dir;
    std::string path;
    int32_t pageSize = 0;
    const bool fromSample = argc == 1 || (argc == 3 && std::string(argv[1]) == "--sample");
    if (!fromSample) {
        path = argv[1];
        if (argc > 2) pageSize = std::atoi(argv[2]);
    } else {
        const std::string name = argc == 3 ? argv[2] : "large.edb.gz";
        const std::string sample = UnpackSample(dir, name);
        if (sample.empty()) {
            std::fprintf(stderr, "sample %s not found; pass a file instead\n", name.c_str());
            return 1;
        }
        platform::DbHeaderInfo info;
        if (!platform::QueryDbHeader(sample, info)) return 1;
        path = dir.Path() + "/big.edb";
        if (!BuildFile(sample, info.pageSize, path)) {
            std::fprintf(stderr, "could not build %s\n", path.c_str());
            return 1;
        }
        std::remove(sample.c_str());
    }
    if (pageSize == 0) {
        platform::DbHeaderInfo info;
        pageSize = platform::QueryDbHeader(path, info) ? static_cast<int32_t>(info.pageSize) : 8192;
    }
    CDbFile probe;
    if (!probe.Open(path)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const int64_t size = probe.Size();
    probe.Close();

    ReadWhole(path);  // warm the cache
    const long rssBefore = PeakRssKb();
    double cat = 1e9, scan = 1e9;
    uint32_t pages = 0;
    size_t candidates = 0;
    for (int round = 0; round < kRounds; ++round) {
        cat = std::min(cat, TimeCat(path));
        scan = std::min(scan, TimeScan(path, pageSize, pages, candidates));
    }
    const double mib = static_cast<double>(size) / (1 << 20);
    std::printf("file            %s (%.0f MiB, page size %d)\n", path.c_str(), mib, pageSize);
    std::printf("leaf pages      %u indexed, %zu catalog candidates\n", pages, candidates);
    std::printf("cat             %.3f s  %.0f MiB/s (best of %d)\n", cat, mib / cat, kRounds);
    std::printf("scanner         %.3f s  %.0f MiB/s (best of %d)\n", scan, mib / scan, kRounds);
    std::printf("ratio           %.2f (scanner throughput / cat throughput)\n", cat / scan);
    std::printf("peak RSS        %ld KiB before the passes, %ld KiB after\n", rssBefore,
                PeakRssKb());
    return 0;
}
