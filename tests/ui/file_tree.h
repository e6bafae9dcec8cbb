#pragma once
// Small folder trees for the search tests, built inside a TempDir.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace test_tree {

// Creates each entry under root: a name ending in "/" is a folder, any other
// a small file; missing parent folders are made.
inline void Make(const std::string& root, std::initializer_list<std::string> entries) {
    namespace fs = std::filesystem;
    for (const std::string& entry : entries) {
        const fs::path path = fs::path(root) / entry;
        if (!entry.empty() && entry.back() == '/') {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            std::ofstream(path) << "x";
        }
    }
}

inline void Link(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

// Sets a folder's mode and puts the old one back at the end of the scope, so
// that the temporary folder can be removed.
class ModeGuard {
public:
    ModeGuard(std::string path, mode_t mode) : path_(std::move(path)) {
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) old_ = st.st_mode & 07777;
        ::chmod(path_.c_str(), mode);
    }
    ~ModeGuard() { ::chmod(path_.c_str(), old_); }
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

private:
    std::string path_;
    mode_t old_ = 0700;
};

}  // namespace test_tree
