#pragma once
// What the benchmark programs share: wall-clock seconds, and work run in a
// child process of its own so that its peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs work in a child process; returns its exit status and peak memory (KiB).
template <typename Work>
int InChild(Work work, long& peakKb) {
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

// Runs work (given an array of three numbers to fill; true on success) in a
// child process and copies the numbers back; false when the child failed.
template <typename Work>
bool NumbersFromChild(Work work, double (&numbers)[3], long& peakKb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const int status = InChild(
        [&] {
            double values[3] = {};
            if (!work(values)) return 1;
            return write(fds[1], values, sizeof values) == sizeof values ? 0 : 1;
        },
        peakKb);
    const bool ok = status == 0 && read(fds[0], numbers, sizeof numbers) == sizeof numbers;
    close(fds[0]);
    close(fds[1]);
    return ok;
}
