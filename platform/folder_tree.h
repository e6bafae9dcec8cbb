#pragma once
// Removal of a folder with everything in it, without ever leaving the folder
// through a symbolic link.

#include <string>

namespace platform {

// Deletes the folder's files and sub-folders, deepest first, and then the
// folder itself; returns whether the folder itself was removed. Symbolic
// links inside are removed as links, never followed; a path that is itself a
// symbolic link is left alone. Entries that cannot be deleted stay, and so do
// the folders above them.
bool RemoveFolderTree(const std::string& path);

// Deletes what the folder holds, as RemoveFolderTree does, and keeps the
// folder; false when it is not a folder that could be opened (a symbolic link
// to one included).
bool EmptyFolder(const std::string& path);

}  // namespace platform
