#include "ese/decompress.h"

#include <algorithm>
#include <cstddef>

#include "ese/byte_view.h"

namespace {

// The top five bits of a compressed value's first byte name the scheme it
// was stored with. Later versions of the format add schemes of their own
// (Xpress9, Xpress10); a value in one of those is returned as stored rather
// than decoded as something it is not.
enum CompressionScheme : uint8_t {
    kSchemeSevenBitAscii = 1,
    kSchemeSevenBitUnicode = 2,
    kSchemeXpress = 3,
};
// The restored LZ77 output never exceeds this many bytes.
constexpr size_t kLz77OutputSize = 65536;

// 7-bit text; a Unicode value had UTF-16 characters below 128 and gets
// them back as such, so that it reads as the column's type says. The low
// three bits of the header byte give the number of bits used in the last
// byte, less one: the bits left over there are padding, not a character.
void UnpackSevenBit(const uint8_t* in, size_t length, bool unicode, std::vector<uint8_t>& out) {
    const size_t characters = length < 2 ? 0 : (8 * (length - 2) + (in[0] & 7) + 1) / 7;
    const size_t wanted = characters * (unicode ? 2 : 1);
    out.resize(wanted);
    const size_t step = unicode ? 2 : 1;
    size_t n = 0;
    size_t i = 1;
    // Seven bytes hold exactly eight characters: whole groups of them are
    // unpacked at once while all eight are wanted.
    while (i + 7 <= length && n + 8 * step <= wanted) {
        uint64_t group = 0;
        for (size_t k = 0; k < 7; ++k) group |= uint64_t{in[i + k]} << (8 * k);
        for (size_t k = 0; k < 8; ++k) {
            out[n] = static_cast<uint8_t>((group >> (7 * k)) & 0x7F);
            if (unicode) out[n + 1] = 0;
            n += step;
        }
        i += 7;
    }
    uint32_t bits = 0;
    int held = 0;
    for (; i < length && n < wanted; ++i) {
        bits |= static_cast<uint32_t>(in[i]) << held;
        held += 8;
        while (held >= 7 && n < wanted) {
            out[n++] = static_cast<uint8_t>(bits & 0x7F);
            if (unicode) out[n++] = 0;
            bits >>= 7;
            held -= 7;
        }
    }
    out.resize(n);
}

// Restores the stream and keeps at most limit bytes of it; whether the
// stream held all it was to restore and ended there, as an encoder leaves
// it: at most one unused flag word may follow the last element.
bool UnpackLz77(const uint8_t* in, size_t length, size_t limit, std::vector<uint8_t>& out) {
    const ByteView input(in, length);
    const size_t total = input.U16(1).value_or(0);
    // Only the first total bytes are ever written; the rest, up to where a
    // last match ends, stays zero.
    out.assign(total, 0);
    // The stream follows the header byte and the output length; every read
    // fails at the end of the input.
    ByteCursor stream(input, 3);
    size_t pos = 0;  // may run past total by the length of a last match
    uint32_t flagWord = 0;
    int flagBits = 0;
    bool nibblePending = false;
    uint32_t nibbleByte = 0;
    while (pos < total) {
        if (flagBits == 0) {
            const auto word = stream.U32();
            if (!word) break;
            flagWord = *word;
            flagBits = 32;
        }
        const bool match = (flagWord & 0x80000000u) != 0;
        flagWord <<= 1;
        --flagBits;
        if (!match) {
            const auto literal = stream.U8();
            if (!literal) break;
            out[pos++] = *literal;
            continue;
        }
        const auto matchWord = stream.U16();
        if (!matchWord) break;
        const size_t distance = (*matchWord >> 3) + 1;
        size_t length = *matchWord & 7;
        if (length < 7) {
            length += 3;
        } else {
            uint32_t nibble;
            if (!nibblePending) {
                const auto shared = stream.U8();
                if (!shared) break;
                nibbleByte = *shared;
                nibble = nibbleByte & 0xF;
                nibblePending = true;
            } else {
                nibble = nibbleByte >> 4;
                nibblePending = false;
            }
            if (nibble < 15) {
                length = nibble + 10;
            } else {
                const auto lengthByte = stream.U8();
                if (!lengthByte) break;
                if (*lengthByte < 255) {
                    length = *lengthByte + 25;
                } else {
                    const auto lengthWord = stream.U16();
                    if (!lengthWord) break;
                    length = *lengthWord + 3;
                }
            }
        }
        // Bytes whose source lies before the output's start are left zero;
        // the position still counts them.
        for (size_t k = 0; k < length; ++k, ++pos) {
            if (pos < total && pos >= distance) out[pos] = out[pos - distance];
        }
    }
    out.resize(std::min({pos, kLz77OutputSize, limit}));
    return pos >= total && length - std::min(length, stream.Position()) <= 4;
}

}  // namespace

bool DecompressColumnInto(const uint8_t* in, size_t length, uint8_t flagByte,
                          std::vector<uint8_t>& out) {
    if (length == 0 || flagByte == 0xFF || (flagByte & kCompressedValueFlag) == 0) return false;
    switch (in[0] >> 3) {
        case kSchemeSevenBitAscii:
        case kSchemeSevenBitUnicode:
            UnpackSevenBit(in, length, in[0] >> 3 == kSchemeSevenBitUnicode, out);
            return true;
        case kSchemeXpress:
            if (length <= 3) return false;
            UnpackLz77(in, length, kLz77OutputSize, out);
            return true;
        default:
            return false;
    }
}

void DecompressColumn(std::vector<uint8_t>& value, uint8_t flagByte) {
    std::vector<uint8_t> restored;
    if (DecompressColumnInto(value.data(), value.size(), flagByte, restored)) value.swap(restored);
}

void DecompressColumn(CColumnValue& value, uint8_t flagByte) {
    std::vector<uint8_t> restored;
    if (DecompressColumnInto(value.Data(), value.Length(), flagByte, restored))
        value.SetData(restored.data(), static_cast<uint32_t>(restored.size()));
}

ChunkRestore RestoreChunk(const uint8_t* in, size_t length, size_t limit,
                          std::vector<uint8_t>& out) {
    if (length == 0) return ChunkRestore::kNotCompressed;
    switch (in[0] >> 3) {
        case kSchemeSevenBitAscii:
        case kSchemeSevenBitUnicode:
            UnpackSevenBit(in, length, in[0] >> 3 == kSchemeSevenBitUnicode, out);
            if (out.size() > limit) out.resize(limit);
            return ChunkRestore::kWhole;
        case kSchemeXpress:
            if (length <= 3) return ChunkRestore::kNotCompressed;
            return UnpackLz77(in, length, limit, out) ? ChunkRestore::kWhole
                                                      : ChunkRestore::kBroken;
        default:
            return ChunkRestore::kNotCompressed;
    }
}
