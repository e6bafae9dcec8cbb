// Turns the nodes of a data leaf page into decoded records: the record header,
// the fixed columns, the variable-offset array and the tagged area, read
// against the table's primary column set. Every position is a 16-bit offset
// from the frame start and every read is checked against the frame.

#include "ese/record_decoder.h"

#include <algorithm>
#include <memory>

#include "ese/byte_order.h"
#include "ese/decompress.h"
#include "ese/keys.h"
#include "ese/page_reader.h"
#include "ese/table_schema.h"

namespace {

constexpr uint16_t kNullVariableEntry = 0x8000;
constexpr uint16_t kNullEntryMask = 0x0FFF;
// Tagged-area offset words of the old layout: 13 bits of offset, and a bit
// that says whether the value begins with a flag byte.
constexpr uint16_t kOldTaggedOffsetMask = 0x1FFF;
constexpr uint16_t kOldTaggedHasFlagByte = 0x4000;
// Large pages: 15 bits of offset; bit 15 marks a column of a derived table.
constexpr uint16_t kLargeTaggedOffsetMask = 0x7FFF;

uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v); }

// The u16 at pos of the frame; 0 when it lies outside.
uint16_t FrameU16(const RecordFrame& f, size_t pos) {
    return f.Has(pos, 2) ? LoadU16(f.p + pos) : 0;
}

bool IsFixedType(uint32_t type) { return type <= kColumnDateTime || (type >= 15 && type <= 17); }

// Whether the record's null bitmap marks the fixed column as holding no
// value: its bytes are then only filler that the database engine left in
// place. The bitmap closes the fixed data, right before the variable-offset
// array at vS, with one bit per fixed column up to the record's last one,
// column 1 in the lowest bit of its first byte. A bitmap that would reach
// back before the fixed data (at c) belongs to a damaged header and marks
// nothing.
bool FixedColumnIsNull(const RecordFrame& f, uint16_t c, uint16_t vS, uint8_t lastFixedId,
                       uint32_t id) {
    if (id < 1 || id > lastFixedId) return false;
    const uint32_t bytes = (uint32_t{lastFixedId} + 7) / 8;
    if (vS < c || uint32_t{vS} - c < bytes) return false;
    const size_t at = size_t{vS} - bytes + (id - 1) / 8;
    return f.Has(at, 1) && ((f.p[at] >> ((id - 1) % 8)) & 1) != 0;
}

// Answers whether a column id belongs to the set; a table can have tens of
// thousands of columns, so large sets are looked up in the set's sorted ids,
// which it sorts once.
class ColumnIdLookup {
public:
    explicit ColumnIdLookup(const CTableSchema& set) : m_set(set) {}
    bool Has(uint16_t id) const {
        const auto& columns = m_set.Columns();
        if (columns.size() <= kLinearLimit) {
            for (const SchemaColumn& col : columns)
                if (U16(col.id) == id) return true;
            return false;
        }
        const std::vector<uint16_t>& sorted = m_set.SortedIds();
        return std::binary_search(sorted.begin(), sorted.end(), id);
    }

private:
    static constexpr size_t kLinearLimit = 64;
    const CTableSchema& m_set;
};

// The first tagged entry of each id, found by binary search when a record
// has many, by a linear walk otherwise; null when none has the id.
class TaggedLookup {
public:
    explicit TaggedLookup(const std::vector<TaggedEntry>& entries) : m_entries(entries) {
        if (entries.size() <= kLinearLimit) return;
        for (size_t i = 0; i < entries.size(); ++i) m_order.push_back(i);
        std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
            return entries[a].columnId < entries[b].columnId;
        });
    }
    const TaggedEntry* Find(uint16_t id) const {
        if (m_order.empty()) {
            for (const TaggedEntry& e : m_entries)
                if (e.columnId == id) return &e;
            return nullptr;
        }
        const auto at =
            std::lower_bound(m_order.begin(), m_order.end(), id,
                             [&](size_t i, uint16_t v) { return m_entries[i].columnId < v; });
        if (at == m_order.end() || m_entries[*at].columnId != id) return nullptr;
        return &m_entries[*at];
    }

private:
    static constexpr size_t kLinearLimit = 16;
    const std::vector<TaggedEntry>& m_entries;
    std::vector<size_t> m_order;
};

// A copy of len bytes at pos of the frame, or an empty value when they do
// not lie inside it.
std::unique_ptr<CColumnValue> CopyFromFrame(const RecordFrame& f, size_t pos, size_t len) {
    auto value = std::make_unique<CColumnValue>();
    if (len > 0 && f.Has(pos, len)) value->SetData(f.p + pos, static_cast<uint32_t>(len));
    return value;
}

struct VariableEntry {
    uint16_t position = 0;  // relative to the variable-offset array
    uint16_t length = 0;
};

}  // namespace

