#pragma once
// Reads the few facts the program needs from a database file's header: the
// replacement for asking the database engine itself.

#include <cstdint>
#include <string>

namespace platform {

struct DbHeaderInfo {
    uint32_t signature = 0;
    uint32_t formatVersion = 0;
    uint32_t formatUpdate = 0;
    uint32_t pageSize = 0;
};

constexpr uint32_t kDbSignature = 0x89ABCDEF;

// Fills info from the header at the start of the file. Fails when the file
// cannot be opened, is not a regular file, is shorter than the header fields,
// or lacks the signature.
bool QueryDbHeader(const std::string& path, DbHeaderInfo& info);

}  // namespace platform
