#pragma once
// An index pair of record ids and page numbers held in memory, sorted by id,
// so that a listing asks it once per row at the cost of a binary search
// instead of a read of the whole list. It answers exactly as the lists do:
// the page of an id's first entry, and whether an id is listed at all.

#include <cstddef>
#include <cstdint>
#include <vector>

class CTempRecordList;

class CRecordIdMap {
public:
    // Reads both lists from their start (8-byte ids, 4-byte pages appended in
    // step); replaces what the map held.
    void Build(CTempRecordList& pages, CTempRecordList& ids);
    void Clear();
    bool IsBuilt() const { return m_built; }

    // The page paired with the first entry of the id (the 8 id bytes as
    // stored, read little-endian); 0 when none, as the list read gives.
    uint32_t PageOf(int64_t id) const;
    // Whether the 8 bytes as stored are one of the listed ids.
    bool Contains(const uint8_t* idBytes) const;
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        uint64_t id;
        uint32_t page;   // 0 when the id's entry has no page
        uint32_t order;  // place in the lists, which keeps equal ids in list order
    };
    const Entry* FindFirst(uint64_t id) const;

    std::vector<Entry> m_entries;  // by id; equal ids in list order
    bool m_built = false;
};
