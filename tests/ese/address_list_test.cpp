/*
 * Tests the code that turns the bytes of a column value into readable text: the address-character
 * filter, the text reader that switches between 8-bit and UTF-16, the delimited address-list
 * parser, the sender-name trimmer, and the sender header plus address scan. Small helpers build
 * blobs from plain strings, UTF-16 text, code-page tags and sender headers. Parameterised cases
 * fix the expected text for each blob shape. ReferenceAsAddressList reads the same blob the slow
 * way, trying a text at every byte position. Random and damaged blobs are checked against that
 * reading, and the other readers must not go past the value's end.
 */
#include "ese/address_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ese/column_value.h"
#include "platform/text_codec.h"

namespace {

using namespace std::string_literals;

// Passes the size explicitly, so embedded zero bytes in the string stay part of the value.
CColumnValue Value(const std::string& bytes) {
    return CColumnValue(reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()));
}

// Gives the UTF-16LE bytes of the text, so blobs can mix wide text with 8-bit bytes.
std::string Wide(const std::string& ascii) { return platform::Utf8ToUtf16Le(ascii); }

// A code-page tag: 1200 (E4 04 is 1252) with the given size byte; the text
// read for it starts six bytes after the tag.
std::string Tag(uint8_t size, uint16_t codePage = 1200) {
    // The code page is stored low byte first: 1200 is 0x04B0, so the tag opens with B0 04, then
    // the size byte and three zero bytes.
    return std::string{static_cast<char>(codePage & 0xFF),
                       static_cast<char>(codePage >> 8),
                       static_cast<char>(size),
                       '\0',
                       '\0',
                       '\0'};
}

// A sender blob: four header bytes, the name length at offset 4, the name.
std::string SenderHeader(const std::string& name) {
    // The length is a single byte, so the helper only suits names of up to 255 bytes; the name
    // starts at offset 5.
    return "\0\0\0\0"s + static_cast<char>(name.size()) + name;
}

// The empty text passes. A blank, comma, angle bracket, parenthesis or non-ASCII byte fails the
// whole text.
TEST(AddressList, IsValidAddressChars) {
    EXPECT_TRUE(IsValidAddressChars(""));
    EXPECT_TRUE(IsValidAddressChars("First.Last@Example.COM"));
    EXPECT_TRUE(IsValidAddressChars("/o=ORG/ou=Site1/cn=Recipients/cn=JOHN"));
    EXPECT_TRUE(IsValidAddressChars("!$&*-=^`|~#%'+/\\?_{}@."));
    for (const char* bad :
         {"john smith@x.com", "a,b@x.com", "<a@x.com>", "a(b)@x.com", "j\xC3\xA9@x.com"})
        EXPECT_FALSE(IsValidAddressChars(bad)) << bad;
}

// The second argument is a minimum length. At byte 0 the 8-bit text "abc" has only 3 characters,
// so asking for 4 rereads the same bytes as UTF-16. At byte 4 the 8-bit text is just "H", because
// a zero byte follows it.
TEST(AddressList, ReadTextAtFallsBackToUtf16WhenThe8BitTextIsShort) {
    const CColumnValue v = Value("abc\0"s + Wide("Hello"));
    EXPECT_EQ(v.ReadTextAt(0, 3), "abc");
    EXPECT_EQ(v.ReadTextAt(0, 4), "\u6261cHello");  // the same bytes as UTF-16 units
    EXPECT_EQ(v.ReadTextAt(4, 2), "Hello");
    // A start at or past the end gives an empty text rather than a read outside the value.
    EXPECT_EQ(v.ReadTextAt(v.Length(), 0), "");
    EXPECT_EQ(v.ReadTextAt(1000, 5), "");
}

// A blob and the text made of it.
struct BlobCase {
    // Used as the test name through CaseName, so it may hold only identifier characters.
    const char* name;
    std::string blob;
    std::string expected;
};
// Makes gtest print the case name instead of the raw blob bytes.
void PrintTo(const BlobCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<BlobCase>& info) { return info.param.name; }

class ParseAddressListCases : public testing::TestWithParam<BlobCase> {};

