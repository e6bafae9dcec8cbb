#include "platform/work_folders.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/folder_tree.h"
#include "platform/regular_file.h"
#include "platform/temp_folder.h"

namespace platform {
namespace {

// Names made by mkdtemp end in six of these.
constexpr std::size_t kTempSuffixLength = 6;
// Folders tried when each new one is taken by another run before it is held.
constexpr int kMakeAttempts = 16;
// Numbered work folders tried before giving up; only reached when something
// keeps creating them.
constexpr int kNumberedFolderLimit = 100000;
// How long the end of the program waits for the removal of leftovers to
// stop; it stops between two entries, so only a place that does not answer
// makes it wait that long.
constexpr std::chrono::seconds kStopWait{2};
// A mark is a few short lines and a folder's name; anything longer is not one.
constexpr off_t kMarkMaxSize = 1024;
// The name a mark is written under until it is whole.
constexpr const char* kUnfinishedMarkName = ".valdor-run.new";

// What a marking failed on.
enum class Marking {
    kMarked,
    kRefused,  // the folder is no private empty folder of this user
    kFailed,   // the mark could not be written; errno tells why
};

// The folders this process holds: path to the descriptor that holds the
// lock. Never destroyed, so that a hold outlives static destruction too; the
// descriptors close with the process.
struct Holds {
    std::mutex mutex;
    std::map<std::string, int> held;
};
Holds& TheHolds() {
    static Holds* holds = new Holds;
    return *holds;
}

// A hook for tests, called outside its lock so that it may do anything.
template <typename... Args>
class Hook {
public:
    void Set(std::function<void(Args...)> hook) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_hook = std::move(hook);
    }
    void operator()(Args... args) {
        std::function<void(Args...)> hook;
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            hook = m_hook;
        }
        if (hook) hook(args...);
    }

private:
    std::mutex m_mutex;
    std::function<void(Args...)> m_hook;
};
Hook<const std::string&, const std::string&>& CheckedHook() {
    static auto* hook = new Hook<const std::string&, const std::string&>;
    return *hook;
}
Hook<MarkStep>& StepHook() {
    static auto* hook = new Hook<MarkStep>;
    return *hook;
}

// The run, as its marks name it: the process and the moment it first marked.
const std::string& RunText() {
    static const std::string run =
        std::to_string(::getpid()) + " " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    return run;
}

// The last name of a path without trailing slashes.
std::string LastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The part of a mark that ties it to the open folder and the name it was
// made under: the folder's device and inode, and its birth time where the
// file system keeps one, so that a folder made later on the same inode (a
// restored copy) is not taken for it. Nothing when the folder cannot be read.
std::optional<std::string> MarkHeader(int folderFd, const std::string& name) {
    struct statx stx {};
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &stx) != 0)
        return std::nullopt;
    const std::string born =
        (stx.stx_mask & STATX_BTIME)
            ? std::to_string(stx.stx_btime.tv_sec) + "." + std::to_string(stx.stx_btime.tv_nsec)
            : std::string("-");
    return "valdor work folder\nfolder " +
           std::to_string(makedev(stx.stx_dev_major, stx.stx_dev_minor)) + " " +
           std::to_string(stx.stx_ino) + " " + born + "\nname " + std::to_string(name.size()) +
           " " + name + "\n";
}

// Whether the open folder holds nothing but, when given, the entry allowed.
bool HoldsNothingBut(int folderFd, const char* allowed) {
    const std::vector<std::string> names = FolderNames(folderFd);
    return names.empty() || (allowed != nullptr && names.size() == 1 && names[0] == allowed);
}

// Writes all of text to fd; false with errno set else.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the mark for the name into the open folder, which must be a private
// folder of this user and empty: a folder of anyone else's is never marked.
// The mark is written under its unfinished name and renamed into place once
// whole; on a failure nothing of it stays.
Marking WriteMarkAt(int folderFd, const std::string& name) {
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) return Marking::kFailed;
    if (!IsPrivateFolderStat(folder)) {
        errno = EPERM;
        return Marking::kRefused;
    }
    if (!HoldsNothingBut(folderFd, nullptr)) {
        errno = ENOTEMPTY;
        return Marking::kRefused;
    }
    const std::optional<std::string> header = MarkHeader(folderFd, name);
    if (!header) return Marking::kFailed;
    StepHook()(MarkStep::kFolderMade);
    Descriptor mark(::openat(folderFd, kUnfinishedMarkName,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0) return Marking::kFailed;
    StepHook()(MarkStep::kMarkCreated);
    bool whole = WriteAll(mark.get(), *header + "run " + RunText() + "\n");
    if (whole) StepHook()(MarkStep::kMarkWritten);
    // A file system that writes late (over a network) says so when closed.
    whole = ::close(mark.release()) == 0 && whole;
    if (whole && ::renameat(folderFd, kUnfinishedMarkName, folderFd, kRunMarkName) == 0)
        return Marking::kMarked;
    const int error = errno;
    ::unlinkat(folderFd, kUnfinishedMarkName, 0);
    errno = error;
    return Marking::kFailed;
}

