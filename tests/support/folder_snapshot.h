#pragma once
// What a folder holds, byte for byte: to tell that a clean-up left a user's
// folder exactly as it was.

#include <map>
#include <string>

// Every entry below the folder by relative path: "dir 0700", "file 0644 "
// and the bytes, or "link " and the target. Empty for a missing folder.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder);

// A folder of a user's own at path, mode 0700 as under umask 077, holding a
// file, a sub-folder with a file, and a link.
void MakeUserFolder(const std::string& path);
