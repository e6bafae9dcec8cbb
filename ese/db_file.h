#pragma once
// A database or streaming file opened for reading only.

#include <cstddef>
#include <cstdint>
#include <string>

// A buffer for large reads of the file. It starts on a page boundary: the
// kernel copies a read into a buffer that does not start on one measurably
// slower (about 15 % for reads of 256 KiB), and a plain new[] of that size
// starts 16 bytes into a page. Its bytes are not cleared: only bytes a read
// fills are used.
//
// The last block given back is kept for the next buffer of the thread that
// is no larger: the scan's steps each read through a buffer of their own one
// after the other, and a new block costs a page fault per 4 KiB on its first
// use. At most one block (the largest given back) is kept per thread.
class ReadBuffer {
public:
    explicit ReadBuffer(size_t bytes);
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    uint8_t* get() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
};

class CDbFile {
public:
    CDbFile() = default;
    CDbFile(const CDbFile&) = delete;
    CDbFile& operator=(const CDbFile&) = delete;
    virtual ~CDbFile();

    // Opens an existing file read-only and takes an advisory exclusive lock so
    // that no other reader of ours shares it; an open file is closed first.
    // Returns false when the file cannot be opened or is locked by another.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }

    // Reads count bytes at the current position; returns the bytes read, 0 on failure.
    uint32_t Read(void* buffer, uint32_t count);
    // Moves the position (method 0 from the start, 1 from the current
    // position, 2 from the end); returns the new position or -1.
    int64_t Seek(int64_t distance, uint32_t method);
    // Reads up to count bytes at an absolute offset without moving the
    // position; returns the bytes read (short at the end of the file).
    uint32_t ReadAt(int64_t offset, void* buffer, uint32_t count);
    // Size of the open file in bytes, -1 when none is open.
    int64_t Size() const;
    void Close();

private:
    int m_fd = -1;
    int64_t m_position = 0;
};
