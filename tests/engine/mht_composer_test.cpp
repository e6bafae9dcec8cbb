// The composed MIME HTML file read back with GMime: its part tree, headers
// and contents; and the listing of a MIME file's attachment names.

#include "engine/mht_composer.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/file_time.h"
#include "platform/mime_library.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The FILETIME of a UTC date and time.
uint64_t UtcFileTime(int year, int month, int day, int hour, int minute) {
    // time starts at 0 and is filled through CalendarFieldsToFileTime's reference argument; the
    // fields come from MakeLocalDate with the seconds fixed at 0, so every result is a whole
    // minute.
    platform::FileTime time = 0;
    platform::CalendarFieldsToFileTime(platform::MakeLocalDate(year, month, day, hour, minute, 0),
                                       time);
    return time;
}

// Builds one attachment entry whose name is taken from the path, so an empty path also gives an
// empty name. Tests that need a name without a file set it afterwards.
AttachmentEntry Entry(const std::string& path, const std::string& mimeType,
                      const std::string& contentId, const std::string& fallback) {
    AttachmentEntry e;
    e.name = FileNameOfPath(path);
    e.path = path;
    e.mimeType = mimeType;
    e.contentId = contentId;
    e.fallbackContentId = fallback;
    return e;
}

// Writes the part's content wrapper into a memory stream, which yields the content with its
// transfer encoding undone. A part with no content gives an empty string.
std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    // The byte array belongs to the memory stream, so its bytes are copied into text before the
    // unref releases the stream.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return text;
}

// One line per part, two blanks per level: type, transfer encoding, content
// id, file name and, for leaves, the decoded content.
void DescribeParts(GMimeObject* object, int depth, std::string& out) {
    // The indent comes first, two blanks per depth: depth 2 gives four blanks, as in the expected
    // trees.
    out += std::string(2 * depth, ' ');
    GMimeContentType* type = g_mime_object_get_content_type(object);
    // g_mime_content_type_get_mime_type returns a newly allocated string, so it is appended and
    // then released with g_free.
    char* mime = g_mime_content_type_get_mime_type(type);
    out += mime;
    g_free(mime);
    // A multipart's line ends after its type, and each child follows at depth + 1 in part order;
    // nothing more is printed for the multipart itself.
    if (GMIME_IS_MULTIPART(object)) {
        out += "\n";
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            DescribeParts(g_mime_multipart_get_part(multipart, i), depth + 1, out);
        return;
    }
    // Every non-multipart object is read as a GMimePart to get its encoding, id, file name and
    // decoded content.
    GMimePart* part = GMIME_PART(object);
    out += " ";
    out += g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part));
    // The id and the file name are printed only when GMime returns one, so a part without them
    // simply lacks " id=" or " file=".
    if (const char* id = g_mime_object_get_content_id(object)) out += " id=" + std::string(id);
    if (const char* name = g_mime_part_get_filename(part)) out += " file=" + std::string(name);
    out += " [" + DecodedContent(part) + "]\n";
}

// Loads the composed file and describes it from its top MIME part. A file that cannot be loaded
// gives "(no message)", so a comparison fails with readable text instead of crashing.
std::string PartTree(const std::string& path) {
    MimeMessagePtr message = LoadEmlMessage(path);
    if (!message) return "(no message)";
    std::string out;
    DescribeParts(g_mime_message_get_mime_part(message.get()), 0, out);
    return out;
}

// Each test gets a temporary folder with a UTF-8 HTML body whose image points at cid:pic. The MIME
// library is set up before anything is composed.
class MhtComposer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::EnsureMimeLibrary();
        // folder ends in a slash because it is passed as the output folder and compared as a
        // prefix of the returned path.
        folder = dir.Path() + "/";
        html =
            dir.Write("body.html", "<html><body>caf\xC3\xA9 <img src=\"cid:pic\"></body></html>");
    }

    // The files of the folder that the composer wrote, by extension.
    std::vector<std::string> Written(const std::string& extension) const {
        // Lists only the top level of the temporary folder; the extension is compared with its
        // dot, as in ".eml".
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().extension() == extension) found.push_back(e.path().string());
        return found;
    }

    TempDir dir;
    std::string folder;
    std::string html;
};

