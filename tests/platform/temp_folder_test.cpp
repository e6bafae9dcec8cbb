#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

// An object with static storage duration made before the private folder is
// first asked for, which asks for it again from its destructor at exit (as a
// reader does when it deletes its work folder).
struct AsksAtExit {
    ~AsksAtExit() {
        const std::string& folder = platform::PrivateTempFolder();
        // The folder is gone by now: an empty path, not a destroyed string.
        if (!folder.empty()) ::_exit(3);
        if (std::string(folder) != "") ::_exit(4);
    }
};

TEST(PrivateTempFolderDeathTest, OutlivesObjectsMadeBeforeIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static AsksAtExit early;
            const std::string folder = platform::PrivateTempFolder();
            if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) ::_exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace fs = std::filesystem;

void MakePrivate(const std::string& path) {
    fs::create_directory(path);
    ::chmod(path.c_str(), 0700);
    std::ofstream(path + "/body.txt") << "mail";
}

// Another run that marks a folder and lives until it is destroyed.
class LiveRun {
public:
    explicit LiveRun(const std::string& folder) {
        int ready[2], end[2];
        if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(end[1]);
            ::close(ready[0]);
            const char marked = platform::MarkFolderInUse(folder) ? 'y' : 'n';
            (void)!::write(ready[1], &marked, 1);
            char byte;
            (void)!::read(end[0], &byte, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        m_end = end[1];
        char marked = 'n';
        m_marked = ::read(ready[0], &marked, 1) == 1 && marked == 'y';
        ::close(ready[0]);
    }
    ~LiveRun() {
        if (m_end >= 0) ::close(m_end);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    bool Marked() const { return m_marked; }

private:
    pid_t m_pid = -1;
    int m_end = -1;
    bool m_marked = false;
};

struct LeftoverCase {
    const char* name;
    // Plants the entry "<folder>/valdor-<suffix>" (or another name) and says
    // whether the clean-up must remove it.
    bool (*plant)(const std::string& folder, const std::string& outside);
};

[[maybe_unused]] static void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverFolderTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverFolderTest, OnlyFoldersOfEndedRunsGo) {
    TempDir dir;
    const std::string folder = dir.Path() + "/tmp";
    const std::string outside = dir.Path() + "/outside";
    fs::create_directory(folder);
    MakePrivate(outside);
    const bool removable = GetParam().plant(folder, outside);
    const std::string entry = folder + "/valdor-abc123";
    const bool existed = fs::exists(fs::symlink_status(entry));
    ASSERT_TRUE(existed);
    const int removed = platform::RemoveLeftoverFolders(folder, [](const std::string& name) {
        return platform::IsTempFolderName(name, "valdor-");
    });
    EXPECT_EQ(removed, removable ? 1 : 0);
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !removable);
    EXPECT_TRUE(fs::exists(outside + "/body.txt"));
    platform::UnmarkFolder(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverFolderTest,
    ::testing::Values(
        LeftoverCase{"OfAnEndedRun",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         return true;
                     }},
        LeftoverCase{"OfARunMarkedAndEnded",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         LiveRun ended(folder + "/valdor-abc123");
                         return ended.Marked();
                     }},
        LeftoverCase{"MarkedByThisRun",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         return !platform::MarkFolderInUse(folder + "/valdor-abc123");
                     }},
        LeftoverCase{"MarkedAndReleasedByThisRun",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         platform::MarkFolderInUse(folder + "/valdor-abc123");
                         platform::UnmarkFolder(folder + "/valdor-abc123");
                         return true;
                     }},
        LeftoverCase{"ALinkToAPrivateFolder",
                     [](const std::string& folder, const std::string& outside) {
                         fs::create_directory_symlink(outside, folder + "/valdor-abc123");
                         return false;
                     }},
        LeftoverCase{"AFile",
                     [](const std::string& folder, const std::string&) {
                         std::ofstream(folder + "/valdor-abc123") << "x";
                         return false;
                     }},
        LeftoverCase{"OpenToOthers",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         ::chmod((folder + "/valdor-abc123").c_str(), 0755);
                         return false;
                     }},
        LeftoverCase{"OwnedByAnotherUser",
                     [](const std::string& folder, const std::string&) {
                         MakePrivate(folder + "/valdor-abc123");
                         // Only the superuser can give a folder away; else
                         // the folder is this user's and goes.
                         return ::chown((folder + "/valdor-abc123").c_str(), 65534, 65534) != 0;
                     }}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

