#pragma once
// Exchange stores for the scan tests, written with the fixture writer: the
// "Mailbox" table, the folder tables of either layout, and (older layout) a
// message table and an attachment table with long values.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture/ese_writer.h"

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
    int index = 0;  // gives the id bytes 01 00 00 00 00 00 00 (0x5e + index)
    std::vector<Folder> folders;
};

struct Message {
    uint64_t id = 0;  // the bytes of "N67b0" as stored, little-endian here
    size_t bodySize = 0;
    int attachments = 0;
};

struct Store {
    std::vector<Mailbox> mailboxes;  // none: a public store
    std::vector<Folder> publicFolders;
    std::vector<Message> messages;  // older layout only
};

inline std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

inline std::string MailboxId(int index) {
    return std::string("\x01\0\0\0\0\0\0", 7) + static_cast<char>(0x5e + index);
}
// The hex text the engine shows the id as.
inline std::string MailboxIdText(int index) {
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02x", 0x5e + index);
    return std::string(" 01 00 00 00 00 00 00") + tail;
}
// The mailbox's folder table of the large-page layout.
inline std::string FolderTableName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Folders-1-%x", 0x5e + index);
    return name;
}

inline std::string FolderId(int owner, int number) {
    return fixture::U16(0x0200) + fixture::U16(static_cast<uint16_t>(owner)) +
           fixture::U32(static_cast<uint32_t>(number));
}

inline fixture::TableDef StoreTable(const std::string& name) {
    using namespace fixture;
    TableDef t;
    t.name = name;
    t.columns = {{"Id", 1, kColLong, 4, 0, {}},           {"Q6748", 128, kColBinary, 255, 0, {}},
                 {"Q6749", 129, kColBinary, 255, 0, {}},  {"Q6764", 130, kColBinary, 255, 0, {}},
                 {"S3001", 131, kColText, 255, 1200, {}}, {"S3613", 132, kColText, 255, 1200, {}},
                 {"S6707", 133, kColText, 255, 1200, {}}};
    return t;
}

// A new row of the table keyed by its position, with that number in column 1.
inline fixture::RowDef NextRow(const fixture::TableDef& t) {
    fixture::RowDef r;
    const auto number = static_cast<uint32_t>(t.rows.size() + 1);
    r.key = fixture::KeyInt32(static_cast<int32_t>(number));
    r.values[1] = fixture::U32(number);
    return r;
}

inline void AddFolderRows(fixture::TableDef& t, const std::string& ownerId, int owner,
                          const std::vector<Folder>& folders) {
    for (const Folder& f : folders) {
        fixture::RowDef r = NextRow(t);
        r.values[128] = FolderId(owner, f.number);
        r.values[129] = f.parent ? FolderId(owner, f.parent) : ownerId;
        r.values[130] = ownerId;
        r.values[131] = Utf16(f.name);
        if (!f.cls.empty()) r.values[132] = Utf16(f.cls);
        if (!f.path.empty()) r.values[133] = Utf16(f.path);
        t.rows.push_back(std::move(r));
    }
}

inline std::string Body(size_t size, uint64_t seed) {
    std::string b(size, '\0');
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return b;
}

// The tables of the store in catalog order.
inline std::vector<fixture::TableDef> StoreTables(const fixture::EseLayout& layout,
                                                  const Store& s) {
    using namespace fixture;
    std::vector<TableDef> tables;
    TableDef mailbox = StoreTable("Mailbox");
    for (const Mailbox& m : s.mailboxes) {
        RowDef r = NextRow(mailbox);
        r.values[130] = MailboxId(m.index);
        r.values[131] = Utf16(m.name);
        mailbox.rows.push_back(std::move(r));
    }
    tables.push_back(std::move(mailbox));

    const bool large = layout.LargePages();
    const std::string publicId("\x03\0\0\0\0\0\0\x01", 8);
    if (!large || s.mailboxes.empty()) {
        TableDef folders = StoreTable("Folders");
        for (const Mailbox& m : s.mailboxes)
            AddFolderRows(folders, MailboxId(m.index), m.index, m.folders);
        AddFolderRows(folders, publicId, 0, s.publicFolders);
        tables.push_back(std::move(folders));
    }
    if (large) {
        for (const Mailbox& m : s.mailboxes) {
            TableDef folders = StoreTable(FolderTableName(m.index));
            AddFolderRows(folders, MailboxId(m.index), m.index, m.folders);
            tables.push_back(std::move(folders));
        }
        return tables;
    }

    TableDef msg;
    msg.name = "Msg";
    msg.columns = {{"Num", 1, kColLong, 4, 0, {}},
                   {"N67b0", 128, kColBinary, 255, 0, {}},
                   {"Body", 256, kColLongBinary, 0, 0, {}}};
    TableDef att;
    att.name = "1-23";
    att.columns = {{"Num", 1, kColLong, 4, 0, {}},
                   {"Q3f88", 2, kColLongLong, 8, 0, {}},
                   {"Data", 256, kColLongBinary, 0, 0, {}}};
    for (const Message& m : s.messages) {
        RowDef r = NextRow(msg);
        r.values[128] = U64(m.id);
        if (m.bodySize) r.values[256] = Body(m.bodySize, m.id);
        msg.rows.push_back(std::move(r));
        for (int a = 0; a < m.attachments; ++a) {
            RowDef ar = NextRow(att);
            ar.values[2] = U64(m.id);
            ar.values[256] = Body(100 + static_cast<size_t>(a) * 5000, m.id + a);
            att.rows.push_back(std::move(ar));
        }
    }
    tables.push_back(std::move(msg));
    tables.push_back(std::move(att));
    return tables;
}

inline fixture::BuiltDatabase BuildStore(const fixture::EseLayout& layout, const Store& s) {
    return fixture::BuildDatabase(layout, StoreTables(layout, s));
}

}  // namespace store