TEST_F(MhtComposer, HtmlBodyAndAttachmentsFormTheDocumentedPartTree) {
    AttachmentList list;
    // The content id "pic" matches the body's cid:pic, and the file's bytes include a zero byte,
    // which the tree must carry through intact.
    list.entries.push_back(
        Entry(dir.Write("pic.png", std::string("\x89PNG\0\x01", 6)), "image/png", "pic", "x"));
    // No content id: the fallback takes its place.
    list.entries.push_back(
        Entry(dir.Write("notes.txt", "line one\r\nline two"), "text/plain", "", "fallback@id"));

    // Tuesday, 4 March 2008, 13:05 in New York.
    const std::string mht =
        BuildMhtFile(folder, html, list, UtcFileTime(2008, 3, 4, 18, 5), "", "", "");
    // BuildMhtFile returns the HTML path itself when it fails (see FailureGivesTheHtmlBodyBack),
    // so a different path is the sign that composing worked.
    ASSERT_NE(mht, html);
    EXPECT_EQ(mht.substr(0, folder.size()), folder);
    EXPECT_EQ(fs::path(mht).extension(), ".mht");
    // The HTML and each attachment are leaves of an inner multipart/mixed inside the outer one.
    // The entry with an empty content id is shown with its fallback id, and both attachments are
    // base64.
    EXPECT_EQ(PartTree(mht),
              "multipart/mixed\n"
              "  multipart/mixed\n"
              "    text/html quoted-printable [<html><body>caf\xC3\xA9 <img "
              "src=\"cid:pic\"></body></html>]\n"
              "    image/png base64 id=pic file=pic.png [" +
                  std::string("\x89PNG\0\x01", 6) +
                  "]\n"
                  "    text/plain base64 id=fallback@id file=notes.txt [line one\r\nline two]\n");

    // The date stub sits beside it under the same name, its date a header.
    const std::vector<std::string> stubs = Written(".eml");
    // With a stored date, exactly one .eml file is written; it shares the .mht file's stem.
    ASSERT_EQ(stubs.size(), 1u);
    EXPECT_EQ(fs::path(stubs[0]).stem(), fs::path(mht).stem());
    // The stub holds only the Date header and the blank line that ends the headers. 18:05 UTC
    // shows as 13:05 with the zone's offset of -0500.
    EXPECT_EQ(ReadFileBytes(stubs[0]), "Date: Tue, 04 Mar 2008 13:05:00 -0500\r\n\r\n");
}

// The message's stored time becomes the composed file's Date header: the
// local time of that moment on the 24-hour clock, with the offset the zone
// had then (either side of a daylight-saving change, even within one day).
struct DateHeaderCase {
    const char* name;
    const char* zone;
    // Local wall-clock fields in the zone named above; the test subtracts offsetMinutes from them
    // to get the UTC moment.
    int year, month, day, hour, minute;  // local
    int offsetMinutes;                   // the zone's offset at that moment
    const char* header;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DateHeaderCase& c, std::ostream* out) { *out << c.name; }

// Reuses the composer fixture and runs each test with TZ set to the case's zone.
class MhtDateHeader : public MhtComposer, public ::testing::WithParamInterface<DateHeaderCase> {
protected:
    void SetUp() override {
        MhtComposer::SetUp();
        // The old TZ is saved before it is overwritten. ResetLocalTimeCache is called after every
        // change so the platform layer reads the new zone.
        const char* old = std::getenv("TZ");
        m_savedZone = old ? old : "";
        setenv("TZ", GetParam().zone, 1);
        platform::ResetLocalTimeCache();
    }
    // Puts TZ back and resets the cache before the base fixture's teardown, so later tests see the
    // saved zone again.
    void TearDown() override {
        setenv("TZ", m_savedZone.c_str(), 1);
        platform::ResetLocalTimeCache();
        MhtComposer::TearDown();
    }

private:
    std::string m_savedZone;
};

