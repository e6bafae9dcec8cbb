#include "platform/body_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/mime_body.h"
#include "platform/text_codec.h"

namespace {

using platform::HtmlBytesToUtf8;
using platform::PlainBytesToUtf8;

struct BytesCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class HtmlCharset : public testing::TestWithParam<BytesCase> {};
TEST_P(HtmlCharset, DecodesAsTheFileStates) {
    EXPECT_EQ(HtmlBytesToUtf8(GetParam().bytes), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlCharset,
    testing::Values(
        BytesCase{"Utf8Bom", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "<p>\u00e9</p>"},
        BytesCase{"Utf16LeBom", std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "<p>\u00e9"},
        BytesCase{"MetaCharset", "<meta charset=\"windows-1251\"><p>\xEC\xE8\xF0",
                  "<meta charset=\"windows-1251\"><p>\u043c\u0438\u0440"},
        BytesCase{
            "MetaHttpEquiv",
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-2\">\xB1",
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-2\">\u0105"},
        BytesCase{"MetaSaysUtf16", "<meta charset=utf-16><p>\xC3\xA9",
                  "<meta charset=utf-16><p>\u00e9"},
        BytesCase{"UnknownMetaCharset", "<meta charset=\"x-nonsense\"><p>\xE9",
                  "<meta charset=\"x-nonsense\"><p>\u00e9"},
        BytesCase{"NoMetaUtf8", "<p>\xE2\x82\xAC</p>", "<p>\u20ac</p>"},
        BytesCase{"NoMetaCp1252", "<p>\x80 \xE9</p>", "<p>\u20ac \u00e9</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

class PlainText : public testing::TestWithParam<BytesCase> {};
TEST_P(PlainText, DecodesAsTheBytesShow) {
    EXPECT_EQ(PlainBytesToUtf8(GetParam().bytes), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainText,
    testing::Values(BytesCase{"Utf16LeBom", std::string("\xFF\xFE\xAC\x20h\0i\0", 8), "\u20achi"},
                    BytesCase{
                        "Utf16LeByZeroBytes",
                        platform::Utf8ToUtf16Le("Hello, \u00e9t\u00e9") + std::string(2, '\0'),
                        "Hello, \u00e9t\u00e9"},
                    BytesCase{"Utf8", "caf\xC3\xA9\r\nline", "caf\u00e9\r\nline"},
                    BytesCase{"Cp1252", "caf\xE9 \x93quoted\x94", "caf\u00e9 \u201cquoted\u201d"},
                    BytesCase{"StoredTerminator", std::string("text\0\0", 6), "text"},
                    BytesCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

const char kMht[] =
    "From: Carol <carol@example.com>\r\nSubject: Figures\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
    "--rel\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain version\r\n"
    "--alt\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
    "quoted-printable\r\n\r\n<p>caf=E9 <img src=3D\"cid:chart1@x\"></p>\r\n"
    "--alt--\r\n"
    "--rel\r\nContent-Type: image/png\r\nContent-ID: <chart1@x>\r\nContent-Transfer-Encoding: "
    "base64\r\n\r\naGVsbG8=\r\n"
    "--rel\r\nContent-Type: text/html\r\nContent-Disposition: attachment; filename=a.html\r\n\r\n"
    "<p>attached page</p>\r\n--rel--\r\n";

TEST(MimeBody, FirstHtmlPartWithItsCharsetAndTheCidParts) {
    const auto body = platform::ReadMimeBody(kMht);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->html);
    EXPECT_EQ(body->text, "<p>caf\u00e9 <img src=\"cid:chart1@x\"></p>");
    ASSERT_EQ(body->contentParts.size(), 1u);
    EXPECT_EQ(body->contentParts[0].first, "chart1@x");
    EXPECT_EQ(body->contentParts[0].second, "hello");
}

TEST(MimeBody, PlainTextWhenThereIsNoHtmlAndNothingFromAttachments) {
    const auto body = platform::ReadMimeBody(
        "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html; name=page.html\r\nContent-Disposition: attachment\r\n\r\n"
        "<p>attachment</p>\r\n"
        "--b\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\n\x93hi\x94\r\n--b--\r\n");
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->html);
    EXPECT_EQ(body->text, "\u201chi\u201d");
}

TEST(MimeBody, DeepNestingIsRefusedWithoutACrash) {
    std::string deep = "Subject: deep\r\n";
    for (int i = 0; i < 100000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    EXPECT_FALSE(platform::ReadMimeBody(deep));
    EXPECT_NO_FATAL_FAILURE(platform::ReadMimeBody(std::string(5000, '\xFF') + "\r\n\r\n--"));
}

}  // namespace
