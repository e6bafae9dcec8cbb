// The whole scan of a database file in both modes: byte 0 chooses the layout
// and the settings, the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/store_engine.h"
#include "fuzz_engine.h"
#include "support/temp_dir.h"

namespace {

void ScanOnce(const std::string& path, const fuzz::Layout& layout, int mode, uint8_t options,
              const std::string& workBase) {
    fuzz::FakePorts ports;
    CStoreEngine engine(workBase);
    engine.settings.showDuplicateFolders = options & 1;
    engine.settings.allPagesCorrupted = options & 2;
    ports.Wire(engine, layout, path);
    engine.Scan(mode, path, "", layout.pageSize, &ports.tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static TempDir dir;
    const std::string path = dir.Path() + "/input.edb";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const fuzz::Layout layout = fuzz::LayoutOf(data[0]);
    ScanOnce(path, layout, 0, data[0] >> 6, dir.Path() + "/");
    ScanOnce(path, layout, 2, data[0] >> 6, dir.Path() + "/");
    return 0;
}
