// Turns the nodes of a data leaf page into decoded records: the record header,
// the fixed columns, the variable-offset array and the tagged area, read
// against the table's primary column set. Every position is a 16-bit offset
// from the frame start and every read is checked against the frame.

#include "ese/record_decoder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>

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
uint16_t FrameU16(const RecordFrame& f, size_t pos) { return f.bytes.U16(pos).value_or(0); }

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
    const auto bits = f.bytes.U8(at);
    return bits && ((*bits >> ((id - 1) % 8)) & 1) != 0;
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

// The first tagged entry of each id. A record has a few tens of entries at
// most and the decoder asks for each of its columns, present or not, so the
// entries are placed in a table by the low byte of their id; ids that share
// a place are looked for among all entries.
class TaggedLookup {
public:
    // places is the caller's table, kept to be reused from record to record.
    TaggedLookup(const std::vector<TaggedEntry>& entries, std::array<uint8_t, 256>& places)
        : m_entries(entries), m_places(places) {
        if (entries.size() >= kShared) return;  // too many for the table: a walk
        m_places.fill(kEmpty);
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t& place = m_places[entries[i].columnId & 0xFF];
            if (place == kEmpty)
                place = static_cast<uint8_t>(i);
            else if (place != kShared && entries[place].columnId != entries[i].columnId)
                place = kShared;
        }
    }
    const TaggedEntry* Find(uint16_t id) const {
        if (m_entries.size() < kShared) {
            const uint8_t place = m_places[id & 0xFF];
            if (place == kEmpty) return nullptr;
            if (place != kShared)
                return m_entries[place].columnId == id ? &m_entries[place] : nullptr;
        }
        for (const TaggedEntry& e : m_entries)
            if (e.columnId == id) return &e;
        return nullptr;
    }

private:
    static constexpr uint8_t kEmpty = 0xFF;
    static constexpr uint8_t kShared = 0xFE;
    const std::vector<TaggedEntry>& m_entries;
    std::array<uint8_t, 256>& m_places;
};

// Adds a copy of len bytes at pos of the frame, or an empty value when they
// do not lie inside it.
inline void AddFromFrame(CDbRecordBuilder& out, const RecordFrame& f, size_t pos, size_t len,
                         CColumnValue::LongValueMark mark = CColumnValue::LongValueMark::kUnknown) {
    if (len > 0 && f.bytes.Contains(pos, len))
        out.Add(f.bytes.data() + pos, static_cast<uint32_t>(len), mark);
    else
        out.AddEmpty(mark);
}

// Adds a column's default value (a copy with its mark), or an empty value.
void AddDefault(CDbRecordBuilder& out, const SchemaColumn& col) {
    if (col.defaultValue && !col.defaultValue->IsEmpty())
        out.Add(col.defaultValue->Data(), col.defaultValue->Length(),
                col.defaultValue->GetLongValueMark());
    else
        out.AddEmpty();
}

// Where a record's tagged area lies: its frame position, its start
// relative to the variable-offset array, and its size.
struct TaggedArea {
    size_t framePosition = 0;
    uint16_t start = 0;
    uint16_t size = 0;
};

}  // namespace

uint16_t ExpectedVariableOffsets(const CTableSchema& set, uint8_t lastVariableId,
                                 bool countUnlisted) {
    uint16_t expected = 0;
    bool lastKnown = false;
    for (const SchemaColumn& col : set.Columns()) {
        if (col.id >= kFirstVariableColumnId && col.id < kFirstTaggedColumnId) {
            ++expected;
            if (col.id == lastVariableId) {
                lastKnown = true;
                break;
            }
        }
    }
    // A record can hold variable columns that the column set lacks (the
    // catalog's own rows carry more than its fixed list names); its header
    // still says how many offsets precede the variable data.
    if (countUnlisted && !lastKnown && lastVariableId >= kFirstVariableColumnId)
        expected = std::max<uint16_t>(expected, U16(lastVariableId - kFirstVariableColumnId + 1));
    return expected;
}

