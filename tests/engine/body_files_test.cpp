// The files the extraction writes besides the plain copies: the decoded
// compressed RTF, the content copied out of the streaming file, and the
// property-file helpers (references, small and whole file reads, GUID names).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/store_engine.h"
#include "platform/text_codec.h"
#include "support/fixture/compression_writer.h"
#include "support/recovered_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Reads the whole file in binary mode; a file that cannot be opened streams no bytes, so the
// result is an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Passes the string's bytes with their full size, so inputs that hold zero bytes reach the decoder
// whole instead of being cut where a C string would end.
std::string Decode(const std::string& bytes) {
    return DecodeCompressedRtf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Each int is truncated to one char, which lets byte tables hold zero bytes and values above 0x7F
// that a string literal would end early or need escapes for.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Writes v little-endian over the four bytes starting at at, with no bounds check, so s must
// already hold at least at + 4 bytes; for example v = 10 at 4 turns bytes 4 to 7 into 0x0A, 0, 0,
// 0.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// ------------------------------------------------------------ compressed RTF

// The two worked examples of the format's published description.
TEST(CompressedRtf, DecodesThePublishedExamples) {
    const std::string first =
        Bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1,
               0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32,
               0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62,
               0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0});
    EXPECT_EQ(Decode(first), "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n}}");
    const std::string second = Bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a,
                                      0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51, 0x41, 0x00, 0x04, 0x20,
                                      0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0});
    EXPECT_EQ(Decode(second), "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}}}");
}

