/*
 * Records a folder's whole contents as a map from relative path to one line of type, permission
 * bits and bytes or link target, so a test can compare snapshots taken before and after.
 * MakeUserFolder builds a small private folder with a file, a sub-folder and a relative link for
 * such tests.
 */
#include "support/folder_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // Iteration stops at the first error, so a missing or unreadable folder gives an empty map.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        // lstat records a link as itself, not as what it points to; an entry that vanishes
        // mid-walk is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        char mode[8];
        // Only the four octal permission digits are kept, e.g. "0700"; the file-type bits are
        // masked off.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::string what;
        if (S_ISDIR(st.st_mode))
            what = std::string("dir ") + mode;
        else if (S_ISLNK(st.st_mode))
            what = "link " + fs::read_symlink(path, ec).string();
        else
            what = std::string("file ") + mode + " " + ReadFileBytes(path);
        entries[fs::relative(it->path(), folder).string()] = what;
    }
    return entries;
}

void MakeUserFolder(const std::string& path) {
    fs::create_directories(path + "/sub");
    std::ofstream(path + "/letter.txt") << "Dear Ann,\nthe photos are attached.\n";
    std::ofstream(path + "/sub/photo.jpg") << std::string("\xFF\xD8\xFF\xE0", 4) << "jpeg";
    // The target is relative, so it resolves against the folder holding the link.
    fs::create_symlink("letter.txt", path + "/link");
    ::chmod((path + "/sub").c_str(), 0700);
    ::chmod(path.c_str(), 0700);
}
