#include "ese/decompress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// The scheme a compressed value is stored with, when its first byte names
// one this reader knows and the value is long enough to hold it.
std::optional<CompressionScheme> SchemeOf(const uint8_t* in, size_t length) {
    if (length == 0) return std::nullopt;
    switch (in[0] >> 3) {
        case kSchemeSevenBitAscii:
            return kSchemeSevenBitAscii;
        case kSchemeSevenBitUnicode:
            return kSchemeSevenBitUnicode;
        case kSchemeXpress:
            // The header byte and the output length come before the stream.
            if (length <= 3) return std::nullopt;
            return kSchemeXpress;
        default:
            return std::nullopt;
    }
}

// The characters a 7-bit text holds. The low three bits of the header byte
// give the number of bits used in the last byte, less one: the bits left
// over there are padding, not a character.
size_t SevenBitCharacters(const uint8_t* in, size_t length) {
    return length < 2 ? 0 : (8 * (length - 2) + (in[0] & 7) + 1) / 7;
}

// 7-bit text; a Unicode value had UTF-16 characters below 128 and gets
// them back as such, so that it reads as the column's type says.
void UnpackSevenBit(const uint8_t* in, size_t length, bool unicode, std::vector<uint8_t>& out) {
    const size_t wanted = SevenBitCharacters(in, length) * (unicode ? 2 : 1);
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

// One back-reference of a Plain LZ77 stream.
struct Lz77Match {
    size_t distance;
    size_t length;
};

// The elements of a Plain LZ77 stream, which follows the header byte and
// the output length: 32-bit flag words whose bits, from the most
// significant down, tell a literal byte (0) from a match (1); a match is a
// 16-bit word of distance and length, a length of 10 or more going on in a
// half-byte (two matches share a byte), then a byte, then a 16-bit word.
// Every read fails at the end of the input.
class Lz77Stream {
public:
    explicit Lz77Stream(ByteView input) : m_input(input), m_stream(input, 3) {}

    // Whether the next element is a match; nothing at the input's end.
    std::optional<bool> NextIsMatch() {
        if (m_flagBits == 0) {
            const auto word = m_stream.U32();
            if (!word) return std::nullopt;
            m_flagWord = *word;
            m_flagBits = 32;
        }
        const bool match = (m_flagWord & 0x80000000u) != 0;
        m_flagWord <<= 1;
        --m_flagBits;
        return match;
    }
    std::optional<uint8_t> Literal() { return m_stream.U8(); }
    std::optional<Lz77Match> Match() {
        const auto word = m_stream.U16();
        if (!word) return std::nullopt;
        const size_t distance = (*word >> 3) + 1;
        const size_t code = *word & 7;
        if (code < 7) return Lz77Match{distance, code + 3};
        const auto nibble = HalfByte();
        if (!nibble) return std::nullopt;
        if (*nibble < 15) return Lz77Match{distance, *nibble + 10u};
        const auto lengthByte = m_stream.U8();
        if (!lengthByte) return std::nullopt;
        if (*lengthByte < 255) return Lz77Match{distance, *lengthByte + 25u};
        const auto lengthWord = m_stream.U16();
        if (!lengthWord) return std::nullopt;
        return Lz77Match{distance, *lengthWord + 3u};
    }
    // Whether the input ends where an encoder ends it after the last
    // element: right there, or after one flag word begun when the one
    // before was used up, none of whose bits is read.
    bool EndsAfterLastElement() const {
        const size_t left = m_input.size() - m_stream.Position();
        return left == 0 || (left == 4 && m_flagBits == 0);
    }

private:
    std::optional<uint32_t> HalfByte() {
        if (m_nibblePending) {
            m_nibblePending = false;
            return m_nibbleByte >> 4;
        }
        const auto shared = m_stream.U8();
        if (!shared) return std::nullopt;
        m_nibbleByte = *shared;
        m_nibblePending = true;
        return m_nibbleByte & 0xF;
    }

    ByteView m_input;
    ByteCursor m_stream;
    uint32_t m_flagWord = 0;
    int m_flagBits = 0;
    bool m_nibblePending = false;
    uint32_t m_nibbleByte = 0;
};

// Restores the stream and keeps at most limit bytes of it; whether it is
// exactly a stream as an encoder writes it: it restores the length its
// header names and no more, every match reaches back into what it restored,
// and the input ends with its last element (see EndsAfterLastElement).
bool UnpackLz77(const uint8_t* in, size_t length, size_t limit, std::vector<uint8_t>& out) {
    const ByteView input(in, length);
    const size_t total = input.U16(1).value_or(0);
    // Only the first total bytes are ever written; the rest, up to where a
    // last match ends, stays zero.
    out.assign(total, 0);
    Lz77Stream stream(input);
    size_t pos = 0;  // may run past total by the length of a last match
    bool reachesBefore = false;
    while (pos < total) {
        const auto match = stream.NextIsMatch();
        if (!match) break;
        if (!*match) {
            const auto literal = stream.Literal();
            if (!literal) break;
            out[pos++] = *literal;
            continue;
        }
        const auto m = stream.Match();
        if (!m) break;
        // Bytes whose source lies before the output's start are left zero;
        // the position still counts them.
        reachesBefore = reachesBefore || m->distance > pos;
        for (size_t k = 0; k < m->length; ++k, ++pos)
            if (pos < total && pos >= m->distance) out[pos] = out[pos - m->distance];
    }
    out.resize(std::min({pos, kLz77OutputSize, limit}));
    return pos == total && !reachesBefore && stream.EndsAfterLastElement();
}

// How many bytes the value's header says it holds.
size_t HeldLength(CompressionScheme scheme, const uint8_t* in, size_t length) {
    switch (scheme) {
        case kSchemeSevenBitAscii:
            return SevenBitCharacters(in, length);
        case kSchemeSevenBitUnicode:
            return 2 * SevenBitCharacters(in, length);
        case kSchemeXpress:
            return LoadU16(in + 1);
    }
    return 0;
}

// Restores the value by its scheme, at most limit bytes of it; whether it
// was exactly what an encoder writes (a 7-bit text always is).
bool Restore(CompressionScheme scheme, const uint8_t* in, size_t length, size_t limit,
             std::vector<uint8_t>& out) {
    if (scheme == kSchemeXpress) return UnpackLz77(in, length, limit, out);
    UnpackSevenBit(in, length, scheme == kSchemeSevenBitUnicode, out);
    if (out.size() > limit) out.resize(limit);
    return true;
}

}  // namespace

bool DecompressColumnInto(const uint8_t* in, size_t length, uint8_t flagByte,
                          std::vector<uint8_t>& out) {
    if (length == 0 || flagByte == 0xFF || (flagByte & kCompressedValueFlag) == 0) return false;
    // The flag byte says the value is compressed: it is restored as its
    // scheme gives it, also when damaged.
    const std::optional<CompressionScheme> scheme = SchemeOf(in, length);
    if (!scheme) return false;
    Restore(*scheme, in, length, SIZE_MAX, out);
    return true;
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
    // A chunk has no flag byte. The engine keeps a chunk compressed only
    // when that makes it shorter than the bytes it holds, which its header
    // gives: a chunk that is not is stored as it is, whatever its first byte.
    const std::optional<CompressionScheme> scheme = SchemeOf(in, length);
    if (!scheme || HeldLength(*scheme, in, length) <= length) return ChunkRestore::kNotCompressed;
    return Restore(*scheme, in, length, limit, out) ? ChunkRestore::kWhole : ChunkRestore::kBroken;
}

bool RestoreIsChecked(const uint8_t* in, size_t length) {
    return SchemeOf(in, length) == kSchemeXpress;
}
