/*
 * Unpacks a gzip-compressed sample by running gzip -dc with its standard output opened on the
 * target file, waits for the child, and returns the target path only when gzip exits with status
 * 0.
 */
#include "support/samples.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

std::string UnpackSample(const TempDir& dir, const std::string& gzName) {
    const std::string samples = SamplesDir();
    if (samples.empty()) return {};
    const std::string source = samples + "/" + gzName;
    if (!std::filesystem::is_regular_file(source)) return {};
    std::string name = gzName;
    // Strips the suffix, so "store.edb.gz" becomes "store.edb"; a bare ".gz" keeps its name.
    if (name.size() > 3 && name.ends_with(".gz")) name.resize(name.size() - 3);
    const std::string target = dir.Path() + "/" + name;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>("gzip"), const_cast<char*>("-dc"),
                    const_cast<char*>(source.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is still reaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {};
    // A failed run may leave a partial target, but the caller gets empty.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? target : std::string();
}