// How many offsets the array really holds: the offsets (each the end of its
// entry's data after the array) rise, and the one that ends exactly at the
// area's end is the last; a falling or overlong offset ends the array before it.
uint16_t PresentVariableOffsets(const RecordFrame& frame, uint16_t variableArray, uint16_t areaSize,
                                uint16_t expected) {
    if (expected == 0) return 0;
    uint16_t previous = 0;
    for (uint32_t i = 0; i < areaSize / 2u; ++i) {
        if (i > expected) return expected;
        uint16_t offset = FrameU16(frame, size_t{variableArray} + 2 * i);
        if (offset & kNullVariableEntry) offset &= kNullEntryMask;
        const uint32_t end = offset + 2 * (i + 1);
        if (end == areaSize) return U16(i + 1);
        if ((i > 0 && offset < previous) || end > areaSize) return U16(i);
        previous = offset;
    }
    return 0;
}

namespace {

// The offset count the record header's last variable column id gives (one
// offset for every id from the first variable one up to it; 127: none),
// when the array and the data its offsets end at lie inside the area;
// nothing when a header cannot be right.
std::optional<uint16_t> HeaderVariableOffsetCount(const RecordFrame& frame, uint16_t variableArray,
                                                  uint16_t areaSize, uint8_t lastVariableId) {
    if (lastVariableId == kFirstVariableColumnId - 1) return 0;
    if (lastVariableId >= kFirstVariableColumnId) {
        const uint32_t count = uint32_t{lastVariableId} - kFirstVariableColumnId + 1;
        uint32_t dataEnd = 0;
        for (uint32_t i = 0; i < count && 2 * count <= areaSize; ++i) {
            const auto word = frame.bytes.U16(size_t{variableArray} + 2 * i);
            if (!word) break;
            if (!(*word & kNullVariableEntry)) dataEnd = *word;
            if (i + 1 == count && 2 * count + dataEnd <= areaSize) return U16(count);
        }
    }
    return std::nullopt;
}

}  // namespace

uint16_t VariableOffsetCount(const RecordFrame& frame, uint16_t variableArray, uint16_t areaSize,
                             uint8_t lastVariableId, uint16_t expected) {
    // A header that cannot be right leaves the count to the offsets themselves.
    if (const auto count =
            HeaderVariableOffsetCount(frame, variableArray, areaSize, lastVariableId))
        return *count;
    return PresentVariableOffsets(frame, variableArray, areaSize, expected);
}

// The count entries of the variable-offset array; dataEnd gets the end of
// the variable data relative to the array, where the tagged area begins.
void ReadVariableEntries(const RecordFrame& frame, uint16_t variableArray, uint16_t count,
                         uint16_t& dataEnd, std::vector<VariableEntry>& entries) {
    entries.clear();
    uint16_t previousEnd = 0;
    for (uint16_t j = 0; j < count; ++j) {
        const uint16_t word = FrameU16(frame, size_t{variableArray} + 2 * j);
        VariableEntry entry;
        entry.position = U16(2 * count + previousEnd);
        if (!(word & kNullVariableEntry)) {
            entry.length = U16(word - previousEnd);
            previousEnd = word;
        }
        entries.push_back(entry);
    }
    dataEnd = U16(2 * count + previousEnd);
}

