/*
 * Reads the fixed-size header at the start of a database file as little-endian 32-bit words at
 * fixed offsets. It fills DbHeaderInfo only when every header byte arrives and the signature
 * matches.
 */
#include "platform/db_header.h"

#include <unistd.h>

#include "platform/regular_file.h"

namespace platform {
namespace {

constexpr size_t kSignatureOffset = 4;
constexpr size_t kFormatVersionOffset = 8;
constexpr size_t kFormatUpdateOffset = 232;
constexpr size_t kPageSizeOffset = 236;
constexpr size_t kHeaderBytes = 240;

uint32_t ReadU32(const unsigned char* p) {
    // p[3] is widened before the shift, so a top bit in the last byte does not overflow int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool QueryDbHeader(const std::string& path, DbHeaderInfo& info) {
    // Opened as the database reader opens it: a pipe or a device in the
    // file's place is refused, never waited on.
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    unsigned char buf[kHeaderBytes];
    size_t got = 0;
    // pread may return fewer bytes than asked, so it is repeated until the end of the file or an
    // error.
    while (got < kHeaderBytes) {
        const ssize_t n = ::pread(fd, buf + got, kHeaderBytes - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got < kHeaderBytes) return false;
    // Filled in a local copy so that info keeps its old values on every failure.
    DbHeaderInfo read;
    read.signature = ReadU32(buf + kSignatureOffset);
    if (read.signature != kDbSignature) return false;
    read.formatVersion = ReadU32(buf + kFormatVersionOffset);
    read.formatUpdate = ReadU32(buf + kFormatUpdateOffset);
    read.pageSize = ReadU32(buf + kPageSizeOffset);
    info = read;
    return true;
}

}  // namespace platform
