#pragma once
// The folder being listed, shared by the folder listing, the table reads
// (whose folder filter uses the key) and the extraction. One per process;
// every new engine clears it, so no folder filter is active during a scan.

#include <cstdint>
#include <string>

extern std::string g_selectedFolderId;     // hex text of the folder id
extern std::string g_selectedFolderTable;  // name of the per-mailbox table
extern uint64_t g_folderKey;               // 8-byte folder id; 0 for none
