#pragma once
// What the fuzz targets share: the page layouts a file (or a damaged header)
// can claim, chosen by one input byte.

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Layout {
    int64_t pageSize;
    int32_t formatUpdate;
};

// The real layouts first, then sizes and updates only a damaged header gives.
inline constexpr Layout kLayouts[] = {
    {4096, 9}, {8192, 9}, {32768, 17}, {32768, 20}, {4096, 20}, {16384, 17}, {2048, 9}, {8192, 17},
};

inline Layout LayoutOf(uint8_t choice) {
    return kLayouts[choice % (sizeof(kLayouts) / sizeof(kLayouts[0]))];
}

}  // namespace fuzz
