#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// Empties the open folder dirFd (the descriptor stays owned by the caller).
void EmptyFolderAt(int dirFd) {
    // fdopendir takes over the descriptor it is given, so hand it a copy.
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int childFd =
                ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                EmptyFolderAt(childFd);
                ::close(childFd);
            }
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    }
    ::closedir(dir);
}

// The path without trailing slashes: one would make the kernel follow a
// final symbolic link.
std::string WithoutTrailingSlash(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool EmptyFolderNamed(const std::string& folder) {
    if (folder.empty()) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    EmptyFolderAt(fd);
    ::close(fd);
    return true;
}

}  // namespace

bool RemoveFolderTree(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    return EmptyFolderNamed(folder) && ::rmdir(folder.c_str()) == 0;
}

bool EmptyFolder(const std::string& path) { return EmptyFolderNamed(WithoutTrailingSlash(path)); }

}  // namespace platform
