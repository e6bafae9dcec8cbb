#pragma once
// What the benchmark programs share: wall-clock seconds, and work run in a
// child process of its own so that its peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "platform/temp_folder.h"

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs work in a child process; returns its exit status and peak memory (KiB).
// The child works in the parent's private temporary folder, made here first:
// a folder the child made itself would outlive it (only the process that
// made it removes it at exit, and the child ends with _exit).
template <typename Work>
int InChild(Work work, long& peakKb) {
    platform::PrivateTempFolder();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int status = work();
        std::fflush(stdout);  // _exit does not
        _exit(status);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs work (given an array of numbers to fill; true on success) in a child
// process and copies the numbers back; false when the child failed.
template <size_t N, typename Work>
bool NumbersFromChild(Work work, double (&numbers)[N], long& peakKb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const int status = InChild(
        [&] {
            double values[N] = {};
            if (!work(values)) return 1;
            return write(fds[1], values, sizeof values) == sizeof values ? 0 : 1;
        },
        peakKb);
    const bool ok = status == 0 && read(fds[0], numbers, sizeof numbers) == sizeof numbers;
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// CPU seconds this process has used: the figure that does not double when
// the machine is busy with other work.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
