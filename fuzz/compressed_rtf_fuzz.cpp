// A message's compressed RTF body, decoded into the work folder.
#include <cstdint>
#include <memory>

#include "engine/store_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CStoreEngine engine(fuzz::Scratch().Path() + "/");
    const std::string path = fuzz::WriteInput("body.rtf.bin", data, size);
    (void)engine.DecompressRtfFile(path);
    return 0;
}
