#pragma once
// A written store of one mailbox, "Mailbox One", whose one folder "Inbox"
// holds the given items, scanned by a new engine in the given mode.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"

namespace inbox_store {

// One layout with one scan mode, named for test names.
struct StoreCase {
    const char* name;
    fixture::EseLayout layout;
    int mode;  // 0 automatic, 2 advance
};

// Test names and ctest names show the case by its name alone.
inline void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }
inline std::string PrintStoreCase(const ::testing::TestParamInfo<StoreCase>& info) {
    return info.param.name;
}

// Every layout in both scan modes.
inline auto EveryStoreCase() {
    return ::testing::Values(StoreCase{"Old4KAutomatic", fixture::kOldLayout4K, 0},
                             StoreCase{"Old4KAdvance", fixture::kOldLayout4K, 2},
                             StoreCase{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                             StoreCase{"Old8KAdvance", fixture::kOldLayout8K, 2},
                             StoreCase{"LargeAutomatic", fixture::kLargeLayout, 0},
                             StoreCase{"LargeAdvance", fixture::kLargeLayout, 2});
}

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

// A new engine on the folder (ending with '/') that has scanned
// "<folder>store.edb" (and "store.stm") with the layout's page size and
// format update; null when the scan failed.
inline std::unique_ptr<CStoreEngine> Scan(const std::string& folder,
                                          const fixture::EseLayout& layout, int mode,
                                          FakeFolderTree& tree) {
    auto engine = std::make_unique<CStoreEngine>(folder);
    engine->formatUpdate = static_cast<int32_t>(layout.formatUpdate);
    engine->pageReader.formatUpdate = engine->formatUpdate;
    engine->rootTreeItem = tree.InsertSorted(nullptr, "store", 9, 9);
    if (!engine->Scan(mode, folder + "store.edb", folder + "store.stm", layout.pageSize, &tree))
        return nullptr;
    return engine;
}

}  // namespace inbox_store
