#pragma once
// The folders that message extraction writes into: creating a path of
// folders and deleting a folder with everything in it. The page reader's own
// work folder (CPageReader::GetWorkFolder) is built on these.

#include <string>

#include "platform/work_folders.h"

// Creates every folder along path (each prefix ending before a '/', then the
// whole path), ignoring failures such as folders that exist. The folder
// itself is made private (mode 0700); the folders above it get the usual
// mode, as the user's umask gives it. madeFolder, when given, tells whether
// the folder itself was created by this call; when it was not, errno holds
// why. Returns false, creating nothing, when the path holds no '/'.
bool MakeDirectories(const std::string& path, bool* madeFolder = nullptr);

// Deletes the folder's files and sub-folders and then the folder; non-zero
// when the folder itself was removed, 0 for an empty path or a missing
// folder. Symbolic links are deleted as links and never followed, so the
// deletion cannot leave the folder.
int DeleteFolderTree(const std::string& folder);

// Name of the work folder of a reader that was given none; it lives in the
// process's private temporary folder.
inline constexpr const char* kFallbackWorkFolderName = "tempjj32125/";
