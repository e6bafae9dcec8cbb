/*
 * Tests how work folders are made, emptied and deleted: `MakeDirectories` builds nested folders
 * and makes only the last one private, and `DeleteFolderTree` removes a tree without going through
 * symbolic links. Most tests go through `CPageReader`, whose `GetWorkFolder` creates the folder
 * (its `workFolder`, or a fallback in the private temporary folder) and returns it. The reader's
 * destructor deletes that folder. `TempDir` gives each test a scratch base. The swapped-folder
 * cases let the reader make its folder, then replace it, and expect an empty path from every call
 * until a real private folder is back.
 */
#include "ese/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ese/page_reader.h"
#include "platform/temp_folder.h"
#include "platform/work_folders.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the test body with the current folder set to a private one.
class InFolder {
public:
    // `m_saved` is set from the current folder before the body changes it, so the destructor can
    // go back there.
    explicit InFolder(const std::string& path) : m_saved(fs::current_path()) {
        fs::current_path(path);
    }
    // Runs even when an `ASSERT` leaves the test early, so later tests do not start inside a
    // deleted `TempDir`.
    ~InFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

// `std::ofstream` creates or truncates the file and leaves one byte in it, so the file exists and
// is not empty.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(WorkFolder, MakeDirectoriesCreatesEveryFolderAlongThePath) {
    TempDir dir;
    InFolder here(dir.Path());
    // A single name with no slash is refused: the call returns false and creates nothing.
    EXPECT_FALSE(MakeDirectories("plain"));
    EXPECT_FALSE(fs::exists("plain"));

    EXPECT_TRUE(MakeDirectories("a/b"));
    EXPECT_TRUE(fs::is_directory("a/b"));

    // With the trailing slash, the last component `z` is the folder that is checked for mode 0700.
    const std::string deep = dir.Path() + "/x/y/z/";
    EXPECT_TRUE(MakeDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
    // Only the folder itself is made private; the folders above it get the
    // mode any new folder gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, so the two lines above set it to zero and restore
    // it. With a mask of 022, the folders above are expected at 0755.
    for (const char* above : {"/x", "/x/y"})
        EXPECT_EQ(
            static_cast<mode_t>(fs::status(dir.Path() + above).permissions() & fs::perms::all),
            0777 & ~mask)
            << above;

    Touch(deep + "kept");
    // When every folder already exists the call still succeeds, and files inside are left alone.
    EXPECT_TRUE(MakeDirectories(deep));  // all exist: nothing changes
    EXPECT_TRUE(fs::exists(deep + "kept"));
}

TEST(WorkFolder, DeleteFolderTreeRemovesNestedFolders) {
    TempDir dir;
    const fs::path root = dir.Path() + "/work";
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / "d");
    Touch(root / "f1");
    Touch(root / "a" / "b" / "f2");
    Touch(root / "a" / "b" / "c" / "f3");
    // A nonzero result means the tree was removed, and a path with a trailing slash is accepted.
    EXPECT_NE(DeleteFolderTree(root.string() + "/"), 0);
    EXPECT_FALSE(fs::exists(root));

    // A missing path and an empty path both give 0.
    EXPECT_EQ(DeleteFolderTree(root.string()), 0);  // already gone
    EXPECT_EQ(DeleteFolderTree(""), 0);
}

