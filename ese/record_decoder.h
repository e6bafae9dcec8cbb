#pragma once
// Pieces of the record decoder that its callers and tests see: the frame a
// record is decoded in and one entry of a record's tagged area.

#include <cstddef>
#include <cstdint>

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