TEST(CompressedRtf, HeaderFormsAndDamage) {
    // The \bin3 group carries three control bytes, so the decoder must pass raw bytes through and
    // not only printable text.
    const std::string rtf = "{\\rtf1\\ansi {\\b bold}\\par\r\n\\bin3 \x01\x02\x03 text}";
    // Binary data may hold zero bytes; the text goes on after them.
    const std::string withZero = recovered_bytes::RtfWithZeroByte();
    // Grown word by word until it reaches at least 100,000 bytes, so the compressed case decodes
    // well past 64 KB.
    std::string big = "{\\rtf1 ";
    for (int i = 0; big.size() < 100000; ++i) big += "word" + std::to_string(i) + " ";
    big += "}";

    // The fixture's output is cut back to its 16-byte header and new content is appended, so the
    // decoder meets input that ends halfway through a reference; the expected "a}}" shows the
    // literal kept and the half reference dropped.
    std::string cutReference = fixture::RtfCompressed("{\\rtf1 a}");
    cutReference.resize(16);
    cutReference += Bytes({0x02, 'a', 0x12});  // a literal, then one byte of a reference

    std::string smallRaw = fixture::RtfCompressed(big);
    // The expected result keeps 65,554 bytes rather than 10, so a stated raw size smaller than the
    // text does not shorten the output to that size.
    PutU32(smallRaw, 4, 10);  // a raw size too small: the first 65,554 bytes stay
    std::string hugeRaw = fixture::RtfCompressed(rtf);
    PutU32(hugeRaw, 4, 0xFFFFFFFFu);  // a raw size beyond the cap claims nothing

    // Every compressed case expects two closing braces after the source text, while the
    // uncompressed form decodes to the text unchanged; plain text stops at its first zero byte.
    const struct {
        const char* name;
        std::string input;
        std::string text;
    } cases[] = {
        {"compressed", fixture::RtfCompressed(rtf), rtf + "}}"},
        {"compressed with a zero byte", fixture::RtfCompressed(withZero), withZero + "}}"},
        {"uncompressed form with a zero byte", fixture::RtfUncompressed(withZero), withZero},
        {"uncompressed form", fixture::RtfUncompressed(rtf), rtf},
        {"beyond 64 KB", fixture::RtfCompressed(big), big + "}}"},
        {"raw size too small", smallRaw, big.substr(0, 65554)},
        {"raw size too large", hugeRaw, rtf + "}}"},
        {"ends inside a reference", cutReference, "a}}"},
        {"plain text", "plain\0rest"s, "plain"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        const std::string got = Decode(c.input);
        // EXPECT_TRUE keeps a failure from printing whole 100 KB strings; the message shows only
        // the size and the first and last 60 bytes, and the ternary keeps the tail's start from
        // going below zero on short results.
        EXPECT_TRUE(got == c.text)
            << c.name << ": " << got.size() << " bytes, " << got.substr(0, 60) << " ... "
            << got.substr(got.size() > 60 ? got.size() - 60 : 0);
    }
}

TEST(CompressedRtf, SignatureNeedsAByteAfterIt) {
    // The signature alone or at the very end is not found: at least one byte must follow it,
    // wherever it starts.
    const struct {
        std::string bytes;
        bool found;
    } cases[] = {{"LZFu", false},    {"LZFux", true}, {"xLZFu", false},
                 {"xxLZFuxx", true}, {"LZF", false},  {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(
            ContainsLzfuSignature(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
            c.found)
            << c.bytes;
    // A null pointer with a nonzero size reports no signature rather than reading memory.
    EXPECT_FALSE(ContainsLzfuSignature(nullptr, 10));
}

TEST(CompressedRtf, DecodedFileInTheWorkFolder) {
    TempDir dir;
    CStoreEngine engine(dir.Path() + "/");
    const std::string work = engine.database.pageReader.GetWorkFolder();
    const std::string rtf = "{\\rtf1 line\r\nnext\n}";
    const std::string saved = dir.Write("saved.txt", fixture::RtfCompressed(rtf));
    // A successful decoding goes to the fixed name rrrtf.rtf in the engine's work folder, and that
    // path is returned in place of the saved file's.
    EXPECT_EQ(engine.DecompressRtfFile(saved), work + "rrrtf.rtf");
    EXPECT_EQ(ReadFile(work + "rrrtf.rtf"), rtf + "}}");  // line ends as they were

    // Each decoding replaces the file; what gives no text leaves the path.
    const std::string other = dir.Write("other.txt", "plain text");
    EXPECT_EQ(engine.DecompressRtfFile(other), work + "rrrtf.rtf");
    EXPECT_EQ(ReadFile(work + "rrrtf.rtf"), "plain text");
    const std::string empty = dir.Write("empty.txt", "");
    // An empty file, one starting with a zero byte, a missing file and an empty path all decode to
    // no text, and the caller gets back the path it passed in.
    EXPECT_EQ(engine.DecompressRtfFile(empty), empty);
    const std::string zero = dir.Write("zero.txt", "\0text"s);
    EXPECT_EQ(engine.DecompressRtfFile(zero), zero);
    EXPECT_EQ(engine.DecompressRtfFile(dir.Path() + "/missing"), dir.Path() + "/missing");
    EXPECT_EQ(engine.DecompressRtfFile(""), "");
}

// ------------------------------------------------------------ streaming file

struct Range {
    // Length comes before offset, the same order RangeList writes each entry.
    int64_t length;
    int64_t offset;
};

// Eight bytes, least significant first.
std::string U64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A 24-byte header of total, count and a zero field, then 24 bytes per range (length, offset,
// zero); for example two ranges give 24 + 2 × 24 = 72 bytes.
std::string RangeList(int64_t total, int64_t count, const std::vector<Range>& ranges) {
    std::string list = U64(total) + U64(count) + U64(0);
    for (const Range& r : ranges) list += U64(r.length) + U64(r.offset) + U64(0);
    return list;
}

class StreamContent : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < kSize; ++i)
            stm.push_back(static_cast<char>((i * 131 + i / 251) & 0xFF));
        // ASSERT inside SetUp stops the test before any case runs on a store without a streaming
        // file.
        ASSERT_TRUE(engine.database.streamFile.Open(dir.Write("store.stm", stm)));
    }
    // The result for a range list: the output's bytes, or "rejected".
    std::string Run(const std::string& list) {
        const std::string path = engine.ExtractMhtBody(dir.Write("ranges.eml", list));
        // An empty path marks the list as refused; an accepted list with nothing to copy still
        // gives a path, whose file may be empty, so the two stay apart.
        return path.empty() ? "rejected" : ReadFile(path);
    }
    std::string Piece(int64_t offset, int64_t length) const {
        // The offset must lie within stm; expected bytes are built only from ranges the stream
        // holds.
        return stm.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

    // 140,000 bytes is more than two 65,536-byte blocks, so ranges can cross block boundaries and
    // end exactly at the stream's end.
    static constexpr size_t kSize = 140000;
    TempDir dir;
    CStoreEngine engine{dir.Path() + "/"};
    std::string stm;
};

TEST_F(StreamContent, CopiesTheListedRanges) {
    const int64_t size = kSize;
    // The total caps the bytes copied and skipped ranges still use it up: in the third case 100 +
    // 50 (beyond the end, skipped) + 150 reach the total of 300, yet only 250 bytes are written. A
    // list is refused unless its length is exactly (count + 1) × 24 and its total lies above 0 and
    // below the stream's size. For count 2^61 + 1, (2^61 + 2) × 24 = 3 × 2^64 + 48, which wraps to
    // 48.
    const struct {
        const char* name;
        std::string list;
        std::string output;
    } cases[] = {
        {"total below the sum: the last range in part", RangeList(150, 2, {{100, 0}, {100, 1000}}),
         Piece(0, 100) + Piece(1000, 50)},
        {"total above the sum: every range whole", RangeList(500, 2, {{100, 0}, {100, 1000}}),
         Piece(0, 100) + Piece(1000, 100)},
        {"a range beyond the end is skipped and counted",
         RangeList(300, 3, {{100, 0}, {50, size - 10}, {150, 2000}}),
         Piece(0, 100) + Piece(2000, 150)},
        {"a range ending at the end", RangeList(100, 1, {{100, size - 100}}),
         Piece(size - 100, 100)},
        {"one whole block", RangeList(65536, 1, {{65536, 10}}), Piece(10, 65536)},
        {"a block and one byte", RangeList(65537, 1, {{65537, 10}}), Piece(10, 65537)},
        {"negative lengths name nothing and count nothing",
         RangeList(150, 3, {{-100, 0}, {100, 0}, {100, 500}}), Piece(0, 100) + Piece(500, 50)},
        {"a negative offset", RangeList(100, 2, {{10, -5}, {10, 20}}), Piece(20, 10)},
        {"a list of 23 bytes", RangeList(100, 1, {}).substr(0, 23), "rejected"},
        {"no range", RangeList(100, 0, {}), "rejected"},
        {"one byte too many", RangeList(100, 1, {{100, 0}}) + "x", "rejected"},
        {"a total of the stream's size", RangeList(size, 1, {{100, 0}}), "rejected"},
        {"a total of 0", RangeList(0, 1, {{100, 0}}), "rejected"},
        {"a negative total", RangeList(-1, 1, {{100, 0}}), "rejected"},
        {"total plus count overflows", RangeList(10, INT64_MAX, {{100, 0}}), "rejected"},
        // (count + 1) x 24 wraps to the list's length in 64 bits.
        {"count times 24 wraps", RangeList(10, (int64_t{1} << 61) + 1, {{100, 0}}), "rejected"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.list);
        EXPECT_TRUE(got == c.output) << c.name << ": " << got.size() << " bytes";
    }
}

TEST_F(StreamContent, NothingWithoutAStreamingFile) {
    // With the streaming file closed, even a well-formed list is refused.
    engine.database.streamFile.Close();
    EXPECT_EQ(Run(RangeList(100, 1, {{100, 0}})), "rejected");
}

// ------------------------------------------------------------ property files

std::unique_ptr<CColumnValue> Value(
    const std::string& bytes,
    CColumnValue::LongValueMark mark = CColumnValue::LongValueMark::kUnknown) {
    auto v = std::make_unique<CColumnValue>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<uint32_t>(bytes.size()));
    // The mark defaults to kUnknown, which leaves the choice between inline value and reference to
    // the value's length.
    v->SetLongValueMark(mark);
    return v;
}

TEST(PropertyFiles, ReferencesByFlagOrLength) {
    using Mark = CColumnValue::LongValueMark;
    const struct {
        const char* name;
        std::string bytes;
        Mark mark;
        bool reference;
    } cases[] = {
        {"6 bytes without a flag", "\x01\x02\x03\x04\x05\x06", Mark::kUnknown, true},
        {"7 bytes without a flag", "\x01\x02\x03\x04\x05\x06\x07", Mark::kUnknown, false},
        {"a short value flagged inline", "ok", Mark::kInline, false},
        {"a long value flagged separated", "\x05\x00\x00\x00\x00\x00\x00\x00", Mark::kSeparated,
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.bytes, c.mark)->IsLongValueReference(), c.reference) << c.name;
    // The id is read little-endian: two bytes 0x34, 0x12 give 0x1234, and a six-byte value gives
    // the id from its first four bytes only.
    EXPECT_EQ(LongValueIdOf(*Value("\x34\x12")), 0x1234u);
    EXPECT_EQ(LongValueIdOf(*Value("\x01\x02\x03\x04\x05\x06")), 0x04030201u);

    // The copies a record's values go through keep the flag.
    auto flagged = Value("ok", Mark::kInline);
    CColumnValue copy;
    copy.Assign(flagged.get());
    EXPECT_EQ(copy.GetLongValueMark(), Mark::kInline);
    EXPECT_EQ(flagged->Clone()->GetLongValueMark(), Mark::kInline);
    copy.Free();
    // Free resets the mark to kUnknown, so a reused value does not keep the previous one's flag.
    EXPECT_EQ(copy.GetLongValueMark(), Mark::kUnknown);
}

TEST(PropertyFiles, InlineValuesAreWrittenUnchanged) {
    TempDir dir;
    CStoreEngine engine(dir.Path() + "/");
    const std::string work = engine.database.pageReader.GetWorkFolder();
    const std::string seven = "\x01\x00\x02\x00\x03\x00\x04"s;
    // With false, the second argument is an extension and the file is created in the work folder;
    // rfind(work, 0) == 0 checks that the path starts with it.
    const std::string path = engine.SavePropertyToFile(Value(seven).get(), ".txt", false);
    ASSERT_EQ(path.rfind(work, 0), 0u);
    EXPECT_EQ(ReadFile(path), seven);
    EXPECT_EQ(ReadFile(engine.SavePropertyToFile(
                  Value("ok", CColumnValue::LongValueMark::kInline).get(), ".html", false)),
              "ok");
    // Attachment data goes to the given path.
    EXPECT_EQ(engine.SavePropertyToFile(Value(seven).get(), dir.Path() + "/a.bin", true),
              dir.Path() + "/a.bin");
    EXPECT_EQ(ReadFile(dir.Path() + "/a.bin"), seven);
    // Nothing stored, or a reference that no tree holds: no file.
    EXPECT_EQ(engine.SavePropertyToFile(Value("").get(), ".txt", false), "");
    EXPECT_EQ(engine.SavePropertyToFile(nullptr, ".txt", false), "");
    EXPECT_EQ(engine.SavePropertyToFile(Value("\0\0\0\0"s).get(), ".txt", false), "");
    EXPECT_EQ(engine.SavePropertyToFile(Value("\x07\x00"s).get(), ".txt", false), "");
}

TEST(PropertyFiles, SmallAndWholeFileReads) {
    TempDir dir;
    std::vector<uint8_t> buffer(kSmallFileLimit);
    // The limit is inclusive: 65,536 bytes are read whole, while one byte more returns 0 without a
    // partial read.
    EXPECT_EQ(ReadSmallFile(dir.Write("big", std::string(65537, 'b')), buffer.data()), 0u);
    EXPECT_EQ(ReadSmallFile(dir.Write("limit", std::string(65536, 'l')), buffer.data()), 65536u);
    EXPECT_EQ(buffer[65535], 'l');
    EXPECT_EQ(ReadSmallFile(dir.Write("empty", ""), buffer.data()), 0u);
    EXPECT_EQ(ReadSmallFile(dir.Path() + "/missing", buffer.data()), 0u);
    EXPECT_EQ(ReadSmallFile(dir.Path(), buffer.data()), 0u);  // a folder

    // The 99 shows that a missing file leaves the length untouched, while an empty file sets it to
    // 0 and still returns null.
    size_t length = 99;
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/missing", length, 100), nullptr);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/empty", length, 100), nullptr);
    EXPECT_EQ(length, 0u);
    auto bytes = ReadWholeFile(dir.Write("ten", "0123456789"), length, 100);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), length), "0123456789");
    // The reader takes no more than its caller can use.
    bytes = ReadWholeFile(dir.Path() + "/ten", length, 4);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), length), "0123");
}