// The text of the mark file named markName in the open folder when it can be
// one: a regular file of this user with one name, and short.
std::optional<std::string> ReadMarkAt(int folderFd, const char* markName) {
    const Descriptor mark(
        ::openat(folderFd, markName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (mark.get() < 0 || ::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_size > kMarkMaxSize)
        return std::nullopt;
    char text[kMarkMaxSize];
    const ssize_t n = ::pread(mark.get(), text, sizeof text, 0);
    if (n < 0) return std::nullopt;
    return std::string(text, static_cast<size_t>(n));
}

// Whether the open folder, found under name, holds a mark written for it
// under that name.
bool HasValidMarkAt(int folderFd, const std::string& name) {
    const std::optional<std::string> text = ReadMarkAt(folderFd, kRunMarkName);
    const std::optional<std::string> header = text ? MarkHeader(folderFd, name) : std::nullopt;
    return header && text->starts_with(*header);
}

// Whether the open folder, found under name, holds nothing but what a run
// killed while it made and marked the folder leaves: nothing at all, or a
// mark for this folder that is not yet whole (empty, cut short, or whole but
// not yet renamed into place). lone is set to that mark's name, else null.
bool HoldsOnlyUnfinishedMark(int folderFd, const std::string& name, const char*& lone) {
    lone = nullptr;
    const std::vector<std::string> names = FolderNames(folderFd);
    if (names.empty()) return true;
    if (names.size() != 1) return false;
    for (const char* markName : {kUnfinishedMarkName, kRunMarkName}) {
        if (names[0] != markName) continue;
        const std::optional<std::string> text = ReadMarkAt(folderFd, markName);
        const std::optional<std::string> header = text ? MarkHeader(folderFd, name) : std::nullopt;
        if (!header) return false;
        // As far as it goes, it is this folder's mark.
        const size_t common = std::min(text->size(), header->size());
        if (text->compare(0, common, *header, 0, common) != 0) return false;
        lone = markName;
        return true;
    }
    return false;
}

// Takes the lock on the open folder and checks that the name still names
// the folder locked: a folder removed as a leftover between its making and
// its lock is no longer the one named.
bool LockNamedFolder(const std::string& path, int folderFd) {
    struct stat locked {};
    struct stat named {};
    return ::flock(folderFd, LOCK_EX | LOCK_NB) == 0 && ::fstat(folderFd, &locked) == 0 &&
           IsPrivateFolderStat(locked) && locked.st_nlink > 0 &&
           ::lstat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
           named.st_ino == locked.st_ino;
}

enum class Claim {
    kClaimed,
    kTaken,   // the folder is no longer this run's to mark: another one is tried
    kFailed,  // the mark could not be written; errno tells why
};

// Holds and marks a folder this run has just made. The lock comes first: a
// run cleaning up never sees the mark on a folder that is not yet held.
Claim ClaimNewFolder(const std::string& path) {
    Holds& holds = TheHolds();
    const std::lock_guard<std::mutex> guard(holds.mutex);
    if (holds.held.count(path)) return Claim::kTaken;
    Descriptor folder(::open(path.c_str(), kFolderOpenFlags));
    if (folder.get() < 0) return errno == ENOENT ? Claim::kTaken : Claim::kFailed;
    if (!LockNamedFolder(path, folder.get())) return Claim::kTaken;
    switch (WriteMarkAt(folder.get(), LastName(path))) {
        case Marking::kMarked:
            holds.held.emplace(path, folder.release());
            return Claim::kClaimed;
        case Marking::kRefused:
            return Claim::kTaken;
        case Marking::kFailed:
            break;
    }
    return Claim::kFailed;
}

// The leftover named name in the open folder parentFd, when it is one:
// removed through the descriptor that was checked.
bool RemoveIfLeftover(const std::string& parentPath, int parentFd, const std::string& name,
                      const std::atomic<bool>* stop) {
    const Descriptor folder(::openat(parentFd, name.c_str(), kFolderOpenFlags));
    if (folder.get() < 0) return false;  // a file, a link, or gone
    struct stat st {};
    // A live run holds its folder's lock (this process too, through another
    // descriptor): such a folder is never touched. The lock is kept while the
    // folder is removed.
    if (::fstat(folder.get(), &st) != 0 || !IsPrivateFolderStat(st) ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    const bool marked = HasValidMarkAt(folder.get(), name);
    const char* lone = nullptr;
    if (!marked && !HoldsOnlyUnfinishedMark(folder.get(), name, lone)) return false;
    CheckedHook()(parentPath, name);
    if (marked) return RemoveFolderAt(parentFd, name, folder.get(), kRunMarkName, stop);
    // A run killed while it made the folder: nothing but its mark can go.
    return RemoveEmptyFolderAt(parentFd, name, folder.get(), lone);
}

std::vector<std::string> NamesIn(int folderFd,
                                 const std::function<bool(const std::string&)>& byName) {
    std::vector<std::string> names = FolderNames(folderFd);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return !byName(name); }),
                names.end());
    return names;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

std::string BackupFolderOf(const std::string& tempFolder) {
    std::string base = tempFolder;
    if (base.empty() || base.back() != '/') base += '/';
    return base + kBackupFolderName;
}

// "TempBkp" when it is a real folder of this user that nobody else can
// write to; -1 else, with errno telling why.
int OpenBackupFolder(const std::string& backupFolder) {
    Descriptor folder(::open(backupFolder.c_str(), kFolderOpenFlags));
    struct stat st {};
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) return -1;
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EACCES;
        return -1;
    }
    return folder.release();
}

