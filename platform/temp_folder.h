#pragma once
// The process's own temporary folder, in place of the user's shared one: the
// index lists and the fallback work folder keep their fixed names, so they
// live in a folder no other process (or user) can place files in.
//
// The folder is marked and held as this run's (platform/work_folders.h), so
// that what a run ended by force leaves in it is removed at a later start.

#include <sys/stat.h>

#include <string>

namespace platform {

// $TMPDIR when set and not empty, else /tmp; without a trailing slash.
std::string SystemTempFolder();

// A folder made with mkdtemp (mode 0700) inside SystemTempFolder() on the
// first call, with a trailing slash; the same path on every later call.
// It is marked and held for the process's life (MakeMarkedTempFolder with
// "valdor-") and removed with everything in it when the process exits
// normally (a forked child leaves it to its parent). Empty when it could not
// be created, with errno telling why on every call; callers then create no
// file.
const std::string& PrivateTempFolder();

// Whether the status is that of a real folder of this user that only the
// user may enter: the owner is the effective user and the mode is 0700.
bool IsPrivateFolderStat(const struct stat& st);
// Whether lstat shows the path as such a folder (not a symbolic link to
// one). A trailing slash is ignored.
bool IsOwnPrivateFolder(const std::string& path);

}  // namespace platform
