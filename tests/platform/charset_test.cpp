#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Texts in Windows code pages, as store columns name them, come out as the
// characters written; a byte or unit that is no character becomes U+FFFD and
// the text goes on in step after it.
struct CodePageText {
    const char* name;
    int codePage;
    std::string bytes;
    const char* text;
};

void PrintTo(const CodePageText& c, std::ostream* out) { *out << c.name; }

class CharsetCodePage : public ::testing::TestWithParam<CodePageText> {};

TEST_P(CharsetCodePage, GivesTheWrittenText) {
    const CodePageText& c = GetParam();
    const std::optional<std::string> text = platform::CodePageToUtf8(c.bytes, c.codePage);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    EXPECT_TRUE(platform::IsValidUtf8(*text));
}

const CodePageText kCodePageTexts[] = {
    {"Utf16Le", 1200, std::string("\x1F\x04\x40\x04", 4), "Пр"},
    {"Utf16LeLoneSurrogate", 1200,
     std::string("A\0\0\xD8"
                 "B\0",
                 6),
     "A\uFFFDB"},
    {"Utf16LeOddByte", 1200, std::string("A\0B", 3), "A\uFFFD"},
    {"Utf16Be", 1201, std::string("\x04\x1F\x04\x40", 4), "Пр"},
    {"Utf16BeLoneSurrogate", 1201, std::string("\0A\xDC\0\0B", 6), "A\uFFFDB"},
    {"Windows1251", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"Windows1253", 1253, "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
    {"Windows1255", 1255, "\xF9\xEC\xE5\xED", "שלום"},
    // A letter before a byte the code page leaves undefined is kept (these
    // two hold a letter back for a combining mark that may follow).
    {"Windows1255UndefinedByte", 1255,
     "AB\x81"
     "CD",
     "AB\uFFFDCD"},
    {"Windows1258UndefinedByte", 1258,
     "AB\x81"
     "CD",
     "AB\uFFFDCD"},
    {"Windows1258CombiningMark", 1258, "a\xEC", "\u00E1"},
    {"Windows1256", 1256, "\xD3\xE1\xC7\xE3", "سلام"},
    {"ShiftJis932", 932, "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
    {"ShiftJisBadTrail", 932, "\x93\x01\x41",
     "\uFFFD\x01"
     "A"},
    {"Gbk936", 936, "\xD6\xD0\xCE\xC4", "中文"},
    {"Windows1252", 1252, "\xE9\x80", "é€"},
    {"Utf8", 65001, "\xD0\x98\xFF", "И\uFFFD"},
};

INSTANTIATE_TEST_SUITE_P(Texts, CharsetCodePage, ::testing::ValuesIn(kCodePageTexts),
                         [](const ::testing::TestParamInfo<CodePageText>& info) {
                             return std::string(info.param.name);
                         });

// Labels no converter knows, as a damaged catalog or mail may name many,
// take no place among the converters kept: a valid one still converts.
TEST(Charset, UnknownLabelsLeaveRoomForValidOnes) {
    std::thread([] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(platform::ToUtf8("abc", "X-UNKNOWN-" + std::to_string(i)).has_value());
            EXPECT_FALSE(platform::CodePageToUtf8("abc", 4200 + i).has_value());
        }
        EXPECT_EQ(platform::ToUtf8("\xCF\xF0\xE8", "windows-1251"), "При");
        EXPECT_EQ(platform::CodePageToUtf8("\xCF\xF0\xE8", 1251), "При");
        EXPECT_EQ(platform::CodePageToUtf8("\x93\xFA", 932), "日");
    }).join();
}

TEST(Charset, AnUnknownCodePageHasNoConverter) {
    EXPECT_FALSE(platform::CodePageToUtf8("abc", 4242).has_value());
    EXPECT_FALSE(platform::CodePageToUtf8("abc", 0).has_value());
    EXPECT_FALSE(platform::CodePageToUtf8("abc", -1).has_value());
}

// Named UTF-16 charsets: an unpaired surrogate is one U+FFFD and the units
// after it keep their alignment.
TEST(Charset, Utf16LabelsReplaceUnpairedSurrogatesInStep) {
    const std::string le(
        "A\0\0\xD8"
        "B\0C\0",
        8);
    const std::string be("\0A\xD8\0\0B\0C", 8);
    EXPECT_EQ(platform::ToUtf8(le, "UTF-16LE"), "A\uFFFDBC");
    EXPECT_EQ(platform::ToUtf8(be, "utf-16be"), "A\uFFFDBC");
    // Through the C library's converter (the byte order from the mark).
    const std::string marked = std::string("\xFF\xFE", 2) + le;
    const std::optional<std::string> text = platform::ToUtf8(marked, "UTF-16");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "A\uFFFDBC");
    EXPECT_TRUE(platform::IsValidUtf8(*text));
}

}  // namespace

// A text cut at a length keeps its whole characters only: the bytes of a
// character cut in two go, and a text that ends between characters stays.
TEST(Charset, WholeCharactersLengthEndsBetweenCharacters) {
    const struct {
        const char* name;
        int codePage;
        std::string bytes;
        size_t length;
    } cases[] = {
        {"932 lead byte cut off", 932, "a\x81\x9F\x81", 3},
        {"932 trail byte that could lead", 932, "\x81\x9F\x81\x9F", 4},
        {"932 half-width katakana", 932, "\xB1\xB1", 2},
        {"936", 936, "\xD6\xD0\xD6", 2},
        {"949", 949, "\xC7\xD1\xC7", 2},
        {"950", 950, "\xA4\xA4\xA4", 2},
        {"UTF-8 whole", 65001, "a\xF0\x9F\x98\x80", 5},
        {"UTF-8 one of four", 65001, "a\xF0", 1},
        {"UTF-8 three of four", 65001, "a\xF0\x9F\x98", 1},
        {"UTF-8 two of three", 65001, "\xE6\x97", 0},
        {"UTF-16 half a unit", 1200, std::string("a\0b", 3), 2},
        {"UTF-16 high surrogate", 1200, std::string("a\0\x3D\xD8", 4), 2},
        {"UTF-16 pair", 1200, std::string("\x3D\xD8\x00\xDE", 4), 4},
        {"UTF-16 big-endian high surrogate", 1201, std::string("\0a\xD8\x3D", 4), 2},
        {"UTF-32", 12000, std::string("a\0\0\0b\0", 6), 4},
        {"one byte a character", 1252, "ab\xE9", 3},
        {"no converter", 1, "ab\xE9", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WholeCharactersLength(c.bytes, c.codePage), c.length) << c.name;
}
