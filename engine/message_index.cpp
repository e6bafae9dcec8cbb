// The page indexes of the advance scan of the older layout: for every node
// of a message or attachment table's data pages the page number and the
// record id, and for every node of a long-value tree's pages the page number
// and the long-value id. Only the few bytes that lead to the id are looked
// at; no record is decoded. The long-value ids of every long-value page are
// gathered during the whole-file pass, while the page is at hand, as they
// need nothing of the catalog; the record ids need the table's columns and
// are read from the data pages afterwards.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// A page's bytes as the index reads them: the bytes the file gave, zero
// past them, and nothing past the 64 KiB that any page buffer holds, as in
// the zero-filled page buffer a page used to be copied into. The view points
// into whatever holds the page (the pass's chunk, a read-ahead block), so
// that no page is copied.
class PaddedPage {
public:
    PaddedPage(const uint8_t* bytes, int64_t have) : m_bytes(bytes), m_have(have) {}
    uint8_t At(int64_t i) const { return i >= 0 && i < m_have ? m_bytes[i] : 0; }
    uint16_t U16(int64_t i) const { return static_cast<uint16_t>(At(i) | At(i + 1) << 8); }
    // Whether len bytes from pos lie inside a page buffer.
    static bool Holds(int64_t pos, int64_t len) {
        return pos >= 0 && len >= 0 && pos + len <= static_cast<int64_t>(kPageBufferSize);
    }
    void CopyTo(int64_t pos, int64_t len, uint8_t* out) const {
        for (int64_t j = 0; j < len; ++j) out[j] = At(pos + j);
    }
    // The page header; a page cut short before its header's end reads the
    // missing bytes as zero.
    std::optional<PageHeader> Header() const {
        if (m_have >= kHeaderSize) return PageHeaderOf(ByteView(m_bytes, size_t(m_have)));
        uint8_t header[kHeaderSize];
        CopyTo(0, kHeaderSize, header);
        return PageHeaderOf(ByteView(header, sizeof header));
    }

private:
    const uint8_t* m_bytes;
    int64_t m_have;
};

// One tag of the older layout: value size, offset and flags.
struct OldTag {
    int64_t size;
    int64_t offset;
    unsigned flags;
};

OldTag TagAt(const PaddedPage& page, int64_t pageSize, int64_t i) {
    const int64_t slot = pageSize - 4 * (i + 1);
    const uint16_t offsetWord = page.U16(slot + 2);
    return {page.U16(slot), offsetWord & 0x1FFF, static_cast<unsigned>(offsetWord >> 13)};
}

