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

}  // namespace platform
