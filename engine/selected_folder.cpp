/*
 * Defines the process-wide selected-folder state, which each new engine clears.
 */
#include "engine/selected_folder.h"

std::string g_selectedFolderId;
std::string g_selectedFolderTable;
uint64_t g_folderKey = 0;
