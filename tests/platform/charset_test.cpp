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
