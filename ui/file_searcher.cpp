#include "ui/file_searcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace ui {
namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An open folder descriptor that closes itself.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : fd_(fd) {}
    FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FolderHandle() { Close(); }
    int get() const { return fd_; }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

struct Entry {
    std::string name;
    unsigned char type;  // d_type: DT_UNKNOWN when the file system does not say
};

}  // namespace

// One folder on the walk's stack: its entries are read once, in name order,
// and its descriptor stays open so that its sub-folders and files are reached
// relative to it, whatever the length of the full path.
struct CFileSearcher::Frame {
    std::string path;  // absolute, ends in "/"
    FolderHandle handle;
    std::vector<Entry> entries;
    std::size_t nextEntry = 0;  // of the sub-folder pass
};

bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask == "*.*") return true;
    // Wildcard match with one backtrack point: the last "*" seen.
    std::size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

namespace {

// A folder, or a link that leads to one: linked folders are searched too
// (the walk's visited set keeps a link back up the tree from looping).
bool IsFolder(int parentFd, const Entry& entry) {
    if (entry.type == DT_DIR) return true;
    if (entry.type != DT_UNKNOWN && entry.type != DT_LNK) return false;
    struct stat st;
    return ::fstatat(parentFd, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// A result must open as a file: a regular file, or a link to one.
bool IsRegularFile(int parentFd, const Entry& entry) {
    if (entry.type == DT_REG) return true;
    struct stat st;
    return ::fstatat(parentFd, entry.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::vector<Entry> ReadEntries(int fd) {
    std::vector<Entry> entries;
    // The stream owns a duplicate, so the frame's descriptor stays usable.
    const int copy = ::dup(fd);
    if (copy < 0) return entries;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return entries;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, item->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

bool CFileSearcher::OpenFolder(std::string path, int parentFd, const std::string& name,
                               Frame& frame) {
    // Links are followed; a folder reached twice, through a link or not, is
    // skipped by the caller's visited set. O_NONBLOCK keeps a named pipe
    // given as the start folder from blocking the open.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    FolderHandle handle(::openat(parentFd, name.c_str(), flags));
    if (handle.get() < 0) return false;
    frame.path = std::move(path);
    frame.handle = std::move(handle);
    frame.entries = ReadEntries(frame.handle.get());
    frame.nextEntry = 0;
    return true;
}

void CFileSearcher::Notify(int code) {
    if (callback_) callback_(*this, code);
}

void CFileSearcher::ListOwnEntries(const Frame& frame, const std::string& mask) {
    for (const Entry& entry : frame.entries) {
        if (stop_) return;
        if (!MatchesMask(entry.name, mask) || !IsRegularFile(frame.handle.get(), entry)) continue;
        results_.push_back(frame.path + entry.name);
        Notify(kFileFound);
    }
}

int CFileSearcher::Search(const CFileSearchCriteria& criteria) {
    stop_ = false;
    std::string folder = EnsureTrailingSeparator(criteria.folder);
    if (folder.empty() || folder.front() != '/') {
        std::error_code error;
        const std::string cwd = std::filesystem::current_path(error).string();
        if (error) return GetCount();
        folder = EnsureTrailingSeparator(cwd) + folder;
    }

    std::set<std::pair<dev_t, ino_t>> visited;
    auto firstVisit = [&visited](const Frame& frame) {
        struct stat st;
        return ::fstat(frame.handle.get(), &st) == 0 &&
               visited.insert({st.st_dev, st.st_ino}).second;
    };

    std::vector<Frame> stack(1);
    if (!OpenFolder(folder, AT_FDCWD, folder, stack.back()) || !firstVisit(stack.back()))
        return GetCount();

    // Sub-folders first, then the folder's own entries: the order in which a
    // recursive search would report them, without its depth limit.
    while (!stack.empty() && !stop_) {
        Frame& top = stack.back();
        if (criteria.subFolders && top.nextEntry < top.entries.size()) {
            const Entry& entry = top.entries[top.nextEntry++];
            if (!IsFolder(top.handle.get(), entry)) continue;
            Frame child;
            if (OpenFolder(top.path + entry.name + "/", top.handle.get(), entry.name, child) &&
                firstVisit(child))
                stack.push_back(std::move(child));
            continue;
        }
        currentFolder_ = top.path;
        Notify(kListingFolder);
        ListOwnEntries(stack.back(), criteria.mask);
        stack.pop_back();
    }
    return GetCount();
}

CPathParser CFileSearcher::GetResult(int index) const {
    if (index < 0 || index >= GetCount()) return CPathParser();
    return CPathParser(results_[static_cast<std::size_t>(index)]);
}

}  // namespace ui