TEST_P(MhtDateHeader, IsTheStoredMomentInLocalTime) {
    const DateHeaderCase& c = GetParam();
    // The offset is widened to int64_t before multiplying, because 600 * 60 * 10'000'000 is more
    // than an int can hold. For -240, the cast to uint64_t wraps, and subtracting it adds
    // 144'000'000'000 ticks: local 12:00 becomes 16:00 UTC.
    const uint64_t time =
        UtcFileTime(c.year, c.month, c.day, c.hour, c.minute) -
        static_cast<uint64_t>(static_cast<int64_t>(c.offsetMinutes) * 60 * 10'000'000);
    const std::string mht = BuildMhtFile(folder, html, AttachmentList(), time, "", "", "");
    ASSERT_NE(mht, html);
    MimeMessagePtr message = LoadEmlMessage(mht);
    ASSERT_TRUE(message);
    const char* header = g_mime_object_get_header(GMIME_OBJECT(message.get()), "Date");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::string(header), c.header);
    // GMime reads it back as the same moment.
    GDateTime* read = g_mime_message_get_date(message.get());
    ASSERT_NE(read, nullptr);
    // Turns GMime's Unix seconds back into FILETIME ticks by adding the seconds between the two
    // epochs and multiplying by 10'000'000 ticks per second. This is exact here only because every
    // case is a whole minute.
    EXPECT_EQ(static_cast<uint64_t>(g_date_time_to_unix(read) + 11'644'473'600) * 10'000'000, time);
    EXPECT_NE(PartTree(mht).find("text/html quoted-printable [<html><body>"), std::string::npos);
}

// New York changes to daylight time at 02:00 on 10 March 2024, Berlin at
// 02:00 on 31 March 2024; New York falls back at 02:00 on 3 November 2024
// (01:30 comes twice); Brisbane keeps +10:00.
const DateHeaderCase kDateHeaderCases[] = {
    {"NewYorkBefore0035", "America/New_York", 2024, 3, 9, 0, 35, -300,
     "Sat, 09 Mar 2024 00:35:00 -0500"},
    {"NewYorkBefore1200", "America/New_York", 2024, 3, 9, 12, 0, -300,
     "Sat, 09 Mar 2024 12:00:00 -0500"},
    {"NewYorkBefore1435", "America/New_York", 2024, 3, 9, 14, 35, -300,
     "Sat, 09 Mar 2024 14:35:00 -0500"},
    {"NewYorkBefore2359", "America/New_York", 2024, 3, 9, 23, 59, -300,
     "Sat, 09 Mar 2024 23:59:00 -0500"},
    {"NewYorkChangeDay0035", "America/New_York", 2024, 3, 10, 0, 35, -300,
     "Sun, 10 Mar 2024 00:35:00 -0500"},
    {"NewYorkChangeDay1200", "America/New_York", 2024, 3, 10, 12, 0, -240,
     "Sun, 10 Mar 2024 12:00:00 -0400"},
    {"NewYorkChangeDay1435", "America/New_York", 2024, 3, 10, 14, 35, -240,
     "Sun, 10 Mar 2024 14:35:00 -0400"},
    {"NewYorkChangeDay2359", "America/New_York", 2024, 3, 10, 23, 59, -240,
     "Sun, 10 Mar 2024 23:59:00 -0400"},
    {"NewYorkFallBackFirst0130", "America/New_York", 2024, 11, 3, 1, 30, -240,
     "Sun, 03 Nov 2024 01:30:00 -0400"},
    {"NewYorkFallBackSecond0130", "America/New_York", 2024, 11, 3, 1, 30, -300,
     "Sun, 03 Nov 2024 01:30:00 -0500"},
    {"BerlinBefore0035", "Europe/Berlin", 2024, 3, 30, 0, 35, 60,
     "Sat, 30 Mar 2024 00:35:00 +0100"},
    {"BerlinBefore1435", "Europe/Berlin", 2024, 3, 30, 14, 35, 60,
     "Sat, 30 Mar 2024 14:35:00 +0100"},
    {"BerlinChangeDay0035", "Europe/Berlin", 2024, 3, 31, 0, 35, 60,
     "Sun, 31 Mar 2024 00:35:00 +0100"},
    {"BerlinChangeDay1200", "Europe/Berlin", 2024, 3, 31, 12, 0, 120,
     "Sun, 31 Mar 2024 12:00:00 +0200"},
    {"BerlinChangeDay1435", "Europe/Berlin", 2024, 3, 31, 14, 35, 120,
     "Sun, 31 Mar 2024 14:35:00 +0200"},
    {"BerlinChangeDay2359", "Europe/Berlin", 2024, 3, 31, 23, 59, 120,
     "Sun, 31 Mar 2024 23:59:00 +0200"},
    {"Brisbane0035", "Australia/Brisbane", 2021, 6, 15, 0, 35, 600,
     "Tue, 15 Jun 2021 00:35:00 +1000"},
    {"Brisbane1435", "Australia/Brisbane", 2021, 6, 15, 14, 35, 600,
     "Tue, 15 Jun 2021 14:35:00 +1000"},
    {"Utc1435", "UTC", 2021, 6, 15, 14, 35, 0, "Tue, 15 Jun 2021 14:35:00 +0000"},
};

// Each generated test is named by its case's name, so the names in the table must stay unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Zones, MhtDateHeader, ::testing::ValuesIn(kDateHeaderCases),
                         [](const ::testing::TestParamInfo<DateHeaderCase>& info) {
                             return std::string(info.param.name);
                         });

