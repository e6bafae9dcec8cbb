// Paths split and rebuilt as the database search does; an unquoted path must
// rebuild unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/path_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const ui::CPathParser parser(path);
    const std::string rebuilt = parser.GetFullPath();
    if (path.find('"') == std::string::npos && rebuilt != path) std::abort();
    (void)ui::EnsureTrailingSeparator(path);
    return 0;
}