TEST(WorkFolder, DeleteFolderTreeNeverFollowsSymbolicLinks) {
    TempDir dir;
    const fs::path outside = dir.Path() + "/outside";
    fs::create_directories(outside / "sub");
    Touch(outside / "keep");
    Touch(outside / "sub" / "keep");

    const fs::path work = dir.Path() + "/work";
    fs::create_directories(work / "inner");
    // Directory links at two depths, a link to a file and a dangling link: each link must be
    // removed itself, never its target.
    fs::create_directory_symlink(outside, work / "dirlink");
    fs::create_directory_symlink(outside, work / "inner" / "dirlink");
    fs::create_symlink(outside / "keep", work / "filelink");
    fs::create_symlink(dir.Path() + "/missing", work / "dangling");

    EXPECT_NE(DeleteFolderTree(work.string() + "/"), 0);
    // `symlink_status` is used so that a leftover dangling link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep"));

    // A work folder path that is itself a link is not emptied through it.
    const fs::path link = dir.Path() + "/link";
    fs::create_directory_symlink(outside, link);
    // With or without the trailing slash, a path that is a link gives 0 and the link stays.
    EXPECT_EQ(DeleteFolderTree(link.string() + "/"), 0);
    EXPECT_EQ(DeleteFolderTree(link.string()), 0);
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WorkFolder, ReaderWithoutFolderUsesThePrivateFallback) {
    // The fallback is a fixed subfolder of `PrivateTempFolder`, used when `workFolder` is left
    // unset.
    const std::string expected = platform::PrivateTempFolder() + "tempjj32125/";
    auto reader = std::make_unique<CPageReader>();
    EXPECT_EQ(reader->GetWorkFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    Touch(expected + "body.txt");
    // Destroying the reader deletes the fallback folder together with the file put in it.
    reader.reset();
    EXPECT_FALSE(fs::exists(expected));
}

TEST(WorkFolder, ReaderCreatesAndFinallyDeletesItsConfiguredFolder) {
    TempDir dir;
    const std::string folder = dir.Path() + "/TempBkp/CommonFunctions/";
    auto reader = std::make_unique<CPageReader>();
    // Set before the first `GetWorkFolder` call, which is the call that creates the folder.
    reader->workFolder = folder;
    EXPECT_EQ(reader->GetWorkFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    fs::create_directories(folder + "parts");
    Touch(folder + "parts/a.bin");
    reader.reset();
    EXPECT_FALSE(fs::exists(folder));
    // Only the last component, the one the reader uses, is deleted.
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/TempBkp"));  // folders above stay
}

// The folder the reader makes carries the run's mark, which emptying it
// keeps; a folder that was there before is not the run's and gets none.
TEST(WorkFolder, ReaderMarksOnlyTheFolderItMade) {
    TempDir dir;
    const std::string made = dir.Path() + "/TempBkp/CommonFunctions/";
    CPageReader reader;
    reader.workFolder = made;
    ASSERT_EQ(reader.GetWorkFolder(), made);
    EXPECT_TRUE(fs::is_regular_file(made + platform::kRunMarkName));
    Touch(made + "body.txt");
    fs::create_directories(made + "parts");
    // Removes the file and the subfolder but keeps the mark, which is the only entry the loop
    // below may find.
    reader.EmptyWorkFolder();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(made))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{platform::kRunMarkName});

    const std::string existing = dir.Path() + "/mine/CommonFunctions/";
    fs::create_directories(existing);
    ::chmod(existing.c_str(), 0700);
    CPageReader other;
    other.workFolder = existing;
    ASSERT_EQ(other.GetWorkFolder(), existing);
    // A folder that already existed with mode 0700 is accepted, but no mark is written into it.
    EXPECT_TRUE(fs::is_empty(existing));
}

// A work folder that something replaced after the reader made it: the reader
// hands out no folder, so no body or attachment lands where it points.
struct SwappedCase {
    const char* name;
    // Replaces the folder (no trailing slash); false when this user cannot.
    bool (*swap)(const fs::path& folder, const fs::path& elsewhere);
};

[[maybe_unused]] static void PrintTo(const SwappedCase& c, std::ostream* os) { *os << c.name; }

class SwappedWorkFolderTest : public ::testing::TestWithParam<SwappedCase> {};

