// A damaged store browsed as a user does: the scan (byte 0 chooses the layout
// and the mode), then every folder listed and every listed message extracted
// with its preview filled.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = fuzz::WriteInput("input.edb", data + 1, size - 1);
    const fuzz::Layout layout = fuzz::LayoutOf(data[0]);
    const int mode = (data[0] & 0x80) ? 2 : 0;

    fuzz::FakePorts ports;
    CStoreEngine engine(fuzz::Scratch().Path() + "/");
    engine.settings.showAllMessages = (data[0] & 0x40) != 0;
    ports.Wire(engine, layout, path);
    if (!engine.Scan(mode, path, "", layout.pageSize, &ports.tree)) return 0;

    for (TreeItem node : ports.tree.AllItems()) {
        engine.LoadFolderItems(node, &ports.grid);
        const std::vector<GridRow> rows = ports.grid.rows;
        for (size_t i = 0; i < rows.size() && i < 64; ++i) {
            ports.grid.selected = static_cast<int>(i);
            ItemRecord record;
            std::string to, from;
            (void)engine.ExtractMessage(rows[i].images[1], rows[i].key.data(), to, from, "", "",
                                        record, false);
        }
    }
    return 0;
}