// Undoes the making of a folder that could not be claimed, keeping errno.
void UnmakeFolder(int parentFd, const std::string& name) {
    const int error = errno;
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    errno = error;
}

}  // namespace

bool IsTempFolderName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix))
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool IsNumberedFolderName(const std::string& name) {
    return name.size() > 4 && name.starts_with("((") && name.ends_with("))") &&
           name.find_first_not_of("0123456789", 2) == name.size() - 2;
}

std::string MakeMarkedTempFolder(const std::string& prefix) {
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        std::string pattern = SystemTempFolder() + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        const Claim claim = ClaimNewFolder(pattern);
        if (claim == Claim::kClaimed) return pattern;
        UnmakeFolder(AT_FDCWD, pattern);
        if (claim == Claim::kFailed) return {};
    }
    errno = EEXIST;
    return {};
}

std::optional<std::string> CreateWorkFolder(const std::string& tempFolder) {
    const std::string backupFolder = BackupFolderOf(tempFolder);
    // Each folder is held as this run's for as long as it is used, so that a
    // later run can tell it from the leftover of a run that has ended.
    if (::mkdir(backupFolder.c_str(), 0700) == 0) {
        if (HoldFolder(backupFolder)) return backupFolder + "/";
    } else if (errno != EEXIST) {
        return std::nullopt;
    }

    // It exists: work below it only when it is a real folder of ours that
    // nobody else can write to. The numbered folders are made relative to the
    // folder that was checked, so swapping the name afterwards changes nothing.
    const Descriptor folder(OpenBackupFolder(backupFolder));
    if (folder.get() < 0) return std::nullopt;
    int unclaimed = 0;
    for (int n = 0; n < kNumberedFolderLimit; ++n) {
        const std::string name = "((" + std::to_string(n) + "))";
        if (::mkdirat(folder.get(), name.c_str(), 0700) != 0) {
            if (errno != EEXIST) return std::nullopt;
            continue;
        }
        const std::string made = backupFolder + "/" + name;
        const Claim claim = ClaimNewFolder(made);
        if (claim == Claim::kClaimed) return made + "/";
        // Not private after all, taken meanwhile, or not markable.
        UnmakeFolder(folder.get(), name);
        if (claim == Claim::kFailed) return std::nullopt;
        if (++unclaimed >= kMakeAttempts) break;
    }
    errno = EEXIST;
    return std::nullopt;
}

void ReleaseWorkFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    const size_t slash = path.rfind('/');
    const std::string backupSuffix = std::string("/") + kBackupFolderName;
    const bool numbered = slash != std::string::npos &&
                          IsNumberedFolderName(path.substr(slash + 1)) &&
                          path.substr(0, slash).ends_with(backupSuffix);
    if (numbered) {
        Holds& holds = TheHolds();
        const std::lock_guard<std::mutex> guard(holds.mutex);
        const auto it = holds.held.find(path);
        struct stat held {};
        struct stat named {};
        // Its mark goes only with the folder: one that still holds something
        // stays marked, for a later start to remove.
        if (it != holds.held.end() && HoldsNothingBut(it->second, kRunMarkName) &&
            ::fstat(it->second, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            ::unlinkat(it->second, kRunMarkName, 0);
            ::rmdir(path.c_str());
        }
    }
    ReleaseFolder(path);
}

bool MarkMadeFolder(const std::string& path) {
    const std::string name = WithoutTrailingSlash(path);
    const Descriptor folder(::open(name.c_str(), kFolderOpenFlags));
    return folder.get() >= 0 && WriteMarkAt(folder.get(), LastName(name)) == Marking::kMarked;
}