TEST(PropertyFiles, GuidTexts) {
    // Upper-case hex in braces, with version digit 4 and a variant digit of 8, 9, A or B, the form
    // of a random version-4 GUID.
    const std::regex shape(
        "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = NewGuidString();
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    // All 100 strings must differ.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace

// ------------------------------------------------ plain body, UTF-16 to UTF-8

namespace {

// Little-endian bytes of UTF-16 units.
std::string Units(std::initializer_list<unsigned> units) {
    std::string s;
    for (unsigned u : units) {
        // Each unit is written low byte first.
        s.push_back(static_cast<char>(u & 0xFF));
        s.push_back(static_cast<char>(u >> 8));
    }
    return s;
}

// The whole text converted at once, as a body was before it was streamed.
std::string AtOnce(const std::string& utf16) {
    // Dividing by two drops a trailing odd byte, so the reference output ignores it just as the
    // chunked conversion must.
    return platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(utf16.data()),
                                   utf16.size() / 2);
}

// Returning true asks the conversion to stop at its first check, so it reports failure.
bool StopAtOnce(void*) { return true; }

}  // namespace

// The body converted a chunk at a time gives the bytes of the whole text
// converted at once, wherever a chunk ends: inside a surrogate pair, after a
// high surrogate that has no low half, inside a unit, at the text's end.
TEST(PlainBodyFile, ChunkedConversionMatchesTheWholeText) {
    const std::string pair = Units({0xD83D, 0xDCC8});  // U+1F4C8
    std::string mixed;
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
        // A fixed seed and a linear congruential step make the mix the same on every run; picks 6
        // and 7 both give ASCII letters, so letters are chosen twice as often as the other kinds.
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 8;
        mixed += pick == 0   ? pair
                 : pick == 1 ? Units({0xD800 + (seed >> 8) % 0x400})  // a lone high half
                 : pick == 2 ? Units({0xDC00 + (seed >> 8) % 0x400})  // a lone low half
                 : pick == 3 ? Units({0x00E9})
                 : pick == 4 ? Units({0x20AC})
                 : pick == 5 ? Units({0})
                             : Units({'a' + (seed >> 8) % 26});
    }
    struct Case {
        const char* name;
        std::string utf16;
    };
    const Case cases[] = {
        {"empty", ""},
        {"ASCII", Units({'h', 'e', 'l', 'l', 'o'})},
        {"a pair at every offset", Units({'a'}) + pair + pair + Units({'b'}) + pair},
        {"a high half at the end", Units({'a', 'b', 0xD83D})},
        {"two high halves", Units({'a', 0xD83D, 0xD83D, 0xDCC8, 'z'})},
        {"a low half first", Units({0xDCC8, 'a'})},
        {"an odd byte at the end", Units({'a', 0xD83D}) + "\x41"},
        {"mixed", mixed},
        {"mixed with an odd byte", mixed + "\x7F"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string from = dir.Write("body.utf16", c.utf16);
        // Chunk sizes 0 to 8 put a chunk end at every byte offset inside a unit and a surrogate
        // pair; kUtf16ChunkBytes is the size the conversion uses itself.
        for (size_t chunk : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5},
                             size_t{6}, size_t{7}, size_t{8}, size_t{4096}, kUtf16ChunkBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            // The same output path is reused for every chunk size, so each conversion must replace
            // what the previous one wrote.
            const std::string to = dir.Path() + "/body.utf8";
            ASSERT_TRUE(ConvertUtf16FileToUtf8(from, to, chunk, nullptr, nullptr));
            EXPECT_EQ(ReadFile(to), AtOnce(c.utf16));
        }
    }
}

