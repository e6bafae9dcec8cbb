#pragma once
// Text conversions between the encodings found in database files and the
// UTF-8 strings used throughout the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Windows-1252 bytes to UTF-8. Bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control character of the same value.
std::string Cp1252ToUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (the caller passes a valid one).
void AppendUtf8(std::string& out, char32_t cp);

// Little-endian UTF-16 code units to UTF-8; `units` counts 16-bit units.
// An unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t units);

// UTF-8 to little-endian UTF-16 bytes (no terminator).
std::string Utf8ToUtf16Le(std::string_view utf8);

// Number of UTF-16 code units the UTF-8 text takes; malformed bytes count one unit each.
size_t Utf16Length(std::string_view utf8);

// Upper-cases the ASCII letters a to z only.
std::string AsciiUpper(std::string_view text);
// Lower-cases the ASCII letters A to Z only.
std::string AsciiLower(std::string_view text);

}  // namespace platform
