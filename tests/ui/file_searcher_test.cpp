/*
 * Checks ui::CFileSearcher, which walks a folder tree, collects the regular files whose names
 * match a mask, and calls back for each folder and each find. It also checks ui::MatchesMask, the
 * name test. The trees are built in temporary folders with test_tree helpers and include symbolic
 * links, a named pipe, an unreadable folder, a bind mount and a chain too deep for a path buffer.
 * EventLog turns every callback into a line, so the whole order of visits and finds can be
 * compared at once. The walk reports subfolders before their parent, in name order, and a Stop
 * from a callback ends it.
 */
#include "ui/file_searcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_tree.h"
#include "support/temp_dir.h"

namespace {

using ui::CFileSearchCriteria;
using ui::CFileSearcher;

// Reset first, so fields not set here take their defaults; folder, mask and subFolders are all
// these tests vary.
CFileSearchCriteria Criteria(const std::string& folder, const std::string& mask, bool subFolders) {
    CFileSearchCriteria criteria;
    criteria.Reset();
    criteria.folder = folder;
    criteria.mask = mask;
    criteria.subFolders = subFolders;
    return criteria;
}

// Every callback: the last result for a find, the current folder otherwise.
class EventLog {
public:
    explicit EventLog(CFileSearcher& searcher) {
        // The callback keeps this pointer, so the log must outlive every Search on that searcher.
        searcher.SetCallback([this](CFileSearcher& s, int code) {
            events.push_back(code == CFileSearcher::kFileFound
                                 ? "found " + s.GetResult(s.GetCount() - 1).GetFullPath()
                                 : "folder " + s.GetCurrentFolder());
        });
    }
    std::vector<std::string> events;
};

// Full paths in result order, which is the order of the finds.
std::vector<std::string> Results(const CFileSearcher& searcher) {
    std::vector<std::string> results;
    for (int i = 0; i < searcher.GetCount(); ++i)
        results.push_back(searcher.GetResult(i).GetFullPath());
    return results;
}

TEST(FileSearcher, WalksSubFoldersFirstInNameOrderAndTakesOnlyFiles) {
    TempDir dir, outside;
    const std::string r = dir.Path() + "/";
    test_tree::Make(outside.Path(), {"o.edb"});
    test_tree::Link(outside.Path(), r + "elsewhere");  // a folder link out of the tree: followed
    test_tree::Make(dir.Path(), {"a/x.edb", "a/deep/y.edb", "b/Z.EDB", "b/notes.txt", "top.edb",
                                 ".edb", "dir.edb/inner.edb", "nodot/w.edb", "empty/", "a.edbx",
                                 "backslash\\name.edb"});
    test_tree::Link(dir.Path(), r + "loop");  // a folder link back to the top: already visited
    test_tree::Link(r + "top.edb", r + "filelink.edb");  // a link to a file opens as that file
    test_tree::Link(r + "missing", r + "dangling.edb");
    // A named pipe whose name matches: only regular files count.
    ASSERT_EQ(::mkfifo((r + "pipe.edb").c_str(), 0600), 0);

    CFileSearcher searcher;
    EventLog log(searcher);
    // Ten finds: y, x, Z.EDB, inner, o, w, .edb, backslash\name, filelink and top. The search
    // leaves out notes.txt and a.edbx by name, dir.edb and empty as folders, dangling.edb because
    // its target does not exist, and pipe.edb because it is a pipe.
    EXPECT_EQ(searcher.Search(Criteria(dir.Path(), "*.edb", true)), 10);

    // A folder's line follows its subfolders' lines and precedes its own finds, so the top folder
    // comes last. A folder with no finds, such as empty/, is still reported. The mask ignores case
    // (Z.EDB), and loop/ adds no line.
    const std::vector<std::string> expected = {
        "folder " + r + "a/deep/",     "found " + r + "a/deep/y.edb",
        "folder " + r + "a/",          "found " + r + "a/x.edb",
        "folder " + r + "b/",          "found " + r + "b/Z.EDB",
        "folder " + r + "dir.edb/",    "found " + r + "dir.edb/inner.edb",
        "folder " + r + "elsewhere/",  "found " + r + "elsewhere/o.edb",
        "folder " + r + "empty/",      "folder " + r + "nodot/",
        "found " + r + "nodot/w.edb",  "folder " + r,
        "found " + r + ".edb",         "found " + r + "backslash\\name.edb",
        "found " + r + "filelink.edb", "found " + r + "top.edb",
    };
    EXPECT_EQ(log.events, expected);
}

// A server's folder that is a link to another disk is searched like any
// other; links that lead back up the tree or in a circle end the walk there.
TEST(FileSearcher, FollowsLinkedFoldersAndNeverLoops) {
    TempDir dir;
    const std::string r = dir.Path() + "/";
    test_tree::Make(dir.Path(), {"disk2/exchange/priv1.edb", "srv/"});
    test_tree::Link(r + "disk2/exchange", r + "srv/exchange");
    test_tree::Link(r + "srv", r + "disk2/exchange/back");  // a circle through two links
    test_tree::Link(r + "srv/self", r + "srv/self");        // a link to itself
    CFileSearcher searcher;
    // The walk starts at srv. srv/exchange leads into disk2/exchange, whose back link returns to
    // srv and is not walked again, and srv/self cannot be resolved, so only one file is found.
    EXPECT_EQ(searcher.Search(Criteria(r + "srv", "*.edb", true)), 1);
    // The result keeps the path as reached through the link, not the target's own path.
    EXPECT_EQ(Results(searcher), (std::vector<std::string>{r + "srv/exchange/priv1.edb"}));
    // The found path opens as the file it names.
    struct stat found {
    }, real{};
    ASSERT_EQ(::stat((r + "srv/exchange/priv1.edb").c_str(), &found), 0);
    ASSERT_EQ(::stat((r + "disk2/exchange/priv1.edb").c_str(), &real), 0);
    // The same inode shows that the linked path names the real file.
    EXPECT_EQ(found.st_ino, real.st_ino);
}

TEST(FileSearcher, WithoutSubFoldersListsTheFolderAlone) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"sub/a.edb", "b.edb", "c.txt"});
    CFileSearcher searcher;
    EventLog log(searcher);
    // The trailing '/' on the folder still gives paths with single slashes, and sub/a.edb is never
    // reached.
    searcher.Search(Criteria(dir.Path() + "/", "*.edb", false));
    EXPECT_EQ(log.events, (std::vector<std::string>{"folder " + dir.Path() + "/",
                                                    "found " + dir.Path() + "/b.edb"}));
}

