// Compressed column values: byte 0 is the flag byte, the rest the value.
#include <cstdint>
#include <vector>

#include "ese/column_value.h"
#include "ese/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    DecompressColumn(bytes, data[0]);
    CColumnValue value(data + 1, static_cast<uint32_t>(size - 1));
    DecompressColumn(value, data[0]);
    return 0;
}
