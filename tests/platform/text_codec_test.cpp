/*
 * Checks the platform conversions into UTF-8: code page 1252 bytes, and little-endian UTF-16 units
 * with and without their surrogate partners. It also checks the UTF-16 length of UTF-8 text and a
 * UTF-8 to UTF-16 round trip. The last test builds long inputs from fixed pieces and expects each
 * whole conversion to equal the pieces converted alone and joined.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

TEST(TextCodec, Cp1252MapsHighBytesToTheirCodePoints) {
    EXPECT_EQ(platform::Cp1252ToUtf8("abc"), "abc");
    EXPECT_EQ(platform::Cp1252ToUtf8("\x80"), "\u20AC");
    EXPECT_EQ(platform::Cp1252ToUtf8("\xE9\x9F"), "\u00E9\u0178");
    // A byte the table leaves unmapped, such as 0x81, is expected to come out as the code point of
    // equal value.
    EXPECT_EQ(platform::Cp1252ToUtf8("\x81"), "\u0081");
}

// Counts are passed in 16-bit units, not bytes: six bytes make three units. A high half followed
// by a non-surrogate, or a low half alone, each become one U+FFFD.
TEST(TextCodec, Utf16SurrogatesAndUnpairedHalves) {
    const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00};  // U+1F600, 'A'
    EXPECT_EQ(platform::Utf16LeToUtf8(pair, 3), "\U0001F600A");
    const uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00};
    EXPECT_EQ(platform::Utf16LeToUtf8(lone, 2), "\uFFFDA");
    const uint8_t trailing[] = {0x00, 0xDC};
    EXPECT_EQ(platform::Utf16LeToUtf8(trailing, 1), "\uFFFD");
}

// A surrogate pair counts 2 and a BMP character 1, whatever its UTF-8 byte length; a truncated
// lead byte still counts as one unit.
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
    // Three characters give four units (1 + 1 + 2), hence 8 bytes, and 4 is the unit count passed
    // back.
    ASSERT_EQ(utf16.size(), 8u);
    EXPECT_EQ(platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(utf16.data()), 4), text);
}

}  // namespace

// Short and long texts (a long one is measured before it is converted) of
// every kind of unit and byte convert alike: each piece as it converts alone.
TEST(TextCodec, LongTextsConvertAsTheirPiecesDo) {
    const std::string units16[] = {std::string("a\0", 2), std::string("\xE9\0", 2),
                                   std::string("\xAC\x20", 2), std::string("\x3D\xD8\x00\xDE", 4),
                                   std::string("\x00\xDC", 2), std::string("\x3D\xD8", 2)};
    const std::string bytes1252[] = {"a", "\x80", "\x81", "\x9F", "\xE9", "\xFF"};
    for (size_t count : {size_t{1}, size_t{700}, size_t{5000}}) {
        SCOPED_TRACE(count);
        std::string utf16, want16, cp1252, want1252;
        for (size_t i = 0; i < count; ++i) {
            // As 7 and 5 leave remainder 1 and 5 mod 6, both index sequences cycle through all six
            // pieces.
            const std::string& u = units16[(i * 7) % std::size(units16)];
            // An unpaired high half is last, so that it stays unpaired.
            if (u.size() == 2 && u[1] == '\xD8' && i + 1 < count) continue;
            utf16 += u;
            // Dividing the byte length by two gives the unit count the converter takes.
            want16 += platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(u.data()),
                                              u.size() / 2);
            const std::string& b = bytes1252[(i * 5) % std::size(bytes1252)];
            cp1252 += b;
            want1252 += platform::Cp1252ToUtf8(b);
        }
        EXPECT_EQ(platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(utf16.data()),
                                          utf16.size() / 2),
                  want16);
        EXPECT_EQ(platform::Cp1252ToUtf8(cp1252), want1252);
    }
}
