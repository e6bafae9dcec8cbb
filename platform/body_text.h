#pragma once
// The text of a body part file in UTF-8, its encoding found from the bytes
// the way the file's kind states it.

#include <string>
#include <string_view>

namespace platform {

// An HTML file: the charset of its byte order mark, else of its <meta> tag
// (charset="..." or the http-equiv Content-Type), else UTF-8 when the bytes
// are well-formed UTF-8, else Windows-1252.
std::string HtmlBytesToUtf8(std::string_view bytes);

// A plain-text file: UTF-16LE when it starts with FF FE or when its bytes
// show the zero high bytes of mostly Latin UTF-16 text (how the older store
// layout keeps plain bodies), else UTF-8 when well-formed, else
// Windows-1252. Trailing NUL characters (a stored terminator) are dropped.
std::string PlainBytesToUtf8(std::string_view bytes);
// The same text without a copy where the bytes already are that text: a view
// of bytes, or of converted where they needed converting.
std::string_view PlainBytesAsUtf8(std::string_view bytes, std::string& converted);

// The charset label of an HTML <meta> tag within the first bytes; empty when none.
std::string HtmlMetaCharset(std::string_view bytes);

}  // namespace platform
