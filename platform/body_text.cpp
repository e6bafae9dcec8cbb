#include "platform/body_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/charset.h"
#include "platform/text_codec.h"

namespace platform {
namespace {

// A <meta> tag that states a charset sits near the top of the file.
constexpr size_t kMetaSearchBytes = 8192;
// How much of a file the UTF-16 guess looks at.
constexpr size_t kSniffBytes = 4096;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Where a piece of UTF-16 may end: after whole units, never between the
// halves of a surrogate pair.
template <bool kBigEndian>
size_t Utf16PieceEnd(std::string_view bytes, size_t at, size_t size) {
    const size_t end = at + std::min(size, bytes.size() - at) / 2 * 2;
    // The last piece takes an odd byte at the end, which a whole drops too.
    if (bytes.size() - end < 2) return bytes.size();
    if (end - at < 4) return end;
    const auto first = static_cast<uint8_t>(bytes[end - 2]);
    const auto second = static_cast<uint8_t>(bytes[end - 1]);
    const unsigned last = kBigEndian ? first << 8 | second : second << 8 | first;
    return last >= 0xD800 && last <= 0xDBFF ? end - 2 : end;
}

// Where a piece of text in a charset stated by its file may end: after a
// line feed, which no charset a file can state uses inside a character (and
// a stateful one returns to its first state before it); the rest as one
// piece when no line feed follows.
size_t LinePieceEnd(std::string_view bytes, size_t at, size_t size) {
    if (bytes.size() - at <= size) return bytes.size();
    const size_t feed = bytes.find('\n', at + size);
    return feed == std::string_view::npos ? bytes.size() : feed + 1;
}

// Converts the bytes piece by piece, each ending where pieceEnd says; nothing
// when one piece cannot be converted. Stopped, the text is unfinished.
template <typename Convert, typename PieceEnd>
std::optional<std::string> InPieces(std::string_view bytes, Convert convert, PieceEnd pieceEnd,
                                    std::stop_token stop) {
    std::string out;
    for (size_t at = 0; at < bytes.size() && !stop.stop_requested();) {
        const size_t end = pieceEnd(bytes, at, kConversionPieceBytes);
        std::optional<std::string> piece = convert(bytes.substr(at, end - at));
        if (!piece) return std::nullopt;
        if (out.empty()) out.reserve(bytes.size() + bytes.size() / 8);
        out += *piece;
        at = end;
    }
    return out;
}

std::string Utf16Le(std::string_view bytes, std::stop_token stop) {
    return *InPieces(
        bytes,
        [](std::string_view piece) {
            return std::optional(
                Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(piece.data()), piece.size() / 2));
        },
        Utf16PieceEnd<false>, stop);
}

std::string Sanitized(std::string_view bytes, std::stop_token stop) {
    return *InPieces(
        bytes, [](std::string_view piece) { return std::optional(SanitizeUtf8(piece)); },
        Utf8PieceEnd, stop);
}

std::string Cp1252(std::string_view bytes, std::stop_token stop) {
    return *InPieces(
        bytes, [](std::string_view piece) { return std::optional(Cp1252ToUtf8(piece)); },
        [](std::string_view text, size_t at, size_t size) {
            return at + std::min(size, text.size() - at);
        },
        stop);
}

// Stopped, the bytes are not taken for UTF-8: no copy of them is made.
bool IsValidUtf8InPieces(std::string_view bytes, std::stop_token stop) {
    for (size_t at = 0; at < bytes.size() && !stop.stop_requested();) {
        const size_t end = Utf8PieceEnd(bytes, at, kConversionPieceBytes);
        if (!IsValidUtf8(bytes.substr(at, end - at))) return false;
        at = end;
    }
    return !stop.stop_requested();
}

bool LooksLikeUtf16Le(std::string_view bytes) {
    const size_t pairs = std::min(bytes.size(), kSniffBytes) / 2;
    if (pairs == 0) return false;
    size_t zeroHigh = 0, zeroLow = 0;
    for (size_t k = 0; k < pairs; ++k) {
        if (bytes[2 * k + 1] == '\0') ++zeroHigh;
        if (bytes[2 * k] == '\0') ++zeroLow;
    }
    return zeroHigh * 2 >= pairs && zeroHigh > zeroLow;
}

}  // namespace