TEST_P(SwappedWorkFolderTest, IsNoWorkFolder) {
    TempDir dir;
    const fs::path base = fs::path(dir.Path()) / "TempBkp";
    const fs::path folder = base / "CommonFunctions";
    const fs::path elsewhere = fs::path(dir.Path()) / "theirs";
    fs::create_directories(elsewhere);
    CPageReader reader;
    reader.workFolder = folder.string() + "/";
    // Confirms the reader made the folder before it is replaced.
    ASSERT_EQ(reader.GetWorkFolder(), reader.workFolder);
    Touch(folder / "body.txt");
    fs::remove_all(folder);
    // `swap` reports false when `chmod` or `chown` fails for this user, and the case is then
    // skipped, not failed.
    if (!GetParam().swap(folder, elsewhere)) GTEST_SKIP() << "this user cannot make the case";

    EXPECT_EQ(reader.GetWorkFolder(), "");
    reader.EmptyWorkFolder();
    EXPECT_EQ(reader.GetWorkFolder(), "");
    reader.EmptyWorkFolderIfUsed();
    EXPECT_EQ(reader.GetWorkFolder(), "");
    // `EmptyWorkFolder` must not have deleted anything through the replacement.
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Once the real folder is back, the reader works in it again.
    fs::remove(folder);
    // The unnumbered `fs::remove` above deletes a link, a file or an empty folder. If an entry is
    // still there, `remove_all` takes it.
    if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
    // With the path free again, `GetWorkFolder` makes a new private folder there.
    EXPECT_EQ(reader.GetWorkFolder(), reader.workFolder);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwappedWorkFolderTest,
    ::testing::Values(
        SwappedCase{"LinkToAnotherFolder",
                    [](const fs::path& folder, const fs::path& elsewhere) {
                        fs::create_directory_symlink(elsewhere, folder);
                        return true;
                    }},
        SwappedCase{"LinkToAPrivateFolderOfOurs",
                    [](const fs::path& folder, const fs::path& elsewhere) {
                        // Even a link to a folder of ours with mode 0700 is refused, because the
                        // path itself is a link.
                        fs::permissions(elsewhere, fs::perms::owner_all);
                        fs::create_directory_symlink(elsewhere, folder);
                        return true;
                    }},
        SwappedCase{"OpenToOthers",
                    [](const fs::path& folder, const fs::path&) {
                        fs::create_directory(folder);
                        return ::chmod(folder.c_str(), 0755) == 0;
                    }},
        SwappedCase{"WritableByTheGroup",
                    [](const fs::path& folder, const fs::path&) {
                        fs::create_directory(folder);
                        return ::chmod(folder.c_str(), 0770) == 0;
                    }},
        SwappedCase{"AFile",
                    [](const fs::path& folder, const fs::path&) {
                        Touch(folder);
                        return true;
                    }},
        SwappedCase{"OwnedByAnotherUser",
                    [](const fs::path& folder, const fs::path&) {
                        // Only the superuser can give a folder away.
                        fs::create_directory(folder);
                        // Giving the folder another owner succeeds only for the superuser;
                        // otherwise the case returns false and is skipped.
                        return ::chmod(folder.c_str(), 0700) == 0 &&
                               ::chown(folder.c_str(), 65534, 65534) == 0;
                    }}),
    [](const ::testing::TestParamInfo<SwappedCase>& info) { return std::string(info.param.name); });

// The fallback folder in the private temporary folder follows the same rule.
TEST(WorkFolder, AFallbackFolderSwappedForALinkIsNoWorkFolder) {
    TempDir dir;
    CPageReader reader;
    const std::string folder = reader.GetWorkFolder();
    ASSERT_FALSE(folder.empty());
    fs::remove_all(folder);
    // `substr` drops the trailing slash so the link takes the folder's own name.
    fs::create_directory_symlink(dir.Path(), folder.substr(0, folder.size() - 1));
    EXPECT_EQ(reader.GetWorkFolder(), "");
    reader.EmptyWorkFolder();
    EXPECT_EQ(reader.GetWorkFolder(), "");
    // The scratch folder stays empty: nothing was written or deleted through the link.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    // Removes only the link, leaving `dir` for `TempDir` to clean up.
    fs::remove(folder.substr(0, folder.size() - 1));
}

}  // namespace
