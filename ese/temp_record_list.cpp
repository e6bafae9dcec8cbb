/*
 * Stores fixed-size records by appending them to a write buffer, which Flush spills to a private
 * temporary file one block at a time. m_fileLength counts the bytes on file and m_bytesUsed those
 * still in the buffer. Records can be read back in order with Rewind and Next, searched with
 * Contains, or read by index with ReadAt. Each reader looks at the file's blocks first and at the
 * buffer's unwritten tail last.
 */
#include "ese/temp_record_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/temp_folder.h"

namespace {

bool WriteAll(int fd, const uint8_t* data, uint32_t size, int64_t offset) {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + done);
        // A write cut short by a signal is retried; an error or a zero-byte write ends the loop as
        // a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

uint32_t ReadAll(int fd, uint8_t* data, uint32_t size, int64_t offset) {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        // Stops at end of file or on an error and returns the bytes read so far, which the callers
        // compare with what they asked for.
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

// Copies one record. The index lists hold records of 2, 4 and 8 bytes,
// appended and read one at a time by the hundred thousand: a copy of a
// size known here is a single move instead of a call.
void CopyRecord(void* to, const void* from, uint16_t size) {
    switch (size) {
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, size);
    }
}

}  // namespace

CTempRecordList::CTempRecordList(uint16_t recordSize, const std::string& name)
    : m_writeBuffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)),
      m_recordSize(std::max<uint16_t>(recordSize, 1)),
      m_name(name) {
    const std::string& folder = platform::PrivateTempFolder();
    // With no folder, an empty name or a name holding a slash, no path is made and no file is
    // opened.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return;
    m_path = folder + name + ".htw";
    // The folder is ours alone, so a file of this name is a leftover of an
    // earlier list of this process: replace it, never open it.
    ::unlink(m_path.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse a file or follow a link that
    // appeared after the unlink.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    Rewind();
}

CTempRecordList::~CTempRecordList() {
    if (m_fd < 0) return;
    // Delete the file only while the name still refers to ours: a later list
    // of the same name may have replaced it.
    struct stat mine {};
    struct stat named {};
    // The same device and inode means the path still names this list's file.
    if (::fstat(m_fd, &mine) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool CTempRecordList::Flush() {
    const uint32_t bytes = m_bytesUsed;
    // The buffer is emptied before the write, so it is reused even when the write fails.
    m_bytesUsed = 0;
    if (m_failed) return false;
    if (m_fd >= 0 && WriteAll(m_fd, m_writeBuffer.get(), bytes, m_fileLength)) {
        m_fileLength += bytes;
        return true;
    }
    // Keep the file at its last whole block.
    if (m_fd >= 0) (void)::ftruncate(m_fd, m_fileLength);
    // Once set, m_failed stops all later writes. Append keeps counting records but stores none.
    m_failed = true;
    return false;
}

void CTempRecordList::Append(const void* record) {
    // Without a file, Flush fails, so only records that fit in the buffer are kept.
    if (m_bytesUsed + m_recordSize > m_writeCapacity) Flush();
    ++m_count;
    if (m_failed) return;
    CopyRecord(m_writeBuffer.get() + m_bytesUsed, record, m_recordSize);
    m_bytesUsed += m_recordSize;
}

void CTempRecordList::Rewind() {
    m_blockSize = FullBlockSize();
    m_nextBlock = 0;
    m_readPosition = 0;
    m_tailLoaded = false;
    m_endReached = false;
}

bool CTempRecordList::LoadNextBlock() {
    const int64_t blockOffset = static_cast<int64_t>(m_nextBlock) * m_blockSize;
    // File blocks are read in full-block steps. A short read is not checked here.
    if (blockOffset < m_fileLength) {
        ReadAll(m_fd, m_readBuffer, m_blockSize, blockOffset);
        ++m_nextBlock;
        return true;
    }
    if (m_tailLoaded) return false;
    if (m_bytesUsed == 0) {
        m_endReached = true;
        return false;
    }
    std::memcpy(m_readBuffer, m_writeBuffer.get(), m_bytesUsed);
    m_tailLoaded = true;
    // The tail's size replaces the block size, which is why Rewind sets it back to FullBlockSize.
    m_blockSize = m_bytesUsed;
    m_readPosition = 0;
    return true;
}

bool CTempRecordList::Next(void* out) {
    if (m_endReached) return false;
    // A position of 0 means the current block is used up, or that none has been loaded yet.
    if (m_readPosition == 0 && !LoadNextBlock()) return false;
    CopyRecord(out, m_readBuffer + m_readPosition, m_recordSize);
    m_readPosition += m_recordSize;
    if (m_readPosition >= m_blockSize) {
        // After the tail there is nothing more; after a file block, the next call loads the
        // following block.
        if (m_tailLoaded) m_endReached = true;
        m_readPosition = 0;
    }
    return true;
}

bool CTempRecordList::Contains(const void* record) const {
    const auto* wanted = static_cast<const uint8_t*>(record);
    const auto matchIn = [&](const uint8_t* block, uint32_t bytes) {
        for (uint32_t at = 0; at + m_recordSize <= bytes; at += m_recordSize)
            if (std::memcmp(block + at, wanted, m_recordSize) == 0) return true;
        return false;
    };
    if (matchIn(m_writeBuffer.get(), m_bytesUsed)) return true;
    if (m_fileLength == 0) return false;
    const uint32_t blockSize = FullBlockSize();
    // Only whole blocks on file are searched.
    const int64_t blocks = m_fileLength / blockSize;
    std::vector<uint8_t> block(kBufferSize);
    for (int64_t b = 0; b < blocks; ++b) {
        const uint32_t got = ReadAll(m_fd, block.data(), blockSize, b * blockSize);
        if (matchIn(block.data(), got)) return true;
    }
    return false;
}

uint32_t CTempRecordList::ReadAt(uint32_t index, uint32_t count, void* out) const {
    const uint32_t kept = KeptCount();
    if (index >= kept) return 0;
    // The third bound keeps count times m_recordSize within 32 bits.
    count = std::min({count, kept - index, UINT32_MAX / m_recordSize});
    auto* to = static_cast<uint8_t*>(out);
    const auto inFile = static_cast<uint32_t>(m_fileLength / m_recordSize);
    uint32_t done = 0;
    if (index < inFile) {
        const uint32_t fromFile = std::min(count, inFile - index);
        const uint32_t bytes = fromFile * m_recordSize;
        const uint32_t got = ReadAll(m_fd, to, bytes, int64_t{index} * m_recordSize);
        // A short read returns only the whole records it got.
        if (got != bytes) return got / m_recordSize;
        done = fromFile;
    }
    // The rest lies in the buffer not yet written.
    if (done < count)
        std::memcpy(to + size_t{done} * m_recordSize,
                    m_writeBuffer.get() + size_t{index + done - inFile} * m_recordSize,
                    size_t{count - done} * m_recordSize);
    return count;
}
