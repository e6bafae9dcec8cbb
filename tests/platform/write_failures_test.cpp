// The notes of files that could not be written, and the reasons told for a
// folder that cannot be had.

#include "platform/write_failures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/temp_folder_error.h"
#include "support/full_file_system.h"
#include "support/temp_dir.h"

namespace {

// A write the device refuses is noted with the folder, the reason and only
// for the scopes open on the writing thread; scopes keep the first note.
TEST(WriteFailures, NotedForTheScopesOfTheThreadFirstOneKept) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full on this machine";
    platform::WriteFailureScope outer;
    const uint64_t before = platform::WriteFailureCount();
    {
        platform::WriteFailureScope inner;
        EXPECT_FALSE(platform::WriteWholly(full, "x", 1, "/dev/full"));
        EXPECT_EQ(errno, ENOSPC);
        // The descriptor's own path stands in for a path not given.
        EXPECT_FALSE(platform::WriteWholly(full, "y", 1, std::string(), 0));
        platform::NoteFolderFailure("/elsewhere/", EIO);
        ASSERT_TRUE(inner.First());
        EXPECT_EQ(inner.First()->folder, "/dev");
        EXPECT_EQ(inner.First()->error, ENOSPC);
    }
    EXPECT_EQ(platform::WriteFailureCount(), before + 3);
    ASSERT_TRUE(outer.First());
    EXPECT_EQ(outer.First()->folder, "/dev");
    std::thread([] { platform::NoteFolderFailure("/other/thread", EIO); }).join();
    EXPECT_EQ(platform::WriteFailureCount(), before + 3);
    // Nothing to write is no failure.
    EXPECT_TRUE(platform::WriteWholly(full, "", 0, "/dev/full"));
    ::close(full);
    EXPECT_EQ(platform::ErrorText(ENOSPC), "No space left on device");
}

TEST(WriteFailures, TheReasonAFolderCannotBeHad) {
    TempDir dir;
    const std::string file = dir.Write("file", "x");
    const std::string shared = dir.Path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string folder;
        int error;
    } cases[] = {
        {"missing below a folder", dir.Path() + "/new/work/", ENOENT},
        {"a file in the way", file + "/work", ENOTDIR},
        {"a file where the folder goes", file, ENOTDIR},
        {"there but not made by the program", shared + "/", EACCES},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FolderStateError(c.folder), c.error) << c.name;

    FullFileSystem full(dir.Path() + "/full");
    if (!full.Why().empty()) GTEST_SKIP() << "no private tmpfs on this machine: " << full.Why();
    EXPECT_EQ(platform::FolderStateError(full.Path() + "/TempBkp/((0))"), ENOSPC);
}

}  // namespace
