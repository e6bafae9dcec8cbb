// Attachment names from the database made into files that stay inside the
// work folder and never replace one another.

#include "engine/attachment_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Walks the string one sequence at a time, taking the sequence length from the lead byte's high
// bits. It checks only the shape of each sequence, not which code point it encodes.
bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A lead byte below 0x80 is one byte, 110xxxxx two, 1110xxxx three and 11110xxx four;
        // anything else, such as a stray 10xxxxxx byte, gives 0. For example 0xC3 >> 5 is 6, so
        // 0xC3 starts a two-byte sequence.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // A bad lead byte fails, and so does a sequence that would run past the end, such as a
        // name cut in the middle of a character.
        if (n == 0 || i + n > s.size()) return false;
        // Every byte after the lead must have the form 10xxxxxx.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Each case checks the exact result and then the rules every result must keep: a length bound, no
// '/', and whole characters only.
TEST(SafeFileName, EveryNameBecomesOneComponent) {
    const std::string e = "\xC3\xA9";  // two bytes
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", ".._.._.bashrc"},
        {"/etc/passwd", "_etc_passwd"},
        {"a/b", "a_b"},
        {"..", "attachment"},
        {".", "attachment"},
        {"", "attachment"},
        {"\x01\x02\x1F", "attachment"},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"tab\there\r\n.txt", "tabhere.txt"},
        {"del\x7F.txt", "del.txt"},
        {".\n.", "attachment"},
        {"caf" + e + ".doc", "caf" + e + ".doc"},
        {"..\\..\\windows.ini", "..\\..\\windows.ini"},  // no separator here
        {std::string(300, 'x') + ".pdf", std::string(251, 'x') + ".pdf"},
        // Cut on a character boundary: 125 two-byte characters fit before ".txt".
        {[&] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += e;
             return s + ".txt";
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 125; ++i) s += e;
             return s + ".txt";
         }()},
        // A tail too long to be an extension is cut like the rest.
        {"a." + std::string(300, 'y'), "a." + std::string(253, 'y')},
    };
    // The 300-byte case keeps its ".pdf" and trims the stem to 251 bytes, since 251 + 4 = 255. The
    // two-byte case keeps 125 characters, since 250 + 4 = 254 and a 126th would make 256. The long
    // tail is not kept as an extension, so "a." plus 253 'y' fills 255 bytes.
    for (const auto& c : cases) {
        const std::string safe = SafeFileName(c.name);
        EXPECT_EQ(safe, c.expected) << c.name;
        EXPECT_LE(safe.size(), kMaxFileNameBytes);
        EXPECT_EQ(safe.find('/'), std::string::npos);
        EXPECT_TRUE(IsValidUtf8(safe)) << c.name;
    }
}

// Each test gets a fresh TempDir, with a "work/" folder inside it. The trailing slash lets file
// names be appended to work directly.
class UniqueFiles : public ::testing::Test {
protected:
    void SetUp() override {
        work = dir.Path() + "/work/";
        fs::create_directory(work);
    }

