// The page indexes of the advance scan of the older layout: for every node
// of a message or attachment table's data pages the page number and the
// record id, and for every node of a long-value tree's pages the page number
// and the long-value id. Pages are read straight from the file and only the
// few bytes that lead to the id are looked at; no record is decoded.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/store_engine.h"
#include "ese/byte_order.h"
#include "ese/db_file.h"
#include "ese/keys.h"

namespace {

constexpr int64_t kHeaderSize = 40;  // the older layout's page header

struct IndexTarget {
    const char* table;
    IndexListPair AdvanceScanIndexes::*records;
    IndexListPair AdvanceScanIndexes::*longValues;
};
constexpr IndexTarget kTargets[] = {
    {"Msg", &AdvanceScanIndexes::msgIndex, &AdvanceScanIndexes::lvMsgIndex},
    {"1-23", &AdvanceScanIndexes::index1_23, &AdvanceScanIndexes::lvIndex1_23},
    {"1-A", &AdvanceScanIndexes::index1_A, &AdvanceScanIndexes::lvIndex1_A},
    {"1-24", &AdvanceScanIndexes::index1_24, &AdvanceScanIndexes::lvIndex1_24},
    {"1-25", &AdvanceScanIndexes::index1_25, &AdvanceScanIndexes::lvIndex1_25},
    {"1-26", &AdvanceScanIndexes::index1_26, &AdvanceScanIndexes::lvIndex1_26},
};

const IndexTarget* TargetOf(const CTableDef& table) {
    for (const IndexTarget& t : kTargets)
        if (table.name == t.table) return &t;
    return nullptr;
}

// One tag of the older layout: value size, offset and flags.
struct OldTag {
    int64_t size;
    int64_t offset;
    unsigned flags;
};

OldTag TagAt(const PageBuffer& page, int64_t pageSize, int64_t i) {
    const uint8_t* slot = page.data() + (pageSize - 4 * (i + 1));
    const uint16_t offsetWord = LoadU16(slot + 2);
    return {LoadU16(slot), offsetWord & 0x1FFF, static_cast<unsigned>(offsetWord >> 13)};
}

// The page's tag count when it is usable, else 0.
int64_t TagCount(const PageBuffer& page, int64_t pageSize) {
    const auto count = static_cast<int16_t>(PageHeaderOf(BufferView(page))->tagCount);
    if (count <= 0 || 4 * static_cast<int64_t>(count) > pageSize - kHeaderSize) return 0;
    return count;
}

std::string CounterText(uint32_t count, uint32_t total) {
    char text[64];
    std::snprintf(text, sizeof text, "processing %u of %u ", count, total);
    return text;
}

// The id column's value in the variable area of the record at base b (the
// node's frame, with span bytes), or false when the record does not hold
// an 8-byte value there.
bool VariableId(const PageBuffer& page, const CTableSchema& schema, uint16_t ordinal, int64_t b,
                int64_t span, int64_t k, uint8_t* id) {
    const int64_t e = LoadU16(page.data() + b + k + 6);
    if (e <= 6) return false;
    const int64_t area = b + k + 4 + e;
    const int64_t r = span - (k + 4 + e);
    if (r <= 0) return false;

    const uint8_t lastVariable = page[static_cast<size_t>(b + k + 5)];
    int64_t n = 0;
    for (const SchemaColumn& c : schema.Columns()) {
        if (c.id < 128 || c.id > 255) continue;
        ++n;
        if (c.id == lastVariable) break;
    }
    if (n == 0) return false;

    // The number of entries, read as the record decoder reads it.
    auto slot = [&](int64_t j) -> uint16_t {
        return BufferView(page).Contains(area + 2 * j, 2) ? LoadU16(page.data() + area + 2 * j) : 0;
    };
    int64_t N = 0;
    uint16_t previous = 0;
    for (int64_t j = 0; j < r / 2; ++j) {
        if (j > n) {
            N = n;
            break;
        }
        uint16_t v = slot(j);
        if (v & 0x8000) v &= 0x0FFF;
        const int64_t end = v + 2 * (j + 1);
        if (end == r) {
            N = j + 1;
            break;
        }
        if ((j > 0 && v < previous) || end > r) {
            N = j;
            break;
        }
        previous = v;
    }

    const int64_t index = static_cast<int64_t>(ordinal) - 1;
    if (ordinal == 0xFFFF || index < 0 || N <= index) return false;
    int64_t p = 0;
    int64_t start = 0;
    int64_t length = 0;
    for (int64_t j = 0; j <= index; ++j) {
        const uint16_t w = slot(j);
        start = 2 * N + p;
        length = 0;
        if (!(w & 0x8000)) {
            length = w - p;
            p = w;
        }
    }
    const int64_t spanEnd = b + span;
    const int64_t at = area + start;
    if (length < 8 || at >= spanEnd || at + length > spanEnd || !BufferView(page).Contains(at, 8))
        return false;
    std::copy_n(page.data() + at, 8, id);
    return true;
}

// Pages of one tree mostly lie next to each other in the file, and the index
// lists them in file order: reading ahead in large blocks saves a call per
// page. A page is copied into the caller's buffer as one page read would
// fill it; bytes the file does not have read as zeros.
class ReadAhead {
public:
    static constexpr int64_t kBlockSize = int64_t{1} << 20;

