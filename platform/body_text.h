#pragma once
// The text of a body part file in UTF-8, its encoding found from the bytes
// the way the file's kind states it.
//
// A body can be tens of megabytes: the conversions go in pieces of about a
// mebibyte and ask `stop` between them. A stopped conversion returns at once
// with an unfinished text, which the caller drops.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace platform {

// The bytes of text that one step of a conversion takes.
constexpr size_t kConversionPieceBytes = 1u << 20;

// Where a piece of UTF-8 that starts at `at` and takes about `bytes` bytes
// may end: never inside a well-formed sequence, so that each piece reads as
// the whole would (a malformed byte stays one malformed byte).
size_t Utf8PieceEnd(std::string_view text, size_t at, size_t bytes);

// An HTML file: the charset of its byte order mark, else of its <meta> tag
// (charset="..." or the http-equiv Content-Type), else UTF-8 when the bytes
// are well-formed UTF-8, else Windows-1252.
std::string HtmlBytesToUtf8(std::string_view bytes, std::stop_token stop = {});

// A plain-text file: UTF-16LE when it starts with FF FE or when its bytes
// show the zero high bytes of mostly Latin UTF-16 text (how the older store
// layout keeps plain bodies), else UTF-8 when well-formed, else
// Windows-1252. Trailing NUL characters (a stored terminator) are dropped.
std::string PlainBytesToUtf8(std::string_view bytes, std::stop_token stop = {});
// The same text without a copy where the bytes already are that text: a view
// of bytes, or of converted where they needed converting.
std::string_view PlainBytesAsUtf8(std::string_view bytes, std::string& converted,
                                  std::stop_token stop = {});

// Text of no stated encoding: UTF-8 when well-formed, else Windows-1252.
std::string Utf8OrCp1252(std::string_view bytes, std::stop_token stop = {});

// Bytes in the charset their file states (as ToUtf8 reads them); nothing
// when the charset is unknown.
std::optional<std::string> StatedCharsetToUtf8(std::string_view bytes, std::string_view charset,
                                               std::stop_token stop = {});

// The charset label of an HTML <meta> tag within the first bytes; empty when none.
std::string HtmlMetaCharset(std::string_view bytes);

}  // namespace platform
