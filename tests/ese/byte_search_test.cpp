/*
 * Checks ContainsBytes, which reports whether a needle occurs in a haystack. The first test plants
 * a 15-byte needle at every offset of haystacks sized around multiples of 16, then breaks its last
 * byte. The second compares the result with memmem over random two-letter strings.
 */
#include "ese/byte_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool Contains(const std::string& hay, const std::string& needle) {
    return ContainsBytes(reinterpret_cast<const uint8_t*>(hay.data()), hay.size(),
                         reinterpret_cast<const uint8_t*>(needle.data()), needle.size());
}

TEST(ContainsBytes, MatchesAtTheEdgesOfTheBlocks) {
    const std::string needle = "ColtypOrPgnoFDP";
    for (size_t size : {15u, 16u, 17u, 30u, 31u, 32u, 33u, 100u, 142u, 143u, 270u, 4095u}) {
        // The loop covers each offset where the needle fits, from the start to flush against the
        // end.
        for (size_t at = 0; at + needle.size() <= size; ++at) {
            std::string hay(size, 'x');
            hay.replace(at, needle.size(), needle);
            ASSERT_TRUE(Contains(hay, needle)) << size << " " << at;
            hay[at + needle.size() - 1] = 'Q';  // first and last byte must both match
            ASSERT_FALSE(Contains(hay, needle)) << size << " " << at;
        }
    }
    EXPECT_FALSE(Contains("abc", "abcd"));
    // An empty needle counts as not found.
    EXPECT_FALSE(Contains("abc", ""));
    EXPECT_TRUE(Contains("abc", "c"));
    EXPECT_TRUE(Contains("aab", "ab"));
}

TEST(ContainsBytes, AgreesWithMemmemOnNearMisses) {
    // A two-letter alphabet makes many candidates whose ends agree but whose middles do not.
    std::mt19937 rng(7);
    // The fixed seed makes any failing case reproducible.
    for (int round = 0; round < 3000; ++round) {
        // The needle always has at least one byte, so memmem is never asked about an empty one.
        // The haystack may be empty.
        std::string hay(rng() % 600, '\0'), needle(1 + rng() % 12, '\0');
        for (char& c : hay) c = "ab"[rng() % 2];
        for (char& c : needle) c = "ab"[rng() % 2];
        const bool expected =
            memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
        ASSERT_EQ(Contains(hay, needle), expected) << hay << " / " << needle;
    }
}

}  // namespace
