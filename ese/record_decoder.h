#pragma once
// Pieces of the record decoder that its callers and tests see: the frame a
// record is decoded in and one entry of a record's tagged area.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ese/byte_view.h"

// A node of a leaf page as the decoder addresses it: size is the frame's
// length as its tag gives it, bytes the checked view of those of its bytes
// that lie inside the page buffer; every read goes through the view.
struct RecordFrame {
    ByteView bytes;
    uint16_t size = 0;
};

// One entry of a record's tagged area: the value's start relative to the
// variable-offset array, its length and its flag byte.
struct TaggedEntry {
    uint16_t columnId = 0;
    uint16_t position = 0;
    uint16_t length = 0;
    uint8_t flagByte = 0;
    bool hasFlagByte = false;  // whether flagByte was read from the value
};

// Bits of a tagged value's flag byte.
constexpr uint8_t kTaggedFlagCompressed = 0x02;
constexpr uint8_t kTaggedFlagLongValue = 0x04;
constexpr uint8_t kTaggedFlagMultiValue = 0x08;

class CTableSchema;

// A record's header, which follows its key: the ids of its last fixed and
// last variable column and the end of its fixed data, counted from 4 bytes
// before the fixed data.
struct RecordHeader {
    uint16_t keyLength = 0;
    uint8_t lastFixedId = 0;
    uint8_t lastVariableId = 0;
    uint16_t fixedEnd = 0;

    // Frame positions of the fixed data and of the variable-offset array.
    size_t FixedStart() const { return size_t{keyLength} + 8; }
    size_t VariableArray() const { return size_t{keyLength} + 4 + fixedEnd; }
};

// The header of the record that follows a key of keyLength bytes (the key
// and its length field take the frame's first keyLength + 4 bytes);
// nothing when the header leaves the frame.
inline std::optional<RecordHeader> RecordHeaderOf(const RecordFrame& frame, uint16_t keyLength) {
    const auto lastFixed = frame.bytes.U8(size_t{keyLength} + 4);
    const auto lastVariable = frame.bytes.U8(size_t{keyLength} + 5);
    const auto fixedEnd = frame.bytes.U16(size_t{keyLength} + 6);
    if (!lastFixed || !lastVariable || !fixedEnd) return std::nullopt;
    return RecordHeader{keyLength, *lastFixed, *lastVariable, *fixedEnd};
}

// One entry of a record's variable-offset array: its value's start relative
// to the array and its length (0 for a null entry).
struct VariableEntry {
    uint16_t position = 0;
    uint16_t length = 0;
};

// How many offsets the variable-offset array should hold: the set's
// variable columns up to the record's last one. When that last id is not
// among the set's columns, countUnlisted takes the record header's word
// for it (the id's place among the variable ids) if that is more; without
// it the count is the set's variable columns alone.
uint16_t ExpectedVariableOffsets(const CTableSchema& set, uint8_t lastVariableId,
                                 bool countUnlisted = true);

// How many offsets the array really holds (at most expected), its offsets
// read from variableArray of the frame with areaSize bytes of variable data
// and tagged area following it.
uint16_t PresentVariableOffsets(const RecordFrame& frame, uint16_t variableArray, uint16_t areaSize,
                                uint16_t expected);

// How many offsets the variable-offset array holds: as the record header's
// last variable column id says, when the array and its data fit the
// areaSize bytes that follow it in the frame; otherwise guessed from the
// offsets (PresentVariableOffsets with expected).
uint16_t VariableOffsetCount(const RecordFrame& frame, uint16_t variableArray, uint16_t areaSize,
                             uint8_t lastVariableId, uint16_t expected);

// The count entries of the variable-offset array at variableArray of the
// frame into entries; dataEnd gets the end of the variable data relative to
// the array.
void ReadVariableEntries(const RecordFrame& frame, uint16_t variableArray, uint16_t count,
                         uint16_t& dataEnd, std::vector<VariableEntry>& entries);

class CTableDef;

// Decodes only some columns of one table descriptor's records while the
// scope lives: decoded[i] says whether the column at position i of the
// primary set gets its value; the others get an empty value (their place in
// the record still decides where the columns after them lie). A reader that
// uses a few columns of a table with hundreds spares the copies of the
// rest. Scopes nest; the latest one for a descriptor applies.
class DecodedColumnsScope {
public:
    DecodedColumnsScope(const CTableDef& table, const std::vector<bool>& decoded);
    ~DecodedColumnsScope();
    DecodedColumnsScope(const DecodedColumnsScope&) = delete;
    DecodedColumnsScope& operator=(const DecodedColumnsScope&) = delete;

    // The columns a record's decoding visits, by position, and whether each
    // is decoded: every column of the fixed data (their places decide where
    // the next one lies) and the decoded columns; the others get their
    // empty value without a look. Made for the table's columns as they are
    // when a record is decoded.
    struct Visit {
        uint32_t position;
        bool decoded;
    };
    const std::vector<Visit>& Visits() const;

private:
    const CTableDef* m_table;
    std::vector<uint8_t> m_decoded;  // a byte a column
    mutable std::vector<Visit> m_visits;
    mutable uint64_t m_visitsVersions[2] = {0, 0};  // of the primary and second set
};
