#pragma once
// Why the process has no private temporary folder, for the user to be told.

namespace platform {

// 0 when PrivateTempFolder() has a folder; else the cause as an errno: the
// one its first call left when this is that call, else what the state of
// SystemTempFolder() shows (missing, not a folder, not writable, full), else
// EIO.
int PrivateTempFolderError();

}  // namespace platform
