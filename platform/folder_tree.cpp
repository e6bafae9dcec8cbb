#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/work_folders.h"

namespace platform {
namespace {

// What tells one entry from another, and the mount it lies on: st_dev alone
// does not tell a bind mount of a folder of the same file system.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t mount = 0;
    bool folder = false;
};

bool IdentityOf(int dirFd, const char* name, int flags, Identity& id) {
    struct statx stx {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | STATX_MNT_ID, &stx) != 0)
        return false;
    id.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.ino = stx.stx_ino;
    // Without a mount id (an older kernel) the device alone decides.
    id.mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
    id.folder = S_ISDIR(stx.stx_mode);
    return true;
}

bool IdentityAt(int dirFd, const std::string& name, Identity& id) {
    return IdentityOf(dirFd, name.c_str(), 0, id);
}

bool IdentityOfOpen(int fd, Identity& id) { return IdentityOf(fd, "", AT_EMPTY_PATH, id); }

bool SameEntry(const Identity& a, const Identity& b) { return a.dev == b.dev && a.ino == b.ino; }

bool SameMount(const Identity& a, const Identity& b) {
    return a.dev == b.dev && a.mount == b.mount;
}

// One folder of the walk: what it holds, how far it is done, and what it is.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    Identity id;
    std::string name;  // in the folder above
};

// The walk keeps one descriptor, the folder it is in, and goes back up
// through "..", checked against the folder it came from: a tree of any depth
// is removed with the same few descriptors.
class TreeEmptier {
public:
    TreeEmptier(const Identity& top, const char* keep, const std::atomic<bool>* stop)
        : m_top(top), m_keep(keep), m_stop(stop) {}

    bool Run(int topFd) {
        m_fd = ::openat(topFd, ".", kFolderOpenFlags);
        if (m_fd < 0) return false;
        m_levels.push_back({FolderNames(m_fd), 0, m_top, std::string()});
        while (!m_levels.empty()) {
            if (m_stop != nullptr && m_stop->load()) {
                m_complete = false;
                break;
            }
            Level& level = m_levels.back();
            if (level.next < level.names.size()) {
                const std::string name = level.names[level.next++];
                if (m_levels.size() == 1 && m_keep != nullptr && name == m_keep) continue;
                RemoveEntry(name);
            } else if (m_levels.size() == 1 || !LeaveFolder()) {
                break;
            }
        }
        if (m_fd >= 0) ::close(m_fd);
        return m_complete;
    }

private:
    void RemoveEntry(const std::string& name) {
        Identity id;
        if (!IdentityAt(m_fd, name, id)) return;  // gone meanwhile
        if (!SameMount(id, m_top)) {
            m_complete = false;  // another file system or mount: left as it is
            return;
        }
        if (!id.folder) {
            if (::unlinkat(m_fd, name.c_str(), 0) != 0 && errno != ENOENT) m_complete = false;
            return;
        }
        const int child = ::openat(m_fd, name.c_str(), kFolderOpenFlags);
        Identity opened;
        if (child < 0 || !IdentityOfOpen(child, opened) || !SameEntry(opened, id) ||
            !SameMount(opened, m_top)) {
            if (child >= 0) ::close(child);
            m_complete = false;
            return;
        }
        ::close(m_fd);
        m_fd = child;
        m_levels.push_back({FolderNames(m_fd), 0, opened, name});
    }

    // Back to the folder above, whose entry for the finished folder is then
    // removed. False when the folder above is no longer the one the walk came
    // from (the finished folder was moved): the walk stops there.
    bool LeaveFolder() {
        const Level done = std::move(m_levels.back());
        m_levels.pop_back();
        const int parent = ::openat(m_fd, "..", kFolderOpenFlags);
        ::close(m_fd);
        m_fd = parent;
        Identity above;
        if (parent < 0 || !IdentityOfOpen(parent, above) || !SameEntry(above, m_levels.back().id)) {
            m_complete = false;
            return false;
        }
        Identity named;
        if (!IdentityAt(m_fd, done.name, named) || !SameEntry(named, done.id) ||
            ::unlinkat(m_fd, done.name.c_str(), AT_REMOVEDIR) != 0)
            m_complete = false;
        return true;
    }

    const Identity m_top;
    const char* m_keep;
    const std::atomic<bool>* m_stop;
    int m_fd = -1;
    std::vector<Level> m_levels;
    bool m_complete = true;
};

}  // namespace

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> FolderNames(int folderFd) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given, so hand it one of its own.
    const int listFd = ::openat(folderFd, ".", kFolderOpenFlags);
    if (listFd < 0) return names;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool EmptyFolderAt(int folderFd, const char* keep, const std::atomic<bool>* stop) {
    Identity top;
    if (!IdentityOfOpen(folderFd, top) || !top.folder) return false;
    return TreeEmptier(top, keep, stop).Run(folderFd);
}

bool RemoveFolderAt(int parentFd, const std::string& name, int folderFd, const char* lastName,
                    const std::atomic<bool>* stop) {
    Identity folder, above;
    // A folder that is itself a mount point is another file system's top.
    if (!IdentityOfOpen(folderFd, folder) || !IdentityOfOpen(parentFd, above) ||
        !SameMount(folder, above) || !EmptyFolderAt(folderFd, lastName, stop))
        return false;
    // The name is checked last of all: a folder put in the removed one's place
    // is not the one emptied, and unlinkat fails on it unless it is empty.
    Identity named;
    if (!IdentityAt(parentFd, name, named) || !SameEntry(named, folder)) return false;
    if (lastName != nullptr) ::unlinkat(folderFd, lastName, 0);
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool RemoveEmptyFolderAt(int parentFd, const std::string& name, int folderFd,
                         const char* onlyName) {
    Identity folder, above, named;
    if (!IdentityOfOpen(folderFd, folder) || !IdentityOfOpen(parentFd, above) ||
        !SameMount(folder, above) || !IdentityAt(parentFd, name, named) ||
        !SameEntry(named, folder))
        return false;
    if (onlyName != nullptr) ::unlinkat(folderFd, onlyName, 0);
    // Only an empty folder can be removed: what was put in it meanwhile stays,
    // and so does the folder.
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool RemoveFolderTree(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    if (folder.empty() || folder == "/") return false;
    const size_t slash = folder.rfind('/');
    const std::string parentPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name == "." || name == "..") return false;
    const int parentFd = ::open(parentPath.c_str(), kParentOpenFlags);
    if (parentFd < 0) return false;
    const int folderFd = ::openat(parentFd, name.c_str(), kFolderOpenFlags);
    const bool removed = folderFd >= 0 && RemoveFolderAt(parentFd, name, folderFd);
    if (folderFd >= 0) ::close(folderFd);
    ::close(parentFd);
    return removed;
}

bool EmptyFolder(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    if (folder.empty()) return false;
    const int fd = ::open(folder.c_str(), kFolderOpenFlags);
    if (fd < 0) return false;
    EmptyFolderAt(fd, kRunMarkName);
    ::close(fd);
    return true;
}

}  // namespace platform