namespace {

// The tagged area of the oldest format: each value follows its own
// id and size word (12 bits of size; 0x8000 in the top bits marks a flag byte).
void ReadOldestTaggedEntries(const RecordFrame& frame, const TaggedArea& area,
                             std::vector<TaggedEntry>& tagged) {
    const size_t at = area.framePosition;
    uint32_t pos = 0;
    while (pos < area.size) {
        const auto id = frame.bytes.U16(at + pos);
        const auto word = frame.bytes.U16(at + pos + 2);
        if (!id || !word) break;
        const uint16_t size = *word & 0x0FFF;
        if (pos + 4 + size > area.size) break;
        TaggedEntry entry;
        entry.columnId = *id;
        const bool flagged = (*word & 0xF000) == 0x8000;
        entry.flagByte = frame.bytes.U8(at + pos + 4).value_or(0);
        entry.hasFlagByte = flagged;
        entry.position = U16(area.start + pos + 4 + (flagged ? 1 : 0));
        entry.length = flagged ? U16(size > 0 ? size - 1 : 0) : size;
        tagged.push_back(entry);
        pos += 4 + size;
    }
}

// The tagged area of later formats: an array of (id, offset) pairs, then the
// values, each running to the next one's offset. Small pages keep 13 bits of
// offset and a bit for a flag byte; large pages 15 bits and a flag byte always.
void ReadTaggedEntries(const RecordFrame& frame, const TaggedArea& area, bool large,
                       const CTableSchema& set, std::vector<TaggedEntry>& tagged) {
    const ColumnIdLookup known(set);
    const size_t at = area.framePosition;
    uint32_t previousEnd = 0;  // offset + 1 of the previous accepted entry
    // The values start right after the entries, at the first entry's
    // offset: what follows there is data, and data taken for an entry would
    // cut the value before it short.
    uint32_t valuesStart = area.size;
    uint16_t previousOffset = 0;
    uint32_t previousSkip = 0;  // 1 when the previous value begins with a flag byte
    // Each value runs to the next accepted entry's offset, the last one to
    // the area's end; a value's place is written once its end is known.
    const auto close = [&](uint32_t end) {
        tagged.back().length = U16(end - previousOffset - previousSkip);
    };
    const size_t first = tagged.size();
    for (uint32_t i = 0; i < area.size / 4u && 4 * i < valuesStart; ++i) {
        const uint16_t id = FrameU16(frame, at + 4 * i);
        const uint16_t word = FrameU16(frame, at + 4 * i + 2);
        const uint16_t offset =
            large ? (word & kLargeTaggedOffsetMask) : (word & kOldTaggedOffsetMask);
        const bool hasFlag = large || (word & kOldTaggedHasFlagByte);
        const uint32_t skip = hasFlag ? 1 : 0;
        const uint32_t end = uint32_t{offset} + 1;
        // The value, after its flag byte where it has one, holds a byte of
        // the area at least: a one-byte value may end the record.
        if (!(offset + skip < area.size) || id == 0 || !known.Has(id)) break;
        if (tagged.size() > first) {
            if (!(end > previousEnd)) break;
            close(offset);
        } else {
            valuesStart = offset;
        }
        TaggedEntry entry;
        entry.columnId = id;
        const auto flagByte = hasFlag ? frame.bytes.U8(at + offset) : std::nullopt;
        entry.flagByte = flagByte.value_or(0);
        entry.hasFlagByte = flagByte.has_value();
        entry.position = U16(area.start + offset + skip);
        tagged.push_back(entry);
        previousOffset = offset;
        previousSkip = skip;
        previousEnd = end;
    }
    if (tagged.size() > first) close(area.size);
}

// The fixed columns' data of a record: from start up to the variable-offset
// array at end, closed by the null bitmap.
struct FixedData {
    const RecordFrame& frame;
    uint16_t start;
    uint16_t end;
    uint8_t lastFixedId;