TEST_P(ParseAddressListCases, Text) {
    EXPECT_EQ(Value(GetParam().blob).ParseAddressList(), GetParam().expected);
}

// The cases fix these rules. Addresses are lowercased and apostrophes dropped. A text needs at
// least six characters. An internet address needs a dot after the '@'. Path-style addresses are
// taken only in upper case. Repeats are kept once, ignoring case. Texts behind a tag keep their
// case. Tabs become blanks.
INSTANTIATE_TEST_SUITE_P(
    AddressList, ParseAddressListCases,
    testing::Values(
        BlobCase{"Plain", "John@Example.com\0"s, "john@example.com"},
        // The local part of an internet address may hold dots.
        BlobCase{"DottedLocalPart", "First.Last@Example.COM\0"s, "first.last@example.com"},
        BlobCase{"NoDotAfterAt", "postmaster@localhost\0"s, ""},
        BlobCase{"SixCharsIsEnough", "ab@c.d\0"s, "ab@c.d"},
        BlobCase{"FiveCharsIsNot", "a@b.c\0"s, ""},
        BlobCase{"ApostrophesDropped", "O'Brien@example.com\0"s, "obrien@example.com"},
        BlobCase{"BlankEndsTheAddress", "john smith@example.com\0"s, "smith@example.com"},
        BlobCase{"X500UpperCase", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=JOHN\0"s,
                 "/o=org/ou=site/cn=recipients/cn=john"},
        BlobCase{"X500LowerCaseNotTaken", "/o=org/ou=site/cn=recipients/cn=john\0"s, ""},
        BlobCase{"RepeatedOnce", "john@example.com\0JOHN@example.com\0"s, "john@example.com"},
        BlobCase{"TwoAddresses", "\x01\x02john@example.com\0\x05mary.ann@example.org\0"s,
                 "john@example.com;mary.ann@example.org"},
        BlobCase{"Utf16Address", "\x07\0"s + Wide("John.Doe@Example.com") + "\0\0"s,
                 "john.doe@example.com"},
        BlobCase{"TaggedText", Tag(30) + Wide("John Smith") + "\0\0"s, "John Smith"},
        BlobCase{"TaggedTextThenAddress",
                 Tag(30) + Wide("John\tSmith") + "\0\0"s + "john@example.com\0"s,
                 "John Smith;john@example.com"},
        BlobCase{"TaggedAddressNotRepeated",
                 Tag(40) + Wide("John@Example.com") + "\0\0"s + "john@example.com\0"s,
                 "John@Example.com"},
        BlobCase{"TaggedFiveCharsDropped", Tag(20) + Wide("Smith") + "\0\0"s, ""},
        BlobCase{"TaggedSixCharsKept", Tag(20) + Wide("Smithy") + "\0\0"s, "Smithy"},
        // A non-zero byte nine bytes after the tag: the 8-bit text six bytes after it.
        BlobCase{"Tagged8Bit", "\xE4\x04\x10\0\0\0"s + "Mary Jones\0"s, "Mary Jones"},
        // ... or eight bytes after it when the sixth byte is one of the marker bytes.
        BlobCase{"Tagged8BitShifted", "\xE4\x04\x10\0\0\0\x42\0"s + "Mary Jones\0"s, "Mary Jones"},
        BlobCase{"Empty", "", ""}),
    CaseName);

// The UTF-16 text starts at byte 4, and its first unit's zero high byte ends the 8-bit text at
// byte 3 after "ba".
TEST(AddressList, TrimDuplicatedName) {
    // "b" then the UTF-16 text "aba@xy.com" at byte 4: the 8-bit text at byte 3
    // ("ba") repeats the name part after the first character.
    const CColumnValue v = Value("XXXb"s + Wide("aba@xy.com") + "\0\0"s);
    EXPECT_EQ(v.TrimDuplicatedName("aba@xy.com", 4), "ba@xy.com");
    // The parser finds the wide address at byte 4 and applies the same trim.
    EXPECT_EQ(v.ParseAddressList(), "ba@xy.com");
    // After its first character the name part is "ca", which does not match "ba", so nothing is
    // trimmed.
    EXPECT_EQ(v.TrimDuplicatedName("aca@xy.com", 4), "aca@xy.com");
    EXPECT_EQ(v.TrimDuplicatedName("no-at-sign", 4), "no-at-sign");
    EXPECT_EQ(v.TrimDuplicatedName("aba@xy.com", 3), "aba@xy.com");  // too near the start
    EXPECT_EQ(v.TrimDuplicatedName("aba@xy.com", 100000), "aba@xy.com");
}

