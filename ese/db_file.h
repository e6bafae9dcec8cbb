#pragma once
// A database or streaming file opened for reading only.

#include <cstdint>
#include <string>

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
