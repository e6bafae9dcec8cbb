#include "ese/decompress.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Decompressed(Bytes value, uint8_t flagByte = kCompressedValueFlag) {
    DecompressColumn(value, flagByte);
    return value;
}

// A Plain LZ77 value: header, output length, then the stream.
Bytes Lz77(uint16_t outputLength, const Bytes& stream) {
    Bytes v = {kLz77Header, static_cast<uint8_t>(outputLength),
               static_cast<uint8_t>(outputLength >> 8)};
    v.insert(v.end(), stream.begin(), stream.end());
    return v;
}

// "abc": 21 bits in three bytes, the last of which uses 5 (header 0x08 | 4).
const Bytes kAbc = {0x0C, 0x61, 0xF1, 0x18};

TEST(DecompressColumn, SevenBitText) {
    EXPECT_EQ(Decompressed(kAbc), (Bytes{'a', 'b', 'c'}));
    // A header byte and one zero byte of which 7 bits are used: one character 0.
    EXPECT_EQ(Decompressed({0x0E, 0x00}), (Bytes{0x00}));
    // Seven whole bytes hold eight characters.
    EXPECT_EQ(Decompressed({0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes(8, 0x7F));
    // A header byte alone restores to nothing.
    EXPECT_EQ(Decompressed({0x08}), Bytes{});
}

// The low three bits of the header byte give the bits used in the last byte,
// less one: the padding bits after the last character are not one more.
TEST(DecompressColumn, SevenBitTextHonoursTheBitCount) {
    const std::string text = "Recovered bytes, exact.";  // 23 characters: 161 bits in 21 bytes
    Bytes packed = {0x08};                               // one bit used in the last byte
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        bits |= static_cast<uint32_t>(c) << held;
        for (held += 7; held >= 8; held -= 8, bits >>= 8)
            packed.push_back(static_cast<uint8_t>(bits));
    }
    if (held) packed.push_back(static_cast<uint8_t>(bits));
    ASSERT_EQ(packed.size(), 22u);
    const struct {
        const char* name;
        uint8_t header;
        Bytes restored;
    } cases[] = {
        {"ASCII", 0x08, Bytes(text.begin(), text.end())},
        {"Unicode", 0x10,
         [&] {
             Bytes wide;
             for (char c : text) wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
             return wide;
         }()},
    };
    for (const auto& c : cases) {
        packed[0] = c.header;
        EXPECT_EQ(Decompressed(packed), c.restored) << c.name;
    }
    // Every bit count of a two-byte value: one character from 7 bits on.
    for (uint8_t used = 1; used <= 8; ++used)
        EXPECT_EQ(Decompressed({static_cast<uint8_t>(0x08 | (used - 1)), 0x41}).size(),
                  used == 8 || used == 7 ? 1u : 0u)
            << int{used} << " bits used";
}

TEST(DecompressColumn, FlagByteDecidesWhetherToRestore) {
    EXPECT_EQ(Decompressed(kAbc, 0x00), kAbc);
    EXPECT_EQ(Decompressed(kAbc, 0xFF), kAbc);
    EXPECT_EQ(Decompressed(kAbc, 0x01), kAbc);
    EXPECT_EQ(Decompressed(kAbc, 0x03), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(Decompressed({}), Bytes{});
}

// The first byte's top five bits name the scheme, whatever the length: a
// long 7-bit value is not taken for LZ77, and a scheme this reader does not
// know (Xpress9 0x28, Xpress10 0x30, or none at all) leaves the value as stored.
TEST(DecompressColumn, FirstByteNamesTheScheme) {
    const struct {
        const char* name;
        Bytes value;
        Bytes restored;
    } cases[] = {
        {"7-bit ASCII", {0x0C, 0x61, 0xF1, 0x18}, {'a', 'b', 'c'}},
        {"7-bit Unicode gives UTF-16", {0x17, 0x61, 0xF1, 0x18}, {'a', 0, 'b', 0, 'c', 0}},
        {"LZ77 with output length 0", {0x18, 0x00, 0x00, 0x00}, {}},
        {"LZ77 too short for a stream", {kLz77Header, 0x09, 0x00}, {kLz77Header, 0x09, 0x00}},
        {"Xpress9", {0x28, 0x61, 0xF1, 0x18}, {0x28, 0x61, 0xF1, 0x18}},
        {"Xpress10", {0x30, 0x61, 0xF1, 0x18}, {0x30, 0x61, 0xF1, 0x18}},
        {"scheme 0", {0x00, 0x61, 0xF1, 0x18}, {0x00, 0x61, 0xF1, 0x18}},
        {"scheme 31", {0xF8, 0x61, 0xF1, 0x18}, {0xF8, 0x61, 0xF1, 0x18}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decompressed(c.value), c.restored) << c.name;

    // 897 bytes of 7-bit text: 8 characters per 7 bytes, not an LZ77 stream.
    Bytes text(897, 0x00);
    text[0] = 0x0F;
    EXPECT_EQ(Decompressed(text).size(), 1024u);
}

TEST(DecompressColumn, Lz77LiteralsAndOverlappingMatch) {
    const Bytes v = Lz77(9, {0x00, 0x00, 0x00, 0x10, 0x61, 0x62, 0x63, 0x13, 0x00});
    EXPECT_EQ(Decompressed(v), (Bytes{0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63}));
}

TEST(DecompressColumn, Lz77LongMatchLengths) {
    const struct {
        Bytes lengthBytes;  // follow the match word 0x0007 (distance 1, code 7)
        size_t length;
    } cases[] = {
        {{0x03}, 13},                     // half-byte 3: 3 + 10
        {{0x0F, 0x04}, 29},               // half-byte 15, byte 4: 4 + 25
        {{0x0F, 0xFF, 0x2C, 0x01}, 303},  // byte 255, word 300: 300 + 3
    };
    for (const auto& c : cases) {
        // Literal 'x', then the match: flag word 0x40000000.
        Bytes stream = {0x00, 0x00, 0x00, 0x40, 'x', 0x07, 0x00};
        stream.insert(stream.end(), c.lengthBytes.begin(), c.lengthBytes.end());
        const auto total = static_cast<uint16_t>(c.length + 1);
        EXPECT_EQ(Decompressed(Lz77(total, stream)), Bytes(c.length + 1, 'x')) << c.length;
    }
}

TEST(DecompressColumn, Lz77SharesOneHalfByteBetweenTwoMatches) {
    // Literal, match (code 7, low half 2 -> 12), match (code 7, high half 5 -> 15).
    const Bytes stream = {0x00, 0x00, 0x00, 0x60, 'y', 0x07, 0x00, 0x52, 0x07, 0x00};
    EXPECT_EQ(Decompressed(Lz77(28, stream)), Bytes(28, 'y'));
}

TEST(DecompressColumn, Lz77DamagedStreams) {
    // Truncated: the output is what was restored up to the end.
    EXPECT_EQ(Decompressed(Lz77(9, {0x00, 0x00, 0x00, 0x10, 0x61, 0x62})), (Bytes{0x61, 0x62}));
    // Truncated inside the flag word.
    EXPECT_EQ(Decompressed(Lz77(9, {0x00, 0x00})), Bytes{});
    // A match reaching before the output's start leaves zeros but counts.
    EXPECT_EQ(Decompressed(Lz77(4, {0x00, 0x00, 0x00, 0xC0, 0x13, 0x00})),
              (Bytes{0, 0, 0, 0, 0, 0}));
    // A last match running past the output length counts zero bytes past it.
    EXPECT_EQ(Decompressed(Lz77(2, {0x00, 0x00, 0x00, 0x40, 'z', 0x00, 0x00})),
              (Bytes{'z', 'z', 0, 0}));
}

TEST(DecompressColumn, Lz77OutputNeverExceeds65536Bytes) {
    // Output length 0xFFFF filled by literals and one long match running past it.
    Bytes stream = {0x00, 0x00, 0x00, 0x40, 'q', 0x07, 0x00, 0x0F, 0xFF, 0xFF, 0xFF};
    const Bytes out = Decompressed(Lz77(0xFFFF, stream));
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_EQ(out[65534], 'q');
    EXPECT_EQ(out[65535], 0);
}

TEST(DecompressColumn, ColumnValueFormReplacesBytes) {
    CColumnValue v(kAbc.data(), static_cast<uint32_t>(kAbc.size()));
    DecompressColumn(v, kCompressedValueFlag);
    EXPECT_EQ(v.AsString(), "abc");
    CColumnValue unchanged(kAbc.data(), static_cast<uint32_t>(kAbc.size()));
    DecompressColumn(unchanged, 0);
    EXPECT_EQ(unchanged.Length(), 4u);
    CColumnValue empty;
    DecompressColumn(empty, kCompressedValueFlag);
    EXPECT_TRUE(empty.IsEmpty());
}

// A long-value chunk has no flag byte: it is compressed only when its header
// says it holds more bytes than it is long, and an LZ77 chunk is restored
// only when it is exactly a stream as an encoder writes it.
TEST(RestoreChunk, OnlyAnExactStreamShorterThanItsBytesIsRestored) {
    // A literal 'x' and a match of 303 bytes at distance 1: 14 bytes holding 304.
    const Bytes stream = {0x00, 0x00, 0x00, 0x40, 'x', 0x07, 0x00, 0x0F, 0xFF, 0x2C, 0x01};
    const auto with = [](Bytes bytes, const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    // 31 literals and a match use a whole flag word: an encoder may begin
    // another, unused.
    Bytes fullWord = {0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 31; ++i) fullWord.push_back(static_cast<uint8_t>('a' + i % 26));
    Bytes fullWordRestored(fullWord.begin() + 4, fullWord.end());
    fullWordRestored.insert(fullWordRestored.end(), 259, fullWordRestored.back());
    fullWord.insert(fullWord.end(), {0x07, 0x00, 0x0F, 0xFF, 0x00, 0x01});  // 256 + 3
    const struct {
        const char* name;
        Bytes chunk;
        ChunkRestore outcome;
        Bytes restored;  // when restored
    } cases[] = {
        {"valid stream", Lz77(304, stream), ChunkRestore::kWhole, Bytes(304, 'x')},
        {"unused flag word after a full one", with(Lz77(290, fullWord), {0xFF, 0xFF, 0xFF, 0xFF}),
         ChunkRestore::kWhole, fullWordRestored},
        {"full flag word", Lz77(290, fullWord), ChunkRestore::kWhole, fullWordRestored},
        {"7-bit Unicode shorter than it holds",
         {0x17, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         ChunkRestore::kWhole,
         {0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0}},
        {"7-bit text as long as it holds",
         {0x0C, 0x61, 0xF1, 0x18},
         ChunkRestore::kNotCompressed,
         {}},
        {"stream as long as it holds",
         Lz77(9, {0x00, 0x00, 0x00, 0x10, 0x61, 0x62, 0x63, 0x13, 0x00}),
         ChunkRestore::kNotCompressed,
         {}},
        // Exact streams of as many bytes as they hold: restoring them would
        // give back bytes of the same length, so they are raw bytes.
        {"exact stream as long as it holds",
         Lz77(10, {0x00, 0x00, 0x00, 0x40, 'x', 0x06, 0x00}),
         ChunkRestore::kNotCompressed,
         {}},
        {"7-bit text of exactly as many characters as bytes",
         {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         ChunkRestore::kNotCompressed,
         {}},
        {"scheme 0x1F stream", with({0x1F, 0x30, 0x01}, stream), ChunkRestore::kWhole,
         Bytes(304, 'x')},
        {"Xpress9", {0x28, 0xFF, 0xFF, 0x00, 0x00}, ChunkRestore::kNotCompressed, {}},
        {"match reaching before the start",
         Lz77(304, {0x00, 0x00, 0x00, 0x40, 'x', 0x0F, 0x00, 0x0F, 0xFF, 0x2C, 0x01}),
         ChunkRestore::kBroken,
         {}},
        {"a byte left over", with(Lz77(304, stream), {0x00}), ChunkRestore::kBroken, {}},
        {"a flag word left over while bits remain",
         with(Lz77(304, stream), {0xFF, 0xFF, 0xFF, 0xFF}),
         ChunkRestore::kBroken,
         {}},
        {"ends before its length", Lz77(400, stream), ChunkRestore::kBroken, {}},
        {"runs past its length", Lz77(300, stream), ChunkRestore::kBroken, {}},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(RestoreChunk(c.chunk.data(), c.chunk.size(), 65536, out), c.outcome) << c.name;
        if (c.outcome == ChunkRestore::kWhole) {
            EXPECT_EQ(out, c.restored) << c.name;
        }
    }
    // A restored chunk is cut at the limit.
    Bytes out;
    const Bytes valid = Lz77(304, stream);
    EXPECT_EQ(RestoreChunk(valid.data(), valid.size(), 100, out), ChunkRestore::kWhole);
    EXPECT_EQ(out, Bytes(100, 'x'));
}

TEST(DecompressColumn, RandomInputsStayInsideTheirBuffers) {
    std::mt19937 rng(20260314);
    for (int i = 0; i < 3000; ++i) {
        Bytes v(rng() % 1200);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        if (!v.empty() && i % 2) v[0] = kLz77Header;
        DecompressColumn(v, static_cast<uint8_t>(rng()));
        ASSERT_LE(v.size(), 65536u);
    }
}

}  // namespace