// A time that is no date after 1900 gives no Date header.
TEST_F(MhtComposer, WithoutAStoredDateThereIsNoDateHeader) {
    // The times are zero, a moment within 1900, all bits set and only the top bit set. None of
    // them may produce a Date header or a date stub.
    for (const uint64_t time : {uint64_t{0}, UtcFileTime(1900, 12, 31, 12, 0), ~uint64_t{0},
                                uint64_t{0x8000000000000000ull}}) {
        SCOPED_TRACE(time);
        const std::string mht = BuildMhtFile(folder, html, AttachmentList(), time, "", "", "");
        ASSERT_NE(mht, html);
        MimeMessagePtr message = LoadEmlMessage(mht);
        ASSERT_TRUE(message);
        EXPECT_EQ(g_mime_object_get_header(GMIME_OBJECT(message.get()), "Date"), nullptr);
        // Checked on every pass: no loop iteration leaves a stub in the folder.
        EXPECT_TRUE(Written(".eml").empty());
    }
}

TEST_F(MhtComposer, WithoutAttachmentsOrDateOnlyTheBodyIsComposed) {
    // A time of 0 means no date, so the result is the bare body tree and no stub is written.
    const std::string mht = BuildMhtFile(folder, html, AttachmentList(), 0, "", "", "");
    ASSERT_NE(mht, html);
    EXPECT_EQ(PartTree(mht),
              "multipart/mixed\n"
              "  multipart/mixed\n"
              "    text/html quoted-printable [<html><body>caf\xC3\xA9 <img "
              "src=\"cid:pic\"></body></html>]\n");
    EXPECT_TRUE(Written(".eml").empty());
}

TEST_F(MhtComposer, AttachmentsWithoutAFileAreLeftOutAndTheOthersKeepTheirOwnTypes) {
    AttachmentList list;
    list.entries.push_back(Entry(dir.Write("a.txt", "A"), "text/plain", "a", ""));
    // This path names a file that was never written.
    list.entries.push_back(Entry(folder + "gone.pdf", "application/pdf", "gone", ""));
    // An empty path with a name set by hand: the name alone does not make an attachment.
    AttachmentEntry unwritten = Entry("", "image/gif", "unwritten", "");
    unwritten.name = "never written.gif";
    list.entries.push_back(std::move(unwritten));
    list.entries.push_back(Entry(dir.Write("c.csv", "1,2"), "text/csv", "c", ""));
    // A folder in place of a file is no attachment either.
    fs::create_directory(folder + "sub");
    list.entries.push_back(Entry(folder + "sub", "text/plain", "dir", ""));

    const std::string mht = BuildMhtFile(folder, html, list, 0, "", "", "");
    ASSERT_NE(mht, html);
    const std::string tree = PartTree(mht);
    // The surviving attachments stay adjacent and in list order: a.txt before c.csv, with nothing
    // between them.
    EXPECT_NE(tree.find("    text/plain base64 id=a file=a.txt [A]\n"
                        "    text/csv base64 id=c file=c.csv [1,2]\n"),
              std::string::npos)
        << tree;
    EXPECT_EQ(tree.find("gone"), std::string::npos);
    EXPECT_EQ(tree.find("unwritten"), std::string::npos);
    EXPECT_EQ(tree.find("dir"), std::string::npos);
}

