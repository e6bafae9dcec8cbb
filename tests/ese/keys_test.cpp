/*
 * Checks the functions that turn stored key and value bytes into 64-bit numbers. KeyToInt64 and
 * PrefixedKeyToInt64 skip segment bytes, KeyWithPrefixToInt64 joins a prefix and suffix without
 * skipping, and ValueToInt64 reads raw bytes. Each reads big-endian and pads short input with zero
 * low bytes, and the null cases give 0.
 */
#include "ese/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "ese/page_reader.h"

namespace {

CColumnValue Value(const std::vector<uint8_t>& bytes) {
    return CColumnValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(Keys, KeyToInt64SkipsSegmentBytes) {
    const struct {
        std::vector<uint8_t> key;
        uint64_t number;
    } cases[] = {
        {{0x7F, 0, 0, 0, 0, 0, 0, 0x01, 0x2A}, 0x000000000000012A},
        {{0x7F, 0x05, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0x09}, 0x0000000000000009},
        {{0x12, 0x34}, 0x1234000000000000},
        {{0x7F}, 0},
        {{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xFF01020304050607},
        {{}, 0},
    };
    // Worked cases: {0x12, 0x34} has no skipped byte, so it fills the top two bytes and the low
    // six stay zero; {0xFF, 1..9} keeps 0xFF as data and drops the ninth byte.
    for (const auto& c : cases) {
        const CColumnValue key = Value(c.key);
        EXPECT_EQ(static_cast<uint64_t>(KeyToInt64(&key)), c.number) << key.AsHex();
    }
    EXPECT_EQ(KeyToInt64(nullptr), 0);
}

TEST(Keys, PrefixedKeyToInt64CompletesKeyWithPrefix) {
    const CColumnValue prefix = Value({0x7F, 0, 0, 0});
    const CColumnValue suffix = Value({0, 0, 0, 0, 0x2A});
    // The four prefix bytes and the five-byte suffix join to 7F 00 00 00 00 00 00 00 2A; with the
    // leading 0x7F skipped, the eight bytes left give 0x2A.
    EXPECT_EQ(PrefixedKeyToInt64(&prefix, &suffix, 4), 0x2A);
    // Prefix length 0 uses the suffix alone.
    const CColumnValue plain = Value({0x7F, 0, 0, 0, 0, 0, 0, 0, 0x05});
    EXPECT_EQ(PrefixedKeyToInt64(&prefix, &plain, 0), 5);
    // Above 8 the prefix bytes stand alone.
    const CColumnValue longPrefix = Value({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(static_cast<uint64_t>(PrefixedKeyToInt64(&longPrefix, &suffix, 9)),
              0x0102030405060708u);
    // A prefix length beyond the stored prefix reads zeros, never past it.
    EXPECT_EQ(static_cast<uint64_t>(PrefixedKeyToInt64(nullptr, &suffix, 8)), 0u);
    // A null prefix and suffix give 0 even with prefix length 0xFFFF.
    EXPECT_EQ(PrefixedKeyToInt64(nullptr, nullptr, 0xFFFF), 0);
}

TEST(Keys, KeyWithPrefixToInt64TakesEightBytesWithoutSegments) {
    const CColumnValue prefix = Value({0, 0, 0, 1});
    const CColumnValue suffix = Value({0, 0, 0, 2});
    // Four prefix bytes, then four suffix bytes: 00 00 00 01 00 00 00 02, so the high 32 bits read
    // by HighDword are 1.
    const int64_t number = KeyWithPrefixToInt64(&prefix, &suffix, 4);
    EXPECT_EQ(static_cast<uint64_t>(number), 0x0000000100000002u);
    EXPECT_EQ(CPageReader::HighDword(number), 1u);
    // Only seven prefix bytes count, and suffix bytes past the eighth are dropped.
    const CColumnValue eight = Value({1, 2, 3, 4, 5, 6, 7, 8});
    // Prefix length 8 still takes only 01..07, and the suffix supplies the eighth byte, 00.
    EXPECT_EQ(static_cast<uint64_t>(KeyWithPrefixToInt64(&eight, &suffix, 8)), 0x0102030405060700u);
    EXPECT_EQ(static_cast<uint64_t>(KeyWithPrefixToInt64(&eight, &eight, 6)), 0x0102030405060102u);
    // Prefix length 0 takes the suffix alone, 00 00 00 02, into the top four bytes.
    EXPECT_EQ(static_cast<uint64_t>(KeyWithPrefixToInt64(&eight, &suffix, 0)), 0x0000000200000000u);
}

TEST(Keys, ValueToInt64AndReverseBytes64) {
    const CColumnValue v = Value({1, 2});
    EXPECT_EQ(static_cast<uint64_t>(ValueToInt64(&v)), 0x0102000000000000u);
    const CColumnValue nine = Value({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(static_cast<uint64_t>(ValueToInt64(&nine)), 0x0102030405060708u);
    EXPECT_EQ(ValueToInt64(nullptr), 0);
    EXPECT_EQ(static_cast<uint64_t>(ReverseBytes64(0x0102030405060708)), 0x0807060504030201u);
}

}  // namespace
