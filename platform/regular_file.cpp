/*
 * Opens a path read-only without blocking, keeps the descriptor only when fstat on it shows a
 * regular file, and then restores blocking reads. The size query and the whole-file read both go
 * through that one open, so the type check and the read concern the same file. Descriptor closes
 * whatever it still holds when it goes.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The size of the open regular file; nothing when fstat fails.
std::optional<int64_t> SizeOf(int fd) {
    struct stat info {};
    // A negative st_size counts as failure, so the later conversion to size_t never sees it.
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return std::nullopt;
    return static_cast<int64_t>(info.st_size);
}

}  // namespace

Descriptor::~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return std::nullopt;
    const std::optional<int64_t> size = SizeOf(fd);
    ::close(fd);
    return size;
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxSize) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    const std::optional<int64_t> size = SizeOf(fd);
    // The size is compared with maxSize before any buffer is made; e.g. a 10-byte file with
    // maxSize 8 yields nothing.
    if (size && static_cast<unsigned long long>(*size) <= maxSize) {
        std::string bytes(static_cast<size_t>(*size), '\0');
        size_t done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // An interrupted read is retried. Any other error discards the bytes, while a zero
            // read ends the loop and keeps what was read.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        if (!failed) {
            bytes.resize(done);  // the file may have shrunk meanwhile
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace platform
