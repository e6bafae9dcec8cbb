#include "platform/work_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/folder_tree.h"
#include "platform/temp_folder.h"
#include "support/folder_snapshot.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a child process and returns its exit status (-1 when it did
// not exit); what the child writes to the pipe's end comes back in out.
int InChild(const std::function<int(int out)>& body, std::string* out = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    std::string got;
    char chunk[256];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) got.append(chunk, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = got;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Put(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

// The folders a run makes, made by a run that then ends as a killed one does
// (its locks go with it, nothing is cleaned up). Each returns the folder.
std::string DeadRunTempFolder(const std::string& tmpdir, const std::string& prefix) {
    std::string made;
    InChild(
        [&](int out) {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            const std::string folder = platform::MakeMarkedTempFolder(prefix);
            std::ofstream(folder + "/mail.eml") << "Subject: salaries\n\nsecret\n";
            fs::create_directories(folder + "/tempjj32125/deeper");
            std::ofstream(folder + "/tempjj32125/deeper/part.html") << "<p>secret</p>";
            Put(out, folder);
            return 0;
        },
        &made);
    return made;
}

// A run's work folder below tempFolder ("TempBkp/" itself when the run made
// "TempBkp"), with the engine's marked work folder and a message's files in it.
std::string DeadRunWorkFolder(const std::string& tempFolder) {
    std::string made;
    InChild(
        [&](int out) {
            const auto folder = platform::CreateWorkFolder(tempFolder);
            if (!folder) return 1;
            const std::string work = *folder + "CommonFunctions";
            if (::mkdir(work.c_str(), 0700) != 0 || !platform::MarkMadeFolder(work)) return 2;
            std::ofstream(work + "/body.html") << "<p>secret</p>";
            std::ofstream(work + "/salaries.csv") << "Ann;9000\n";
            Put(out, *folder);
            return 0;
        },
        &made);
    return made;
}

// A run that makes its folder and lives until the object is destroyed.
class LiveRun {
public:
    explicit LiveRun(const std::string& tmpdir) {
        int ready[2], end[2];
        if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(end[1]);
            ::close(ready[0]);
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            Put(ready[1], platform::MakeMarkedTempFolder(platform::kPrivateFolderPrefix) + "\n");
            char byte;
            (void)!::read(end[0], &byte, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        m_end = end[1];
        char chunk[512];
        const ssize_t n = ::read(ready[0], chunk, sizeof chunk);
        if (n > 1) m_folder.assign(chunk, n - 1);
        ::close(ready[0]);
    }
    ~LiveRun() {
        if (m_end >= 0) ::close(m_end);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    const std::string& Folder() const { return m_folder; }

private:
    pid_t m_pid = -1;
    int m_end = -1;
    std::string m_folder;
};

// A sandbox: a temporary folder of the runs ("tmp"), a folder a user chose
// in the wizard ("chosen") and a place outside both.
struct Sandbox {
    TempDir dir;
    std::string tmp = dir.Path() + "/tmp";
    std::string chosen = dir.Path() + "/chosen";
    std::string outside = dir.Path() + "/outside";
    Sandbox() {
        for (const std::string& f : {tmp, chosen, outside}) fs::create_directory(f);
    }
};

struct LeftoverCase {
    const char* name;
    // Plants the entry and returns its path.
    std::string (*plant)(const Sandbox& box);
    bool removed;
};

[[maybe_unused]] static void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

// A start's clean-up, with the chosen folder remembered from an earlier run:
// the folders of ended runs go; everything else stays exactly as it was.
TEST_P(LeftoverTest, OnlyFoldersOfEndedRunsGo) {
    Sandbox box;
    MakeUserFolder(box.outside + "/keep");
    const std::string entry = GetParam().plant(box);
    ASSERT_FALSE(entry.empty());
    ASSERT_TRUE(fs::exists(fs::symlink_status(entry)));
    const auto before = FolderSnapshot(entry);
    const auto outsideBefore = FolderSnapshot(box.outside);
    InChild([&](int) {
        ::setenv("TMPDIR", box.tmp.c_str(), 1);
        platform::RemoveLeftoversOfEndedRuns({box.chosen});
        platform::RemoveLeftoverTempFolders("store_dump.");
        return 0;
    });
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !GetParam().removed);
    if (!GetParam().removed) {
        EXPECT_EQ(FolderSnapshot(entry), before);
    }
    EXPECT_EQ(FolderSnapshot(box.outside), outsideBefore);
    // "TempBkp" itself is kept.
    for (const std::string& place : {box.tmp, box.chosen}) {
        if (entry.starts_with(place + "/TempBkp/")) {
            EXPECT_TRUE(fs::is_directory(place + "/TempBkp"));
        }
    }
}

std::string UserFolder(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    MakeUserFolder(path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"ADeadRunsPrivateFolder",
                     [](const Sandbox& b) { return DeadRunTempFolder(b.tmp, "valdor-"); }, true},
        LeftoverCase{"ADeadDumpsFolder",
                     [](const Sandbox& b) { return DeadRunTempFolder(b.tmp, "store_dump."); },
                     true},
        LeftoverCase{"ADeadRunsNumberedFolderInTheTempFolder",
                     [](const Sandbox& b) {
                         fs::create_directory(b.tmp + "/TempBkp");
                         ::chmod((b.tmp + "/TempBkp").c_str(), 0700);
                         return DeadRunWorkFolder(b.tmp);
                     },
                     true},
        LeftoverCase{"ADeadRunsNumberedFolderInAChosenFolder",
                     [](const Sandbox& b) {
                         UserFolder(b.chosen + "/TempBkp/photos");
                         return DeadRunWorkFolder(b.chosen);
                     },
                     true},
        LeftoverCase{
            "WhatADeadRunWorkingInTempBkpItselfMade",
            [](const Sandbox& b) { return DeadRunWorkFolder(b.chosen) + "CommonFunctions"; }, true},
        LeftoverCase{"AUserFolderNamedAsThePrivateFolders",
                     [](const Sandbox& b) { return UserFolder(b.tmp + "/valdor-export"); }, false},
        LeftoverCase{"AUserFolderNamedAsTheDumpsFolders",
                     [](const Sandbox& b) { return UserFolder(b.tmp + "/store_dump.photos"); },
                     false},
        LeftoverCase{"AUserFolderInTempBkp",
                     [](const Sandbox& b) { return UserFolder(b.chosen + "/TempBkp/photos"); },
                     false},
        LeftoverCase{"AUserFolderNamedAsANumberedFolder",
                     [](const Sandbox& b) { return UserFolder(b.chosen + "/TempBkp/((7))"); },
                     false},
        LeftoverCase{"AUserFolderBesideWhatADeadRunMadeInTempBkp",
                     [](const Sandbox& b) {
                         DeadRunWorkFolder(b.tmp);
                         return UserFolder(b.tmp + "/TempBkp/valdor-backup");
                     },
                     false},
        LeftoverCase{"AUserFolderWithAMarkCopiedIntoIt",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.tmp, "valdor-");
                         UserFolder(b.tmp + "/valdor-backup");
                         fs::copy_file(dead + "/" + platform::kRunMarkName,
                                       b.tmp + "/valdor-backup/" + platform::kRunMarkName);
                         return b.tmp + "/valdor-backup";
                     },
                     false},
        LeftoverCase{"AUserFolderWithAMarkLinkedIntoIt",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.tmp, "valdor-");
                         UserFolder(b.tmp + "/valdor-backup");
                         fs::create_hard_link(dead + "/" + platform::kRunMarkName,
                                              b.tmp + "/valdor-backup/" + platform::kRunMarkName);
                         return b.tmp + "/valdor-backup";
                     },
                     false},
        LeftoverCase{"ADeadRunsFolderMovedIntoAnotherName",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.tmp, "valdor-");
                         fs::rename(dead, b.tmp + "/kept-by-user");
                         return b.tmp + "/kept-by-user";
                     },
                     false},
        LeftoverCase{"ALinkToADeadRunsFolder",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.outside, "valdor-");
                         fs::create_directory_symlink(dead, b.tmp + "/valdor-LiNk00");
                         return b.tmp + "/valdor-LiNk00";
                     },
                     false},
        LeftoverCase{"AFileNamedAsThePrivateFolders",
                     [](const Sandbox& b) {
                         std::ofstream(b.tmp + "/valdor-file00") << "x";
                         return b.tmp + "/valdor-file00";
                     },
                     false},
        LeftoverCase{"ADeadRunsFolderGivenToAnotherUser",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.tmp, "valdor-");
                         // Only the superuser can give a folder away; else
                         // the folder is still this user's and goes.
                         if (::chown(dead.c_str(), 65534, 65534) == 0) return dead;
                         fs::remove_all(dead);
                         return UserFolder(b.tmp + "/valdor-other0");
                     },
                     false},
        LeftoverCase{"ADeadRunsFolderOpenedToOthers",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunTempFolder(b.tmp, "valdor-");
                         ::chmod(dead.c_str(), 0755);
                         return dead;
                     },
                     false},
        LeftoverCase{"ALiveRunsFolder",
                     [](const Sandbox& b) {
                         // Made by this process's own run, which holds it.
                         const std::string saved = platform::SystemTempFolder();
                         ::setenv("TMPDIR", b.tmp.c_str(), 1);
                         const std::string folder = platform::MakeMarkedTempFolder("valdor-");
                         ::setenv("TMPDIR", saved.c_str(), 1);
                         std::ofstream(folder + "/mail.eml") << "live";
                         return folder;
                     },
                     false},
        LeftoverCase{"ALiveRunsWorkFolder",
                     [](const Sandbox& b) {
                         const auto folder = platform::CreateWorkFolder(b.chosen);
                         const std::string work = *folder + "CommonFunctions";
                         ::mkdir(work.c_str(), 0700);
                         platform::MarkMadeFolder(work);
                         std::ofstream(work + "/body.html") << "live";
                         return work;
                     },
                     false}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) {
        return std::string(info.param.name);
    });

