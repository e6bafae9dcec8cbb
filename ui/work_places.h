#pragma once
// The places runs of the program have worked in: the temporary folders chosen
// in the wizard, which its history keeps. What a run ended by force left
// there is looked for at every start.

#include <string>
#include <vector>

namespace ui {

// The settings section and entry prefix of the wizard's temporary-folder
// history (the prefix does not name the field; the file has always been
// written this way).
inline constexpr const char* kTempFolderHistorySection = "Zorvane Info 1";
inline constexpr const char* kTempFolderHistoryPrefix = "Edb File";

// The folders of that history, as bytes, each once.
std::vector<std::string> RememberedTempFolders();

}  // namespace ui
