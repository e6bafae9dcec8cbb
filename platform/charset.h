#pragma once
// Conversion of text in a named character set (a MIME or HTML charset label,
// or a Windows code page) to UTF-8, for bodies whose encoding is stated by
// the file itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Converts bytes in the named character set to UTF-8. Windows-1252 and its
// aliases (including ISO-8859-1 and US-ASCII, which mail writers use for it)
// and UTF-8 are handled here; other names go to the C library's converter.
// Bytes that are not valid in the set become U+FFFD. Empty when the name is
// unknown or not a plain charset label.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset);

// The charset label of a Windows code page ("CP1251", "SHIFT_JIS"...), empty
// for code pages that have none.
std::string CodePageCharset(int codePage);

// Converts bytes in a Windows code page to UTF-8: 1200 and 1201 as UTF-16
// (little- and big-endian), 12000 and 12001 as UTF-32, 1252 as Windows-1252, 65001 as UTF-8, any
// other through the C library's converter. Bytes that are not valid in the code page become U+FFFD.
// Empty when no converter knows the code page.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, int codePage);

// Makes the code page's converter before the first text in it is read: a
// store's schema names its code pages once, its values name them many times.
void ResolveCodePage(int codePage);

// Whether a converter knows the code page and reads the bytes 0x01 to 0x7F
// as those ASCII characters, so that a text of such bytes is itself.
bool CodePageReadsAsciiAlike(int codePage);

// The bytes one code unit of the code page takes: 2 for UTF-16 (1200,
// 1201), 4 for UTF-32 (12000, 12001), else 1. A text in the code page ends at
// its first unit of zero bytes.
size_t CodePageUnitSize(int codePage);

// The length of the longest beginning of the bytes that ends between two
// characters of the code page: a text cut at a length ends at its last whole
// character there, not in half of one (the lead byte of a double-byte code
// page, the first bytes of a UTF-8 sequence, half a UTF-16 unit or the first
// unit of a surrogate pair). The whole length for one-byte code pages and
// for those no converter knows.
size_t WholeCharactersLength(std::string_view bytes, int codePage);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Replaces every malformed UTF-8 sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace platform