TEST(Leftovers, ALiveRunsFolderStaysWhileItLivesAndGoesAfter) {
    Sandbox box;
    std::string folder;
    {
        LiveRun live(box.tmp);
        folder = live.Folder();
        ASSERT_TRUE(platform::IsTempFolderName(fs::path(folder).filename(), "valdor-"));
        EXPECT_TRUE(platform::IsFolderHeld(folder));
        EXPECT_FALSE(platform::HoldFolder(folder));
        ::setenv("TMPDIR", box.tmp.c_str(), 1);
        EXPECT_EQ(platform::RemoveLeftoverTempFolders("valdor-"), 0);
        EXPECT_TRUE(fs::is_directory(folder));
    }
    EXPECT_FALSE(platform::IsFolderHeld(folder));
    EXPECT_EQ(platform::RemoveLeftoverTempFolders("valdor-"), 1);
    EXPECT_FALSE(fs::exists(folder));
    ::unsetenv("TMPDIR");
}

// A folder put in a leftover's place right after the leftover was checked
// (here by an exchange of the two names) is neither emptied nor removed.
TEST(Leftovers, AFolderExchangedAfterTheCheckStays) {
    Sandbox box;
    const std::string dead = DeadRunTempFolder(box.tmp, "valdor-");
    const std::string documents = box.tmp + "/Documents";
    MakeUserFolder(documents);
    ::chmod(documents.c_str(), 0755);
    const auto before = FolderSnapshot(documents);
    int exchanges = 0;
    platform::SetLeftoverCheckedHook([&](const std::string& folder, const std::string& name) {
        if (::renameat2(AT_FDCWD, (folder + "/" + name).c_str(), AT_FDCWD, documents.c_str(),
                        RENAME_EXCHANGE) == 0)
            ++exchanges;
    });
    ::setenv("TMPDIR", box.tmp.c_str(), 1);
    EXPECT_EQ(platform::RemoveLeftoverTempFolders("valdor-"), 0);
    ::unsetenv("TMPDIR");
    platform::SetLeftoverCheckedHook(nullptr);
    ASSERT_EQ(exchanges, 1);
    // The user's folder, now under the leftover's name, is as it was.
    EXPECT_EQ(FolderSnapshot(dead), before);
    // The leftover, now under the user's name, was emptied through its
    // descriptor; its mark stays for a later start.
    EXPECT_EQ(FolderSnapshot(documents),
              (std::map<std::string, std::string>{
                  {platform::kRunMarkName, FolderSnapshot(documents)[platform::kRunMarkName]}}));
}

