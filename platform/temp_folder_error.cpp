#include "platform/temp_folder_error.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temp_folder.h"

namespace platform {

int PrivateTempFolderError() {
    errno = 0;
    if (!PrivateTempFolder().empty()) return 0;
    // A later call changes nothing: errno is then still 0.
    if (errno != 0) return errno;
    return FolderStateError(SystemTempFolder());
}

int FolderStateError(const std::string& folder) {
    std::string wanted = folder;
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    std::string at = wanted;
    struct stat st {};
    // The folder itself may be what is missing: its parent tells why.
    while (::stat(at.c_str(), &st) != 0) {
        const size_t slash = at.rfind('/');
        if (errno != ENOENT || slash == std::string::npos || slash == 0) return errno;
        at.resize(slash);
    }
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::access(at.c_str(), W_OK | X_OK) != 0) return errno;
    struct statvfs fs {};
    // A file system that counts no inodes reports none free.
    if (::statvfs(at.c_str(), &fs) == 0 &&
        (fs.f_bavail == 0 || (fs.f_files != 0 && fs.f_favail == 0)))
        return ENOSPC;
    // The folder is there and could be written to, but is not one the program
    // may work in (another user's, or open to others).
    return at == wanted ? EACCES : ENOENT;
}

}  // namespace platform