class AsAddressListCases : public testing::TestWithParam<BlobCase> {};

TEST_P(AsAddressListCases, Text) {
    EXPECT_EQ(Value(GetParam().blob).AsAddressList(), GetParam().expected);
}

// The name comes from the header; each address follows it in angle brackets, separated by commas.
// A name length of one or less empties the whole result. Latin-1 bytes become UTF-8, and zero
// bytes in the name are skipped.
INSTANTIATE_TEST_SUITE_P(
    AddressList, AsAddressListCases,
    testing::Values(BlobCase{"TooShort", "\0\x05\x00"s, ""},
                    BlobCase{"NameOnly", SenderHeader("John Smith"), "John Smith"},
                    BlobCase{"NameLengthOne", SenderHeader("J") + "\0john@example.com\0"s, ""},
                    BlobCase{"OneAddress", SenderHeader("John Smith") + "\0John@Example.com\0"s,
                             "John Smith<john@example.com>"},
                    BlobCase{"DottedLocalPart",
                             SenderHeader("John") + "\0John.Smith@Example.com\0"s,
                             "John<john.smith@example.com>"},
                    BlobCase{"TwoAddresses",
                             SenderHeader("John") + "\0/o=org/ou=site/cn=recipients/cn=john\0"s +
                                 Wide("john@example.com") + "\0\0"s,
                             "John</o=org/ou=site/cn=recipients/cn=john>,<john@example.com>"},
                    BlobCase{"TabsAndLatin1InName", SenderHeader("Ren\xE9\tD"), "Ren\u00E9 D"},
                    BlobCase{"ZeroBytesInNameSkipped", SenderHeader("Jo\0hn"s), "John"},
                    // Byte 4 is beyond the value: the name length is the byte at offset 2.
                    BlobCase{"ShortHeader",
                             "\0\0\x03"
                             "Bob\xFF"s,
                             "Bob"},
                    BlobCase{"NoUsableHeader", "\0\0\xFF\0\xFF"s, ""},
                    // A name running past the value's end stops there.
                    BlobCase{"NameBeyondEnd",
                             "\0\0\0\0\x07"
                             "Ann"s,
                             "Ann"}),
    CaseName);

// The address scan read literally: a text at every byte position.
std::string ReferenceAsAddressList(const CColumnValue& v) {
    const size_t length = v.Length();
    // A value shorter than four bytes has no header to read.
    if (length < 4) return {};
    // A byte outside the value reads as zero, and zero bytes are skipped, so a name running past
    // the end just stops.
    const auto byteAt = [&](size_t i) { return v.View().U8(i).value_or(0); };
    // Takes the length at offset 4 with the name at 5. If that length is not below the value's
    // length, it takes the byte at offset 2 with the name at 3. Example: for "\0\0\x03Bob\xFF",
    // byte 4 is 'o' (111), which is at least 7, so it reads 3 bytes from offset 3.
    size_t n = byteAt(4), start = 5;
    if (n >= length) {
        n = byteAt(2);
        start = 3;
        if (n >= length) return {};
    }
    if (n <= 1) return {};
    std::string out;
    for (size_t i = 0; i < n; ++i)
        if (const uint8_t b = byteAt(start + i)) {
            // The pair {b, 0} read as one UTF-16LE unit is code point b, so 0xE9 becomes U+00E9.
            const char latin1[2] = {static_cast<char>(b), 0};
            out += b < 0x80 ? std::string(latin1)
                            : platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(latin1), 1);
        }
    for (size_t p = 0; p < length; ++p) {
        // A threshold of 0 keeps the 8-bit reading. When that gives fewer than five units, it
        // rereads with the value's length as the threshold, so the UTF-16 reading is taken
        // whenever the 8-bit text is shorter than that.
        std::string t = v.ReadTextAt(p, 0);
        bool wide = false;
        if (platform::Utf16Length(t) < 5) {
            t = v.ReadTextAt(p, length);
            wide = true;
        }
        // Texts of five UTF-16 units or fewer are skipped, matching the six-character minimum.
        if (platform::Utf16Length(t) <= 5) continue;
        const size_t at = t.find('@');
        const bool address =
            at != std::string::npos && at >= 1 && t.find('.', at + 1) != std::string::npos;
        // A text that is not an address must hold "CN" after its first character, compared in
        // upper case.
        if (!address && platform::AsciiUpper(t).find("CN", 1) == std::string::npos) continue;
        if (!IsValidAddressChars(t)) continue;
        std::string lower;
        for (char c : platform::AsciiLower(t))
            if (c != '\'') lower.push_back(c);
        out += "<" + lower + ">,";
        // Skips the bytes the taken text covered, two per character when it was read as UTF-16.
        // The loop's increment adds one more.
        p += lower.size() * (wide ? 2 : 1);
    }
    // The trailing comma is removed only when the result is longer than five units.
    if (platform::Utf16Length(out) > 5 && out.back() == ',') out.pop_back();
    for (char& c : out)
        if (c == '\t') c = ' ';
    return out;
}

