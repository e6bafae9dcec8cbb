#include "ese/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ese/page_reader.h"
#include "platform/folder_tree.h"
#include "platform/temp_folder.h"
#include "platform/work_folders.h"

bool MakeDirectories(const std::string& path, bool* madeFolder) {
    if (madeFolder) *madeFolder = false;
    if (path.find('/') == std::string::npos) return false;
    // The folder itself: the path without its trailing slashes.
    size_t folderEnd = path.size();
    while (folderEnd > 1 && path[folderEnd - 1] == '/') --folderEnd;
    for (size_t slash = path.find('/'); slash != std::string::npos && slash < folderEnd;
         slash = path.find('/', slash + 1)) {
        if (slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0777);
    }
    const bool made = ::mkdir(path.substr(0, folderEnd).c_str(), 0700) == 0;
    if (madeFolder) *madeFolder = made;
    return true;
}

int DeleteFolderTree(const std::string& folder) {
    if (folder.empty()) return 0;
    return platform::RemoveFolderTree(folder) ? 1 : 0;
}

CPageReader::~CPageReader() { DeleteFolderTree(GetWorkFolder()); }

namespace {

// The folder the reader works in, without making it; empty, with errno telling
// why, when there is none.
std::string WorkFolderPath(const std::string& configured) {
    if (!configured.empty()) return configured;
    const std::string& temp = platform::PrivateTempFolder();
    return temp.empty() ? std::string() : temp + kFallbackWorkFolderName;
}

}  // namespace

std::string CPageReader::GetWorkFolder() const {
    const std::string folder = WorkFolderPath(workFolder);
    if (folder.empty()) return {};
    // Checked on every call: a folder swapped for a symbolic link after it
    // was made would send the message's files wherever the link points.
    if (folder != m_madeWorkFolder || !platform::IsOwnPrivateFolder(folder)) {
        bool made = false;
        if (!workFolder.empty())
            MakeDirectories(folder, &made);
        else
            // Only the last folder is made: the private folder above it is
            // never made again once it is gone (at exit), as its name is known.
            made = ::mkdir(folder.c_str(), 0700) == 0;
        const int makeError = made ? 0 : errno;
        m_madeWorkFolder.clear();
        // The run's mark: a run that worked in "TempBkp" itself leaves its
        // folder there, and only a marked one goes when the run has ended. A
        // folder that cannot be marked would stay for good after a kill: it
        // is not kept.
        if (made && !platform::MarkMadeFolder(folder)) {
            const int error = errno;
            ::rmdir(folder.c_str());
            errno = error;
            return {};
        }
        if (!platform::IsOwnPrivateFolder(folder)) {
            // The making's own failure (a full disk), or a name taken by
            // something that is not this user's private folder.
            errno = makeError != 0 && makeError != EEXIST ? makeError : EEXIST;
            return {};
        }
        m_madeWorkFolder = folder;
    }
    m_workFolderUsed = true;
    return folder;
}

void CPageReader::EmptyWorkFolder() {
    const std::string folder = WorkFolderPath(workFolder);
    if (folder.empty()) return;
    // A folder that has gone (or was never there) is made.
    if (!platform::EmptyFolder(folder)) {
        m_madeWorkFolder.clear();
        GetWorkFolder();
    }
    m_workFolderUsed = false;
}

void CPageReader::EmptyWorkFolderIfUsed() {
    if (m_workFolderUsed) EmptyWorkFolder();
}

void CPageReader::DeleteWorkFolder() {
    DeleteFolderTree(GetWorkFolder());
    m_madeWorkFolder.clear();
    m_workFolderUsed = false;
}
