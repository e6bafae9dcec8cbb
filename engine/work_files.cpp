#include "engine/work_files.h"

#include <cerrno>

#include "ese/page_reader.h"
#include "ese/work_folder.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_error.h"

std::string WritableWorkFolder(const CPageReader& reader) {
    errno = 0;
    std::string folder = reader.GetWorkFolder();
    if (!folder.empty()) return folder;
    int error = errno;
    std::string wanted = reader.workFolder;
    if (wanted.empty()) {
        const std::string& temp = platform::PrivateTempFolder();
        if (temp.empty()) {
            // No private temporary folder to make it in: the system's
            // temporary folder could not hold one.
            wanted = platform::SystemTempFolder();
            error = platform::PrivateTempFolderError();
        } else {
            wanted = temp + kFallbackWorkFolderName;
        }
    }
    // Where the reader does not say why, the folder's state does.
    if (error == 0 || error == ENOENT) error = platform::FolderStateError(wanted);
    platform::NoteFolderFailure(wanted, error);
    return folder;
}

std::string WriteFailureText(const platform::WriteFailure& failure) {
    return "The files of this message could not be written to the folder \"" + failure.folder +
           "\": " + platform::ErrorText(failure.error) +
           ". What could not be written is missing from this preview.";
}
