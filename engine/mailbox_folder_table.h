#pragma once
// The folder rows read from a folder table, in parallel lists: the engine's
// own for the older layout, and one CMailboxFolderTable per per-mailbox
// folder table of format update 17 and above, with the tree node of each row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ports.h"

// One entry per folder row, in row order.
struct FolderRowLists {
    std::vector<std::string> folderNames;
    std::vector<std::string> folderIds;         // hex text
    std::vector<std::string> parentIds;         // hex text
    std::vector<std::string> folderMailboxIds;  // hex text of the owning mailbox
    std::vector<std::string> folderClasses;     // container class
    std::vector<std::string> folderPaths;       // such as "/Inbox"
    std::vector<uint64_t> rawFolderIds;  // the folder id's 8 bytes as stored; 0 when not 8 bytes
};

class CMailboxFolderTable {
public:
    explicit CMailboxFolderTable(std::string name = {}) : name(std::move(name)) {}
    CMailboxFolderTable(const CMailboxFolderTable&) = delete;
    CMailboxFolderTable& operator=(const CMailboxFolderTable&) = delete;

    std::string name;  // the catalog name upper-cased, e.g. "FOLDERS-<mailbox id>"
    FolderRowLists rows;
    std::vector<TreeItem> treeItems;  // per row; null until the tree builder makes its node
};

// Where the tree builder's node for a folder row lies: the row's table and
// its place there.
struct FolderOfNode {
    const CMailboxFolderTable* table = nullptr;
    size_t row = 0;
};
