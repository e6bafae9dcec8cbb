#pragma once
// Reading a whole file that a preview names, without being led into a device,
// a pipe or a file too large to hold.

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The bytes of a regular file of at most maxSize bytes. The file is opened
// without blocking and checked on the open descriptor, so a named pipe or a
// device (/dev/zero) put in its place is refused rather than read or waited
// on. Empty on any failure.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxSize);

}  // namespace platform
