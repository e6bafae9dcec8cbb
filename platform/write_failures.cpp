/*
 * Records, per thread, which files and folders could not be written, and wraps writes and closes
 * so that each failure gets recorded. The scopes open on a thread form a stack linked through
 * m_outer from t_innermost, and every open scope keeps the first failure noted while it lives. A
 * counter on each thread counts every failure. A process-wide switch set by FailWritesForTests
 * makes WriteWholly fail before it writes anything.
 */
#include "platform/write_failures.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

// The constructor pushes and the destructor pops, so scopes must end in the reverse order of their
// creation.
thread_local WriteFailureScope* t_innermost = nullptr;
thread_local uint64_t t_count = 0;
std::atomic<int> g_failWrites{0};

// For example, "a/b.txt" gives "a", "/x" gives "/" and "x" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A lone "/" is kept, and "/tmp//" becomes "/tmp".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The path the descriptor was opened under.
std::string PathOf(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator, so its byte count sets the length; a failed lookup gives an
    // empty path.
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

WriteFailureScope::WriteFailureScope() : m_outer(t_innermost) { t_innermost = this; }

WriteFailureScope::~WriteFailureScope() { t_innermost = m_outer; }

void NoteFolderFailure(const std::string& folder, int error) {
    ++t_count;
    // A later failure leaves a scope's first failure as it was and only raises t_count.
    for (WriteFailureScope* scope = t_innermost; scope; scope = scope->m_outer)
        if (!scope->m_first) scope->m_first = WriteFailure{WithoutTrailingSlashes(folder), error};
}

void NoteFileWriteFailure(const std::string& path, int error) {
    NoteFolderFailure(FolderOf(path), error);
}

uint64_t WriteFailureCount() { return t_count; }

bool WriteWholly(int fd, const void* data, size_t size, const std::string& path, int64_t offset) {
    if (const int failing = g_failWrites.load(std::memory_order_relaxed);
        failing != 0 && size > 0) {
        // kShortWrite is noted as error 0, the same value a real write that takes nothing
        // produces.
        const int error = failing == kShortWrite ? 0 : failing;
        NoteFileWriteFailure(path.empty() ? PathOf(fd) : path, error);
        errno = error;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, bytes, size)
                                     : ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        // An interrupted write retries the same bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a short write
            // the system gives no reason for.
            const int error = n < 0 ? errno : 0;
            NoteFileWriteFailure(path.empty() ? PathOf(fd) : path, error);
            errno = error;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        // Only pwrite needs its offset moved on; write advances the file position itself.
        if (offset >= 0) offset += n;
    }
    return true;
}

bool CloseWritten(int fd, const std::string& path) {
    if (::close(fd) == 0 || errno == EINTR) return true;
    const int error = errno;
    NoteFileWriteFailure(path, error);
    return false;
}

std::string ErrorText(int error) {
    // The 0 noted for short writes has no errno text.
    if (error == 0) return "the file system took fewer bytes than were written";
    char buffer[256];
    // The GNU strerror_r, which may return a static text instead of filling buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

void FailWritesForTests(int error) { g_failWrites.store(error, std::memory_order_relaxed); }

}  // namespace platform