    // Whether the column's size bytes at the cursor are read. Besides the
    // cursor test, a column that the record header counts among its fixed
    // columns is read when its bytes end by the variable-offset array: a
    // last fixed column of 1 or 2 bytes starts less than 4 bytes before it.
    bool Holds(uint32_t id, uint16_t cursor, uint16_t size) const {
        const bool counted = id <= lastFixedId && uint32_t{cursor} + size <= end;
        return (cursor <= U16(end - 4) || counted) && frame.bytes.Contains(cursor, size);
    }
    // Adds the column's bytes at the cursor (the value itself, never a
    // long-value reference); no value when the null bitmap says so.
    void Add(CDbRecordBuilder& out, uint32_t id, uint16_t cursor, uint16_t size) const {
        if (FixedColumnIsNull(frame, start, end, lastFixedId, id))
            out.AddEmpty();
        else
            AddFromFrame(out, frame, cursor, size, CColumnValue::LongValueMark::kInline);
    }
};

// Whether a tagged value is a separated long value's reference: only when
// its flag byte says so. Every layout marks it there; a value stored
// without a flag byte (the small-page layouts write one only where it says
// something) is the data itself, however short.
CColumnValue::LongValueMark TaggedValueMark(const TaggedEntry& entry) {
    if (entry.hasFlagByte && (entry.flagByte & kTaggedFlagLongValue))
        return CColumnValue::LongValueMark::kSeparated;
    return CColumnValue::LongValueMark::kInline;
}

// The value of a column kept in the variable area or (tagged) in the tagged
// area, at the entry's position after the variable-offset array: the
// column's default when the entry is empty, no value when it leaves the
// frame. A tagged value is restored when asked and marked as a long-value
// reference or not (see TaggedValueMark).
void AddStoredValue(CDbRecordBuilder& out, std::vector<uint8_t>& restored, const RecordFrame& frame,
                    uint16_t variableArray, const SchemaColumn& col, bool hasDefault,
                    const TaggedEntry& entry, bool tagged, bool restore) {
    if (entry.length == 0) return hasDefault ? AddDefault(out, col) : out.AddEmpty();
    if (uint32_t{entry.position} + variableArray >= frame.size ||
        uint32_t{entry.position} + entry.length + variableArray > frame.size)
        return out.AddEmpty();
    // Only a tagged value can be separated: the variable data holds values
    // themselves.
    const auto mark = tagged ? TaggedValueMark(entry) : CColumnValue::LongValueMark::kInline;
    const size_t at = size_t{variableArray} + entry.position;
    // Only a value its flag byte marks as compressed can be restored; the
    // others are copied straight from the page.
    if (restore && frame.bytes.Contains(at, entry.length) &&
        DecompressColumnInto(frame.bytes.data() + at, entry.length, entry.flagByte, restored))
        return out.Add(restored.data(), static_cast<uint32_t>(restored.size()), mark);
    AddFromFrame(out, frame, at, entry.length, mark);
}

// The column filters of the scopes alive on this thread, latest last.
struct ColumnFilter {
    const CTableDef* table;
    const DecodedColumnsScope* scope;
};

std::vector<ColumnFilter>& ColumnFilters() {
    thread_local std::vector<ColumnFilter> filters;
    return filters;
}

// The filter of the table's records; null when all columns are decoded.
const ColumnFilter* FilterOf(const CTableDef* table) {
    const std::vector<ColumnFilter>& filters = ColumnFilters();
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (it->table == table) return &*it;
    return nullptr;
}

// Types whose values lie in the tagged area whatever the record holds.
bool IsTaggedType(uint32_t type) {
    return type > 17 || type == kColumnLongBinary || type == kColumnLongText || type == kColumnSlv;
}

// The buffers of one record's decoding, kept from record to record (one
// set per thread) so that a record costs no allocation beyond its own.
struct DecoderScratch {
    std::vector<VariableEntry> variable;
    std::vector<TaggedEntry> tagged;
    std::array<uint8_t, 256> taggedPlaces;
    std::vector<uint8_t> restored;
    CDbRecordBuilder values;
    // The last record a row sink refused: the next record is built in its
    // storage, so a read whose rows are all handed on allocates none.
    std::unique_ptr<CDbRecord> spare;

