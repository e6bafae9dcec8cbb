#pragma once
// Pieces of the record decoder that its callers and tests see: the frame a
// record is decoded in and one entry of a record's tagged area.

#include <cstddef>
#include <cstdint>

// A node of a leaf page as the decoder addresses it: p is the frame's first
// byte and size its length. available is how many bytes from p lie inside
// the page buffer; no byte at or past min(size, available) is ever read.
struct RecordFrame {
    const uint8_t* p = nullptr;
    uint16_t size = 0;
    size_t available = 0;

    // Whether len bytes at pos lie inside the frame and the buffer.
    bool Has(size_t pos, size_t len) const {
        const size_t end = size < available ? size : available;
        return pos <= end && len <= end - pos;
    }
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
