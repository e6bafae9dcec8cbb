#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/work_folders.h"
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

// The folder the death test below works in, named by the test's process:
// the child that runs the statement is a new run of the test program, which
// makes its own objects, so it finds the folder by its parent's id.
std::string LeftoverTestFolder(pid_t testProcess) {
    return platform::SystemTempFolder() + "/leftover-test-" + std::to_string(testProcess);
}

// The private folder is marked and held as this run's for its whole life,
// and goes with the run's exit; a user's folder named alike is not touched
// (removing what ended runs left is the start's work, on its own thread).
TEST(PrivateTempFolderDeathTest, IsMarkedAndHeldAndLeavesOthersAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = LeftoverTestFolder(::getpid());
    fs::create_directory(base);
    fs::create_directory(base + "/valdor-dead00");
    ::chmod((base + "/valdor-dead00").c_str(), 0700);
    std::ofstream(base + "/valdor-dead00/body.txt") << "mail";
    EXPECT_EXIT(
        {
            const std::string folder = LeftoverTestFolder(::getppid());
            ::setenv("TMPDIR", folder.c_str(), 1);
            const std::string made = platform::PrivateTempFolder();
            if (made.rfind(folder + "/valdor-", 0) != 0) ::_exit(2);
            if (::access((folder + "/valdor-dead00/body.txt").c_str(), F_OK) != 0) ::_exit(3);
            if (!platform::IsFolderHeld(made)) ::_exit(4);
            if (::access((made + platform::kRunMarkName).c_str(), F_OK) != 0) ::_exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes(base + "/valdor-dead00/body.txt"), "mail");
    fs::remove_all(base + "/valdor-dead00");
    // Its own folder went with its exit.
    EXPECT_TRUE(fs::is_empty(base));
    fs::remove_all(base);
}

}  // namespace