TEST(PlainBodyFile, NothingIsLeftWhenTheConversionFailsOrStops) {
    TempDir dir;
    const std::string to = dir.Path() + "/body.utf8";
    struct stat st {};
    EXPECT_FALSE(ConvertUtf16FileToUtf8(dir.Path() + "/missing", to, 4096, nullptr, nullptr));
    // lstat rather than stat, so a link left at the path also counts as something left behind.
    EXPECT_NE(::lstat(to.c_str(), &st), 0);
    const std::string from = dir.Write("body.utf16", Units({'a', 'b', 'c'}));
    EXPECT_FALSE(ConvertUtf16FileToUtf8(from, to, 4096, &StopAtOnce, nullptr));
    EXPECT_NE(::lstat(to.c_str(), &st), 0);
    // Never written through a link planted where the file goes.
    const std::string elsewhere = dir.Write("elsewhere", "kept");
    // The link is planted after the earlier runs left nothing at to; the conversion must refuse
    // it, and the file the link points to must keep its bytes.
    ASSERT_EQ(::symlink(elsewhere.c_str(), to.c_str()), 0);
    EXPECT_FALSE(ConvertUtf16FileToUtf8(from, to, 4096, nullptr, nullptr));
    EXPECT_EQ(ReadFile(elsewhere), "kept");
}
