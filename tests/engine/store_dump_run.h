#pragma once
// Running the store_dump program, built beside the test program, as a user
// runs it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/sha256.h"

namespace store_dump_run {

// The program's path; empty when it cannot be found.
inline std::string ProgramPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "store_dump").string();
}

// What the command writes to its standard output.
inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The key as store_dump takes it: the grid's 8 key bytes in hex.
inline std::string KeyText(uint64_t id) {
    char text[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>((id >> (8 * i)) & 0xFF));
    return text;
}

// How store_dump reports a file of these bytes.
inline std::string FileFacts(const std::string& bytes) {
    Sha256 sha;
    sha.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return "{\"size\": " + std::to_string(bytes.size()) + ", \"sha256\": \"" + sha.HexDigest() +
           "\"}";
}

}  // namespace store_dump_run
