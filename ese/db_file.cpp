#include "ese/db_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "platform/regular_file.h"

namespace {

constexpr std::align_val_t kReadBufferAlignment{4096};
// Blocks are allocated at least this large, so that one block serves every
// large read of a scan (the pass reads 512 KiB at a time, the index steps up
// to 1 MiB); only the pages of it that reads fill are ever touched.
constexpr size_t kMinBlockBytes = size_t{1} << 20;

// The block a ReadBuffer of this thread gave back last, freed with the thread.
struct KeptBlock {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ~KeptBlock() { ::operator delete[](bytes, kReadBufferAlignment); }
};
thread_local KeptBlock t_kept;

}  // namespace

ReadBuffer::ReadBuffer(size_t bytes) {
    if (t_kept.bytes != nullptr && t_kept.size >= bytes) {
        m_bytes = std::exchange(t_kept.bytes, nullptr);
        m_size = std::exchange(t_kept.size, 0);
        return;
    }
    m_size = std::max(bytes, kMinBlockBytes);
    m_bytes = static_cast<uint8_t*>(::operator new[](m_size, kReadBufferAlignment));
}

ReadBuffer::~ReadBuffer() {
    if (t_kept.size < m_size) {
        std::swap(t_kept.bytes, m_bytes);
        std::swap(t_kept.size, m_size);
    }
    ::operator delete[](m_bytes, kReadBufferAlignment);
}

CDbFile::~CDbFile() { Close(); }

bool CDbFile::Open(const std::string& path) {
    Close();
    // Nothing but a regular file, and no other reader of it at the same time.
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_position = 0;
    return true;
}

uint32_t CDbFile::Read(void* buffer, uint32_t count) {
    if (m_fd < 0 || count == 0) return 0;
    const uint32_t n = ReadAt(m_position, buffer, count);
    m_position += n;
    return n;
}

uint32_t CDbFile::ReadAt(int64_t offset, void* buffer, uint32_t count) {
    if (m_fd < 0 || count == 0 || offset < 0) return 0;
    uint32_t got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (got < count) {
        const ssize_t n = ::pread(m_fd, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    return got;
}

int64_t CDbFile::Seek(int64_t distance, uint32_t method) {
    if (m_fd < 0) return -1;
    int64_t base = 0;
    if (method == 1) {
        base = m_position;
    } else if (method == 2) {
        base = Size();
    } else if (method != 0) {
        return -1;
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target) || target < 0) return -1;
    m_position = target;
    return m_position;
}

int64_t CDbFile::Size() const {
    if (m_fd < 0) return -1;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void CDbFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);  // closing releases the lock
        m_fd = -1;
    }
    m_position = 0;
}