// The preview loads a MIME file of up to 64 MiB: whatever the attachments
// weigh, the composed file stays below that, and the room goes first to the
// attachments the HTML refers to (by content id or name), in list order.
TEST_F(MhtComposer, AttachmentsBeyondTheRoomAreLeftOutReferencedOnesFirst) {
    // Sizes are in MiB (n << 20). The 50 MiB file does not fit below the 64 MiB limit and is left
    // out.
    const std::string fifty = dir.Write("big.bin", std::string(size_t{50} << 20, 'B'));
    const std::string twenty = dir.Write("twenty.bin", std::string(size_t{20} << 20, 'T'));
    const std::string ten = dir.Write("ten.bin", std::string(size_t{10} << 20, 'X'));
    const std::string pic = dir.Write("pic.png", "PNG");
    const std::string notes = dir.Write("notes.txt", "notes");
    const std::string namedHtml =
        dir.Write("named.html", "<html><body><img src=\"twenty.bin\"></body></html>");
    // packed gives the file names in part order. That order follows list order: in the third case
    // ten.bin comes before the referenced pic.png. Being referenced decides only which attachments
    // get room first. In the second case twenty.bin is referenced by name in the HTML, and ten.bin
    // is left out.
    const struct {
        const char* label;
        std::string html;
        std::vector<std::array<std::string, 3>> entries;  // path, type, content id
        std::vector<std::string> packed;                  // file names, in part order
    } cases[] = {
        {"a 50 MB attachment",
         html,
         {{fifty, "application/pdf", "big"}, {pic, "image/png", "pic"}, {notes, "text/plain", ""}},
         {"pic.png", "notes.txt"}},
        {"the referenced one first",
         namedHtml,
         {{ten, "application/octet-stream", "ten"},
          {twenty, "application/octet-stream", ""},
          {notes, "text/plain", ""}},
         {"twenty.bin", "notes.txt"}},
        {"all that fit",
         html,
         {{ten, "application/octet-stream", ""}, {pic, "image/png", "pic"}},
         {"ten.bin", "pic.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AttachmentList list;
        for (const auto& [path, type, id] : c.entries)
            list.entries.push_back(Entry(path, type, id, ""));
        const std::string mht = BuildMhtFile(folder, c.html, list, 0, "", "", "");
        ASSERT_NE(mht, c.html);
        // The composed file, with all its encoding, must stay under 64 MiB.
        EXPECT_LT(fs::file_size(mht), uintmax_t{64} << 20);
        std::vector<std::string> names;
        // ListEmlAttachments appends to names, which starts empty here, so the result is exactly
        // the packed files.
        ListEmlAttachments(mht, names);
        EXPECT_EQ(names, c.packed);
        // Whatever is left out, the HTML still opens the inner multipart.
        EXPECT_NE(PartTree(mht).find("  multipart/mixed\n    text/html"), std::string::npos);
    }
}

TEST_F(MhtComposer, HostileIdsTypesAndNamesAddNoHeader) {
    AttachmentList list;
    // The type and the content id both carry CR LF followed by text shaped like a header line.
    list.entries.push_back(Entry(dir.Write("x.txt", "X"), "text/plain\r\nX-Injected: type",
                                 "id\r\nBcc: victim@example.com\r\n<b>", ""));
    // The file name contains a quote and a semicolon. The type is only CR LF, and the fallback id
    // has a bare LF.
    list.entries.push_back(
        Entry(dir.Write("q\";x=\"y.txt", "Q"), "\r\n", "", "fb\nX-Injected: fallback"));
    list.entries.push_back(Entry(dir.Write("z.bin", "Z"), "not a type", "", ""));

    const std::string mht = BuildMhtFile(folder, html, list, 0, "", "", "");
    ASSERT_NE(mht, html);
    const std::string raw = ReadFileBytes(mht);
    // A new header could only start right after a CR or an LF, so these four strings are searched
    // for in the raw bytes.
    for (const char* header : {"\nBcc:", "\nX-Injected:", "\rBcc:", "\rX-Injected:"})
        EXPECT_EQ(raw.find(header), std::string::npos) << header;
    // The ids stay on one line, the names reach a reader whole, and a type
    // that cannot be read becomes application/octet-stream.
    EXPECT_EQ(PartTree(mht),
              "multipart/mixed\n"
              "  multipart/mixed\n"
              "    text/html quoted-printable [<html><body>caf\xC3\xA9 <img "
              "src=\"cid:pic\"></body></html>]\n"
              "    text/plain base64 id=idBcc: victim@example.comb file=x.txt [X]\n"
              "    application/octet-stream base64 id=fbX-Injected: fallback file=q\";x=\"y.txt "
              "[Q]\n"
              "    application/octet-stream base64 file=z.bin [Z]\n");
}

TEST_F(MhtComposer, FailureGivesTheHtmlBodyBack) {
    // No body file.
    EXPECT_EQ(BuildMhtFile(folder, folder + "missing.html", AttachmentList(), 0, "", "", ""),
              folder + "missing.html");
    // With an empty body path the same empty string comes back.
    EXPECT_EQ(BuildMhtFile(folder, "", AttachmentList(), 0, "", "", ""), "");
    // A folder that cannot be written.
    EXPECT_EQ(BuildMhtFile(folder + "no/such/", html, AttachmentList(),
                           UtcFileTime(2008, 3, 4, 18, 5), "", "", ""),
              html);
    // A failed compose leaves no .mht file in the real folder either.
    EXPECT_TRUE(Written(".mht").empty());
}

TEST(FileNameOfPath, TextAfterTheLastSlash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/work/a.txt", "a.txt"},
                 {"a.txt", "a.txt"},
                 {"/work/", ""},
                 {"", ""},
                 {"a\\b.txt", "a\\b.txt"}};
    // Only '/' separates: a trailing slash gives an empty name, and a backslash stays part of the
    // name.
    for (const auto& c : cases) EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
}

TEST(CleanContentId, KeepsOneLineWithoutBrackets) {
    EXPECT_EQ(CleanContentId("<image001.png@01D2>"), "image001.png@01D2");
    // CR, LF, tab, DEL and the 0x01 control byte are all removed, and the remaining letters join
    // up.
    EXPECT_EQ(CleanContentId("a\r\nb\tc\x7F"
                             "d\x01"),
              "abcd");
    // Bytes of 0x80 and above are kept as they are.
    EXPECT_EQ(CleanContentId("caf\xC3\xA9"), "caf\xC3\xA9");
}

// ---------------------------------------------------------------- listing

class EmlAttachments : public ::testing::Test {
protected:
    std::vector<std::string> List(const std::string& content) {
        // names starts with "kept", so each test also shows that the listing appends and never
        // clears what the caller had.
        std::vector<std::string> names{"kept"};
        ListEmlAttachments(dir.Write("m.eml", content), names);
        return names;
    }
    TempDir dir;
};

TEST_F(EmlAttachments, NestedPartsGiveEveryNameInFileOrder) {
    const std::string eml =
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
        "--alt\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--alt\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
        "--rel\r\nContent-Type: image/png; name=\"inline.png\"\r\n"
        "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n"
        "--rel--\r\n"
        "--alt--\r\n"
        "--outer\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n\r\nPDF\r\n"
        "--outer\r\nContent-Type: message/rfc822\r\n"
        "Content-Disposition: attachment; filename=\"forwarded.eml\"\r\n\r\n"
        "Subject: inner\r\nContent-Type: multipart/mixed; boundary=\"in\"\r\n\r\n"
        "--in\r\nContent-Type: text/plain\r\n"
        "Content-Disposition: attachment; filename=\"inside.txt\"\r\n\r\nx\r\n--in--\r\n"
        "--outer--\r\n";
    // inline.png comes from the Content-Type name parameter. The RFC 2231 filename* value comes
    // back as UTF-8 bytes, and forwarded.eml is listed. The message/rfc822 part is not searched:
    // inside.txt is absent. The unnamed text and HTML parts add nothing.
    EXPECT_EQ(List(eml), (std::vector<std::string>{"kept", "inline.png", "r\xC3\xA9sum\xC3\xA9.pdf",
                                                   "forwarded.eml"}));
}

TEST_F(EmlAttachments, NamelessUnreadableOrMissingFilesAddNothing) {
    const std::string nameless =
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment\r\n\r\ndata\r\n--b--\r\n";
    // A disposition of attachment without a file name adds no entry.
    EXPECT_EQ(List(nameless), std::vector<std::string>{"kept"});
    EXPECT_EQ(List(""), std::vector<std::string>{"kept"});
    // Ten bytes, including a zero byte, that form no MIME structure.
    EXPECT_EQ(List(std::string("\0\xFF\x01garbage", 10)), std::vector<std::string>{"kept"});
    std::vector<std::string> names;
    // A missing file and then a folder path: both leave names as they were.
    ListEmlAttachments(dir.Path() + "/missing.eml", names);
    ListEmlAttachments(dir.Path(), names);
    EXPECT_TRUE(names.empty());
}

// Each level nests the next inside a multipart; the name at the bottom is
// listed however deep it lies. Beyond its own depth limit the MIME library
// builds no parts at all: then nothing is listed, and nothing breaks.
TEST_F(EmlAttachments, DeepNestingIsListedWithoutExhaustingTheStack) {
    // Each level adds a multipart header with its own boundary b<i> and an opening delimiter, with
    // no closing ones. The innermost part is a text/plain named deep.txt.
    auto nested = [](int depth) {
        std::string eml;
        for (int i = 0; i < depth; ++i)
            eml += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) +
                   "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
        return eml + "Content-Type: text/plain; name=\"deep.txt\"\r\n\r\nx\r\n";
    };
    for (int depth : {1, 100, 1000})
        EXPECT_EQ(List(nested(depth)), (std::vector<std::string>{"kept", "deep.txt"})) << depth;
    // At 5000 levels nothing is listed, and the call still returns.
    EXPECT_EQ(List(nested(5000)), std::vector<std::string>{"kept"});
}

