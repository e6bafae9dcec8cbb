// The typed readers of a column value: address lists, texts at a position,
// dates and numbers.
#include <cstdint>
#include <string_view>

#include "ese/address_list.h"
#include "ese/column_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CColumnValue value(data, static_cast<uint32_t>(size));
    (void)value.ParseAddressList();
    (void)value.AsAddressList();
    if (size > 0) (void)value.ReadTextAt(data[0], size > 1 ? data[1] % 8 : 0);
    (void)IsValidAddressChars(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)value.AsInt64();
    (void)value.FirstByte();
    return 0;
}
