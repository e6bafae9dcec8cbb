#include "ese/work_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ese/page_reader.h"
#include "platform/temp_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the test body with the current folder set to a private one.
class InFolder {
public:
    explicit InFolder(const std::string& path) : m_saved(fs::current_path()) {
        fs::current_path(path);
    }
    ~InFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(WorkFolder, MakeDirectoriesCreatesEveryFolderAlongThePath) {
    TempDir dir;
    InFolder here(dir.Path());
    EXPECT_FALSE(MakeDirectories("plain"));
    EXPECT_FALSE(fs::exists("plain"));

    EXPECT_TRUE(MakeDirectories("a/b"));
    EXPECT_TRUE(fs::is_directory("a/b"));

    const std::string deep = dir.Path() + "/x/y/z/";
    EXPECT_TRUE(MakeDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);

    Touch(deep + "kept");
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
    EXPECT_NE(DeleteFolderTree(root.string() + "/"), 0);
    EXPECT_FALSE(fs::exists(root));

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
    fs::create_directory_symlink(outside, work / "dirlink");
    fs::create_directory_symlink(outside, work / "inner" / "dirlink");
    fs::create_symlink(outside / "keep", work / "filelink");
    fs::create_symlink(dir.Path() + "/missing", work / "dangling");

    EXPECT_NE(DeleteFolderTree(work.string() + "/"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep"));

    // A work folder path that is itself a link is not emptied through it.
    const fs::path link = dir.Path() + "/link";
    fs::create_directory_symlink(outside, link);
    EXPECT_EQ(DeleteFolderTree(link.string() + "/"), 0);
    EXPECT_EQ(DeleteFolderTree(link.string()), 0);
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WorkFolder, ReaderWithoutFolderUsesThePrivateFallback) {
    const std::string expected = platform::PrivateTempFolder() + "tempjj32125/";
    auto reader = std::make_unique<CPageReader>();
    EXPECT_EQ(reader->GetWorkFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    Touch(expected + "body.txt");
    reader.reset();
    EXPECT_FALSE(fs::exists(expected));
}

TEST(WorkFolder, ReaderCreatesAndFinallyDeletesItsConfiguredFolder) {
    TempDir dir;
    const std::string folder = dir.Path() + "/TempBkp/CommonFunctions/";
    auto reader = std::make_unique<CPageReader>();
    reader->workFolder = folder;
    EXPECT_EQ(reader->GetWorkFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    fs::create_directories(folder + "parts");
    Touch(folder + "parts/a.bin");
    reader.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/TempBkp"));  // folders above stay
}

}  // namespace