// The exit status of a child that could not make the mounts it needs.
constexpr int kCannotMount = 77;

// Moves the calling (child) process into a mount namespace of its own, whose
// mounts no other process sees.
bool OwnMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts inside a leftover (a bind mount of a user's folder, a file system
// of its own) are left as they are. Needs a mount namespace of its own.
TEST(Leftovers, WhatIsMountedInsideALeftoverStays) {
    Sandbox box;
    const std::string dead = DeadRunTempFolder(box.tmp, "valdor-");
    const std::string user = box.outside + "/Pictures";
    MakeUserFolder(user);
    const auto before = FolderSnapshot(user);
    std::string report;
    const int status = InChild(
        [&](int out) {
            if (!OwnMountNamespace()) return kCannotMount;
            const std::string bound = dead + "/tempjj32125/bound";
            const std::string own = dead + "/own-fs";
            fs::create_directory(bound);
            fs::create_directory(own);
            if (::mount(user.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("tmpfs", own.c_str(), "tmpfs", 0, "size=1m") != 0)
                return kCannotMount;
            std::ofstream(own + "/scratch.txt") << "on its own file system";
            ::setenv("TMPDIR", box.tmp.c_str(), 1);
            platform::RemoveLeftoverTempFolders("valdor-");
            if (FolderSnapshot(bound) != before) Put(out, "the bind mount was emptied; ");
            if (!fs::exists(own + "/scratch.txt"))
                Put(out, "the mounted file system was emptied; ");
            if (fs::exists(dead + "/mail.eml")) Put(out, "the leftover's own files stayed; ");
            ::umount(bound.c_str());
            ::umount(own.c_str());
            return 0;
        },
        &report);
    if (status == kCannotMount)
        GTEST_SKIP() << "this process cannot make a mount namespace and mount";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "");
    EXPECT_EQ(FolderSnapshot(user), before);
}

// A leftover 5,000 folders deep goes with at most 64 descriptors open.
TEST(Leftovers, ADeepLeftoverGoesWithFewDescriptors) {
    constexpr int kDepth = 5000;
    Sandbox box;
    const std::string dead = DeadRunTempFolder(box.tmp, "valdor-");
    int fd = ::open(dead.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kDepth && fd >= 0; ++level) {
        ::mkdirat(fd, "d", 0700);
        const int file = ::openat(fd, "part.txt", O_WRONLY | O_CREAT, 0600);
        if (file >= 0) ::close(file);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    const int status = InChild([&](int) {
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        ::setenv("TMPDIR", box.tmp.c_str(), 1);
        return platform::RemoveLeftoverTempFolders("valdor-") == 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(dead));
}

// The program's own removal of its folders leaves mounts inside alone too.
TEST(FolderTree, RemovalNeverEntersAMount) {
    Sandbox box;
    const std::string user = box.outside + "/Pictures";
    MakeUserFolder(user);
    const auto before = FolderSnapshot(user);
    const int status = InChild([&](int) {
        if (!OwnMountNamespace()) return kCannotMount;
        const std::string work = box.tmp + "/work";
        fs::create_directories(work + "/a/bound");
        std::ofstream(work + "/a/file") << "x";
        if (::mount(user.c_str(), (work + "/a/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kCannotMount;
        const bool removed = platform::RemoveFolderTree(work);
        platform::EmptyFolder(work);
        const bool untouched = fs::exists(user + "/letter.txt") && !fs::exists(work + "/a/file");
        ::umount((work + "/a/bound").c_str());
        return !removed && untouched ? 0 : 1;
    });
    if (status == kCannotMount)
        GTEST_SKIP() << "this process cannot make a mount namespace and mount";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FolderSnapshot(user), before);
}

}  // namespace
