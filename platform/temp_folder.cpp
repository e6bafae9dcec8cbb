#include "platform/temp_folder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/folder_tree.h"

namespace platform {
namespace {

pid_t g_owner = 0;  // the process that made the folder; only it removes it

void RemovePrivateFolder() {
    if (::getpid() == g_owner) RemoveFolderTree(PrivateTempFolder());
}

std::string MakePrivateFolder() {
    std::string pattern = SystemTempFolder() + "/valdor-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern + "/";
}

}  // namespace

std::string SystemTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const std::string& PrivateTempFolder() {
    static const std::string folder = MakePrivateFolder();
    // Registered after the string is built, so the handler runs before the
    // string is destroyed.
    static const bool registered = [] {
        if (folder.empty()) return false;
        g_owner = ::getpid();
        return std::atexit(RemovePrivateFolder) == 0;
    }();
    (void)registered;
    return folder;
}

}  // namespace platform