TEST(LeftoverFolders, ALiveRunsFolderStaysAndOthersNamedAlikeDoNotMatter) {
    TempDir dir;
    const std::string folder = dir.Path() + "/tmp";
    fs::create_directory(folder);
    MakePrivate(folder + "/valdor-live00");
    MakePrivate(folder + "/valdor-dead00");
    MakePrivate(folder + "/valdor-test-abc123");
    MakePrivate(folder + "/store_dump.abc123");
    LiveRun live(folder + "/valdor-live00");
    ASSERT_TRUE(live.Marked());
    // Another run's mark keeps this run from marking it too.
    EXPECT_FALSE(platform::MarkFolderInUse(folder + "/valdor-live00"));
    EXPECT_TRUE(platform::IsMarkedInUse(folder + "/valdor-live00"));
    EXPECT_FALSE(platform::IsMarkedInUse(folder + "/valdor-dead00"));
    EXPECT_EQ(platform::RemoveLeftoverFolders(
                  folder, [](const std::string& n) { return platform::IsTempFolderName(n, "valdor-"); }),
              1);
    EXPECT_TRUE(fs::exists(folder + "/valdor-live00/body.txt"));
    EXPECT_FALSE(fs::exists(folder + "/valdor-dead00"));
    EXPECT_TRUE(fs::exists(folder + "/valdor-test-abc123"));
    EXPECT_TRUE(fs::exists(folder + "/store_dump.abc123"));
}

TEST(LeftoverFolders, MarkRefusesWhatIsNoPrivateFolderOfOurs) {
    TempDir dir;
    const std::string open = dir.Path() + "/open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const std::string priv = dir.Path() + "/private";
    MakePrivate(priv);
    fs::create_directory_symlink(priv, dir.Path() + "/link");
    EXPECT_FALSE(platform::MarkFolderInUse(open));
    EXPECT_FALSE(platform::MarkFolderInUse(dir.Path() + "/link"));
    EXPECT_FALSE(platform::MarkFolderInUse(dir.Path() + "/missing"));
    EXPECT_FALSE(platform::MarkFolderInUse(dir.Write("file", "x")));
    EXPECT_TRUE(platform::MarkFolderInUse(priv + "/"));
    EXPECT_TRUE(platform::IsMarkedInUse(priv));
    platform::UnmarkFolder(priv);
    EXPECT_FALSE(platform::IsMarkedInUse(priv));
}

// The folder the death test below works in, named by the test's process:
// the child that runs the statement is a new run of the test program, which
// makes its own objects, so it finds the folder by its parent's id.
std::string LeftoverTestFolder(pid_t testProcess) {
    return platform::SystemTempFolder() + "/leftover-test-" + std::to_string(testProcess);
}

// The private folder removes the leftovers of ended runs when it is made,
// and is marked as this run's for its whole life.
TEST(PrivateTempFolderDeathTest, RemovesLeftoversAndIsMarked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = LeftoverTestFolder(::getpid());
    fs::create_directory(base);
    MakePrivate(base + "/valdor-dead00");
    EXPECT_EXIT(
        {
            const std::string folder = LeftoverTestFolder(::getppid());
            ::setenv("TMPDIR", folder.c_str(), 1);
            const std::string made = platform::PrivateTempFolder();
            if (made.rfind(folder + "/valdor-", 0) != 0) ::_exit(2);
            if (::access((folder + "/valdor-dead00").c_str(), F_OK) == 0) ::_exit(3);
            if (!platform::IsMarkedInUse(made)) ::_exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Its own folder went with its exit.
    EXPECT_TRUE(fs::is_empty(base));
    fs::remove_all(base);
}

}  // namespace
