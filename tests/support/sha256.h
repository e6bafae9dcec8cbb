#pragma once
// SHA-256 (FIPS 180-4) for the test programs: the dump of a database's values
// names each value by its digest.

#include <cstddef>
#include <cstdint>
#include <string>

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const void* data, size_t length);
inline std::string Sha256Hex(const std::string& bytes) {
    return Sha256Hex(bytes.data(), bytes.size());
}
