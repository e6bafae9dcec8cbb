#include "ese/keys.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ese/byte_view.h"

namespace {

constexpr uint8_t kSegmentByte = 0x7F;
constexpr size_t kKeyBufferSize = 20;

using KeyBuffer = std::array<uint8_t, kKeyBufferSize>;

uint32_t LengthOf(const CColumnValue* v) { return v ? v->Length() : 0; }

// Copies at most max bytes of the value to buffer position at.
template <size_t N>
void CopyInto(std::array<uint8_t, N>& buffer, size_t at, const CColumnValue* v, size_t max) {
    const size_t n = std::min({size_t{LengthOf(v)}, max, N - at});
    if (n) std::memcpy(buffer.data() + at, v->Data(), n);
}

// Skips a segment byte before the number, or a one-byte first segment and
// the segment byte of the one that follows it.
int64_t SegmentedNumber(const KeyBuffer& b) {
    size_t start = 0;
    if (b[0] == kSegmentByte) start = b[2] == kSegmentByte ? 3 : 1;
    // start is at most 3 of the buffer's 20 bytes: the read always succeeds.
    return static_cast<int64_t>(ByteView(b.data(), b.size()).U64BigEndian(start).value_or(0));
}

}  // namespace

int64_t KeyToInt64(const CColumnValue* key) {
    if (LengthOf(key) == 0) return 0;
    KeyBuffer b{};
    CopyInto(b, 0, key, kKeyBufferSize);
    return SegmentedNumber(b);
}

int64_t PrefixedKeyToInt64(const CColumnValue* prefix, const CColumnValue* suffix,
                           uint16_t prefixLength) {
    KeyBuffer b{};
    CopyInto(b, 0, prefix, kKeyBufferSize);
    if (prefixLength <= 8) {
        std::fill(b.begin() + prefixLength, b.end(), 0);
        CopyInto(b, prefixLength, suffix, 9);
    }
    return SegmentedNumber(b);
}

int64_t KeyWithPrefixToInt64(const CColumnValue* prefix, const CColumnValue* suffix,
                             uint16_t prefixLength) {
    std::array<uint8_t, 8> b{};
    CopyInto(b, 0, prefix, 7);
    if (prefixLength < 8) {
        std::fill(b.begin() + prefixLength, b.end(), 0);
        CopyInto(b, prefixLength, suffix, 7);
    }
    return static_cast<int64_t>(ByteView(b.data(), b.size()).U64BigEndian(0).value_or(0));
}

int64_t ValueToInt64(const CColumnValue* value) {
    std::array<uint8_t, 8> b{};
    CopyInto(b, 0, value, 8);
    return static_cast<int64_t>(ByteView(b.data(), b.size()).U64BigEndian(0).value_or(0));
}

int64_t ReverseBytes64(int64_t number) {
    return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(number)));
}
