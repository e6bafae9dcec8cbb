// The preview's RTF reader, including RTF that carries HTML.
#include <cstdint>
#include <string_view>

#include "platform/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)platform::RtfToHtml(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
