// A damaged store browsed as a user does: the scan (byte 0 chooses the layout
// and the mode), then every folder listed and every listed message extracted
// with its preview filled.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "fuzz_files.h"
#include "fuzz_input.h"
#include "support/fakes.h"

namespace {

// Every node of the tree below item, depth first, without recursion.
std::vector<TreeItem> AllNodes(const FakeFolderTree& tree) {
    std::vector<TreeItem> nodes, pending{nullptr};
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        if (item) nodes.push_back(item);
        for (TreeItem c = tree.GetChild(item); c; c = tree.GetNextSibling(c)) pending.push_back(c);
    }
    return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = fuzz::WriteInput("input.edb", data + 1, size - 1);
    const fuzz::Layout layout = fuzz::LayoutOf(data[0]);
    const int mode = (data[0] & 0x80) ? 2 : 0;

    FakeFolderTree tree;
    FakeStatusText step, name, counter;
    FakeProgressBar bar;
    FakeProgress progress;
    FakeItemGrid grid;
    FakePlanner planner;
    FakePreviewView view;
    FakePreviewHost host;
    CStoreEngine engine(fuzz::Scratch().Path() + "/");
    engine.showAllMessages = (data[0] & 0x40) != 0;
    engine.stepText = &step;
    engine.nameText = &name;
    engine.counterText = &counter;
    engine.progressBar = &bar;
    engine.planner = &planner;
    engine.previewView = &view;
    engine.previewHost = &host;
    engine.pageSize = layout.pageSize;
    engine.pageReader.pageSize = layout.pageSize;
    engine.formatUpdate = layout.formatUpdate;
    engine.pageReader.formatUpdate = layout.formatUpdate;
    engine.rootTreeItem = tree.InsertSorted(nullptr, path, 0, 0);
    engine.progressCallback = progress.Fn();
    engine.callbackContext = progress.Context();
    engine.pageScanner.progressCallback = progress.Fn();
    engine.pageScanner.callbackContext = progress.Context();
    if (!engine.Scan(mode, path, "", layout.pageSize, &tree)) return 0;

    for (TreeItem node : AllNodes(tree)) {
        engine.LoadFolderItems(node, &grid);
        const std::vector<GridRow> rows = grid.rows;
        for (size_t i = 0; i < rows.size() && i < 64; ++i) {
            grid.selected = static_cast<int>(i);
            ItemRecord record;
            std::string to, from;
            (void)engine.ExtractMessage(rows[i].images[1], rows[i].key.data(), to, from, "", "",
                                        record, false);
        }
    }
    return 0;
}
