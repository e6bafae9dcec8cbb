#pragma once
// Helpers of the mailbox and folder tree: folder images, the name of a
// mailbox's own folder table, and the way back from a node to its folder.
// The tree builder itself is CStoreEngine::BuildMailboxTree (mailbox_tree.cpp).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/mailbox_folder_table.h"
#include "engine/ports.h"

// Image indexes of the folder pane's image list.
enum FolderImage : int {
    kImageCalendar = 1,
    kImageDrafts = 2,
    kImageInbox = 3,
    kImageJournal = 4,
    kImageStickyNotes = 5,
    kImageOutbox = 6,
    kImageSentItems = 7,
    kImageTasks = 8,
    kImageDatabase = 9,
    kImageMailFolder = 10,
    kImageContacts = 11,
    kImageMailbox = 12,
};

// The image of a folder by its container class: the first known class word
// found anywhere in it, without regard to case; a plain folder otherwise.
int FolderClassToImage(const std::string& containerClass);

// The suffix that names a mailbox's folder table ("FOLDERS-" + suffix) from
// the mailbox id's hex text: blanks and leading zeros dropped, the first run
// of zeros made one "-" (or a leading "-" when no zero is left).
std::string MailboxIdToTableSuffix(const std::string& mailboxId);

// The first table whose name equals name without regard to case; null when none.
CMailboxFolderTable* FindFolderTable(
    const std::vector<std::unique_ptr<CMailboxFolderTable>>& tables, const std::string& name);

// The name of the table one of whose rows has the node (the first row the
// builder gave it), with that row's folder id text and 8-byte folder id; an
// empty name, outputs unchanged, when no table has it.
std::string FindFolderByTreeItem(const std::unordered_map<TreeItem, FolderOfNode>& folderOfNode,
                                 TreeItem item, std::string& folderId, uint64_t& rawFolderId);
