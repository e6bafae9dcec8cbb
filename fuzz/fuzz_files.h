#pragma once
// Fuzz targets whose readers take files: one private folder per process and
// a helper that writes an input into it.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace fuzz {

// The process's scratch folder, made on first use.
inline const TempDir& Scratch() {
    static TempDir dir;
    return dir;
}

// Writes size bytes to name in the scratch folder; returns its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = Scratch().Path() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace fuzz
