#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/folder_tree.h"
#include "platform/work_folders.h"

namespace platform {
namespace {

pid_t g_owner = 0;       // the process that made the folder; only it removes it
bool g_removed = false;  // the folder is gone: later callers get no folder
int g_makeError = 0;     // why the folder could not be made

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

void RemovePrivateFolder() {
    if (::getpid() != g_owner) return;
    RemoveFolderTree(PrivateTempFolder());
    g_removed = true;
}

std::string MakePrivateFolder() {
    const std::string folder = MakeMarkedTempFolder(kPrivateFolderPrefix);
    if (folder.empty()) g_makeError = errno;
    return folder.empty() ? folder : folder + "/";
}

}  // namespace

std::string SystemTempFolder() {
    const char* base = std::getenv("TMPDIR");
    return WithoutTrailingSlash(base != nullptr && *base != '\0' ? base : "/tmp");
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
    if (g_removed) {
        errno = ENOENT;
        return NoFolder();
    }
    if (folder.Get().empty()) errno = g_makeError;
    return folder.Get();
}

bool IsPrivateFolderStat(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 &&
           IsPrivateFolderStat(st);
}

}  // namespace platform