uint16_t CPageReader::FixedColumnSize(uint32_t columnType) {
    switch (columnType) {
        case 0:
        case 1:
        case 2:
            return 1;
        case 3:
        case 17:
            return 2;
        case 4:
        case 6:
            return 4;
        case 5:
        case 7:
        case 8:
        case 15:
            return 8;
        case 16:
            return 16;
        default:
            return 0;
    }
}

void CPageReader::FindTaggedColumn(uint16_t columnId, const std::vector<TaggedEntry>& entries,
                                   uint16_t& position, uint16_t& length, uint8_t& flagByte) {
    for (const TaggedEntry& e : entries) {
        if (e.columnId != columnId) continue;
        position = e.position;
        length = e.length;
        flagByte = e.flagByte;
        return;
    }
}

bool CPageReader::MatchKeyColumn(const CTableDef* table, const RecordFrame& frame, uint16_t c,
                                 uint16_t vS, uint64_t wanted,
                                 const std::string& columnName) const {
    uint16_t cursor = c;
    for (const SchemaColumn& col : table->primary.Columns()) {
        if (col.name == columnName) {
            // A key column that the record marks null matches no key.
            uint64_t value = 0;
            if (cursor <= U16(vS - 4) && frame.Has(cursor, 8) &&
                !(frame.Has(size_t{c} - 4, 1) &&
                  FixedColumnIsNull(frame, c, vS, frame.p[c - 4], col.id)))
                value = LoadU64(frame.p + cursor);
            return value == wanted;
        }
        if (col.id < 1 || col.id > 127) return false;
        cursor = U16(cursor + static_cast<int32_t>(col.size));
    }
    return false;
}

bool CPageReader::ParseLeafPage(PageBuffer& page, CTableDef* table, int64_t messageKey,
                                void* argument, uint64_t folderKey) const {
    if (table == nullptr) return false;
    std::vector<PageTag> tags;
    ReadTags(page, tags);
    ReadLeafNodes(page, tags, table, messageKey, argument, folderKey);
    return true;
}

void CPageReader::ReadLeafNodes(const PageBuffer& page, const std::vector<PageTag>& tags,
                                CTableDef* table, int64_t messageKey, void* argument,
                                uint64_t folderKey) const {
    const size_t h = HeaderSize();
    for (size_t i = 0; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        // Tag 0 holds the page's common key prefix, never a record: decoded
        // as one it would add a row of garbage for every leaf page.
        if (i == 0 || (tag.flags & kTagFlagDeleted)) continue;
        const size_t node = h + tag.offset;
        if (tag.flags <= 1) {
            if (!ReadRecord(table, page, node - 2, U16(tag.size + 2), messageKey, argument,
                            folderKey))
                ReadRecord(table, page, node, tag.size, messageKey, argument, folderKey);
        } else {
            ReadRecord(table, page, node, tag.size, messageKey, argument, folderKey);
        }
    }
}

bool CPageReader::ReadRecord(CTableDef* table, const PageBuffer& page, size_t frameStart,
                             uint16_t frameSize, int64_t messageKey, void* argument,
                             uint64_t folderKey) const {
    if (table == nullptr || frameStart >= page.size()) return false;
    RecordFrame frame{page.data() + frameStart, frameSize, page.size() - frameStart};
    const uint16_t S = frameSize;
    const uint16_t k = FrameU16(frame, 2);
    if (k >= S) return false;
    if (!frame.Has(size_t{k} + 4, 4)) return false;
    const uint8_t lastFixed = frame.p[k + 4];
    const uint8_t lastVariable = frame.p[k + 5];
    const uint16_t F = LoadU16(frame.p + k + 6);
    // The fixed data starts 4 bytes into the record, so F = 4 is a record
    // without fixed columns (all its columns tagged), not a damaged one.
    if (F < 4) return false;
    const uint16_t c = U16(k + 8);
    const uint16_t vS = U16(k + 4 + F);
    const uint16_t rem = U16(S - vS);
    if (c == 0 || vS == 0) return false;

    std::unique_ptr<CDbRecord> record =
        DecodeRecord(table, frame, c, vS, rem, folderKey, messageKey, lastVariable, lastFixed);
    if (!record) return false;
    if (rowCallback != nullptr &&
        !rowCallback(table, record.get(), callbackContext, messageKey, argument))
        return true;  // refused: the record is freed here
    table->records.Append(std::move(record));
    return true;
}

