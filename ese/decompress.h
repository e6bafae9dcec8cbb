#pragma once
// Restores compressed column values and long-value chunks: short texts
// packed into 7-bit characters, and the Plain LZ77 variant of Xpress.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ese/column_value.h"

// Flag-byte bit that marks a tagged value as compressed.
constexpr uint8_t kCompressedValueFlag = 0x02;
// First byte of a Plain LZ77 value.
constexpr uint8_t kLz77Header = 0x18;

// Replaces value with its restored bytes when the flag byte marks it as
// compressed and its first byte names a scheme this reader knows (7-bit text
// or Plain LZ77); otherwise leaves it as it is. Never fails: a truncated
// stream gives what was restored up to its end.
void DecompressColumn(std::vector<uint8_t>& value, uint8_t flagByte);
// The restored bytes of the length bytes at value into out, whose storage is
// reused, when they qualify as above; false, with out as it was, when not.
bool DecompressColumnInto(const uint8_t* value, size_t length, uint8_t flagByte,
                          std::vector<uint8_t>& out);
// The same for a value object: its bytes and length are replaced.
void DecompressColumn(CColumnValue& value, uint8_t flagByte);

// How a long-value chunk restored.
enum class ChunkRestore {
    kNotCompressed,  // stored as it is: no scheme, or not shorter than what it would hold
    kWhole,          // restored (up to the limit)
    kBroken,         // an LZ77 stream that is not exactly one: it restores less or more than its
                     // length, reaches back before its start, or input follows its end
};
// Restores a long-value chunk into out, at most limit bytes of it. A chunk
// carries no flag byte: it counts as compressed only when its first byte
// names a scheme and its header says it holds more bytes than the chunk is
// long. A 7-bit text is then cut at the limit; an LZ77 stream is decoded
// whole (it names at most 65,535 bytes), judged, and then cut there.
ChunkRestore RestoreChunk(const uint8_t* value, size_t length, size_t limit,
                          std::vector<uint8_t>& out);
// Whether a chunk restored whole was checked against its own stream, as an
// LZ77 chunk is (it restores exactly the length its header names); a 7-bit
// text restores from any bytes.
bool RestoreIsChecked(const uint8_t* value, size_t length);
