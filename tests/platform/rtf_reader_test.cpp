/*
 * Tests the RTF reader by running RtfToHtml on built inputs and checking its HTML, its plain text
 * and its flags. VisibleText flattens the HTML into lines so that table cases compare readable
 * text, while the style test searches the raw HTML for CSS fragments. EncapsulateHtml builds RTF
 * that wraps an HTML body, and the reader must give that body back byte for byte with the
 * encapsulated flag set. Further cases feed extreme or broken input, a small RtfBudget that must
 * drop the HTML but keep the text, and a run of more than a mebibyte of Shift-JIS.
 */
#include "platform/rtf_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/charset.h"

namespace {

// What a reader of the HTML sees: the text without tags, entities resolved,
// one line per paragraph and table row, cells separated by "|".
std::string VisibleText(const std::string& html) {
    std::string text;
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const size_t end = html.find('>', i);
            // An unclosed '<' ends the scan, so everything after it is dropped from the visible
            // text.
            if (end == std::string::npos) break;
            const std::string tag = html.substr(i, end - i + 1);
            // For example, "<p>a</p><p>b</p>" becomes "a\nb\n", and "<td>A</td><td>B</td>" becomes
            // "A|B|".
            if (tag == "</p>" || tag == "</tr>" || tag == "<br />") text += "\n";
            if (tag == "</td>") text += "|";
            i = end + 1;
        } else if (html[i] == '&') {
            const size_t end = html.find(';', i);
            const std::string entity = html.substr(i, end - i + 1);
            // Any entity other than these four reads as an apostrophe.
            text += entity == "&amp;"    ? "&"
                    : entity == "&lt;"   ? "<"
                    : entity == "&gt;"   ? ">"
                    : entity == "&quot;" ? "\""
                                         : "'";
            i = end + 1;
        } else if (html[i] == '\n') {
            ++i;
        } else {
            text += html[i++];
        }
    }
    return text;
}

// Uses the default budget and keeps only the flattened html field.
std::string Visible(const std::string& rtf) { return VisibleText(platform::RtfToHtml(rtf).html); }