std::unique_ptr<CDbRecord> CPageReader::DecodeRecord(const CTableDef* table,
                                                     const RecordFrame& frame, uint16_t c,
                                                     uint16_t vS, uint16_t rem, uint64_t folderKey,
                                                     int64_t messageKey, uint8_t lastVariableId,
                                                     uint8_t lastFixedId) const {
    const CTableSchema& set = table->primary;
    const uint16_t S = frame.size;

    // 1. Key filters of the per-mailbox tables.
    if (formatUpdate >= 17) {
        if (folderKey != 0 && !MatchKeyColumn(table, frame, c, vS, folderKey, "Q6748"))
            return nullptr;
        if (messageKey != 0) {
            const auto wanted = static_cast<uint64_t>(ReverseBytes64(messageKey));
            if (!MatchKeyColumn(table, frame, c, vS, wanted, "N67b0") &&
                !MatchKeyColumn(table, frame, c, vS, wanted, "N65f9"))
                return nullptr;
        }
    }

    // 2. The variable entries and the tagged area.
    std::vector<VariableEntry> variable;
    std::vector<TaggedEntry> tagged;
    if (S > vS) {
        uint16_t n = 0;
        bool lastKnown = false;
        for (const SchemaColumn& col : set.Columns()) {
            if (col.id >= kFirstVariableColumnId && col.id < kFirstTaggedColumnId) {
                ++n;
                if (col.id == lastVariableId) {
                    lastKnown = true;
                    break;
                }
            }
        }
        // A record can hold variable columns that the column set lacks (the
        // catalog's own rows carry more than its fixed list names); its
        // header still says how many offsets precede the variable data.
        if (!lastKnown && lastVariableId >= kFirstVariableColumnId)
            n = std::max<uint16_t>(n, U16(lastVariableId - kFirstVariableColumnId + 1));
        uint16_t N = 0;
        if (n > 0) {
            uint16_t previous = 0;
            for (uint32_t i = 0; i < rem / 2u; ++i) {
                if (i > n) {
                    N = n;
                    break;
                }
                uint16_t v = FrameU16(frame, size_t{vS} + 2 * i);
                if (v & kNullVariableEntry) v &= kNullEntryMask;
                const uint32_t e = v + 2 * (i + 1);
                if (e == rem) {
                    N = U16(i + 1);
                    break;
                }
                if ((i > 0 && v < previous) || e > rem) {
                    N = U16(i);
                    break;
                }
                previous = v;
            }
        }
        uint16_t prevEnd = 0;
        for (uint16_t j = 0; j < N; ++j) {
            const uint16_t v = FrameU16(frame, size_t{vS} + 2 * j);
            VariableEntry entry;
            entry.position = U16(2 * N + prevEnd);
            if (!(v & kNullVariableEntry)) {
                entry.length = U16(v - prevEnd);
                prevEnd = v;
            }
            variable.push_back(entry);
        }
        const uint16_t varEnd = U16(2 * N + prevEnd);
        const uint16_t A = U16(rem - varEnd);
        if (A != 0 && varEnd <= rem) {
            const size_t area = size_t{vS} + varEnd;  // frame position of the tagged area
            if (formatUpdate <= 2) {
                uint32_t pos = 0;
                while (pos < A && frame.Has(area + pos, 4)) {
                    const uint16_t id = LoadU16(frame.p + area + pos);
                    const uint16_t w = LoadU16(frame.p + area + pos + 2);
                    const uint16_t size = w & 0x0FFF;
                    if (pos + 4 + size > A) break;
                    TaggedEntry entry;
                    entry.columnId = id;
                    const bool flagged = (w & 0xF000) == 0x8000;
                    entry.flagByte = frame.Has(area + pos + 4, 1) ? frame.p[area + pos + 4] : 0;
                    entry.hasFlagByte = flagged;
                    entry.position = U16(varEnd + pos + 4 + (flagged ? 1 : 0));
                    entry.length = flagged ? U16(size > 0 ? size - 1 : 0) : size;
                    tagged.push_back(entry);
                    pos += 4 + size;
                }
            } else {
                const bool large = IsLargePageLayout();
                struct Raw {
                    uint16_t id, offset;
                    bool hasFlag;
                };
                std::vector<Raw> accepted;
                ColumnIdLookup known(set);
                uint32_t previousEnd = 0;  // o + 1 of the previous accepted entry
                for (uint32_t i = 0; i < A / 4u; ++i) {
                    // The values start right after the entries, at the first
                    // entry's offset: what follows there is data, and data
                    // taken for an entry would cut the value before it short.
                    if (!accepted.empty() && 4 * i >= accepted.front().offset) break;
                    const uint16_t id = FrameU16(frame, area + 4 * i);
                    const uint16_t word = FrameU16(frame, area + 4 * i + 2);
                    const uint16_t o =
                        large ? (word & kLargeTaggedOffsetMask) : (word & kOldTaggedOffsetMask);
                    const bool hasFlag = large || (word & kOldTaggedHasFlagByte);
                    const uint32_t o1 = uint32_t{o} + 1;
                    if (!(o1 < A) || id == 0 || !known.Has(id)) break;
                    if (!accepted.empty() && !(o1 > previousEnd)) break;
                    accepted.push_back({id, o, hasFlag});
                    previousEnd = o1;
                }
                for (size_t i = 0; i < accepted.size(); ++i) {
                    const Raw& r = accepted[i];
                    const uint32_t end = i + 1 < accepted.size() ? accepted[i + 1].offset : A;
                    TaggedEntry entry;
                    entry.columnId = r.id;
                    const uint32_t skip = r.hasFlag ? 1 : 0;
                    entry.flagByte =
                        r.hasFlag && frame.Has(area + r.offset, 1) ? frame.p[area + r.offset] : 0;
                    entry.hasFlagByte = r.hasFlag && frame.Has(area + r.offset, 1);
                    entry.position = U16(varEnd + r.offset + skip);
                    entry.length = U16(end - r.offset - skip);
                    tagged.push_back(entry);
                }
            }
        }
    }

    // 3. One value per column of the primary set.
    const TaggedLookup taggedLookup(tagged);
    auto record = std::make_unique<CDbRecord>();
    size_t nextVariable = 0;
    uint16_t cursor = c;
    for (const SchemaColumn& col : set.Columns()) {
        std::unique_ptr<CColumnValue> value;
        const uint16_t id = U16(col.id);
        bool tagLookup = false;
        bool haveEntry = false;
        uint16_t position = 0, length = 0;
        uint8_t flagByte = 0;
        bool hasFlagByte = false;

        bool isSecond = false;
        table->IsSecondSetColumn(col.id, col.name, isSecond);
        if (isSecond || col.type > 17 || col.type == kColumnLongBinary ||
            col.type == kColumnLongText || col.type == kColumnSlv) {
            tagLookup = true;
        } else if (IsFixedType(col.type)) {
            const uint16_t size = FixedColumnSize(col.type);
            // Besides the cursor test, a column that the record header counts
            // among its fixed columns is read when its bytes end by the
            // variable-offset array: a last fixed column of 1 or 2 bytes
            // starts less than 4 bytes before it.
            const bool counted = col.id <= lastFixedId && uint32_t{cursor} + size <= vS;
            if ((cursor <= U16(vS - 4) || counted) && frame.Has(cursor, size)) {
                value = FixedColumnIsNull(frame, c, vS, lastFixedId, col.id)
                            ? std::make_unique<CColumnValue>()
                            : CopyFromFrame(frame, cursor, size);
                cursor = U16(cursor + size);
            } else if (col.defaultValue && !col.defaultValue->IsEmpty()) {
                value = col.defaultValue->Clone();
            } else {
                tagLookup = true;
            }
        } else if (col.id < kFirstVariableColumnId) {
            // A variable type among the fixed columns takes its schema size.
            const auto size = static_cast<uint16_t>(col.size);
            value = FixedColumnIsNull(frame, c, vS, lastFixedId, col.id)
                        ? std::make_unique<CColumnValue>()
                        : CopyFromFrame(frame, cursor, size);
            cursor = U16(cursor + size);
        } else if (nextVariable < variable.size() && variable[nextVariable].length != 0) {
            position = variable[nextVariable].position;
            length = variable[nextVariable].length;
            ++nextVariable;
            haveEntry = true;
        } else {
            if (nextVariable < variable.size()) ++nextVariable;
            tagLookup = true;
        }
        if (tagLookup) {
            if (const TaggedEntry* e = taggedLookup.Find(id)) {
                position = e->position;
                length = e->length;
                flagByte = e->flagByte;
                hasFlagByte = e->hasFlagByte;
            }
            haveEntry = true;
        }
        if (haveEntry) {
            if (length == 0) {
                value = col.defaultValue && !col.defaultValue->IsEmpty()
                            ? col.defaultValue->Clone()
                            : std::make_unique<CColumnValue>();
            } else if (uint32_t{position} + vS >= S || uint32_t{position} + length + vS > S) {
                value = std::make_unique<CColumnValue>();
            } else {
                value = CopyFromFrame(frame, size_t{vS} + position, length);
                if (tagLookup && id >= kFirstTaggedColumnId && RestoresCompressedValues())
                    DecompressColumn(*value, flagByte);
                // The flag byte, where there is one, says whether the bytes
                // are a long-value reference; a short value is not one by
                // its length alone.
                if (tagLookup && hasFlagByte)
                    value->SetLongValueMark((flagByte & kTaggedFlagLongValue)
                                                ? CColumnValue::LongValueMark::kSeparated
                                                : CColumnValue::LongValueMark::kInline);
            }
        }
        if (!value) value = std::make_unique<CColumnValue>();
        if (!col.keep) value->Free();
        record->Append(std::move(value));
    }
    return record;
}
