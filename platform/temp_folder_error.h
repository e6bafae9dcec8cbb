#pragma once
// Why a folder the program makes for its work could not be had, for the user
// to be told.

#include <string>

namespace platform {

// 0 when PrivateTempFolder() has a folder; else the cause as an errno: the
// one its first call left when this is that call, else what the state of
// SystemTempFolder() shows (FolderStateError).
int PrivateTempFolderError();

// What the state of the folder, or of the nearest folder above it that
// exists, shows as the reason it cannot be had: not a folder, not writable,
// a full file system; else missing (ENOENT), or there but not fit to work in
// (EACCES).
int FolderStateError(const std::string& folder);

}  // namespace platform