    // A damaged or unusual record can grow a buffer far past the usual
    // size; that memory is not kept for the records after it.
    void Trim() {
        constexpr size_t kKeep = size_t{1} << 20;
        if (restored.capacity() > kKeep) std::vector<uint8_t>().swap(restored);
        if (values.Capacity() > kKeep) values = CDbRecordBuilder();
        if (spare && spare->Capacity() > kKeep) spare.reset();
    }
};

DecoderScratch& Scratch() {
    thread_local DecoderScratch scratch;
    return scratch;
}

// Where each column of the table's primary set lies, found once for the
// columns as they are rather than for every record.
const std::vector<ColumnDecodeStep>& DecodeStepsOf(const CTableDef& table) {
    std::vector<ColumnDecodeStep>& steps = table.DecodeSteps();
    const auto& columns = table.primary.Columns();
    if (steps.size() == columns.size()) return steps;
    steps.clear();
    steps.reserve(columns.size());
    uint16_t variableColumns = 0;
    for (const SchemaColumn& col : columns) {
        ColumnDecodeStep step;
        step.id = col.id;
        step.codePage = IsTextColumnType(col.type) ? col.codePage : 0;
        step.keep = col.keep != 0;
        step.hasDefault = col.defaultValue && !col.defaultValue->IsEmpty();
        bool isSecond = false;
        table.IsSecondSetColumn(col.id, col.name, isSecond);
        if (isSecond || IsTaggedType(col.type)) {
            step.kind = ColumnDecodeStep::kTagged;
        } else if (IsFixedType(col.type)) {
            step.kind = ColumnDecodeStep::kFixed;
            step.size = CPageReader::FixedColumnSize(col.type);
        } else if (col.id < kFirstVariableColumnId) {
            // A variable type among the fixed columns takes its schema size.
            step.kind = ColumnDecodeStep::kSized;
            step.size = static_cast<uint16_t>(col.size);
        } else {
            step.kind = ColumnDecodeStep::kVariable;
            step.variableIndex = variableColumns++;
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

DecodedColumnsScope::DecodedColumnsScope(const CTableDef& table, const std::vector<bool>& decoded)
    : m_table(&table), m_decoded(decoded.begin(), decoded.end()) {
    ColumnFilters().push_back({m_table, this});
}

DecodedColumnsScope::~DecodedColumnsScope() {
    std::vector<ColumnFilter>& filters = ColumnFilters();
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (it->scope == this) {
            filters.erase(std::next(it).base());
            break;
        }
}

const std::vector<DecodedColumnsScope::Visit>& DecodedColumnsScope::Visits() const {
    if (m_visitsVersions[0] != m_table->primary.Version() ||
        m_visitsVersions[1] != m_table->second.Version()) {
        m_visitsVersions[0] = m_table->primary.Version();
        m_visitsVersions[1] = m_table->second.Version();
        m_visits.clear();
        const std::vector<ColumnDecodeStep>& steps = DecodeStepsOf(*m_table);
        for (size_t i = 0; i < steps.size(); ++i) {
            const bool fixedData = steps[i].kind == ColumnDecodeStep::kFixed ||
                                   steps[i].kind == ColumnDecodeStep::kSized;
            const bool decoded = i < m_decoded.size() && m_decoded[i] && steps[i].keep;
            if (fixedData || decoded) m_visits.push_back({static_cast<uint32_t>(i), decoded});
        }
    }
    return m_visits;
}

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

bool CPageReader::MatchKeyColumn(const CTableDef* table, const RecordFrame& frame, uint16_t c,
                                 uint16_t vS, uint64_t wanted,
                                 const std::string& columnName) const {
    uint16_t cursor = c;
    for (const SchemaColumn& col : table->primary.Columns()) {
        if (col.name == columnName) {
            // A key column that the record marks null matches no key.
            const auto lastFixedId = frame.bytes.U8(size_t{c} - 4);
            const bool null = lastFixedId && FixedColumnIsNull(frame, c, vS, *lastFixedId, col.id);
            const auto value =
                cursor <= U16(vS - 4) && !null ? frame.bytes.U64(cursor) : std::nullopt;
            return value.value_or(0) == wanted;
        }
        if (col.id < 1 || col.id > 127) return false;
        cursor = U16(cursor + static_cast<int32_t>(col.size));
    }
    return false;
}

bool CPageReader::ParseLeafPage(PageBuffer& page, CTableDef* table, int64_t messageKey,
                                RowTarget* target, uint64_t folderKey) const {
    if (table == nullptr) return false;
    std::vector<PageTag> tags;
    ReadTags(page, tags);
    ReadLeafNodes(page, tags, table, messageKey, target, folderKey);
    return true;
}

void CPageReader::ReadLeafNodes(const PageBuffer& page, const std::vector<PageTag>& tags,
                                CTableDef* table, int64_t messageKey, RowTarget* target,
                                uint64_t folderKey) const {
    const size_t h = HeaderSize();
    for (size_t i = 0; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        // Tag 0 holds the page's common key prefix, never a record: decoded
        // as one it would add a row of garbage for every leaf page.
        if (i == 0 || (tag.flags & kTagFlagDeleted)) continue;
        const size_t node = h + tag.offset;
        if (tag.flags <= 1) {
            if (!ReadRecord(table, page, node - 2, U16(tag.size + 2), messageKey, target,
                            folderKey))
                ReadRecord(table, page, node, tag.size, messageKey, target, folderKey);
        } else {
            ReadRecord(table, page, node, tag.size, messageKey, target, folderKey);
        }
    }
}

bool CPageReader::ReadRecord(CTableDef* table, const PageBuffer& page, size_t frameStart,
                             uint16_t frameSize, int64_t messageKey, RowTarget* target,
                             uint64_t folderKey) const {
    if (table == nullptr || frameStart >= page.size()) return false;
    const RecordFrame frame{
        ByteView(page.data() + frameStart, std::min<size_t>(frameSize, page.size() - frameStart)),
        frameSize};
    const uint16_t k = FrameU16(frame, 2);
    if (k >= frameSize) return false;
    const std::optional<RecordHeader> header = RecordHeaderOf(frame, k);
    if (!header) return false;
    // The fixed data starts 4 bytes into the record, so an end of 4 is a
    // record without fixed columns (all its columns tagged), not a damaged one.
    if (header->fixedEnd < 4) return false;
    // Positions in a frame are 16-bit: a header near the frame's end wraps.
    const uint16_t fixedStart = U16(header->FixedStart());
    const uint16_t variableArray = U16(header->VariableArray());
    if (fixedStart == 0 || variableArray == 0) return false;

    std::unique_ptr<CDbRecord> record =
        DecodeRecord(table, frame, fixedStart, variableArray, U16(frameSize - variableArray),
                     folderKey, messageKey, header->lastVariableId, header->lastFixedId);
    if (!record) return false;
    if (rowSink != nullptr && !rowSink->OnRow(*table, record.get(), messageKey, target)) {
        // Refused: its storage serves the next record.
        Scratch().spare = std::move(record);
        return true;
    }
    record->ShrinkToFit();
    table->records.Append(std::move(record));
    return true;
}

std::unique_ptr<CDbRecord> CPageReader::DecodeRecord(const CTableDef* table,
                                                     const RecordFrame& frame, uint16_t fixedStart,
                                                     uint16_t variableArray,
                                                     uint16_t variableAreaSize, uint64_t folderKey,
                                                     int64_t messageKey, uint8_t lastVariableId,
                                                     uint8_t lastFixedId) const {
    const CTableSchema& set = table->primary;
    const uint16_t frameSize = frame.size;

    // Key filters of the per-mailbox tables.
    if (formatUpdate >= 17) {
        if (folderKey != 0 &&
            !MatchKeyColumn(table, frame, fixedStart, variableArray, folderKey, "Q6748"))
            return nullptr;
        if (messageKey != 0) {
            const auto wanted = static_cast<uint64_t>(ReverseBytes64(messageKey));
            if (!MatchKeyColumn(table, frame, fixedStart, variableArray, wanted, "N67b0") &&
                !MatchKeyColumn(table, frame, fixedStart, variableArray, wanted, "N65f9"))
                return nullptr;
        }
    }

    // The variable entries and the tagged area, both after the offset array.
    DecoderScratch& scratch = Scratch();
    std::vector<VariableEntry>& variable = scratch.variable;
    std::vector<TaggedEntry>& tagged = scratch.tagged;
    variable.clear();
    tagged.clear();
    if (frameSize > variableArray) {
        // The column set is walked for the expected count only when the
        // header's count cannot be taken.
        const auto headerCount =
            HeaderVariableOffsetCount(frame, variableArray, variableAreaSize, lastVariableId);
        const uint16_t count =
            headerCount ? *headerCount
                        : PresentVariableOffsets(frame, variableArray, variableAreaSize,
                                                 ExpectedVariableOffsets(set, lastVariableId));
        uint16_t variableEnd = 0;
        ReadVariableEntries(frame, variableArray, count, variableEnd, variable);
        const auto taggedSize = U16(variableAreaSize - variableEnd);
        if (taggedSize != 0 && variableEnd <= variableAreaSize) {
            const TaggedArea area{size_t{variableArray} + variableEnd, variableEnd, taggedSize};
            if (formatUpdate <= 2)
                ReadOldestTaggedEntries(frame, area, tagged);
            else
                ReadTaggedEntries(frame, area, IsLargePageLayout(), set, tagged);
        }
    }

    // One value per column of the primary set.
    const FixedData fixed{frame, fixedStart, variableArray, lastFixedId};
    const TaggedLookup taggedLookup(tagged, scratch.taggedPlaces);
    CDbRecordBuilder& values = scratch.values;
    values.Clear();
    const std::vector<ColumnDecodeStep>& steps = DecodeStepsOf(*table);
    const bool restoreTagged = RestoresCompressedValues();
    uint16_t cursor = fixedStart;
    // With a column filter only the columns that place others or are asked
    // for are looked at; the others get their empty value unseen.
    const ColumnFilter* filter = FilterOf(table);
    const auto* visits = filter ? &filter->scope->Visits() : nullptr;
    const size_t visited = visits ? visits->size() : steps.size();
    size_t filled = 0;  // values added so far: one a column before position
    for (size_t k = 0; k < visited; ++k) {
        const size_t position = visits ? (*visits)[k].position : k;
        if (position > filled) values.AddEmpties(position - filled);
        filled = position + 1;
        const ColumnDecodeStep& step = steps[position];
        const bool keep = visits ? (*visits)[k].decoded : step.keep;
        bool added = false;
        bool inTaggedArea = false;
        TaggedEntry entry;  // where the value lies after the offset array
        switch (step.kind) {
            case ColumnDecodeStep::kTagged:
                inTaggedArea = true;
                break;
            case ColumnDecodeStep::kFixed:
                if (fixed.Holds(step.id, cursor, step.size)) {
                    if (keep) {
                        fixed.Add(values, step.id, cursor, step.size);
                        added = true;
                    }
                    cursor = U16(cursor + step.size);
                } else if (step.hasDefault) {
                    if (keep) {
                        AddDefault(values, set.Column(position));
                        added = true;
                    }
                } else {
                    inTaggedArea = true;
                }
                break;
            case ColumnDecodeStep::kSized:
                if (keep) {
                    fixed.Add(values, step.id, cursor, step.size);
                    added = true;
                }
                cursor = U16(cursor + step.size);
                break;
            case ColumnDecodeStep::kVariable:
                // The column takes the offset array's entry at its place
                // among the variable columns; an empty or missing one sends
                // the reader to the tagged area.
                if (step.variableIndex < variable.size() &&
                    variable[step.variableIndex].length != 0)
                    entry = TaggedEntry{U16(step.id), variable[step.variableIndex].position,
                                        variable[step.variableIndex].length};
                else
                    inTaggedArea = true;
                break;
        }
        // A column the table does not keep is decoded to nothing: its
        // value would only be freed.
        if (keep && !added) {
            const uint16_t id = U16(step.id);
            if (inTaggedArea) {
                const TaggedEntry* found = taggedLookup.Find(id);
                entry = found ? *found : TaggedEntry{id};
            }
            AddStoredValue(values, scratch.restored, frame, variableArray, set.Column(position),
                           step.hasDefault, entry, inTaggedArea,
                           inTaggedArea && id >= kFirstTaggedColumnId && restoreTagged);
            added = true;
        }
        if (!added) values.AddEmpty();
        // A text is read in its column's code page, wherever the record
        // keeps it.
        if (step.codePage != 0) values.SetLastCodePage(step.codePage);
    }
    if (steps.size() > filled) values.AddEmpties(steps.size() - filled);
    auto record = values.Build(std::move(scratch.spare));
    scratch.Trim();
    return record;
}

bool RecordShapeFits(const CTableDef& table, uint8_t lastFixedId, uint8_t lastVariableId,
                     uint16_t fixedEnd) {
    constexpr uint32_t kLastFixedId = 127;
    constexpr uint32_t kNoVariableColumn = 127;
    uint32_t maxFixed = 0, maxVariable = kNoVariableColumn;
    std::array<const SchemaColumn*, kLastFixedId + 1> fixed{};
    for (const CTableSchema* set : {&table.primary, &table.second})
        for (const SchemaColumn& col : set->Columns()) {
            const uint32_t id = col.id & 0xFFFF;
            if (id >= 1 && id <= kLastFixedId) {
                maxFixed = std::max(maxFixed, id);
                if (!fixed[id]) fixed[id] = &col;
            } else if (id <= 255) {
                maxVariable = std::max(maxVariable, id);
            }
        }
    if (lastFixedId > maxFixed || lastVariableId > maxVariable) return false;
    uint32_t expected = 4 + (uint32_t{lastFixedId} + 7) / 8;
    for (uint32_t id = 1; id <= lastFixedId; ++id) {
        // A column the table does not know leaves the length unknown.
        if (!fixed[id]) return true;
        const uint16_t size = CPageReader::FixedColumnSize(fixed[id]->type);
        expected += size != 0 ? size : static_cast<uint16_t>(fixed[id]->size);
    }
    return fixedEnd == expected;
}

void KeepFittingRecords(const CPageReader& reader, const CTableDef& table, const PageBuffer& page,
                        std::vector<PageTag>& tags) {
    const ByteView view = BufferView(page);
    for (size_t i = 1; i < tags.size(); ++i) {
        PageTag& tag = tags[i];
        if (tag.flags & kTagFlagDeleted) continue;
        // The record's frame starts two bytes before its key-length field.
        const std::optional<NodeFrame> node = reader.FrameNode(page, tag);
        const std::optional<uint16_t> keyLength =
            node ? NodeKeyLengthWord(view, reader.pageSize, *node) : std::nullopt;
        const size_t frameStart = node ? node->keyField - 2 : 0;
        const size_t span = node ? node->start + tag.size - frameStart : 0;
        const std::optional<ByteView> bytes =
            keyLength && span <= UINT16_MAX ? view.Sub(frameStart, span) : std::nullopt;
        const std::optional<RecordHeader> header =
            bytes ? RecordHeaderOf(RecordFrame{*bytes, static_cast<uint16_t>(span)}, *keyLength)
                  : std::nullopt;
        if (!header ||
            !RecordShapeFits(table, header->lastFixedId, header->lastVariableId, header->fixedEnd))
            tag.flags |= kTagFlagDeleted;
    }
}