struct TextCase {
    const char* name;
    std::string rtf;
    std::string text;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RtfVisibleText : public testing::TestWithParam<TextCase> {};

TEST_P(RtfVisibleText, ShowsTheTextAReaderExpects) {
    EXPECT_EQ(Visible(GetParam().rtf), GetParam().text);
}

const TextCase kTextCases[] = {
    {"Paragraphs", "{\\rtf1\\ansi First\\par Second\\line third\\par}", "First\nSecond\nthird\n"},
    {"LastParagraphWithoutPar", "{\\rtf1 Only}", "Only\n"},
    {"EscapedSymbols", "{\\rtf1 a\\{b\\}c\\\\d\\par}", "a{b}c\\d\n"},
    {"HtmlSpecialsStayText", "{\\rtf1 <b>&amp;\"x'\\par}", "<b>&amp;\"x'\n"},
    {"Cp1252Bytes", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80\\par}", "caf\u00e9 \u20ac\n"},
    {"DocumentCodePage", "{\\rtf1\\ansi\\ansicpg1251 \\'cc\\'e8\\'f0\\par}",
     "\u041c\u0438\u0440\n"},
    {"FontCharsetCodePage",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f1 \\'e0\\f0 "
     "\\'e0\\par}",
     "\u0430\u00e0\n"},
    {"ShiftJisPairs",
     "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 \\'93\\'fa\\'96\\'7b\\par}",
     "\u65e5\u672c\n"},
    {"UnicodeWithFallback", "{\\rtf1 \\u8364?x\\uc2\\u26085\\'93\\'fa!\\par}", "\u20acx\u65e5!\n"},
    {"UnicodeNegativeAndPair", "{\\rtf1 \\u-4064?\\u-10179?\\u-8704?\\par}", "\uf020\U0001F600\n"},
    {"FallbackEndsAtGroup", "{\\rtf1\\uc3 {\\u8364}ab\\par}", "\u20acab\n"},
    {"SymbolWords", "{\\rtf1 \\ldblquote a\\rdblquote\\~\\emdash\\tab b\\par}",
     "\u201ca\u201d\u00a0\u2014\tb\n"},
    {"SkippedDestinations",
     "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
     "{\\stylesheet{\\s0 Normal;}}{\\info{\\author Me}}{\\*\\generator Gen;}"
     "A{\\pict\\pngblip 89504e47{\\*\\blipuid 00}}B{\\*\\unknown C}D"
     "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt E}}\\par}",
     "ABDE\n"},
    {"HiddenText", "{\\rtf1 shown{\\v hidden} again\\v  not\\v0 !\\par}", "shown again!\n"},
    {"BinaryDataIsNotRead", "{\\rtf1 A\\bin5 }}{{{B\\par}", "AB\n"},
    {"BinaryInsideSkippedGroup", "{\\rtf1 A{\\pict\\bin3 }{}}B\\par}", "AB\n"},
    {"Table",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row"
     "\\trowd\\intbl C\\cell D\\cell\\row\\pard After\\par}",
     "A|B|\nC|D|\nAfter\n"},
    {"NotRtfAtAll", "plain <text> & more", "plain <text> & more"},
};

// The lambda gives each case's name as its test suffix, so the names must be distinct identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RtfVisibleText, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, CharacterFormattingBecomesStyledSpans) {
    const std::string html =
        platform::RtfToHtml(
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times <New>;}}"
            "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
            "\\f0\\fs20 {\\b bold}{\\i it}{\\ul u\\ulnone n}{\\strike s}{\\super 2}"
            "{\\cf1\\highlight2 red}{\\f1 times}\\plain p\\par\\qc centred\\par}")
            .html;
    // \fs20 counts half-points, so it gives 10pt. The colour table opens with ';', which makes
    // \cf1 index red and \highlight2 index green.
    for (const char* fragment :
         {"font-weight:bold;\">bold</span>", "font-style:italic;\">it</span>",
          "text-decoration:underline;\">u</span>", "text-decoration:line-through;\">s</span>",
          "vertical-align:super;\">2</span>", "color:#ff0000;background-color:#008000;",
          "font-family:'Arial';font-size:10pt;", "font-family:'Times New';",
          "text-align:center\"><span>centred</span>"})
        EXPECT_NE(html.find(fragment), std::string::npos) << fragment << "\n" << html;
    // The font name "Times <New>" shows up as 'Times New', so no raw angle-bracket text from the
    // font table reaches the HTML.
    EXPECT_EQ(html.find("<New>"), std::string::npos);
}

// The shape of RTF that wraps an HTML body: every tag in an \*\htmltag group,
// the text between tags as RTF text, and RTF-only fragments between \htmlrtf
// and \htmlrtf0 (and \*\mhtmltag copies) that a reader must drop.
std::string EncapsulateHtml(const std::string& html) {
    // \fromhtml1 marks the RTF as wrapped HTML, and the font table, colour table and formatting
    // words before the body must not appear in the result.
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\fbidis \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 "
        "Arial;}{\\f1\\fmodern Courier New;}}\r\n{\\colortbl\\red0\\green0\\blue255;}\r\n"
        "\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 ";
    // Inside a tag a CRLF becomes \par within the htmltag group; in text it ends an \htmlrtf block
    // first, so the reader turns it back into the CRLF of the HTML.
    auto escape = [](const std::string& text, bool inTag) {
        std::string out;
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<uint8_t>(text[i]);
            // Only a CR followed by LF is rewritten; a lone CR or LF passes through as ASCII.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out += inTag ? "\\par " : "\\htmlrtf0 \\par\r\n";
                i += 2;
            } else if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
                ++i;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++i;
            } else {
                // UTF-8 to a code point; é goes as a code page byte, the rest as \u.
                uint32_t cp;
                // The lead byte gives the sequence length, assuming well-formed UTF-8 as every
                // case here is: F0 and above is 4, E0 and above is 3, otherwise 2.
                int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and
                // 0x07 for 4.
                cp = c & (0x3F >> (length - 1));
                for (int k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
                i += length;
                auto unit = [&out](uint32_t u) {
                    out += "\\u" +
                           std::to_string(u > 32767 ? static_cast<int>(u) - 65536
                                                    : static_cast<int>(u)) +
                           "?";
                };
                // é goes as a \'e9 byte so that the \ansicpg1252 code page of the header is
                // exercised.
                if (cp == 0xE9) {
                    out += "\\'e9";
                } else if (cp > 0xFFFF) {
                    unit(0xD800 + ((cp - 0x10000) >> 10));
                    unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    unit(cp);
                }
            }
        }
        return out;
    };
    int tagNumber = 0;
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const size_t end = html.find('>', i);
            const std::string tag = html.substr(i, end - i + 1);
            // Tag numbers cycle through 16 to 115, so the round trip cannot depend on them.
            const std::string n = std::to_string(16 + tagNumber++ % 100);
            rtf += "{\\*\\htmltag" + n + " " + escape(tag, true) + "}";
            // The copy repeats the img tag, and the expected HTML holds it once.
            if (tag.rfind("<img", 0) == 0)
                rtf += "{\\*\\mhtmltag" + n + " " + escape(tag, true) + "}";
            // A bold paragraph that exists only in RTF, which must leave no trace in the HTML.
            if (tag == "<p>" || tag == "</p>" || tag == "<br>")
                rtf += "\\htmlrtf {\\b \\par x}\\htmlrtf0 ";
            i = end + 1;
        } else {
            // For text after the last tag, find returns npos, so substr takes the rest and setting
            // i to npos ends the loop.
            const size_t end = html.find('<', i);
            rtf += "\\htmlrtf0 " + escape(html.substr(i, end - i), false) + "\\htmlrtf ";
            i = end;
        }
    }
    return rtf + "}";
}