TEST(FileSearcher, StarDotStarTakesNamesWithoutADot) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"plain", "sub/x.y"});
    CFileSearcher searcher;
    // "plain" matches *.* though it has no dot; sub/x.y comes first because subfolders are walked
    // before the folder's own files.
    searcher.Search(Criteria(dir.Path(), "*.*", true));
    EXPECT_EQ(Results(searcher),
              (std::vector<std::string>{dir.Path() + "/sub/x.y", dir.Path() + "/plain"}));
}

TEST(FileSearcher, ResultsAccumulateAndAnEarlierStopDoesNotCarryOver) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a.edb"});
    CFileSearcher searcher;
    // A Stop before any search does not end the next one.
    searcher.Stop();
    EXPECT_EQ(searcher.Search(Criteria(dir.Path(), "*.edb", true)), 1);
    // Results pile up across searches, so the same file found twice counts 2 until ClearResults.
    EXPECT_EQ(searcher.Search(Criteria(dir.Path(), "*.edb", true)), 2);
    searcher.ClearResults();
    EXPECT_EQ(searcher.GetCount(), 0);
    // Out-of-range indexes, 0 on an empty list or -1, give an empty path rather than failing.
    EXPECT_EQ(searcher.GetResult(0).GetFullPath(), "");
    EXPECT_EQ(searcher.GetResult(-1).GetFullPath(), "");
}

