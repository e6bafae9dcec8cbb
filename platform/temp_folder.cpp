#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/folder_tree.h"
#include "platform/work_folders.h"

namespace platform {
namespace {

pid_t g_owner = 0;       // the process that made the folder; only it removes it
bool g_removed = false;  // the folder is gone: later callers get no folder

// The folder's path outlives every object with static storage duration: a
// reader made before the first call may ask for it from its destructor, after
// a plain function-local string would have been destroyed. It is built in
// static storage and never destroyed.
class FolderPath {
public:
    explicit FolderPath(std::string path) { new (m_storage) std::string(std::move(path)); }
    const std::string& Get() const {
        return *std::launder(reinterpret_cast<const std::string*>(m_storage));
    }

private:
    alignas(std::string) unsigned char m_storage[sizeof(std::string)];
};

const std::string& NoFolder() {
    static const FolderPath none{std::string()};
    return none.Get();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void RemovePrivateFolder() {
    if (::getpid() != g_owner) return;
    RemoveFolderTree(PrivateTempFolder());
    g_removed = true;
}

std::string MakePrivateFolder() {
    const std::string folder = MakeMarkedTempFolder(kPrivateFolderPrefix);
    return folder.empty() ? folder : folder + "/";
}

}  // namespace

std::string SystemTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const std::string& PrivateTempFolder() {
    static const FolderPath folder{MakePrivateFolder()};
    static const bool registered = [] {
        if (folder.Get().empty()) return false;
        g_owner = ::getpid();
        return std::atexit(RemovePrivateFolder) == 0;
    }();
    (void)registered;
    // After the exit handler removed it, nothing may be made in it again.
    return g_removed ? NoFolder() : folder.Get();
}

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace platform