// Blobs made of address pieces, blanks, zero bytes and random bytes, in 8-bit and UTF-16.
std::string RandomBlob(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "john", "Mary.Ann", "@", ".",  "example.com", "CN=", "cn=", "/o=ORG", "'",      "\t",
        " ",    "\0"s,      "x", "@@", "..",          "C",   "N",   "\xE9",   "Bob@b.c"};
    std::string blob;
    // A count of 0 gives an empty blob, so that case is covered too.
    const int count = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < count; ++i) {
        // Kinds 0–4 add the piece as 8-bit bytes, 5–7 add it as UTF-16, and 8–9 add 1 to 6 random
        // bytes.
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        const std::string& piece = pieces[rng() % pieces.size()];
        if (kind < 5) {
            blob += piece;
        } else if (kind < 8) {
            blob += Wide(piece);
        } else {
            for (int k = std::uniform_int_distribution<int>(1, 6)(rng); k > 0; --k)
                blob.push_back(static_cast<char>(rng()));
        }
    }
    return blob;
}

TEST(AddressList, ScanAgreesWithALiteralReadingOnMixedBlobs) {
    // The fixed seed makes any failing blob reproducible by its printed index.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        const std::string blob = RandomBlob(rng);
        const CColumnValue v = Value(blob);
        ASSERT_EQ(v.AsAddressList(), ReferenceAsAddressList(v)) << "blob " << i;
        std::cerr << v.AsAddressList() << "\n";
        v.ParseAddressList();  // must stay inside the value
    }
}

TEST(AddressList, DamagedBlobsStayInsideTheValue) {
    std::mt19937 rng(99);
    for (uint32_t length = 0; length < 300; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Copies made by Assign carry only two zero bytes after an odd length.
        const CColumnValue made = Value(bytes);
        CColumnValue copy;
        copy.Assign(&made);
        for (const CColumnValue* v : std::vector<const CColumnValue*>{&made, &copy}) {
            EXPECT_EQ(v->AsAddressList(), ReferenceAsAddressList(*v));
            v->ParseAddressList();
            // A threshold of 1000 at the last byte forces the UTF-16 reading from there, which
            // must stop at the value's end.
            v->ReadTextAt(length ? length - 1 : 0, 1000);
        }
    }
    // Tags packed so that their texts overlap each other.
    std::string packed;
    // Each three-byte group is a code-page 1252 tag with size 2, so each tag's text starts inside
    // the tags that follow it.
    for (int i = 0; i < 4000; ++i) packed += "\xE4\x04\x02"s;
    const std::string text = Value(packed).ParseAddressList();
    EXPECT_FALSE(text.empty());
    // 2 << 20 is 2,097,152 bytes, a bound on how much text the 12,000-byte blob may yield.
    EXPECT_LT(text.size(), size_t{2} << 20);
}

}  // namespace