TEST(FileSearcher, StopInTheFirstFindEndsTheWalkKeepingIt) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a/1.edb", "a/2.edb", "b/3.edb", "4.edb"});
    CFileSearcher searcher;
    int calls = 0;
    // Stops inside the first find's callback: a/1.edb is kept, and neither a/2.edb nor any later
    // folder is reached.
    searcher.SetCallback([&](CFileSearcher& s, int code) {
        ++calls;
        if (code == CFileSearcher::kFileFound) s.Stop();
    });
    EXPECT_EQ(searcher.Search(Criteria(dir.Path(), "*.edb", true)), 1);
    EXPECT_EQ(searcher.GetResult(0).GetFullPath(), dir.Path() + "/a/1.edb");
    EXPECT_EQ(calls, 2);  // the folder, then the find: nothing after the stop
}

TEST(FileSearcher, RelativeFolderGivesAbsoluteResults) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"rel/a.edb"});
    const auto previous = std::filesystem::current_path();
    // The relative folder "rel" is resolved against this working directory.
    std::filesystem::current_path(dir.Path());
    CFileSearcher searcher;
    searcher.Search(Criteria("rel", "*.edb", true));
    // Put back before the checks, so a failing check cannot leave later tests running inside this
    // folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(
        Results(searcher),
        std::vector<std::string>{std::filesystem::canonical(dir.Path()).string() + "/rel/a.edb"});
}

// Takes away, for this thread only, the capabilities that let root read any
// folder, so that a folder's mode counts even when the tests run as root.
class WithoutReadOverride {
public:
    // Reads this thread's capabilities into saved_; if that fails, nothing changes and changed_
    // stays false. Both capabilities have numbers below 32, so their bits sit in the first word of
    // the effective set.
    WithoutReadOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // Restores only what the constructor changed.
    ~WithoutReadOverride() {
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    // Version 3 uses two data structures; pid 0 names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

TEST(FileSearcher, SkipsFoldersItCannotRead) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a/1.edb", "closed/inner/2.edb", "z/3.edb"});
    // Built before plainPermissions, so it is destroyed after it: the capabilities come back
    // first, and then the mode.
    test_tree::ModeGuard closed(dir.Path() + "/closed", 0);
    WithoutReadOverride plainPermissions;
    // If the folder still opens, modes cannot be checked in this process, so the test is skipped
    // rather than failed.
    if (const int probe = ::open((dir.Path() + "/closed").c_str(), O_RDONLY | O_DIRECTORY);
        probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "folder modes do not apply to this process";
    }

    CFileSearcher searcher;
    // closed and everything below it are skipped, and the walk goes on to z.
    searcher.Search(Criteria(dir.Path(), "*.edb", true));
    EXPECT_EQ(Results(searcher),
              (std::vector<std::string>{dir.Path() + "/a/1.edb", dir.Path() + "/z/3.edb"}));

    searcher.ClearResults();
    EventLog log(searcher);
    // Starting in an unreadable folder finds nothing and makes no callback, not even for the
    // folder itself.
    EXPECT_EQ(searcher.Search(Criteria(dir.Path() + "/closed", "*.edb", true)), 0);
    EXPECT_TRUE(log.events.empty());
}

// A folder mounted again below itself leads back to where it came from
// without any link: only the device and inode tell that it was visited.
// The mount lives in a private mount namespace of a child process.
TEST(FileSearcher, VisitsAFolderMountedBelowItselfOnce) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"x.edb", "again/"});
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes the mount and runs the search, so the parent's mounts never change. It
    // writes "skip" if any step fails, otherwise one line per result.
    if (child == 0) {
        ::close(channel[0]);
        std::string report = "skip";
        // MS_PRIVATE over / keeps the bind mount from propagating back out of the new namespace.
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(dir.Path().c_str(), (dir.Path() + "/again").c_str(), nullptr, MS_BIND,
                    nullptr) == 0) {
            CFileSearcher searcher;
            searcher.Search(Criteria(dir.Path(), "*.edb", true));
            report.clear();
            for (const std::string& result : Results(searcher)) report += result + "\n";
        }
        // _exit skips atexit handlers and static destructors in the child, whose state is a copy
        // of the parent's.
        [[maybe_unused]] auto written = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file. That comes when the child exits, because the parent has already
    // closed its own write end.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report == "skip") GTEST_SKIP() << "no private mount namespace here";
    // x.edb is found once, not again through again/.
    EXPECT_EQ(report, dir.Path() + "/x.edb\n");
}

