#pragma once
// What the store benchmarks share besides child processes: the time of a
// shell command and of `cat` of a file, and the folders every generated
// mailbox holds below its top folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/child_process.h"
#include "support/fixture/store_builder.h"

inline double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Seconds(start);
}

inline double TimeCat(const std::string& path) {
    return TimeCommand("cat '" + path + "' > /dev/null");
}

// The best of three reads with cat after one that warms the cache.
inline double BestCat(const std::string& path) {
    TimeCat(path);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, TimeCat(path));
    return best;
}

// Name, container class and path of the folders below a mailbox's top.
struct StandardFolder {
    const char* name;
    const char* containerClass;
    const char* path;
};
inline constexpr StandardFolder kStandardFolders[] = {{"Inbox", "IPF.Note", "/Inbox"},
                                                      {"Sent Items", "IPF.Note", "/Sent Items"},
                                                      {"Calendar", "IPF.Appointment", "/Calendar"},
                                                      {"Contacts", "IPF.Contact", "/Contacts"}};

// Builds the store that describe() gives as base + ".edb" in a child process
// of its own (its memory is not the benchmark's); false when that failed.
template <typename Describe>
bool BuildStoreInChild(Describe describe, const std::string& base) {
    long peakKb = 0;
    return InChild(
               [&] { return fixture::WriteStore(fixture::BuildStore(describe()), base) ? 0 : 1; },
               peakKb) == 0;
}