    explicit ReadAhead(CDbFile& file) : m_file(file), m_block(new uint8_t[kBlockSize]) {}

    void ReadPage(int64_t offset, int64_t pageSize, PageBuffer& page) {
        if (offset < 0) return;
        if (offset < m_start || offset + pageSize > m_start + m_length) {
            m_start = offset;
            m_length = m_file.ReadAt(offset, m_block.get(), static_cast<uint32_t>(kBlockSize));
        }
        const int64_t have = std::clamp<int64_t>(m_start + m_length - offset, 0, pageSize);
        std::copy_n(m_block.get() + (offset - m_start), have, page.data());
        std::fill_n(page.data() + have, pageSize - have, 0);
    }

private:
    CDbFile& m_file;
    std::unique_ptr<uint8_t[]> m_block;
    int64_t m_start = 0;
    int64_t m_length = 0;
};

// Reads, in file order, every indexed page of the wanted owner and hands it
// to visit with its page number and usable tag count; the counter and the
// bar are redrawn every drawEvery pairs. A stop request ends the pass.
template <typename Visit>
void ForEachOwnedPage(CStoreEngine& e, CTempRecordList& offsets, CTempRecordList& owners,
                      uint32_t wanted, uint32_t drawEvery, Visit visit) {
    const int64_t P = e.database.pageSize;
    if (P <= kHeaderSize || P > static_cast<int64_t>(kPageBufferSize)) return;
    offsets.Rewind();
    owners.Rewind();
    const uint32_t total = offsets.GetCount();
    auto page = NewPageBuffer();  // zero-filled; only the first P bytes are ever written
    ReadAhead file(e.database.dbFile);
    uint32_t count = 0;
    int64_t offset = 0;
    uint32_t owner = 0;
    while (offsets.Next(&offset) && owners.Next(&owner)) {
        if (StopRequested(e.ports.progressCallback, e.ports.callbackContext)) return;
        ++count;
        if (count % drawEvery == 0) {
            if (e.ports.progressBar)
                e.ports.progressBar->SetPos(static_cast<int>(uint64_t{count} * 100 / total));
            if (e.ports.counterText) e.ports.counterText->SetText(CounterText(count, total));
        }
        if (owner != wanted) continue;
        file.ReadPage(offset, P, *page);
        visit(*page, static_cast<uint32_t>(offset / P - 1), TagCount(*page, P));
    }
}

}  // namespace

