#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, Cp1252MapsHighBytesToTheirCodePoints) {
    EXPECT_EQ(platform::Cp1252ToUtf8("abc"), "abc");
    EXPECT_EQ(platform::Cp1252ToUtf8("\x80"), "\u20AC");
    EXPECT_EQ(platform::Cp1252ToUtf8("\xE9\x9F"), "\u00E9\u0178");
    EXPECT_EQ(platform::Cp1252ToUtf8("\x81"), "\u0081");
}

TEST(TextCodec, Utf16SurrogatesAndUnpairedHalves) {
    const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00};  // U+1F600, 'A'
    EXPECT_EQ(platform::Utf16LeToUtf8(pair, 3), "\U0001F600A");
    const uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00};
    EXPECT_EQ(platform::Utf16LeToUtf8(lone, 2), "\uFFFDA");
    const uint8_t trailing[] = {0x00, 0xDC};
    EXPECT_EQ(platform::Utf16LeToUtf8(trailing, 1), "\uFFFD");
}

TEST(TextCodec, Utf16LengthCountsCodeUnits) {
    EXPECT_EQ(platform::Utf16Length(""), 0u);
    EXPECT_EQ(platform::Utf16Length("abc"), 3u);
    EXPECT_EQ(platform::Utf16Length("\u00E9\u20AC"), 2u);
    EXPECT_EQ(platform::Utf16Length("\U0001F600"), 2u);
    EXPECT_EQ(platform::Utf16Length("\xC3"), 1u);  // truncated sequence
}

TEST(TextCodec, Utf8ToUtf16RoundTrip) {
    const std::string text = "a\u00E9\U0001F600";
    const std::string utf16 = platform::Utf8ToUtf16Le(text);
    ASSERT_EQ(utf16.size(), 8u);
    EXPECT_EQ(platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(utf16.data()), 4), text);
}

}  // namespace
