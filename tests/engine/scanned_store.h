#pragma once
// A fixture store written to a temporary folder and scanned by a new engine,
// for the tests that list folders and extract messages; and the layout and
// scan-mode cases they run in.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "engine/mailbox_tree.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

struct LayoutMode {
    const char* name;
    fixture::EseLayout layout;
    int mode;  // 0 automatic, 2 advance
};

inline void PrintTo(const LayoutMode& c, std::ostream* out) { *out << c.name; }
inline std::string LayoutModeName(const ::testing::TestParamInfo<LayoutMode>& info) {
    return info.param.name;
}

inline auto AllLayoutModes() {
    return ::testing::Values(LayoutMode{"Old4KAutomatic", fixture::kOldLayout4K, 0},
                             LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                             LayoutMode{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                             LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                             LayoutMode{"LargeAutomatic", fixture::kLargeLayout, 0},
                             LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2});
}

// Writes the store as "<dir>/store.edb" (and ".stm") and scans it; the engine
// works in "<dir>/work/". Settings that the scan reads are given before it.
struct ScannedStore {
    ScannedStore(const fixture::StoreDesc& desc, int mode,
                 void (*configure)(CStoreEngine&) = nullptr) {
        built = fixture::BuildStore(desc);
        const bool written = fixture::WriteStore(built, dir.Path() + "/store");
        Scan(desc.layout, mode, dir.Path() + "/store.edb", configure);
        ok = ok && written;
    }
    // Nothing scanned yet: a test writes a file into dir and scans it.
    ScannedStore() = default;

    void Scan(const fixture::EseLayout& layout, int mode, const std::string& path,
              void (*configure)(CStoreEngine&)) {
        engine = std::make_unique<CStoreEngine>(dir.Path() + "/work/");
        engine->database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
        engine->database.pageReader.formatUpdate = engine->database.formatUpdate;
        engine->treeNodes.rootTreeItem =
            tree.InsertSorted(nullptr, "store", kImageDatabase, kImageDatabase);
        engine->ports.planner = &planner;
        if (configure) configure(*engine);
        ok = engine->Scan(mode, path, dir.Path() + "/store.stm", layout.pageSize, &tree);
    }

    TempDir dir;
    fixture::BuiltStore built;
    FakeFolderTree tree;
    FakeItemGrid grid;
    FakePlanner planner;
    std::unique_ptr<CStoreEngine> engine;
    bool ok = false;
};
