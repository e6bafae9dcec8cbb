/*
 * Tests bounds-checked reads. ByteView accepts a range only when its end stays within the buffer
 * and position plus length does not wrap. Its fixed-width reads are little-endian. ByteCursor
 * advances by a read's width only when the read succeeds.
 */
#include "ese/byte_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Positions and lengths near this value make the sum overflow. For example, kMax + 2 wraps to 1,
// which a plain end check would accept.
constexpr size_t kMax = std::numeric_limits<size_t>::max();

// Reads that touch the last byte succeed; reads one byte further, or whose
// position plus length would wrap around, give nothing.
TEST(ByteView, ReadsStopAtTheEndAndNeverWrap) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    const ByteView view(bytes.data(), bytes.size());
    const struct {
        size_t pos, len;
        bool inside;
    } cases[] = {
        {0, 8, true},     {8, 0, true},     {7, 1, true},     {7, 2, false},        {9, 0, false},
        {1, kMax, false}, {kMax, 2, false}, {kMax, 0, false}, {kMax - 1, 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.Contains(c.pos, c.len), c.inside) << c.pos << "+" << c.len;
        EXPECT_EQ(view.Sub(c.pos, c.len).has_value(), c.inside) << c.pos << "+" << c.len;
    }
    EXPECT_FALSE(view.Contains(int64_t{-1}, int64_t{1}));
    EXPECT_FALSE(view.Contains(int64_t{0}, int64_t{-1}));
    EXPECT_EQ(view.U16(6), 0x0807);
    EXPECT_EQ(view.U16(7), std::nullopt);
    EXPECT_EQ(view.U32(4), 0x08070605u);
    EXPECT_EQ(view.U32(5), std::nullopt);
    EXPECT_EQ(view.U64(0), 0x0807060504030201u);
    EXPECT_EQ(view.U64(1), std::nullopt);
    EXPECT_EQ(view.U8(kMax), std::nullopt);
}

TEST(ByteCursor, AFailedReadLeavesThePosition) {
    const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
    ByteCursor cursor(ByteView(bytes.data(), bytes.size()), 1);
    // Reading from position 1, bytes 0x22 and 0x33 give 0x3322 and move the cursor to 3.
    EXPECT_EQ(cursor.U16(), 0x3322);
    EXPECT_EQ(cursor.U32(), std::nullopt);  // two bytes left
    EXPECT_EQ(cursor.Position(), 3u);
    EXPECT_EQ(cursor.U16(), 0x5544);
    EXPECT_EQ(cursor.U8(), std::nullopt);
    EXPECT_EQ(cursor.Position(), 5u);
}

}  // namespace
