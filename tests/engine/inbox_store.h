#pragma once
// The store description of one mailbox, "Mailbox One", whose one folder
// "Inbox" holds the given items; and the name of its folder table as a
// listing of that folder selects it.

#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "support/fixture/store_builder.h"

namespace inbox_store {

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
constexpr uint64_t kInboxId = 0x0100000000000101ull;

inline fixture::StoreDesc Describe(const fixture::EseLayout& layout,
                                   std::vector<fixture::ItemDesc> items) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    fixture::FolderDesc inbox;
    inbox.id = kInboxId;
    inbox.parentId = kMailboxId;
    inbox.mailboxId = kMailboxId;
    inbox.name = "Inbox";
    inbox.containerClass = "IPF.Note";
    inbox.path = "/Inbox";
    inbox.items = std::move(items);
    desc.folders = {inbox};
    return desc;
}

// The upper-cased per-mailbox folder table name of the large-page layout.
inline std::string SelectedFolderTable() {
    return platform::AsciiUpper("FOLDERS-" + fixture::MailboxIdToTableSuffix(kMailboxId));
}

}  // namespace inbox_store
