#pragma once
// The process's own temporary folder, in place of the user's shared one: the
// index lists and the fallback work folder keep their fixed names, so they
// live in a folder no other process (or user) can place files in.
//
// A run marks every folder it works in with a lock held on the folder for as
// long as it uses it; the kernel drops the lock when the process ends, however
// it ends (a signal, a crash). A later run can so tell the folders of a live
// run, which it never touches, from the leftovers of an ended one, which it
// removes: recovered mail must not stay behind in a shared temporary folder.

#include <functional>
#include <string>

namespace platform {

// $TMPDIR when set and not empty, else /tmp; without a trailing slash.
std::string SystemTempFolder();

// A folder made with mkdtemp (mode 0700) inside SystemTempFolder() on the
// first call, with a trailing slash; the same path on every later call.
// The leftovers of earlier runs are removed first (RemoveLeftoverTempFolders
// with "valdor-"). The folder is marked for the process's life and removed
// with everything in it when the process exits normally (a forked child
// leaves it to its parent). Empty when it could not be created; callers then
// create no file.
const std::string& PrivateTempFolder();

// A new folder "<prefix>XXXXXX" made with mkdtemp in SystemTempFolder() and
// marked (MarkFolderInUse) for the process's life; the leftovers of ended
// runs with the same prefix are removed first. Without a trailing slash;
// empty when none could be made.
std::string MakeMarkedTempFolder(const std::string& prefix);

// Whether a name is one that MakeMarkedTempFolder gives for the prefix.
bool IsTempFolderName(const std::string& name, const std::string& prefix);

// Removes the leftover temporary folders "<prefix>XXXXXX" of ended runs from
// SystemTempFolder() (RemoveLeftoverFolders).
void RemoveLeftoverTempFolders(const std::string& prefix);

// Whether lstat shows the path as a real folder (not a symbolic link) of
// this user that only the user may enter: the owner is the effective user
// and the mode is 0700. A trailing slash is ignored.
bool IsOwnPrivateFolder(const std::string& path);

// Marks a folder this run works in: a lock on the folder, held until
// UnmarkFolder or the end of the process. False when the path is no private
// folder of ours (IsOwnPrivateFolder), when another run holds it, or when the
// name no longer names the folder that was locked (it was removed as a
// leftover in the meantime; the caller then makes another).
bool MarkFolderInUse(const std::string& path);
// Drops the mark of MarkFolderInUse; a path never marked is ignored.
void UnmarkFolder(const std::string& path);
// Whether a live run, this one included, has marked the folder.
bool IsMarkedInUse(const std::string& path);

// Removes from the folder the sub-folders that madeByUs accepts by name and
// that are leftovers of ended runs: real folders (a symbolic link is never
// followed) of this user with mode 0700 that no live run has marked. Nothing
// else is touched. Returns the number of folders removed.
int RemoveLeftoverFolders(const std::string& folder,
                          const std::function<bool(const std::string& name)>& madeByUs);

}  // namespace platform
