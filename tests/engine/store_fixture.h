#pragma once
// Compact descriptions of the stores the scan tests need, turned into the
// fixture builder's store descriptions: mailboxes numbered from 0 with their
// folders numbered within them, and messages kept in the first mailbox's
// second folder (the public store's first folder when there is no mailbox).

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture/store_builder.h"

namespace store {

struct Folder {
    std::string name;
    std::string cls;
    std::string path;
    int number = 0;  // unique within its mailbox or public store, from 1
    int parent = 0;  // 0: the mailbox itself (or the public store's root id)
};

struct Mailbox {
    std::string name;
    int index = 0;
    std::vector<Folder> folders;
};

struct Message {
    uint64_t id = 0;  // "N67b0", not 0
    size_t bodySize = 0;
    int attachments = 0;
};

struct Store {
    std::vector<Mailbox> mailboxes;  // none: a public store
    std::vector<Folder> publicFolders;
    std::vector<Message> messages;
};

inline uint64_t MailboxIdNumber(int index) { return 0x010000000000005Eull + index; }
inline uint64_t FolderIdNumber(int owner, int number) {
    return 0x0200000000000000ull | (uint64_t(owner) << 16) | uint64_t(number);
}
constexpr uint64_t kPublicRoot = 0x0300000000000000ull;
inline uint64_t AttachmentId(const Message& m, int a) { return m.id + uint64_t(a) + 1; }

// The ids as the rows store them.
inline std::string MailboxId(int index) { return fixture::IdBytes(MailboxIdNumber(index)); }
inline std::string FolderId(int owner, int number) {
    return fixture::IdBytes(FolderIdNumber(owner, number));
}
// The mailbox's folder table of the large-page layout.
inline std::string FolderTableName(int index) {
    return "FOLDERS-" + fixture::MailboxIdToTableSuffix(MailboxIdNumber(index));
}

inline std::string Body(size_t size, uint64_t seed) {
    std::string b(size, '\0');
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return b;
}

inline fixture::StoreDesc Describe(const fixture::EseLayout& layout, const Store& s) {
    fixture::StoreDesc d;
    d.layout = layout;
    d.isPublic = s.mailboxes.empty();
    auto addFolders = [&](int owner, uint64_t ownerId, const std::vector<Folder>& folders) {
        for (const Folder& f : folders) {
            fixture::FolderDesc fd;
            fd.id = FolderIdNumber(owner, f.number);
            fd.parentId = f.parent ? FolderIdNumber(owner, f.parent) : ownerId;
            fd.mailboxId = ownerId;
            fd.name = f.name;
            fd.containerClass = f.cls;
            fd.path = f.path;
            d.folders.push_back(std::move(fd));
        }
    };
    for (const Mailbox& m : s.mailboxes) {
        d.mailboxes.push_back({MailboxIdNumber(m.index), m.name});
        addFolders(m.index, MailboxIdNumber(m.index), m.folders);
    }
    addFolders(0, kPublicRoot, s.publicFolders);
    if (!s.messages.empty() && !d.folders.empty()) {
        fixture::FolderDesc& home = d.folders.size() > 1 ? d.folders[1] : d.folders[0];
        for (const Message& m : s.messages) {
            fixture::ItemDesc item;
            item.id = m.id;
            item.subject = "Message " + std::to_string(home.items.size());
            if (m.bodySize) item.plainBody = Body(m.bodySize, m.id);
            for (int a = 0; a < m.attachments; ++a) {
                fixture::AttachmentDesc att;
                att.id = AttachmentId(m, a);
                att.displayName = "file" + std::to_string(a) + ".txt";
                att.data = Body(100 + static_cast<size_t>(a) * 5000, m.id + a);
                item.attachments.push_back(std::move(att));
            }
            home.items.push_back(std::move(item));
        }
    }
    return d;
}

inline fixture::BuiltDatabase BuildStore(const fixture::EseLayout& layout, const Store& s) {
    return fixture::BuildStore(Describe(layout, s)).database;
}

}  // namespace store
