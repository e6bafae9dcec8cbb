#pragma once
// Opening and reading files that a database or a preview names, without being
// led into a device, a pipe or a file too large to hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// Owns an open descriptor (-1 for none) and closes it when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return m_fd; }
    // Hands the descriptor over; this holder then owns none.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A read-only descriptor (close-on-exec, blocking reads) of a regular file;
// -1 when the path cannot be opened or is anything else. The open itself
// does not block, and the check is made on the open descriptor, so a named
// pipe or a device (/dev/zero) put in the file's place is refused rather
// than read or waited on.
int OpenRegularFile(const std::string& path);

// The size of the regular file at path; nothing when OpenRegularFile would
// refuse it.
std::optional<int64_t> RegularFileSize(const std::string& path);

// The bytes of a regular file of at most maxSize bytes, opened as above.
// Empty on any failure.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxSize);

}  // namespace platform