std::string Utf8OrCp1252(std::string_view bytes, std::stop_token stop) {
    return IsValidUtf8InPieces(bytes, stop) ? std::string(bytes) : Cp1252(bytes, stop);
}

size_t Utf8PieceEnd(std::string_view text, size_t at, size_t bytes) {
    const size_t nominal = at + std::min(bytes, text.size() - at);
    if (nominal >= text.size()) return text.size();
    // A sequence starts at every byte that is not a continuation byte, and
    // at a continuation byte with no lead byte among the three before it.
    for (size_t back = 0; back <= 3 && nominal - back > at; ++back)
        if (!IsContinuation(text[nominal - back])) return nominal - back;
    return nominal;
}

std::optional<std::string> StatedCharsetToUtf8(std::string_view bytes, std::string_view charset,
                                               std::stop_token stop) {
    const std::string label = AsciiUpper(charset);
    // Units of two or four bytes hold line-feed bytes of their own, and a
    // byte-order mark counts only at the start: such text goes whole.
    const bool wide = label.rfind("UTF-16", 0) == 0 || label.rfind("UTF-32", 0) == 0 ||
                      label.rfind("UCS", 0) == 0;
    return InPieces(
        bytes, [charset](std::string_view piece) { return ToUtf8(piece, charset); },
        wide ? [](std::string_view whole, size_t, size_t) { return whole.size(); } : LinePieceEnd,
        stop);
}

std::string HtmlMetaCharset(std::string_view bytes) {
    const std::string head = AsciiLower(bytes.substr(0, kMetaSearchBytes));
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 5)) {
        const size_t end = std::min(head.find('>', meta), head.size());
        size_t at = head.find("charset", meta);
        if (at == std::string::npos || at >= end) continue;
        at += 7;
        while (at < end && (head[at] == ' ' || head[at] == '\t')) ++at;
        if (at >= end || head[at] != '=') continue;
        ++at;
        while (at < end && (head[at] == ' ' || head[at] == '"' || head[at] == '\'')) ++at;
        size_t stop = at;
        while (stop < end && head[stop] != '"' && head[stop] != '\'' && head[stop] != ';' &&
               head[stop] != ' ' && head[stop] != '/' && head[stop] != '>')
            ++stop;
        if (stop > at) return std::string(bytes.substr(at, stop - at));
    }
    return {};
}

std::string HtmlBytesToUtf8(std::string_view bytes, std::stop_token stop) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return Sanitized(bytes.substr(3), stop);
    if (StartsWith(bytes, "\xFF\xFE")) return Utf16Le(bytes.substr(2), stop);
    if (StartsWith(bytes, "\xFE\xFF"))
        return InPieces(
                   bytes.substr(2),
                   [](std::string_view piece) { return ToUtf8(piece, "UTF-16BE"); },
                   Utf16PieceEnd<true>, stop)
            .value_or("");
    const std::string label = AsciiUpper(HtmlMetaCharset(bytes));
    // A <meta> tag cannot truly say UTF-16: the tag itself was read as 8-bit text.
    if (!label.empty() && label.rfind("UTF-16", 0) != 0) {
        if (auto text = StatedCharsetToUtf8(bytes, label, stop)) return *std::move(text);
    }
    return Utf8OrCp1252(bytes, stop);
}

std::string_view PlainBytesAsUtf8(std::string_view bytes, std::string& converted,
                                  std::stop_token stop) {
    std::string_view text = bytes;
    if (StartsWith(bytes, "\xFF\xFE"))
        text = converted = Utf16Le(bytes.substr(2), stop);
    else if (StartsWith(bytes, "\xEF\xBB\xBF"))
        text = converted = Sanitized(bytes.substr(3), stop);
    else if (LooksLikeUtf16Le(bytes))
        text = converted = Utf16Le(bytes, stop);
    else if (!IsValidUtf8InPieces(bytes, stop))
        text = converted = Cp1252(bytes, stop);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

std::string PlainBytesToUtf8(std::string_view bytes, std::stop_token stop) {
    std::string converted;
    const std::string_view text = PlainBytesAsUtf8(bytes, converted, stop);
    if (text.empty() || text.data() != converted.data()) return std::string(text);
    converted.resize(text.size());
    return converted;
}

}  // namespace platform
