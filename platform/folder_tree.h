#pragma once
// Removal of a folder with everything in it, done through the descriptors of
// what was checked: never through a symbolic link, never into another file
// system or mount, and with a few descriptors open at any depth.

#include <fcntl.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform {

// How a folder that is to be checked or removed is opened: never through a
// symbolic link, never waiting on an automount or a device.
inline constexpr int kFolderOpenFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// How the folder such a folder lies in is opened, by a path the user gave,
// which may lead through the user's own links.
inline constexpr int kParentOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The path without its trailing slashes ("/" stays): with one, the kernel
// would follow a final symbolic link.
std::string WithoutTrailingSlash(std::string path);

// Deletes the folder's files and sub-folders, deepest first, and then the
// folder itself; returns whether the folder itself was removed. Symbolic
// links inside are removed as links, never followed; a path that is itself a
// symbolic link is left alone. What lies on another file system or mount
// (a bind mount, a FUSE mount) stays, as entries that cannot be deleted do,
// and so do the folders above them.
bool RemoveFolderTree(const std::string& path);

// Deletes what the folder holds, as RemoveFolderTree does, and keeps the
// folder and a run's mark at its top (kRunMarkName); false when it is not a
// folder that could be opened (a symbolic link to one included).
bool EmptyFolder(const std::string& path);

// Deletes what the open folder holds (the descriptor stays the caller's),
// keeping the top entry named keep when it is not null. Stops early when
// stop is set. Returns whether everything else went.
bool EmptyFolderAt(int folderFd, const char* keep = nullptr,
                   const std::atomic<bool>* stop = nullptr);

// The names the open folder holds, "." and ".." left out, read at once so
// that no descriptor stays open for the listing.
std::vector<std::string> FolderNames(int folderFd);

// Removes the entry name of the open folder parentFd, which the caller opened
// as folderFd and checked: its contents through folderFd, then the entry
// lastName at its top when not null, then the folder itself, and that only
// while the name still names the folder that was opened. Returns whether the
// folder was removed.
bool RemoveFolderAt(int parentFd, const std::string& name, int folderFd,
                    const char* lastName = nullptr, const std::atomic<bool>* stop = nullptr);

// Removes the entry name of the open folder parentFd, opened as folderFd,
// when it holds nothing but, when not null, the file onlyName at its top,
// which goes first. Nothing else is deleted: a folder that holds more, is a
// mount point, or no longer has that name stays. Returns whether it went.
bool RemoveEmptyFolderAt(int parentFd, const std::string& name, int folderFd,
                         const char* onlyName = nullptr);

}  // namespace platform