// Random damage to a composed file and random attachment entries: never a
// crash, a hang or a sanitizer report.
TEST_F(MhtComposer, RandomEntriesAndDamagedFilesAreHandled) {
    // A fixed seed makes every run draw the same bytes.
    std::mt19937 random(20261214);
    // Each byte is a 32-bit draw cut down to a char, so any byte value, zero included, can appear.
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random());
        return s;
    };
    AttachmentList list;
    for (int i = 0; i < 6; ++i) {
        // The file holds up to 299 random bytes, and the type, the content id and the fallback
        // each hold up to 39.
        AttachmentEntry e = Entry(dir.Write("f" + std::to_string(i), noise(random() % 300)),
                                  noise(random() % 40), noise(random() % 40), noise(random() % 40));
        if (i == 3) e.path = folder + noise(8);  // almost surely missing
        list.entries.push_back(std::move(e));
    }
    // The stored time is a full 64-bit value joined from two 32-bit draws.
    const std::string mht = BuildMhtFile(
        folder, html, list, static_cast<uint64_t>(random()) << 32 | static_cast<uint64_t>(random()),
        "", "", "");
    ASSERT_NE(mht, html);
    const std::string composed = ReadFileBytes(mht);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = composed;
        // Each round makes between 1 and 20 edits to a fresh copy of the composed file.
        for (int k = 0; k < 1 + static_cast<int>(random() % 20); ++k) {
            const size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0:
                    damaged[at] = static_cast<char>(random());
                    break;
                case 1:
                    // The count may run past the end; std::string::erase then removes only up to
                    // the end.
                    damaged.erase(at, random() % 64);
                    break;
                default:
                    damaged.insert(at, noise(random() % 64));
                    break;
            }
        }
        std::vector<std::string> names;
        // The listing's result is not checked. The round passes as long as the call returns on the
        // damaged file.
        ListEmlAttachments(dir.Write("damaged.eml", damaged), names);
    }
}

}  // namespace