// A chain of folders far deeper and longer than any path buffer, made and
// removed relative to each folder because its full path is too long to name.
class DeepChain {
public:
    // Each level is made with mkdirat and entered with openat, so no call names more than one
    // component. A failure at any level ends the chain there and leaves out bottom.edb.
    DeepChain(const std::string& root, int depth, const std::string& name)
        : root_(root), depth_(depth), name_(name) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            ::mkdirat(fd, name.c_str(), 0700);
            // The next level is opened before its parent's descriptor is closed, since the
            // parent's path is too long to name again.
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0) {
            ::close(::openat(fd, "bottom.edb", O_CREAT | O_WRONLY, 0600));
            ::close(fd);
        }
    }
    // Reopens the chain from the top and holds one descriptor per level (151 for depth 150). It
    // then removes bottom.edb and climbs back up, removing each folder through its parent's
    // descriptor after closing its own.
    ~DeepChain() {
        std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < depth_ && fds.back() >= 0; ++i)
            fds.push_back(::openat(fds.back(), name_.c_str(), O_RDONLY | O_DIRECTORY));
        if (fds.back() >= 0) ::unlinkat(fds.back(), "bottom.edb", 0);
        // fds[i] is level i; it is closed, then removed by name through fds[i - 1], so the deepest
        // folder goes first and each parent is empty when its turn comes.
        for (std::size_t i = fds.size() - 1; i > 0; --i) {
            if (fds[i] >= 0) ::close(fds[i]);
            if (fds[i - 1] >= 0) ::unlinkat(fds[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        if (fds[0] >= 0) ::close(fds[0]);
    }
    // The full path as text, used only for comparison; it is too long to open.
    std::string Bottom() const {
        std::string path = root_;
        for (int i = 0; i < depth_; ++i) path += "/" + name_;
        return path + "/bottom.edb";
    }

private:
    std::string root_;
    int depth_;
    std::string name_;
};

TEST(FileSearcher, FindsFilesBelowAnyDepthAndPathLength) {
    TempDir dir;
    // 150 levels of a 40-character name add 41 characters each, 6150 in all, hence more than 6000
    // below.
    const DeepChain chain(dir.Path(), 150, std::string(40, 'n'));
    CFileSearcher searcher;
    searcher.Search(Criteria(dir.Path(), "*.edb", true));
    ASSERT_GT(chain.Bottom().size(), 6000u);
    EXPECT_EQ(Results(searcher), std::vector<std::string>{chain.Bottom()});
}

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

// Case is ignored (X.EDB). The mask must cover the whole name, so a.edbx and a.edb.bak fail, and
// edb fails for want of the dot. * may match nothing (.edb, abc), ? takes exactly one character,
// and a backslash is an ordinary character. *.* takes names without a dot.
TEST(MatchesMask, IgnoresCaseAndTakesStarDotStarForEveryName) {
    const MaskCase cases[] = {
        {"x.edb", "*.edb", true},         {"X.EDB", "*.edb", true},
        {".edb", "*.edb", true},          {"a.edbx", "*.edb", false},
        {"a.edb.bak", "*.edb", false},    {"edb", "*.edb", false},
        {"priv1.edb", "priv?.edb", true}, {"plain", "*.*", true},
        {"a\\b.edb", "*.edb", true},      {"abc", "a*b*c", true},
        {"abxc", "a*b*c*d", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(ui::MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

}  // namespace
