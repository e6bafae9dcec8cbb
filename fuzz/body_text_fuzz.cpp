// The readers behind the preview: HTML and plain bodies in any encoding, and
// MIME files with their parts.
#include <cstdint>
#include <string_view>

#include "platform/body_text.h"
#include "platform/mime_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)platform::HtmlBytesToUtf8(bytes);
    (void)platform::PlainBytesToUtf8(bytes);
    (void)platform::ReadMimeBody(bytes);
    return 0;
}
