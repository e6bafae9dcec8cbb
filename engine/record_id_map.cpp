#include "engine/record_id_map.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "ese/temp_record_list.h"

namespace {

// One entry of the lists while a run is sorted: order is its place in the
// run, which keeps equal ids in list order.
struct RunEntry {
    uint64_t key;
    uint32_t page;
    uint32_t order;
};

// A run's entry as written aside: the key, then the page.
constexpr uint16_t kSpilledBytes = 12;
// Entries read back from each run at a time while the runs are merged.
constexpr uint32_t kMergeBufferEntries = 256;

// The key of 8 id bytes read little-endian: the same bytes read most
// significant first. Ids are stored that way, so ids counted up have keys
// that differ by little.
uint64_t KeyOf(uint64_t storedLittleEndian) { return __builtin_bswap64(storedLittleEndian); }

// Sorts the run by key and keeps the first entry of each key.
void SortRun(std::vector<RunEntry>& run) {
    std::sort(run.begin(), run.end(), [](const RunEntry& a, const RunEntry& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    run.erase(std::unique(run.begin(), run.end(),
                          [](const RunEntry& a, const RunEntry& b) { return a.key == b.key; }),
              run.end());
}

void PutVarint(uint8_t*& out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
}

uint64_t GetVarint(const uint8_t*& in) {
    uint64_t value = *in++;
    if (value < 0x80) return value;
    value &= 0x7F;
    for (unsigned shift = 7;; shift += 7) {
        const uint64_t byte = *in++;
        value |= (byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

// A page's difference from the page before, small either way, as a small
// unsigned number.
uint32_t ZigZag(uint32_t difference) {
    const auto d = static_cast<int32_t>(difference);
    return (static_cast<uint32_t>(d) << 1) ^ static_cast<uint32_t>(d >> 31);
}
uint32_t UnZigZag(uint32_t z) { return (z >> 1) ^ (0u - (z & 1)); }

// An entry of a block after its first: where the id is at most 64 above the
// one before and the page the same or the next (ids counted up, listed in
// the order of their pages), one byte holds both differences; else a byte
// of kEscape, the id's difference and the page's difference follow.
constexpr uint8_t kEscape = 0x80;
constexpr uint64_t kShortKeySteps = 64;

void PutEntry(uint8_t*& out, uint64_t keyStep, uint32_t pageStep) {
    if (keyStep - 1 < kShortKeySteps && pageStep <= 1) {
        *out++ = static_cast<uint8_t>((keyStep - 1) << 1 | pageStep);
        return;
    }
    *out++ = kEscape;
    PutVarint(out, keyStep);
    PutVarint(out, ZigZag(pageStep));
}

// The id's difference from the one before; page is moved on by the page's.
uint64_t GetEntry(const uint8_t*& in, uint32_t& page) {
    const uint8_t b = *in++;
    if (b < kEscape) {
        page += b & 1u;
        return (b >> 1) + 1u;
    }
    const uint64_t keyStep = GetVarint(in);
    page += UnZigZag(static_cast<uint32_t>(GetVarint(in)));
    return keyStep;
}

// One run written aside, read back a buffer at a time.
struct RunCursor {
    uint32_t next;  // the next entry to read from the file
    uint32_t end;
    std::vector<uint8_t> buffer;
    uint32_t have = 0;
    uint32_t at = 0;

    uint64_t Key() const {
        uint64_t key = 0;
        std::memcpy(&key, buffer.data() + size_t{at} * kSpilledBytes, 8);
        return key;
    }
    uint32_t Page() const {
        uint32_t page = 0;
        std::memcpy(&page, buffer.data() + size_t{at} * kSpilledBytes + 8, 4);
        return page;
    }
    // Moves to the run's next entry: false at its end, or where the file
    // gives back less than was written (failed then says so).
    bool Advance(const CTempRecordList& spill, bool& failed) {
        return ++at < have || Refill(spill, failed);
    }
    bool Refill(const CTempRecordList& spill, bool& failed) {
        if (next == end) return false;
        at = 0;
        have = spill.ReadAt(next, std::min(kMergeBufferEntries, end - next), buffer.data());
        next += have;
        failed = failed || have == 0;
        return have != 0;
    }
};

}  // namespace

// Packs entries given in key order, each key once.
class CRecordIdMap::Encoder {
public:
    Encoder(CRecordIdMap& map, size_t entries) : m_map(map) {
        const size_t blocks = (entries + kBlockEntries - 1) / kBlockEntries;
        m_map.m_blockKeys.reserve(blocks);
        m_map.m_blockOffsets.reserve(blocks);
    }

    // False when the map cannot address more bytes.
    bool Add(uint64_t key, uint32_t page) {
        if (m_map.m_count % kBlockEntries == 0) {
            if (m_map.m_chunks.empty() || m_used + kMaxBlockBytes > kChunkBytes) {
                if (m_map.m_chunks.size() >= UINT32_MAX / kChunkBytes) return false;
                m_map.m_chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
                m_used = 0;
            }
            m_map.m_blockKeys.push_back(key);
            m_map.m_blockOffsets.push_back(
                static_cast<uint32_t>((m_map.m_chunks.size() - 1) * kChunkBytes + m_used));
            uint8_t* out = m_map.m_chunks.back().get() + m_used;
            PutVarint(out, page);
            m_used = static_cast<uint32_t>(out - m_map.m_chunks.back().get());
        } else {
            uint8_t* out = m_map.m_chunks.back().get() + m_used;
            PutEntry(out, key - m_lastKey, page - m_lastPage);
            m_used = static_cast<uint32_t>(out - m_map.m_chunks.back().get());
        }
        m_lastKey = key;
        m_lastPage = page;
        ++m_map.m_count;
        return true;
    }

    void Finish() {
        // The last chunk cut to the bytes it holds.
        if (!m_map.m_chunks.empty()) {
            auto last = std::make_unique_for_overwrite<uint8_t[]>(m_used);
            std::copy_n(m_map.m_chunks.back().get(), m_used, last.get());
            m_map.m_chunks.back() = std::move(last);
            m_map.m_lastChunkBytes = m_used;
        }
        // Room for the entries listed was kept; where many repeat an id, the
        // room left is given back (a copy, so only when it is worth it).
        if (m_map.m_blockKeys.capacity() - m_map.m_blockKeys.size() >
            m_map.m_blockKeys.size() / 8) {
            m_map.m_blockKeys.shrink_to_fit();
            m_map.m_blockOffsets.shrink_to_fit();
        }
        m_map.m_built = true;
    }

private:
    // A block's first page, then for each further entry the escape, a key
    // difference of up to 10 bytes and a page difference of up to 5.
    static constexpr uint32_t kMaxBlockBytes = 5 + (kBlockEntries - 1) * 16;

    CRecordIdMap& m_map;
    uint32_t m_used = 0;  // bytes of the last chunk in use
    uint64_t m_lastKey = 0;
    uint32_t m_lastPage = 0;
};

void CRecordIdMap::Build(CTempRecordList& pages, CTempRecordList& ids, size_t runEntries) {
    Clear();
    if (ids.RecordSize() != 8 || pages.RecordSize() != 4) return;
    runEntries = std::max<size_t>(runEntries, 1);
    const uint32_t listed = ids.GetCount();
    std::vector<RunEntry> run;
    run.reserve(std::min<size_t>(runEntries, listed));
    // Runs written aside: their first entry in the file and their length.
    std::unique_ptr<CTempRecordList> spill;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const auto spillRun = [&] {
        SortRun(run);
        if (!spill) spill = std::make_unique<CTempRecordList>(kSpilledBytes, "RECORD_ID_RUNS");
        runs.emplace_back(spill->GetCount(), static_cast<uint32_t>(run.size()));
        uint8_t record[kSpilledBytes];
        for (const RunEntry& e : run) {
            std::memcpy(record, &e.key, 8);
            std::memcpy(record + 8, &e.page, 4);
            spill->Append(record);
        }
        run.clear();
    };

    pages.Rewind();
    ids.Rewind();
    // The list read pairs the n-th id with the n-th page and stops at the
    // end of the shorter list; ids past the pages' end are still listed.
    bool pagesLeft = true;
    uint64_t id = 0;
    while (ids.Next(&id)) {
        uint32_t page = 0;
        if (pagesLeft && !pages.Next(&page)) {
            pagesLeft = false;
            page = 0;
        }
        run.push_back({KeyOf(id), page, static_cast<uint32_t>(run.size())});
        if (run.size() == runEntries) spillRun();
    }

    if (!spill) {
        // Every entry fitted in one run.
        SortRun(run);
        Encoder encoder(*this, run.size());
        for (const RunEntry& e : run)
            if (!encoder.Add(e.key, e.page)) return Clear();
        return encoder.Finish();
    }
    if (!run.empty()) spillRun();
    std::vector<RunEntry>().swap(run);
    if (spill->KeptCount() != spill->GetCount()) return;

    // The runs merged by key; of equal keys the earlier run's entry comes
    // first and is the one kept.
    std::vector<RunCursor> cursors;
    cursors.reserve(runs.size());
    using Head = std::pair<uint64_t, uint32_t>;  // key, run
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    bool failed = false;
    for (const auto& [first, count] : runs) {
        RunCursor& c = cursors.emplace_back(RunCursor{
            first, first + count, std::vector<uint8_t>(kMergeBufferEntries * kSpilledBytes)});
        if (c.Refill(*spill, failed))
            heads.emplace(c.Key(), static_cast<uint32_t>(cursors.size() - 1));
    }
    Encoder encoder(*this, listed);
    bool any = false;
    uint64_t lastKey = 0;
    while (!heads.empty() && !failed) {
        const auto [key, r] = heads.top();
        heads.pop();
        RunCursor& c = cursors[r];
        if (!any || key != lastKey) {
            if (!encoder.Add(key, c.Page())) return Clear();
            any = true;
            lastKey = key;
        }
        if (c.Advance(*spill, failed)) heads.emplace(c.Key(), r);
    }
    if (failed) return Clear();
    encoder.Finish();
}

void CRecordIdMap::Clear() {
    // A cursor of the map as it was stands for nothing now.
    static std::atomic<uint64_t> builds{0};
    m_build = ++builds;
    std::vector<std::unique_ptr<uint8_t[]>>().swap(m_chunks);
    std::vector<uint64_t>().swap(m_blockKeys);
    std::vector<uint32_t>().swap(m_blockOffsets);
    m_count = 0;
    m_lastChunkBytes = 0;
    m_built = false;
}

size_t CRecordIdMap::HeldBytes() const {
    if (m_chunks.empty()) return 0;
    return (m_chunks.size() - 1) * size_t{kChunkBytes} + m_lastChunkBytes +
           m_chunks.capacity() * sizeof(m_chunks[0]) + m_blockKeys.capacity() * sizeof(uint64_t) +
           m_blockOffsets.capacity() * sizeof(uint32_t);
}

void CRecordIdMap::StartBlock(size_t b, Cursor& cursor) const {
    const uint32_t offset = m_blockOffsets[b];
    const uint8_t* in = m_chunks[offset / kChunkBytes].get() + offset % kChunkBytes;
    cursor.build = m_build;
    cursor.block = b;
    cursor.entry = 0;
    cursor.key = m_blockKeys[b];
    cursor.page = static_cast<uint32_t>(GetVarint(in));
    cursor.next = in;
}

std::optional<uint32_t> CRecordIdMap::Find(uint64_t key, Cursor& cursor) const {
    if (m_blockKeys.empty() || key < m_blockKeys.front()) return std::nullopt;
    const size_t blocks = m_blockKeys.size();
    // Whether the key lies before the block after b.
    const auto inBlock = [&](size_t b) { return b + 1 == blocks || key < m_blockKeys[b + 1]; };
    const bool current = cursor.build == m_build && cursor.block < blocks;
    if (current && key >= cursor.key && inBlock(cursor.block)) {
        // On from the last entry read.
    } else if (current && cursor.block + 1 < blocks && key >= m_blockKeys[cursor.block + 1] &&
               inBlock(cursor.block + 1)) {
        StartBlock(cursor.block + 1, cursor);
    } else {
        // The last block whose first key is not above key, found by halving
        // without a branch on the comparison.
        const uint64_t* block = m_blockKeys.data();
        size_t count = blocks;
        while (count > 1) {
            const size_t half = count / 2;
            block = block[half] <= key ? block + half : block;
            count -= half;
        }
        StartBlock(static_cast<size_t>(block - m_blockKeys.data()), cursor);
    }
    if (cursor.key == key) return cursor.page;
    // The cursor stops at the last entry not above the key.
    const size_t entries = std::min<size_t>(kBlockEntries, m_count - cursor.block * kBlockEntries);
    while (cursor.entry + 1 < entries) {
        const uint8_t* in = cursor.next;
        uint32_t page = cursor.page;
        const uint64_t k = cursor.key + GetEntry(in, page);
        if (k > key) return std::nullopt;
        cursor.key = k;
        cursor.page = page;
        cursor.next = in;
        ++cursor.entry;
        if (k == key) return page;
    }
    return std::nullopt;
}

uint32_t CRecordIdMap::PageOf(int64_t id) const {
    Cursor cursor;
    return Find(KeyOf(static_cast<uint64_t>(id)), cursor).value_or(0);
}

bool CRecordIdMap::Contains(const uint8_t* idBytes) const {
    Cursor cursor;
    return Contains(idBytes, cursor);
}

bool CRecordIdMap::Contains(const uint8_t* idBytes, Cursor& cursor) const {
    uint64_t id = 0;
    std::memcpy(&id, idBytes, 8);
    return Find(KeyOf(id), cursor).has_value();
}
