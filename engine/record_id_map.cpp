#include "engine/record_id_map.h"

#include <algorithm>
#include <cstring>

#include "ese/temp_record_list.h"

void CRecordIdMap::Build(CTempRecordList& pages, CTempRecordList& ids) {
    Clear();
    if (ids.RecordSize() != 8 || pages.RecordSize() != 4) return;
    m_entries.reserve(ids.GetCount());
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
        m_entries.push_back({id, page, static_cast<uint32_t>(m_entries.size())});
    }
    // Sorted in place (a stable sort would take a buffer as large again).
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.id != b.id ? a.id < b.id : a.order < b.order;
    });
    m_entries.shrink_to_fit();
    m_built = true;
}

void CRecordIdMap::Clear() {
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_built = false;
}

const CRecordIdMap::Entry* CRecordIdMap::FindFirst(uint64_t id) const {
    if (m_entries.empty()) return nullptr;
    // The first entry not below id, found by halving without a branch on
    // the comparison: every listed row asks once.
    const Entry* first = m_entries.data();
    size_t count = m_entries.size();
    while (count > 1) {
        const size_t half = count / 2;
        first = first[half - 1].id < id ? first + half : first;
        count -= half;
    }
    if (first->id < id) ++first;
    return first != m_entries.data() + m_entries.size() && first->id == id ? first : nullptr;
}

uint32_t CRecordIdMap::PageOf(int64_t id) const {
    const Entry* e = FindFirst(static_cast<uint64_t>(id));
    return e ? e->page : 0;
}

bool CRecordIdMap::Contains(const uint8_t* idBytes) const {
    uint64_t id = 0;
    std::memcpy(&id, idBytes, 8);
    return FindFirst(id) != nullptr;
}
