// The range list of a message's streaming-file content and the streaming file
// it points into: bytes 0-1 give the list's length, the list follows, and the
// rest is the streaming file.
#include <cstdint>
#include <string>

#include "engine/store_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static CStoreEngine engine(fuzz::Scratch().Path() + "/");
    size_t listLength = static_cast<size_t>(data[0] | (data[1] << 8));
    if (listLength > size - 2) listLength = size - 2;
    const std::string list = fuzz::WriteInput("ranges.bin", data + 2, listLength);
    const std::string stream =
        fuzz::WriteInput("store.stm", data + 2 + listLength, size - 2 - listLength);
    engine.database.streamFile.Close();
    engine.database.streamFile.Open(stream);
    (void)engine.ExtractMhtBody(list);
    return 0;
}
