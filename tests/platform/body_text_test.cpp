/*
 * Tests the conversion of stored body bytes to UTF-8. `HtmlBytesToUtf8` goes by a byte-order mark,
 * then a meta charset, then falls back to UTF-8 or Windows-1252. `PlainBytesToUtf8` goes by a
 * mark, by zero bytes for UTF-16LE, by valid UTF-8, or else by Windows-1252. `ReadMimeBody` takes
 * the first non-attachment HTML part (or plain text when there is none) and decodes its transfer
 * encoding and charset. It also collects the parts named by Content-ID. The last test checks that
 * converting a large text piece by piece gives the same result as converting it whole.
 */
#include "platform/body_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/mime_body.h"
#include "platform/text_codec.h"

namespace {

using platform::HtmlBytesToUtf8;
using platform::PlainBytesToUtf8;

// `name` labels the case in test names and printouts, `bytes` is the stored input and `text` is
// the expected UTF-8.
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
// In `MetaSaysUtf16`, a utf-16 meta in single-byte text is not obeyed, so C3 A9 reads as UTF-8 é.
// In `UnknownMetaCharset`, E9 is not valid UTF-8 and falls back to Windows-1252. In
// `NoMetaCp1252`, 0x80 becomes the euro sign.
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
// Inputs with zero bytes use the length-taking string constructor so the zeros are kept. A stored
// terminator (two zero bytes) is dropped: `text\0\0` reads as `text`.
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

// A related part wraps an alternative (plain, then quoted-printable HTML in iso-8859-1), an image
// with a Content-ID, and an HTML attachment that must be ignored.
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

// `=E9` is decoded and read as iso-8859-1 é, and `=3D` becomes `=`. The content ID loses its angle
// brackets, and the base64 body is decoded.
TEST(MimeBody, FirstHtmlPartWithItsCharsetAndTheCidParts) {
    const auto body = platform::ReadMimeBody(kMht);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->html);
    EXPECT_EQ(body->text, "<p>caf\u00e9 <img src=\"cid:chart1@x\"></p>");
    ASSERT_EQ(body->contentParts.size(), 1u);
    EXPECT_EQ(body->contentParts[0].first, "chart1@x");
    EXPECT_EQ(body->contentParts[0].second, "hello");
}

// The HTML part is an attachment, so the plain part is used, and 93/94 in Windows-1252 become
// curly quotes.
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
    // Each level's header opens a new multipart whose boundary line starts the next level, giving
    // 100000 levels that must be refused.
    for (int i = 0; i < 100000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    EXPECT_FALSE(platform::ReadMimeBody(deep));
    // Garbage headers followed by a bare `--` only have to return without crashing.
    EXPECT_NO_FATAL_FAILURE(platform::ReadMimeBody(std::string(5000, '\xFF') + "\r\n\r\n--"));
}

// A large text is converted in pieces: where a piece ends (about every
// mebibyte) never changes what the whole reads as, for a character, a
// malformed run or a surrogate pair across that place.
TEST(BodyText, LargeTextsReadAsTheirWhole) {
    constexpr size_t kPiece = platform::kConversionPieceBytes;
    // Filler, then `across` placed so that its byte `inside` is the first
    // after the first piece's nominal end.
    auto around = [&](const std::string& across, size_t inside) {
        // Filler of `kPiece - inside` bytes puts byte `inside` of `across` at offset `kPiece`. For
        // the four bytes F0 9F 98 80 with `inside` 2, F0 9F fall before that offset and 98 80
        // after it.
        std::string filler(kPiece - inside, 'a');
        for (size_t i = 60; i < filler.size(); i += 61) filler[i] = '\n';
        // The tail of `kPiece / 2` bytes keeps the text well past the first piece, which the size
        // check below depends on.
        return filler + across + std::string(kPiece / 2, 'z') + "end";
    };
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out;
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string pairLe("\x3D\xD8\x00\xDE", 4);  // U+1F600 as UTF-16LE
    const std::string pairBe("\xD8\x3D\xDE\x00", 4);
    std::string cyrillic = "<meta charset=\"windows-1251\">";
    while (cyrillic.size() < kPiece + 1000) cyrillic += "\xEC\xE8\xF0 \xEC\xE8\xF0\r\n";
    std::string sjis = "<meta charset=\"shift_jis\">";
    while (sjis.size() < 2 * kPiece) sjis += "\x93\xFA\x96\x7B\x8C\xEA \x93\xFA\x96\x7B\x8C\xEA\n";
    struct Case {
        const char* name;
        bool html;
        std::string bytes;
        std::string whole;  // the whole converted at once
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::string fourBytes = around("\xF0\x9F\x98\x80", 2);
    // A valid four-byte character is followed by two stray continuation bytes, and with `inside` 4
    // the first stray byte is the first after the piece end.
    const std::string strayAfterFour = around("\xF0\x90\x80\x80\x80\x80", 4);
    const std::string leadThreeBefore = around("\xF0\x90\x80\x80", 3);
    const std::string cp1252 = around("caf\xE9 \x93quoted\x94", 4);
    // The mark plus `kPiece/2 - 1` two-byte units make `kPiece` bytes, so the surrogate pair
    // starts exactly at byte `kPiece`.
    const std::string le = std::string("\xFF\xFE") +
                           utf16(std::string(kPiece / 2 - 1, 'a'), false) + pairLe +
                           utf16("tail", false);
    // Without the mark, the pair occupies bytes `kPiece - 2` to `kPiece + 1`, across the piece
    // end.
    const std::string leNoBom = utf16(std::string(kPiece / 2 - 1, 'a'), false) + pairLe +
                                utf16(std::string(1000, 'b'), false);
    const std::string be = std::string("\xFE\xFF") + utf16(std::string(kPiece / 2 - 1, 'a'), true) +
                           pairBe + utf16("tail", true);
    // Each expected value comes from converting the whole input in one call with the matching
    // converter.
    const Case cases[] = {
        {"UTF-8, a character across", false, fourBytes, fourBytes},
        {"UTF-8 with its mark, a stray byte after a character", false, bom + strayAfterFour,
         platform::SanitizeUtf8(strayAfterFour)},
        {"UTF-8 with its mark, a lead three bytes before", false, bom + leadThreeBefore,
         platform::SanitizeUtf8(leadThreeBefore)},
        {"Windows-1252", false, cp1252, platform::Cp1252ToUtf8(cp1252)},
        {"UTF-16LE with its mark, a pair across", false, le,
         platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(le.data()) + 2,
                                 (le.size() - 2) / 2)},
        {"UTF-16LE by its zero bytes, a pair across", false, leNoBom,
         platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(leNoBom.data()),
                                 leNoBom.size() / 2)},
        {"HTML in UTF-16BE, a pair across", true, be,
         platform::ToUtf8(be.substr(2), "UTF-16BE").value()},
        {"HTML in windows-1251", true, cyrillic,
         platform::ToUtf8(cyrillic, "windows-1251").value()},
        {"HTML in Shift_JIS", true, sjis, platform::ToUtf8(sjis, "shift_jis").value()},
        {"HTML with its mark", true, bom + strayAfterFour, platform::SanitizeUtf8(strayAfterFour)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.html ? HtmlBytesToUtf8(c.bytes) : PlainBytesToUtf8(c.bytes);
        // `EXPECT_TRUE` keeps a failure from printing the megabyte-sized strings.
        EXPECT_TRUE(text == c.whole);  // large: no dump
        // Guards against output that stopped after the first piece.
        EXPECT_GT(text.size(), kPiece / 2);
    }
}

}  // namespace