struct HtmlCase {
    const char* name;
    std::string html;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class RtfEncapsulatedHtml : public testing::TestWithParam<HtmlCase> {};

// The output must equal the input exactly, including its CRLFs and entities.
TEST_P(RtfEncapsulatedHtml, ComesBackAsTheSameHtml) {
    const platform::RtfHtml result = platform::RtfToHtml(EncapsulateHtml(GetParam().html));
    EXPECT_TRUE(result.encapsulated);
    EXPECT_EQ(result.html, GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfEncapsulatedHtml,
    testing::Values(
        HtmlCase{"Simple", "<html><body><p>Hello <b>world</b></p></body></html>"},
        HtmlCase{"LinesAndEntities",
                 "<html>\r\n<head><style>p {margin:0}</style></head>\r\n<body>\r\n<p>a &amp; b "
                 "&lt;c&gt;</p>\r\n</body>\r\n</html>"},
        HtmlCase{"ImageAndBraces",
                 "<p>{x} \\ y<img src=\"cid:image001.png@01D0\" width=10></p><br>"},
        HtmlCase{"NonAscii", "<p>caf\u00e9 \u20ac \u65e5\u672c \U0001F600</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs that once broke readers of this kind: they must come back, with the
// text around them, without a crash or a hang (the sanitizer build checks the
// reads).
TEST(RtfReader, HostileInputsAreOrdinaryInput) {
    // 100,000 nested groups check that nesting depth costs neither a crash nor lost text.
    const std::string deep =
        "{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "}";
    EXPECT_EQ(Visible(deep), "deep\n");
    // Surplus closing braces are ignored, and the text on both sides of them is kept.
    const std::string unbalanced = "{\\rtf1 a" + std::string(100000, '}') + "b";
    EXPECT_EQ(Visible(unbalanced), "ab\n");
    // The groups are never closed, yet the single htmltag still comes back.
    const std::string deepHtml =
        "{\\rtf1\\fromhtml1 " + std::string(50000, '{') + "{\\*\\htmltag <p>}";
    EXPECT_EQ(platform::RtfToHtml(deepHtml).html, "<p>");

    struct Case {
        std::string rtf;
        std::string text;
    };
    const Case cases[] = {
        {"{\\rtf1 A\\bin99999999 BCD}", "A\n"},
        {"{\\rtf1 A\\bin-5 B\\par}", "AB\n"},
        {"{\\rtf1 \\u99999999999999?x\\par}", "\ufffdx\n"},
        {"{\\rtf1 \\u-99999?x\\par}", "\ufffdx\n"},
        {"{\\rtf1 \\u-10179?A\\par}", "\ufffdA\n"},  // lone high surrogate
        {"{\\rtf1 \\u-8704?A\\par}", "\ufffdA\n"},   // lone low surrogate
        {"{\\rtf1\\uc99999999 \\u8364 abc}", "\u20ac\n"},
        {"{\\rtf1\\fs999999999 \\cf99999999 \\f-2147483648 big\\par}", "big\n"},
        {"{\\rtf1 a\\'zzb\\'4", "azzb4\n"},
        {"{\\rtf1 a\\", "a\n"},
        {"{\\rtf1 " + std::string(5000, 'x') + "\\" + std::string(100, 'q') + "1 y}",
         std::string(5000, 'x') + "y\n"},
        {"{\\rtf1{\\colortbl" + std::string(20000, ';') + "}{\\fonttbl" + std::string(10000, 'f') +
             "}ok\\par}",
         "ok\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Visible(c.rtf), c.text) << c.rtf.substr(0, 60);
}

// Plain RTF also comes as its text; past the budget only as its text, whole,
// and the HTML it would have grown into is dropped.
TEST(RtfReader, TextAndBudget) {
    // In text, \par, \line and \row end a line and \tab and \cell give a tab, except that a row's
    // last cell ends on the row's newline. The final paragraph has no newline after it.
    const std::string rtf = "{\\rtf1\\ansi a\\par b\\tab c\\cell d\\cell\\row e\\line f}";
    const platform::RtfHtml whole = platform::RtfToHtml(rtf);
    EXPECT_EQ(whole.text, "a\nb\tc\td\ne\nf");
    EXPECT_FALSE(whole.overBudget);
    EXPECT_FALSE(whole.html.empty());

    // The limits are set so that each case below crosses a different one, or none.
    platform::RtfBudget small;
    small.maxTags = 10;
    small.maxTextBytes = 100;
    small.maxParagraphBytes = 20;
    std::string hostileParagraphs;
    for (int i = 0; i < 12; ++i) hostileParagraphs += "p\n";
    // The 12 paragraphs exceed maxTags of 10. The 21 x's exceed maxParagraphBytes of 20 while the
    // 20 z's fit. The \fs20 and \fs22 alternate, so each y needs its own styling. The 101 bytes of
    // non-RTF exceed maxTextBytes of 100.
    std::string paragraphs = "{\\rtf1 ", words = "{\\rtf1 ", fonts = "{\\rtf1 ", text;
    for (int i = 0; i < 12; ++i) paragraphs += "p\\par ";
    for (int i = 0; i < 21; ++i) words += "x";
    for (int i = 0; i < 12; ++i) {
        fonts += "\\fs" + std::to_string(20 + i % 2 * 2) + " y";
        text += "y";
    }
    const struct {
        std::string rtf;
        bool over;
        std::string text;
    } cases[] = {
        {paragraphs + "}", true, hostileParagraphs},
        {words + "}", true, std::string(21, 'x')},
        {fonts + "}", true, text},
        {"{\\rtf1 " + std::string(20, 'z') + "}", false, std::string(20, 'z')},
        {std::string(101, 'n'), true, std::string(101, 'n')},  // not RTF: shown as it is
    };
    for (const auto& c : cases) {
        const platform::RtfHtml result = platform::RtfToHtml(c.rtf, small);
        EXPECT_EQ(result.overBudget, c.over) << c.rtf;
        // The HTML is empty exactly when the budget is exceeded, while the text is always
        // complete.
        EXPECT_EQ(result.html.empty(), c.over) << c.rtf;
        EXPECT_EQ(result.text, c.text) << c.rtf;
    }
}

// A run of text far longer than the reader converts at once reads as the
// whole run converted, double-byte characters included (some with a second
// byte in the ASCII range).
TEST(RtfReader, ALongRunReadsAsItsWhole) {
    // The pattern repeats until it reaches at least 1 MiB (1 << 20 bytes). In "\x83\x41" the trail
    // byte is the letter 'A'.
    std::string run;
    while (run.size() < (1u << 20)) run += "\x93\xFA\x83\x41  ab \x83\x41\x41x\x93\xFA";
    std::string escaped;
    for (const char c : run) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<uint8_t>(c));
        // Bytes below 0x80 stay literal, so an ASCII trail byte follows its \'83 lead as plain
        // text, and the reader must still pair the two.
        escaped += static_cast<uint8_t>(c) < 0x80 ? std::string(1, c) : hex;
    }
    const std::string rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 " + escaped + "\\par}";
    // The expected text converts the whole run at once with code page 932, which \fcharset128
    // selects.
    EXPECT_TRUE(platform::RtfToHtml(rtf).text == *platform::CodePageToUtf8(run, 932) + "\n");
}

}  // namespace