    // A new file in the work folder with the given content, as the data of
    // an attachment is first written under a name of the program's own.
    std::string Source(const std::string& content) {
        // The counter gives part1, part2 and so on, so every source file has its own name.
        const std::string path = work + "part" + std::to_string(++sources);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Every path placed lies directly in the work folder, is a regular
    // file, and no two are the same.
    void ExpectInsideAndDistinct(const std::vector<std::string>& paths) {
        std::set<std::string> seen;
        for (const std::string& p : paths) {
            ASSERT_FALSE(p.empty());
            // fs::canonical resolves links before the folders are compared, and it throws if the
            // folder is missing.
            EXPECT_EQ(fs::canonical(fs::path(p).parent_path()), fs::canonical(work)) << p;
            // symlink_status looks at the entry itself, so a link counts as a link and not as its
            // target.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
            // insert reports false for a path already seen, so a duplicate fails here.
            EXPECT_TRUE(seen.insert(p).second) << p;
        }
    }

    TempDir dir;
    std::string work;
    int sources = 0;
};

TEST_F(UniqueFiles, HostileAndRepeatedNamesStayInsideTheFolderAndApart) {
    const std::vector<std::string> names = {"../../.bashrc",
                                            "/abs",
                                            "a/b",
                                            "..",
                                            ".",
                                            "",
                                            "\x01",
                                            std::string(300, 'n') + ".txt",
                                            std::string(300, 'n') + ".txt",
                                            "same.txt",
                                            "same.txt",
                                            "same.txt",
                                            "same (1).txt",
                                            "rrrtf.rtf",
                                            ".profile",
                                            ".profile",
                                            "noext",
                                            "noext"};
    // A file the extraction wrote before keeps its content.
    std::ofstream(work + "rrrtf.rtf") << "body";
    CUniqueFileNamer files(work);
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i)
        paths.push_back(files.Place(Source(std::to_string(i)), SafeFileName(names[i])));
    ExpectInsideAndDistinct(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        std::ifstream in(paths[i]);
        std::string content;
        in >> content;
        EXPECT_EQ(content, std::to_string(i)) << paths[i];
    }
    // Place moves the source rather than copying it, so part1 is gone once it has been placed.
    EXPECT_FALSE(fs::exists(work + "part1"));
    for (const std::string& p : paths) EXPECT_LE(fs::path(p).filename().string().size(), 255u);

    std::vector<std::string> shown;
    // Starts at the second long name. It collides with the first, so " (1)" (4 bytes) takes room
    // from the stem: 247 + 8 = 255. The "same (1).txt" given as a name meets the one already made,
    // and becomes "same (1) (1).txt". ".profile" gets its suffix at the end, as a name with no
    // extension. "rrrtf.rtf" already exists, so it gets " (1)".
    for (size_t i = 8; i < paths.size(); ++i) shown.push_back(fs::path(paths[i]).filename());
    EXPECT_EQ(shown, (std::vector<std::string>{std::string(247, 'n') + " (1).txt", "same.txt",
                                               "same (1).txt", "same (2).txt", "same (1) (1).txt",
                                               "rrrtf (1).rtf", ".profile", ".profile (1)", "noext",
                                               "noext (1)"}));
    // The file that was already there is never replaced.
    std::ifstream in(work + "rrrtf.rtf");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "body");
}

// Both links take up their names, so each placement moves on to " (1)". That holds even for the
// dangling link.
TEST_F(UniqueFiles, ALinkInTheFolderIsNeverFollowed) {
    const std::string outside = dir.Write("outside.txt", "keep me");
    fs::create_symlink(outside, work + "evil.txt");
    fs::create_symlink(dir.Path() + "/nowhere", work + "dangling.txt");
    CUniqueFileNamer files(work);
    const std::string a = files.Place(Source("a"), "evil.txt");
    const std::string b = files.Place(Source("b"), "dangling.txt");
    EXPECT_EQ(a, work + "evil (1).txt");
    EXPECT_EQ(b, work + "dangling (1).txt");
    ExpectInsideAndDistinct({a, b});
    // Writing through the dangling link would have created its target outside the work folder.
    EXPECT_FALSE(fs::exists(dir.Path() + "/nowhere"));
    std::ifstream in(outside);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// Each case fails with an empty result: no folder, a missing folder, an empty name, or a missing
// source. The source stays where it was, and nothing named a.txt appears.
TEST_F(UniqueFiles, NoFolderOrNoSourceLeavesTheFileWhereItWas) {
    const std::string source = Source("x");
    EXPECT_EQ(CUniqueFileNamer("").Place(source, "a.txt"), "");
    EXPECT_EQ(CUniqueFileNamer(work + "missing/").Place(source, "a.txt"), "");
    EXPECT_EQ(CUniqueFileNamer(work).Place(source, ""), "");
    EXPECT_EQ(CUniqueFileNamer(work).Place(work + "no such file", "a.txt"), "");
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(work + "a.txt"));
}

}  // namespace
