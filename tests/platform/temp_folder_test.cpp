#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
