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

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ese/page_reader.h"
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

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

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

// A folder a run made and marked, and nothing else, left as a killed run
// leaves it.
std::string DeadRunBareFolder(const std::string& tmpdir, const std::string& prefix) {
    std::string made;
    InChild(
        [&](int out) {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            Put(out, platform::MakeMarkedTempFolder(prefix));
            return 0;
        },
        &made);
    return made;
}

// The run's mark in a folder.
std::string MarkOf(const std::string& folder) { return folder + "/" + platform::kRunMarkName; }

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

// An empty folder at path with the mode given.
std::string EmptyFolder(const std::string& path, mode_t mode = 0700) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// A private "TempBkp" below the folder, as a run that made it leaves it.
void BackupFolder(const std::string& folder) { EmptyFolder(folder + "/TempBkp"); }

// A dead run's numbered folder in the chosen folder's "TempBkp" that the user
// renamed to keep it, and added a mail to.
std::string RenamedDeadRunsFolder(const Sandbox& b, const std::string& name) {
    BackupFolder(b.chosen);
    const std::string kept = b.chosen + "/TempBkp/" + name;
    fs::rename(WithoutSlash(DeadRunWorkFolder(b.chosen)), kept);
    std::ofstream(kept + "/kept.eml") << "Subject: keep\n\nkeep this\n";
    return kept;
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
        LeftoverCase{"ADeadRunsFolderWithItsMarkCutShort",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunBareFolder(b.tmp, "valdor-");
                         fs::resize_file(MarkOf(dead), fs::file_size(MarkOf(dead)) / 2);
                         return dead;
                     },
                     true},
        LeftoverCase{"ADeadRunsFolderWithAnEmptyMark",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunBareFolder(b.tmp, "store_dump.");
                         fs::resize_file(MarkOf(dead), 0);
                         return dead;
                     },
                     true},
        LeftoverCase{"AnEmptyFolderOfThePrivateFoldersName",
                     [](const Sandbox& b) { return EmptyFolder(b.tmp + "/valdor-a1B2c3"); }, true},
        LeftoverCase{"AnEmptyNumberedFolder",
                     [](const Sandbox& b) {
                         BackupFolder(b.chosen);
                         return EmptyFolder(b.chosen + "/TempBkp/((4))");
                     },
                     true},
        LeftoverCase{"AnEmptyEngineFolderInAFreeTempBkp",
                     [](const Sandbox& b) {
                         BackupFolder(b.tmp);
                         return EmptyFolder(b.tmp + "/TempBkp/" + platform::kEngineFolderName);
                     },
                     true},
        LeftoverCase{"ADeadRunsFolderWithItsMarkCutShortAndAFile",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunBareFolder(b.tmp, "valdor-");
                         fs::resize_file(MarkOf(dead), fs::file_size(MarkOf(dead)) / 2);
                         std::ofstream(dead + "/notes.txt") << "mine";
                         return dead;
                     },
                     false},
        LeftoverCase{"AnEmptyFolderOfAnotherNameInAFreeTempBkp",
                     [](const Sandbox& b) {
                         BackupFolder(b.chosen);
                         return EmptyFolder(b.chosen + "/TempBkp/mails-to-keep");
                     },
                     false},
        LeftoverCase{"AnEmptyFolderOfARunsNameOpenToOthers",
                     [](const Sandbox& b) { return EmptyFolder(b.tmp + "/valdor-open00", 0755); },
                     false},
        LeftoverCase{"AFolderOfARunsNameHoldingOnlyAnotherFoldersMark",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunBareFolder(b.tmp, "valdor-");
                         const std::string copy = EmptyFolder(b.tmp + "/valdor-copy00");
                         fs::copy_file(MarkOf(dead), MarkOf(copy));
                         return copy;
                     },
                     false},
        LeftoverCase{"AFolderOfARunsNameHoldingOnlyAUsersFileNamedAsTheMark",
                     [](const Sandbox& b) {
                         const std::string folder = EmptyFolder(b.tmp + "/valdor-notes0");
                         std::ofstream(MarkOf(folder)) << "my notes";
                         return folder;
                     },
                     false},
        LeftoverCase{"ADeadRunsNumberedFolderTheUserRenamed",
                     [](const Sandbox& b) { return RenamedDeadRunsFolder(b, "mails-to-keep"); },
                     false},
        LeftoverCase{"ADeadRunsNumberedFolderTheUserGaveAnotherNumber",
                     [](const Sandbox& b) { return RenamedDeadRunsFolder(b, "((9))"); }, false},
        LeftoverCase{"ADeadRunsEngineFolderTheUserRenamedInAFreeTempBkp",
                     [](const Sandbox& b) {
                         const std::string dead = DeadRunWorkFolder(b.chosen) + "CommonFunctions";
                         const std::string kept = b.chosen + "/TempBkp/mails-to-keep";
                         fs::rename(dead, kept);
                         return kept;
                     },
                     false},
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
// of its own) are left as they are, and so is a leftover that is itself a
// mount point: a dead run's folder bound onto itself (the very folder, its
// mark valid) and an empty private file system mounted under a name the
// program gives. Needs a mount namespace of its own.
TEST(Leftovers, WhatIsMountedInOrAsALeftoverStays) {
    Sandbox box;
    const std::string dead = DeadRunTempFolder(box.tmp, "valdor-");
    const std::string user = box.outside + "/Pictures";
    MakeUserFolder(user);
    const auto before = FolderSnapshot(user);
    const std::string boundDead = DeadRunTempFolder(box.tmp, "valdor-");
    const std::string mounted = EmptyFolder(box.tmp + "/valdor-mount0");
    const auto boundBefore = FolderSnapshot(boundDead);
    std::string report;
    const int status = InChild(
        [&](int out) {
            if (!OwnMountNamespace()) return kCannotMount;
            const std::string bound = dead + "/tempjj32125/bound";
            const std::string own = dead + "/own-fs";
            fs::create_directory(bound);
            fs::create_directory(own);
            if (::mount(user.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("tmpfs", own.c_str(), "tmpfs", 0, "size=1m") != 0 ||
                ::mount(boundDead.c_str(), boundDead.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
                return kCannotMount;
            std::ofstream(own + "/scratch.txt") << "on its own file system";
            struct stat top {};
            ::stat(mounted.c_str(), &top);
            ::setenv("TMPDIR", box.tmp.c_str(), 1);
            platform::RemoveLeftoverTempFolders("valdor-");
            if (FolderSnapshot(bound) != before) Put(out, "the bind mount was emptied; ");
            if (!fs::exists(own + "/scratch.txt"))
                Put(out, "the mounted file system was emptied; ");
            if (fs::exists(dead + "/mail.eml")) Put(out, "the leftover's own files stayed; ");
            if (FolderSnapshot(boundDead) != boundBefore)
                Put(out, "the leftover bound onto itself was emptied; ");
            struct stat after {};
            if (::stat(mounted.c_str(), &after) != 0 || after.st_dev != top.st_dev)
                Put(out, "the file system mounted as a leftover was removed; ");
            for (const std::string& at : {bound, own, boundDead, mounted}) ::umount(at.c_str());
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

// The names in a folder, sorted; empty for a missing one.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A run's making of one of its folders, in a process whose $TMPDIR is set;
// chosen is the temporary folder chosen in the wizard, which holds "TempBkp".
struct Making {
    const char* name;
    bool inTempBkp;  // the folder appears in chosen's "TempBkp", else in $TMPDIR
    bool (*make)(const std::string& chosen);  // whether a folder was made
};

const Making kMakings[] = {
    {"PrivateFolder", false,
     [](const std::string&) {
         return !platform::MakeMarkedTempFolder(platform::kPrivateFolderPrefix).empty();
     }},
    {"DumpsFolder", false,
     [](const std::string&) { return !platform::MakeMarkedTempFolder("store_dump.").empty(); }},
    {"NumberedFolder", true,
     [](const std::string& chosen) { return platform::CreateWorkFolder(chosen).has_value(); }},
    {"EngineFolder", true,
     [](const std::string& chosen) {
         // As the reader of a run that works in "TempBkp" itself makes it; the
         // reader never ends here (it would remove its folder).
         auto* reader = new CPageReader;
         reader->workFolder = chosen + "/TempBkp/" + platform::kEngineFolderName + "/";
         return !reader->GetWorkFolder().empty();
     }},
};

const std::pair<platform::MarkStep, const char*> kSteps[] = {
    {platform::MarkStep::kFolderMade, "the folder was made"},
    {platform::MarkStep::kMarkCreated, "the mark was created"},
    {platform::MarkStep::kMarkWritten, "the mark was written"},
};

// A run killed at any step of the making of any of its folders leaves
// nothing that the next start does not remove.
TEST(Leftovers, WhatARunKilledWhileMakingAFolderLeftGoes) {
    for (const Making& making : kMakings) {
        for (const auto& [step, when] : kSteps) {
            SCOPED_TRACE(std::string(making.name) + ", killed when " + when);
            Sandbox box;
            BackupFolder(box.chosen);
            const std::string place = making.inTempBkp ? box.chosen + "/TempBkp" : box.tmp;
            const int status = InChild([&](int) {
                ::setenv("TMPDIR", box.tmp.c_str(), 1);
                platform::SetMarkStepHook([&](platform::MarkStep at) {
                    if (at == step) ::_exit(0);  // as SIGKILL ends a run: nothing cleaned up
                });
                making.make(box.chosen);
                return 1;
            });
            ASSERT_EQ(status, 0) << "the making never reached the step";
            ASSERT_EQ(Names(place).size(), 1u);
            InChild([&](int) {
                ::setenv("TMPDIR", box.tmp.c_str(), 1);
                platform::RemoveLeftoversOfEndedRuns({box.chosen});
                platform::RemoveLeftoverTempFolders("store_dump.");
                return 0;
            });
            EXPECT_EQ(Names(box.tmp), std::vector<std::string>{});
            EXPECT_EQ(Names(box.chosen + "/TempBkp"), std::vector<std::string>{});
        }
    }
}

// A dead run's folder restored from a backup after a start removed it, with
// its files, its mark and a file the user added: the restored folder is
// another folder, whether it got a new inode or the old one again (which a
// file system hands out again; shown here by writing its numbers into the
// copied mark, and told apart by the folder's birth time).
TEST(Leftovers, ADeadRunsFolderRestoredFromABackupStays) {
    for (const bool sameInode : {false, true}) {
        SCOPED_TRACE(sameInode ? "on the same inode" : "on a new inode");
        Sandbox box;
        const std::string dead = DeadRunTempFolder(box.tmp, "valdor-");
        const std::string backup = box.outside + "/backup";
        fs::copy(dead, backup, fs::copy_options::recursive);
        struct stat was {};
        ASSERT_EQ(::stat(dead.c_str(), &was), 0);
        ::setenv("TMPDIR", box.tmp.c_str(), 1);
        ASSERT_EQ(platform::RemoveLeftoverTempFolders("valdor-"), 1);

        fs::copy(backup, dead, fs::copy_options::recursive);
        ::chmod(dead.c_str(), 0700);
        std::ofstream(dead + "/added.txt") << "added after the restore";
        if (sameInode) {
            struct statx born {};
            if (::statx(AT_FDCWD, dead.c_str(), 0, STATX_BTIME, &born) != 0 ||
                !(born.stx_mask & STATX_BTIME)) {
                ::unsetenv("TMPDIR");
                GTEST_SKIP() << "this file system keeps no birth time: an inode used again "
                                "cannot be told from the folder that had it";
            }
            struct stat now {};
            ASSERT_EQ(::stat(dead.c_str(), &now), 0);
            std::ifstream in(MarkOf(dead));
            std::string mark((std::istreambuf_iterator<char>(in)), {});
            const std::string old = std::to_string(was.st_dev) + " " + std::to_string(was.st_ino);
            const size_t at = mark.find(old);
            ASSERT_NE(at, std::string::npos);
            mark.replace(at, old.size(),
                         std::to_string(now.st_dev) + " " + std::to_string(now.st_ino));
            std::ofstream(MarkOf(dead), std::ios::trunc) << mark;
        }
        const auto before = FolderSnapshot(dead);
        EXPECT_EQ(platform::RemoveLeftoverTempFolders("valdor-"), 0);
        ::unsetenv("TMPDIR");
        EXPECT_EQ(FolderSnapshot(dead), before);
    }
}

// Fills the file system at folder: all its blocks, or all its inodes but
// one, so that a folder can still be made and its mark cannot be written.
bool Fill(const std::string& folder, bool inodes) {
    if (!inodes) {
        const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        if (fd >= 0) ::close(fd);
        return full;
    }
    for (int n = 0;; ++n) {
        const std::string file = folder + "/i" + std::to_string(n);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return errno == ENOSPC && n > 0 && ::unlink((folder + "/i0").c_str()) == 0;
        ::close(fd);
    }
}

// On a full file system, a folder whose mark cannot be written is not kept:
// the making fails, errno tells why, and the place is as it was.
TEST(WorkFolders, AFolderThatCannotBeMarkedIsNotKept) {
    for (const Making& making : kMakings) {
        for (const bool inodes : {false, true}) {
            SCOPED_TRACE(std::string(making.name) +
                         (inodes ? ", no inode left" : ", no block left"));
            Sandbox box;
            std::string report;
            const int status = InChild(
                [&](int out) {
                    // The chosen folder and $TMPDIR are one small file system.
                    if (!OwnMountNamespace() || ::mount("tmpfs", box.tmp.c_str(), "tmpfs", 0,
                                                        "size=64k,nr_inodes=64,mode=0700") != 0)
                        return kCannotMount;
                    ::setenv("TMPDIR", box.tmp.c_str(), 1);
                    BackupFolder(box.tmp);
                    if (!Fill(box.tmp, inodes)) return 2;
                    const auto before = FolderSnapshot(box.tmp);
                    errno = 0;
                    const bool made = making.make(box.tmp);
                    const int error = errno;
                    if (made) Put(out, "a folder was made; ");
                    if (!made && error != ENOSPC)
                        Put(out, std::string("errno says ") + std::strerror(error) + "; ");
                    if (FolderSnapshot(box.tmp) != before) Put(out, "something was left; ");
                    return 0;
                },
                &report);
            if (status == kCannotMount)
                GTEST_SKIP() << "this process cannot make a mount namespace and mount";
            EXPECT_EQ(status, 0);
            EXPECT_EQ(report, "");
        }
    }
}

}  // namespace
