#include "ui/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Every byte string comes back unchanged from its text, valid UTF-8 or not.
TEST(PathText, EveryByteStringComesBackUnchanged) {
    const std::string cases[] = {
        "",
        "/srv/exchange/priv1.edb",
        "/d/caf\xc3\xa9.edb",       // valid two-byte sequence
        "/d/caf\xe9.edb",           // Latin-1 byte
        "/d/\xf0\x9f\x93\xa7.edb",  // a character beyond the BMP
        "/d/\xed\xa0\x80.edb",      // a surrogate written as UTF-8
        "/d/\xc0\xaf.edb",          // an overlong "/"
        "/d/\xe2\x82",              // a sequence cut short at the end
        "/d/\xf4\x90\x80\x80",      // beyond U+10FFFF
        "/d/\xff\xfe\x80\xbf",
        "/d/\xed\xb3\xa9",  // U+DCE9 as UTF-8: not a kept byte
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(ui::PathBytes(ui::PathText(bytes)), bytes) << ::testing::PrintToString(bytes);

    std::mt19937 random(29);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 8 == 0 ? 0x20 + random() % 90 : 0x80 + random() % 128);
        EXPECT_EQ(ui::PathBytes(ui::PathText(bytes)), bytes) << ::testing::PrintToString(bytes);
    }
}

TEST(PathText, ValidUtf8ReadsAsItsText) {
    const std::string bytes = "/d/caf\xc3\xa9 \xf0\x9f\x93\xa7.edb";
    EXPECT_EQ(ui::PathText(bytes), QString::fromUtf8(bytes.c_str()));
    EXPECT_EQ(ui::PathBytes(QStringLiteral("/d/\u00e9")), "/d/\xc3\xa9");
}

}  // namespace