// The page's tag count when it is usable, else 0.
int64_t TagCount(const PaddedPage& page, int64_t pageSize) {
    const std::optional<PageHeader> header = page.Header();
    const auto count = static_cast<int16_t>(header ? header->tagCount : 0);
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
bool VariableId(const PaddedPage& page, const CTableSchema& schema, uint16_t ordinal, int64_t b,
                int64_t span, int64_t k, uint8_t* id) {
    const int64_t e = page.U16(b + k + 6);
    if (e <= 6) return false;
    const int64_t area = b + k + 4 + e;
    const int64_t r = span - (k + 4 + e);
    if (r <= 0) return false;

    const uint8_t lastVariable = page.At(b + k + 5);
    int64_t n = 0;
    for (const SchemaColumn& c : schema.Columns()) {
        if (c.id < 128 || c.id > 255) continue;
        ++n;
        if (c.id == lastVariable) break;
    }
    if (n == 0) return false;

    // The number of entries, read as the record decoder reads it.
    auto slot = [&](int64_t j) -> uint16_t {
        return PaddedPage::Holds(area + 2 * j, 2) ? page.U16(area + 2 * j) : 0;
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
    if (length < 8 || at >= spanEnd || at + length > spanEnd || !PaddedPage::Holds(at, 8))
        return false;
    page.CopyTo(at, 8, id);
    return true;
}

// The long-value id of every node of a long-value leaf page, in tag order
// (tag 0 holds the key prefix the other nodes share); ids of 0 are left out.
template <typename Emit>
void ForEachLongValueId(const PaddedPage& page, int64_t pageSize, Emit emit) {
    const int64_t P = pageSize;
    const int64_t tags = TagCount(page, P);
    if (tags == 0) return;
    // A key is read as KeyWithPrefixToInt64 reads it: up to 7 bytes of the
    // prefix, and from the prefix length on up to 7 bytes of the suffix.
    uint8_t prefix[7] = {};
    int64_t prefixBytes = 0;
    const OldTag first = TagAt(page, P, 0);
    if (PaddedPage::Holds(kHeaderSize + first.offset, first.size)) {
        prefixBytes = std::min<int64_t>(7, first.size);
        page.CopyTo(kHeaderSize + first.offset, prefixBytes, prefix);
    }
    for (int64_t i = 1; i < tags; ++i) {
        const OldTag tag = TagAt(page, P, i);
        if (kHeaderSize + tag.offset + tag.size >= P) continue;
        const int64_t value = kHeaderSize + tag.offset;
        int64_t prefixLength = 0;
        int64_t suffixField = value;
        if (tag.flags > 1) {
            prefixLength = page.U16(value);
            suffixField = value + 2;
        }
        const auto suffixLength = static_cast<int16_t>(page.U16(suffixField));
        const int64_t suffixStart = suffixField + 2;
        if (suffixLength < 0 || suffixLength >= tag.size || suffixStart + suffixLength >= P)
            continue;
        uint8_t key[8] = {};
        std::copy_n(prefix, prefixBytes, key);
        if (prefixLength < 8) {
            std::fill(key + prefixLength, key + 8, 0);
            const int64_t n = std::min<int64_t>({7, suffixLength, 8 - prefixLength});
            page.CopyTo(suffixStart, n, key + prefixLength);
        }
        const uint32_t longValueId =
            CPageReader::HighDword(static_cast<int64_t>(LoadU64BigEndian(key)));
        if (longValueId != 0) emit(longValueId);
    }
}

// Pages of one tree mostly lie next to each other in the file, and the index
// lists them in file order: reading ahead in large blocks saves a call per
// page. A page is seen where the block holds it; bytes the file does not
// have read as zeros.
class ReadAhead {
public:
    static constexpr int64_t kBlockSize = int64_t{1} << 20;

    explicit ReadAhead(CDbFile& file) : m_file(file), m_block(new uint8_t[kBlockSize]) {}

    PaddedPage Page(int64_t offset, int64_t pageSize) {
        if (offset < 0) return PaddedPage(nullptr, 0);
        if (offset < m_start || offset + pageSize > m_start + m_length) {
            m_start = offset;
            m_length = m_file.ReadAt(offset, m_block.get(), static_cast<uint32_t>(kBlockSize));
        }
        const int64_t have = std::clamp<int64_t>(m_start + m_length - offset, 0, pageSize);
        return PaddedPage(m_block.get() + (offset - m_start), have);
    }

private:
    CDbFile& m_file;
    std::unique_ptr<uint8_t[]> m_block;
    int64_t m_start = 0;
    int64_t m_length = 0;
};

// Reads, in file order, every indexed page and hands those of a wanted
// owner to visit with their page number and owner; the counter and the bar
// are redrawn every drawEvery pages. A stop request ends the pass. skip,
// called for every page before it is read, may take the page without
// reading it.
template <typename Wanted, typename Visit, typename Skip>
void ForEachOwnedPage(CStoreEngine& e, CTempRecordList& offsets, CTempRecordList& owners,
                      Wanted isWanted, uint32_t drawEvery, Visit visit, Skip skip) {
    const int64_t P = e.database.pageSize;
    if (P <= kHeaderSize || P > static_cast<int64_t>(kPageBufferSize)) return;
    offsets.Rewind();
    owners.Rewind();
    const uint32_t total = offsets.GetCount();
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
        const auto pageNumber = static_cast<uint32_t>(offset / P - 1);
        const bool wanted = isWanted(owner);
        if (skip(wanted, pageNumber, owner)) continue;
        if (!wanted) continue;
        visit(file.Page(offset, P), pageNumber, owner);
    }
}

}  // namespace

void CStoreEngine::GatherLongValueIds(const uint8_t* page) {
    AdvanceScanIndexes& a = advanceIndexes;
    if (!a.lvIdCounts || !a.lvIds) return;
    const int64_t P = database.pageSize;
    uint16_t count = 0;
    if (P > kHeaderSize && P <= static_cast<int64_t>(kPageBufferSize))
        ForEachLongValueId(PaddedPage(page, P), P, [&](uint32_t id) {
            a.lvIds->Append(&id);
            ++count;
        });
    a.lvIdCounts->Append(&count);
}

