/*
 * Tests that ui::CPathParser splits a POSIX path into directory, title and extension and rebuilds
 * the same text, and that EnsureTrailingSeparator adds a slash only where one is missing. The
 * split cases sit in one table that gtest runs as a separate named test per row, each checking
 * every accessor of a parser built from the row's path.
 */
#include "ui/path_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char* label;
    std::string path;
    std::string directory;
    std::string title;
    std::string extension;
    std::string rebuilt;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// A folder name of 4,990 characters plus its two slashes, so the long case shows that splitting
// does not rely on any fixed-size buffer.
const std::string kLongFolder = "/" + std::string(4990, 'd') + "/";

// Only a dot after the last slash can start an extension, and a leading dot belongs to the title:
// ".edb" is all title, ".priv.edb" splits at its second dot, and "f." keeps its dot. Quotes are
// stripped only as a pair around the whole path, and a backslash is an ordinary character.
const ParseCase kParseCases[] = {
    {"File", "/d/f.edb", "/d/", "f", "edb", "/d/f.edb"},
    {"Folder", "/d/", "/d/", "", "", "/d/"},
    {"DotName", "/d/.edb", "/d/", ".edb", "", "/d/.edb"},
    {"HiddenWithExtension", "/d/.priv.edb", "/d/", ".priv", "edb", "/d/.priv.edb"},
    {"TwoDots", "/d/a.b.edb", "/d/", "a.b", "edb", "/d/a.b.edb"},
    {"TrailingDot", "/d/f.", "/d/", "f.", "", "/d/f."},
    {"DotInFolderOnly", "/d.x/f", "/d.x/", "f", "", "/d.x/f"},
    {"Quoted", "\"/d/my file.edb\"", "/d/", "my file", "edb", "/d/my file.edb"},
    {"LoneQuoteKept", "\"/d/f.edb", "\"/d/", "f", "edb", "\"/d/f.edb"},
    {"EmptyQuotes", "\"\"", "", "", "", ""},
    {"BackslashIsPartOfTheName", "/d/a\\b.edb", "/d/", "a\\b", "edb", "/d/a\\b.edb"},
    {"Relative", "f.edb", "", "f", "edb", "f.edb"},
    {"Root", "/", "/", "", "", "/"},
    {"Empty", "", "", "", "", ""},
    {"LongerThanAnyBuffer", kLongFolder + "f.edb", kLongFolder, "f", "edb", kLongFolder + "f.edb"},
};

class PathParserSplit : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PathParserSplit, SplitsAndRebuilds) {
    const ParseCase& c = GetParam();
    const ui::CPathParser parser(c.path);
    EXPECT_EQ(parser.Path(), c.path);
    // No row carries a drive part, so Drive is expected empty for every path here.
    EXPECT_EQ(parser.Drive(), "");
    EXPECT_EQ(parser.Directory(), c.directory);
    EXPECT_EQ(parser.Title(), c.title);
    EXPECT_EQ(parser.Extension(), c.extension);
    EXPECT_EQ(parser.GetFullPath(), c.rebuilt);
}

// The fourth argument names each instance by its label, so a failure reports the case, such as
// Quoted, and not an index.
INSTANTIATE_TEST_SUITE_P(Paths, PathParserSplit, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A backslash is not a separator, so "/d\" still gains a slash and becomes "/d\/"; the empty
// string stays empty and does not turn into "/".
TEST(EnsureTrailingSeparator, AddsOnlyAMissingSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"/d", "/d/"}, {"/d/", "/d/"}, {"/", "/"}, {"", ""}, {"/d\\", "/d\\/"}, {"d", "d/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ui::EnsureTrailingSeparator(path), expected) << path;
}

}  // namespace
