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
    const std::string folder = SystemTempFolder();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    struct statvfs fs {};
    // A file system that counts no inodes reports none free.
    if (::statvfs(folder.c_str(), &fs) == 0 &&
        (fs.f_bavail == 0 || (fs.f_files != 0 && fs.f_favail == 0)))
        return ENOSPC;
    return EIO;
}

}  // namespace platform