bool HoldFolder(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    if (folder.empty()) return false;
    Holds& holds = TheHolds();
    const std::lock_guard<std::mutex> guard(holds.mutex);
    if (holds.held.count(folder)) return IsOwnPrivateFolder(folder);
    Descriptor fd(::open(folder.c_str(), kFolderOpenFlags));
    if (fd.get() < 0 || !LockNamedFolder(folder, fd.get())) return false;
    holds.held.emplace(folder, fd.release());
    return true;
}

void ReleaseFolder(const std::string& path) {
    Holds& holds = TheHolds();
    const std::lock_guard<std::mutex> guard(holds.mutex);
    const auto it = holds.held.find(WithoutTrailingSlash(path));
    if (it == holds.held.end()) return;
    ::close(it->second);
    holds.held.erase(it);
}

bool IsFolderHeld(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    {
        Holds& holds = TheHolds();
        const std::lock_guard<std::mutex> guard(holds.mutex);
        if (holds.held.count(folder)) return true;
    }
    const Descriptor fd(::open(folder.c_str(), kFolderOpenFlags));
    // The lock just taken goes with the descriptor.
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

int RemoveLeftoverFolders(const std::string& folder,
                          const std::function<bool(const std::string& name)>& byName,
                          const std::atomic<bool>* stop) {
    const std::string parent = WithoutTrailingSlash(folder);
    if (parent.empty()) return 0;
    const Descriptor parentFd(::open(parent.c_str(), kParentOpenFlags));
    if (parentFd.get() < 0) return 0;
    int removed = 0;
    for (const std::string& name : NamesIn(parentFd.get(), byName)) {
        if (Stopped(stop)) break;
        if (RemoveIfLeftover(parent, parentFd.get(), name, stop)) ++removed;
    }
    return removed;
}

int RemoveLeftoverTempFolders(const std::string& prefix, const std::atomic<bool>* stop) {
    return RemoveLeftoverFolders(
        SystemTempFolder(), [&](const std::string& name) { return IsTempFolderName(name, prefix); },
        stop);
}

int RemoveLeftoverWorkFolders(const std::string& tempFolder, const std::atomic<bool>* stop) {
    const std::string backupFolder = BackupFolderOf(tempFolder);
    const Descriptor backup(OpenBackupFolder(backupFolder));
    if (backup.get() < 0) return 0;
    // A numbered folder is its own run's and held by it; the engine's folder
    // in "TempBkp" is the run's that works in "TempBkp" itself, which holds
    // "TempBkp". This lock keeps that folder's lock from being taken while
    // its leftovers go.
    const bool backupFree = ::flock(backup.get(), LOCK_EX | LOCK_NB) == 0;
    int removed = 0;
    for (const std::string& name : NamesIn(backup.get(), [&](const std::string& n) {
             return IsNumberedFolderName(n) || (backupFree && n == kEngineFolderName);
         })) {
        if (Stopped(stop)) break;
        if (RemoveIfLeftover(backupFolder, backup.get(), name, stop)) ++removed;
    }
    return removed;
}

void RemoveLeftoversOfEndedRuns(const std::vector<std::string>& workPlaces,
                                const std::atomic<bool>* stop) {
    RemoveLeftoverTempFolders(kPrivateFolderPrefix, stop);
    std::vector<std::string> places{SystemTempFolder()};
    for (const std::string& place : workPlaces) {
        const std::string folder = WithoutTrailingSlash(place);
        if (!folder.empty() && std::find(places.begin(), places.end(), folder) == places.end())
            places.push_back(folder);
    }
    for (const std::string& place : places) {
        if (Stopped(stop)) return;
        RemoveLeftoverWorkFolders(place, stop);
    }
}

// What the removal's thread shares with its owner; the thread keeps it alive
// when it outlives the owner.
struct LeftoverRemoval::State {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable done;
};

LeftoverRemoval::LeftoverRemoval(std::vector<std::string> workPlaces)
    : m_state(std::make_shared<State>()) {
    // The thread takes no termination signal: they are the main thread's.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_thread = std::thread([state = m_state, places = std::move(workPlaces)] {
        RemoveLeftoversOfEndedRuns(places, &state->stop);
        const std::lock_guard<std::mutex> guard(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LeftoverRemoval::~LeftoverRemoval() {
    m_state->stop = true;
    if (!m_thread.joinable()) return;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // A place that does not answer (a network folder that is gone) must not
    // keep the program from ending: the thread is then left to the exit.
    if (m_state->done.wait_for(lock, kStopWait, [&] { return m_state->finished.load(); })) {
        lock.unlock();
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

bool LeftoverRemoval::Finished() const { return m_state->finished.load(); }

void SetLeftoverCheckedHook(
    std::function<void(const std::string& folder, const std::string& name)> hook) {
    CheckedHook().Set(std::move(hook));
}

void SetMarkStepHook(std::function<void(MarkStep step)> hook) { StepHook().Set(std::move(hook)); }

}  // namespace platform
