#include "ese/work_folder.h"

#include <sys/stat.h>

#include "ese/page_reader.h"
#include "platform/folder_tree.h"
#include "platform/temp_folder.h"

bool MakeDirectories(const std::string& path) {
    if (path.find('/') == std::string::npos) return false;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
    return true;
}

int DeleteFolderTree(const std::string& folder) {
    if (folder.empty()) return 0;
    return platform::RemoveFolderTree(folder) ? 1 : 0;
}

CPageReader::~CPageReader() { DeleteFolderTree(GetWorkFolder()); }

std::string CPageReader::GetWorkFolder() const {
    if (!workFolder.empty()) {
        MakeDirectories(workFolder);
        return workFolder;
    }
    const std::string& temp = platform::PrivateTempFolder();
    if (temp.empty()) return {};
    // Only the last folder is made: the private folder above it is never
    // made again once it is gone (at exit), as its name is known.
    const std::string folder = temp + kFallbackWorkFolderName;
    ::mkdir(folder.c_str(), 0700);
    return folder;
}
