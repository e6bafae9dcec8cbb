#pragma once
// An append-only list of fixed-size records kept in a file of the process's
// private temporary folder, for indexes too large to hold in memory.

#include <cstdint>
#include <memory>
#include <string>

class CTempRecordList {
public:
    static constexpr uint32_t kBufferSize = 65536;

    // Creates the list's file "<name>.htw" in the private temporary folder,
    // replacing a file of that name left there. recordSize is 4 or 8 in
    // practice; 0 is taken as 1.
    CTempRecordList(uint16_t recordSize, const std::string& name);
    CTempRecordList(const CTempRecordList&) = delete;
    CTempRecordList& operator=(const CTempRecordList&) = delete;
    // Closes and deletes the file.
    virtual ~CTempRecordList();

    // Appends one record of recordSize bytes.
    void Append(const void* record);
    // Starts sequential reading at the first record.
    void Rewind();
    // Copies the next record to out; false, out unchanged, when none is left.
    bool Next(void* out);
    // Whether a record with exactly these bytes is in the list.
    bool Contains(const void* record) const;
    // Copies up to count records from the index-th on (0 is the first
    // appended) to out, without moving the sequential reading position;
    // returns the number copied, fewer where the records kept end.
    uint32_t ReadAt(uint32_t index, uint32_t count, void* out) const;
    // Number of records that can be read back: all appended, unless a write
    // failed, after which only those before it are kept.
    uint32_t KeptCount() const {
        return static_cast<uint32_t>(m_fileLength / m_recordSize) + m_bytesUsed / m_recordSize;
    }

    // Number of records appended.
    uint32_t GetCount() const { return m_count; }
    uint16_t RecordSize() const { return m_recordSize; }
    // The list's file; empty when the private temporary folder is unavailable.
    const std::string& FilePath() const { return m_path; }

private:
    bool Flush();
    bool LoadNextBlock();
    uint32_t FullBlockSize() const { return m_recordSize * (kBufferSize / m_recordSize); }

    int m_fd = -1;
    std::string m_path;
    std::unique_ptr<uint8_t[]> m_writeBuffer;
    uint32_t m_writeCapacity = kBufferSize;
    uint16_t m_recordSize;
    uint32_t m_bytesUsed = 0;
    std::string m_name;
    uint32_t m_count = 0;
    int64_t m_fileLength = 0;  // bytes of whole blocks written so far
    // Set when a flush could not write its block: from then on nothing more
    // is kept, so that the records read back are always an unbroken prefix of
    // those appended and two lists appended in step stay in step.
    bool m_failed = false;
    bool m_endReached = false;
    uint32_t m_blockSize = 0;
    uint32_t m_nextBlock = 0;
    uint32_t m_readPosition = 0;
    bool m_tailLoaded = false;
    uint8_t m_readBuffer[kBufferSize];
};
