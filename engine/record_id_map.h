#pragma once
// An index pair of record ids and page numbers held in memory, sorted by id,
// so that a listing asks it once per row at the cost of a binary search
// instead of a read of the whole list. It answers exactly as the lists do:
// the page of an id's first entry, and whether an id is listed at all.
//
// Only an id's first entry is kept, packed a few bytes each: the ids in
// blocks of kBlockEntries, each block's first id in a small index searched
// by halving, and within a block every id and page as the difference from
// the one before. Ids of one store mostly follow each other and are listed
// in the order of their pages, so most entries take one byte; any 64-bit
// ids are answered, taking more.
// Building sorts at most a run of entries in memory at a time: the runs of
// a longer list are written to a file of the private temporary folder and
// merged from there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CTempRecordList;

class CRecordIdMap {
public:
    // The entries sorted in memory at once while building (16 bytes each).
    static constexpr size_t kRunEntries = 65536;
    static constexpr uint32_t kBlockEntries = 16;

    // Reads both lists from their start (8-byte ids, 4-byte pages appended in
    // step); replaces what the map held. runEntries, at least 1, bounds the
    // entries sorted in memory at once. Where a run written aside cannot be
    // read back, the map stays unbuilt and callers read the lists.
    void Build(CTempRecordList& pages, CTempRecordList& ids, size_t runEntries = kRunEntries);
    void Clear();
    bool IsBuilt() const { return m_built; }

    // Where a caller's last lookup ended, so that one that asks for ids in
    // rising order (a listing reads its rows in key order) goes on from
    // there instead of searching and unpacking the block again. Belongs to
    // one map as it was built; any other use starts afresh.
    struct Cursor {
        uint64_t build = 0;             // the map's build it was made in
        size_t block = SIZE_MAX;        // the block of the last entry read
        size_t entry = 0;               // its place in the block
        uint64_t key = 0;               // its key, no higher than the last one asked for
        uint32_t page = 0;              // its page
        const uint8_t* next = nullptr;  // the packed entry after it
    };

    // The page paired with the first entry of the id (the 8 id bytes as
    // stored, read little-endian); 0 when none, as the list read gives.
    uint32_t PageOf(int64_t id) const;
    // Whether the 8 bytes as stored are one of the listed ids.
    bool Contains(const uint8_t* idBytes) const;
    bool Contains(const uint8_t* idBytes, Cursor& cursor) const;
    // Number of distinct ids.
    size_t Size() const { return m_count; }
    // Bytes the map holds.
    size_t HeldBytes() const;

private:
    class Encoder;
    // The page of the id's first entry, by the id's key (its stored bytes
    // read most significant first, so that ids counted up lie close).
    std::optional<uint32_t> Find(uint64_t key, Cursor& cursor) const;
    // Points the cursor at the first entry of block b.
    void StartBlock(size_t b, Cursor& cursor) const;

    // Blocks are written in chunks of this many bytes, a block never split
    // between two, so that the packed entries grow without copying.
    static constexpr uint32_t kChunkBytes = 65536;
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;
    std::vector<uint64_t> m_blockKeys;     // each block's first key
    std::vector<uint32_t> m_blockOffsets;  // chunk * kChunkBytes + offset in the chunk
    uint32_t m_lastChunkBytes = 0;
    size_t m_count = 0;
    bool m_built = false;
    uint64_t m_build = 0;  // changes with every Build and Clear
};