void CStoreEngine::IndexMessageIds(CTableDef* table, uint32_t objectId) {
    if (!table || objectId == 0) return;
    const IndexTarget* target = TargetOf(*table);
    if (!target || !database.pageScanner.offPage || !database.pageScanner.fdp) return;
    IndexListPair& index = advanceIndexes.*target->records;

    const CTableSchema& schema = table->primary;
    const std::string idColumn = table->name == "Msg" ? "N67b0" : "Q3f88";
    const int64_t fixedOffset = schema.FixedColumnOffset(idColumn);
    const uint16_t type = schema.ColumnType(idColumn);
    const bool variable = IsVariableColumnType(type);
    if (type == 0 || (!variable && fixedOffset == 0)) return;
    const uint16_t ordinal = schema.VarColumnOrdinal(idColumn);

    const int64_t P = database.pageSize;
    ForEachOwnedPage(
        *this, *database.pageScanner.offPage, *database.pageScanner.fdp, objectId, 10,
        [&](const PageBuffer& page, uint32_t pageNumber, int64_t tags) {
            for (int64_t i = 0; i < tags; ++i) {
                const OldTag tag = TagAt(page, P, i);
                if (kHeaderSize + tag.offset + tag.size >= P) continue;
                const int64_t value = kHeaderSize + tag.offset;
                const bool keyFirst = tag.flags == 0 || tag.flags == 1;
                const int64_t b = keyFirst ? value - 2 : value;
                const int64_t span = keyFirst ? tag.size + 2 : tag.size;
                const int64_t k = LoadU16(page.data() + b + 2);
                if (k >= span || k + 9 + fixedOffset >= P) continue;

                uint8_t id[8];
                if (variable) {
                    if (span >= P || !VariableId(page, schema, ordinal, b, span, k, id)) continue;
                } else {
                    const int64_t at = b + k + 8 + fixedOffset;
                    if (!BufferView(page).Contains(at, 8)) continue;
                    std::copy_n(page.data() + at, 8, id);
                }
                index.pageNumbers->Append(&pageNumber);
                index.ids->Append(id);
            }
        });
}

void CStoreEngine::IndexLongValues(CTableDef* table, uint32_t longValueTreeId) {
    if (!table || longValueTreeId == 0) return;
    const IndexTarget* target = TargetOf(*table);
    if (!target || !database.pageScanner.offPageLong || !database.pageScanner.fdpLong) return;
    IndexListPair& index = advanceIndexes.*target->longValues;

    const int64_t P = database.pageSize;
    ForEachOwnedPage(
        *this, *database.pageScanner.offPageLong, *database.pageScanner.fdpLong, longValueTreeId, 1,
        [&](const PageBuffer& page, uint32_t pageNumber, int64_t tags) {
            if (tags == 0) return;

            // Tag 0 holds the key prefix the other nodes share.
            CColumnValue prefix;
            const OldTag first = TagAt(page, P, 0);
            if (BufferView(page).Contains(kHeaderSize + first.offset, first.size))
                prefix.SetData(page.data() + kHeaderSize + first.offset,
                               static_cast<uint32_t>(first.size));

            for (int64_t i = 1; i < tags; ++i) {
                const OldTag tag = TagAt(page, P, i);
                if (kHeaderSize + tag.offset + tag.size >= P) continue;
                const int64_t value = kHeaderSize + tag.offset;
                int64_t prefixLength = 0;
                int64_t suffixField = value;
                if (tag.flags > 1) {
                    prefixLength = LoadU16(page.data() + value);
                    suffixField = value + 2;
                }
                const auto suffixLength = static_cast<int16_t>(LoadU16(page.data() + suffixField));
                const int64_t suffixStart = suffixField + 2;
                if (suffixLength < 0 || suffixLength >= tag.size || suffixStart + suffixLength >= P)
                    continue;
                const CColumnValue suffix(page.data() + suffixStart,
                                          static_cast<uint32_t>(suffixLength));
                const int64_t key =
                    KeyWithPrefixToInt64(&prefix, &suffix, static_cast<uint16_t>(prefixLength));
                const uint32_t longValueId = CPageReader::HighDword(key);
                if (longValueId == 0) continue;
                index.pageNumbers->Append(&pageNumber);
                index.ids->Append(&longValueId);
            }
        });
}
