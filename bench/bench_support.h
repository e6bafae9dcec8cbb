#pragma once
// What the store benchmarks share besides child processes: the time of a
// shell command and of `cat` of a file, and the mailboxes of the generated
// stores with the folders each holds below its top folder.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench/child_process.h"
#include "engine/ports.h"
#include "support/fixture/store_builder.h"

inline double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Seconds(start);
}

inline double TimeCat(const std::string& path) {
    return TimeCommand("cat '" + path + "' > /dev/null");
}

// The best of three reads with cat after one that warms the cache.
inline double BestCat(const std::string& path) {
    TimeCat(path);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, TimeCat(path));
    return best;
}

// Name, container class and path of the folders below a mailbox's top.
struct StandardFolder {
    const char* name;
    const char* containerClass;
    const char* path;
};
inline constexpr StandardFolder kStandardFolders[] = {{"Inbox", "IPF.Note", "/Inbox"},
                                                      {"Sent Items", "IPF.Note", "/Sent Items"},
                                                      {"Calendar", "IPF.Appointment", "/Calendar"},
                                                      {"Contacts", "IPF.Contact", "/Contacts"}};

// The id the generated stores' folders and items start from.
inline constexpr uint64_t kFirstFolderId = 0x0100000000001000u;

// Adds mailbox number m to the store: its top folder and the standard
// folders below it, their ids taken from nextId in that order. fill(folder,
// i) adds the items of the i-th standard folder, taking their ids from
// nextId too.
template <typename Fill>
void AddStandardMailbox(fixture::StoreDesc& store, uint64_t m, uint64_t& nextId, Fill fill) {
    const uint64_t mailboxId = 0x0100000000000000u + 0x100 + m;
    store.mailboxes.push_back({mailboxId, "User " + std::to_string(m)});
    const uint64_t top = nextId++;
    store.folders.push_back({top, mailboxId, mailboxId, "Top of Information Store", "", "/", {}});
    for (size_t i = 0; i < std::size(kStandardFolders); ++i) {
        const StandardFolder& n = kStandardFolders[i];
        fixture::FolderDesc folder{nextId++, top, mailboxId, n.name, n.containerClass, n.path, {}};
        fill(folder, i);
        store.folders.push_back(std::move(folder));
    }
}

// A large-page store of that many standard mailboxes with one message in
// every folder; body, when not empty, is each message's plain body.
inline fixture::StoreDesc MailboxesOfOneMessage(uint64_t mailboxes, const std::string& body = {}) {
    fixture::StoreDesc s;
    s.layout = fixture::kLargeLayout;
    uint64_t nextId = kFirstFolderId;
    for (uint64_t m = 0; m < mailboxes; ++m)
        AddStandardMailbox(s, m, nextId, [&](fixture::FolderDesc& f, size_t) {
            fixture::ItemDesc item;
            item.id = nextId++;
            item.subject = "Message";
            item.senderName = "Sender";
            item.deliveryTime = fixture::FileTimeUtc(2024, 1, 1, 9);
            item.plainBody = body;
            f.items.push_back(std::move(item));
        });
    return s;
}

// A grid that counts its rows: the rows the program's grid keeps are not
// the engine's memory.
struct CountingGrid : IItemGrid {
    void RemoveAll() override { rows = 0; }
    void AddRow(GridRow) override { ++rows; }
    std::string CurrentRowText(int) const override { return {}; }
    size_t rows = 0;
};

// A store of one mailbox whose Inbox holds that many messages; fill(item, i)
// describes the i-th after its id is given.
template <typename Fill>
fixture::StoreDesc OneInboxStore(const fixture::EseLayout& layout, uint64_t messages, Fill fill) {
    constexpr uint64_t kMailbox = 0x0100000000000100ull, kTop = 0x0100000000000200ull;
    fixture::StoreDesc s;
    s.layout = layout;
    s.mailboxes = {{kMailbox, "User"}};
    s.folders.push_back({kTop, kMailbox, kMailbox, "Top", "", "/", {}});
    fixture::FolderDesc inbox{kTop + 1, kTop, kMailbox, "Inbox", "IPF.Note", "/Inbox", {}};
    inbox.items.reserve(messages);
    for (uint64_t i = 0; i < messages; ++i) {
        fixture::ItemDesc item;
        item.id = 0x0100000001000000ull + i;
        fill(item, i);
        inbox.items.push_back(std::move(item));
    }
    s.folders.push_back(std::move(inbox));
    return s;
}

// Builds the store that describe() gives as base + ".edb" in a child process
// of its own (its memory is not the benchmark's); false when that failed.
template <typename Describe>
bool BuildStoreInChild(Describe describe, const std::string& base) {
    long peakKb = 0;
    return InChild(
               [&] { return fixture::WriteStore(fixture::BuildStore(describe()), base) ? 0 : 1; },
               peakKb) == 0;
}
