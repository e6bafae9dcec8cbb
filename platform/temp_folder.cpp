#include "platform/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/folder_tree.h"

namespace platform {
namespace {

pid_t g_owner = 0;       // the process that made the folder; only it removes it
bool g_removed = false;  // the folder is gone: later callers get no folder

// Names made by mkdtemp end in six of these.
constexpr std::size_t kTempSuffixLength = 6;
// Folders tried when another run removes each new one before it is marked.
constexpr int kMakeAttempts = 16;

// The folder's path outlives every object with static storage duration: a
// reader made before the first call may ask for it from its destructor, after
// a plain function-local string would have been destroyed. It is built in
// static storage and never destroyed.
class FolderPath {
public:
    explicit FolderPath(std::string path) { new (m_storage) std::string(std::move(path)); }
    const std::string& Get() const {
        return *std::launder(reinterpret_cast<const std::string*>(m_storage));
    }

private:
    alignas(std::string) unsigned char m_storage[sizeof(std::string)];
};

const std::string& NoFolder() {
    static const FolderPath none{std::string()};
    return none.Get();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The marks this process holds: folder path to the descriptor that holds the
// lock. Never destroyed, so that a mark outlives static destruction too; the
// descriptors close with the process.
struct Marks {
    std::mutex mutex;
    std::map<std::string, int> held;
};
Marks& TheMarks() {
    static Marks* marks = new Marks;
    return *marks;
}

bool IsPrivateFolderStat(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Opens a folder entry without following a link; -1 for anything else.
int OpenFolderAt(int dirFd, const char* name) {
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

void RemovePrivateFolder() {
    if (::getpid() != g_owner) return;
    RemoveFolderTree(PrivateTempFolder());
    g_removed = true;
}

std::string MakePrivateFolder() {
    const std::string folder = MakeMarkedTempFolder("valdor-");
    return folder.empty() ? folder : folder + "/";
}

}  // namespace

std::string SystemTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const std::string& PrivateTempFolder() {
    static const FolderPath folder{MakePrivateFolder()};
    static const bool registered = [] {
        if (folder.Get().empty()) return false;
        g_owner = ::getpid();
        return std::atexit(RemovePrivateFolder) == 0;
    }();
    (void)registered;
    // After the exit handler removed it, nothing may be made in it again.
    return g_removed ? NoFolder() : folder.Get();
}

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

void RemoveLeftoverTempFolders(const std::string& prefix) {
    RemoveLeftoverFolders(SystemTempFolder(),
                          [&](const std::string& name) { return IsTempFolderName(name, prefix); });
}

std::string MakeMarkedTempFolder(const std::string& prefix) {
    RemoveLeftoverTempFolders(prefix);
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        std::string pattern = SystemTempFolder() + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        // A run cleaning up at the same moment may take the new folder for a
        // leftover before it is marked; it is then gone, and another is made.
        if (MarkFolderInUse(pattern)) return pattern;
    }
    return {};
}

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 &&
           IsPrivateFolderStat(st);
}

bool MarkFolderInUse(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    if (folder.empty()) return false;
    Marks& marks = TheMarks();
    const std::lock_guard<std::mutex> guard(marks.mutex);
    if (marks.held.count(folder)) return IsOwnPrivateFolder(folder);
    const int fd = OpenFolderAt(AT_FDCWD, folder.c_str());
    if (fd < 0) return false;
    struct stat locked {}, named {};
    // The lock is taken first, then the name checked: a folder removed as a
    // leftover between its making and its lock is no longer the one named.
    const bool marked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
                        IsPrivateFolderStat(locked) && locked.st_nlink > 0 &&
                        ::lstat(folder.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
                        named.st_ino == locked.st_ino;
    if (!marked) {
        ::close(fd);
        return false;
    }
    marks.held.emplace(folder, fd);
    return true;
}

void UnmarkFolder(const std::string& path) {
    Marks& marks = TheMarks();
    const std::lock_guard<std::mutex> guard(marks.mutex);
    const auto it = marks.held.find(WithoutTrailingSlash(path));
    if (it == marks.held.end()) return;
    ::close(it->second);
    marks.held.erase(it);
}

bool IsMarkedInUse(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    {
        Marks& marks = TheMarks();
        const std::lock_guard<std::mutex> guard(marks.mutex);
        if (marks.held.count(folder)) return true;
    }
    const int fd = OpenFolderAt(AT_FDCWD, folder.c_str());
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // drops the lock just taken
    return !free;
}

int RemoveLeftoverFolders(const std::string& folder,
                          const std::function<bool(const std::string& name)>& madeByUs) {
    const std::string parent = WithoutTrailingSlash(folder);
    if (parent.empty()) return 0;
    DIR* dir = ::opendir(parent.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && madeByUs(name)) names.push_back(name);
    }
    int removed = 0;
    for (const std::string& name : names) {
        const int fd = OpenFolderAt(dirFd, name.c_str());
        if (fd < 0) continue;  // a file, a link, or gone
        struct stat st {};
        // A live run holds its folder's lock (this process too, through
        // another descriptor): such a folder is never touched. The lock is
        // held while the folder is removed, so that no run marks it meanwhile.
        if (::fstat(fd, &st) == 0 && IsPrivateFolderStat(st) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && RemoveFolderTree(parent + "/" + name))
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace platform