void CStoreEngine::IndexMessageIds(CTableDef* table, uint32_t objectId) {
    if (!table || objectId == 0) return;
    const IndexTarget* target = TargetOf(*table);
    CPageScanner& scanner = database.pageScanner;
    if (!target || !scanner.offPage || !scanner.fdp) return;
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
        *this, *scanner.offPage, *scanner.fdp, [&](uint32_t owner) { return owner == objectId; },
        10,
        [&](const PaddedPage& page, uint32_t pageNumber, uint32_t) {
            const int64_t tags = TagCount(page, P);
            for (int64_t i = 0; i < tags; ++i) {
                const OldTag tag = TagAt(page, P, i);
                if (kHeaderSize + tag.offset + tag.size >= P) continue;
                const int64_t value = kHeaderSize + tag.offset;
                const bool keyFirst = tag.flags == 0 || tag.flags == 1;
                const int64_t b = keyFirst ? value - 2 : value;
                const int64_t span = keyFirst ? tag.size + 2 : tag.size;
                const int64_t k = page.U16(b + 2);
                if (k >= span || k + 9 + fixedOffset >= P) continue;

                uint8_t id[8];
                if (variable) {
                    if (span >= P || !VariableId(page, schema, ordinal, b, span, k, id)) continue;
                } else {
                    const int64_t at = b + k + 8 + fixedOffset;
                    if (!PaddedPage::Holds(at, 8)) continue;
                    page.CopyTo(at, 8, id);
                }
                index.pageNumbers->Append(&pageNumber);
                index.ids->Append(id);
            }
        },
        [](bool, uint32_t, uint32_t) { return false; });
}

void CStoreEngine::IndexLongValues(CTableDef* table, uint32_t longValueTreeId) {
    IndexLongValueTrees({{table, longValueTreeId}});
}

void CStoreEngine::IndexLongValueTrees(
    const std::vector<std::pair<CTableDef*, uint32_t>>& tablesAndTrees) {
    // The index pair each long-value tree's pages go to.
    std::vector<std::pair<uint32_t, IndexListPair*>> targets;
    for (const auto& [table, treeId] : tablesAndTrees) {
        if (!table || treeId == 0) continue;
        if (const IndexTarget* target = TargetOf(*table))
            targets.push_back({treeId, &(advanceIndexes.*target->longValues)});
    }
    CPageScanner& scanner = database.pageScanner;
    if (targets.empty() || !scanner.offPageLong || !scanner.fdpLong) return;
    auto isWanted = [&](uint32_t owner) {
        for (const auto& target : targets)
            if (target.first == owner) return true;
        return false;
    };
    auto add = [&](uint32_t owner, uint32_t pageNumber, uint32_t longValueId) {
        for (const auto& [treeId, index] : targets) {
            if (treeId != owner) continue;
            index->pageNumbers->Append(&pageNumber);
            index->ids->Append(&longValueId);
        }
    };

    // The ids the pass gathered, page by page in the order of the page
    // index; where they run out (a list that could not be written) the
    // pages are read.
    CTempRecordList* counts = advanceIndexes.lvIdCounts.get();
    CTempRecordList* ids = advanceIndexes.lvIds.get();
    const bool gathered = counts && ids && counts->GetCount() != 0;
    if (gathered) {
        counts->Rewind();
        ids->Rewind();
    }
    bool haveIds = gathered;
    std::vector<uint32_t> pageIds;
    ForEachOwnedPage(
        *this, *scanner.offPageLong, *scanner.fdpLong, isWanted, 1,
        [&](const PaddedPage& page, uint32_t pageNumber, uint32_t owner) {
            ForEachLongValueId(page, database.pageSize,
                               [&](uint32_t id) { add(owner, pageNumber, id); });
        },
        [&](bool wanted, uint32_t pageNumber, uint32_t owner) {
            uint16_t count = 0;
            if (!haveIds || !counts->Next(&count)) return haveIds = false;
            pageIds.resize(count);
            for (uint32_t& id : pageIds)
                if (!ids->Next(&id)) return haveIds = false;
            if (wanted)
                for (uint32_t id : pageIds) add(owner, pageNumber, id);
            return true;
        });
}
