#include "platform/body_text.h"

#include <algorithm>
#include <cstdint>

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

std::string Utf16Le(std::string_view bytes) {
    return Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2);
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

std::string Utf8OrCp1252(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

}  // namespace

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

std::string HtmlBytesToUtf8(std::string_view bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return SanitizeUtf8(bytes.substr(3));
    if (StartsWith(bytes, "\xFF\xFE")) return Utf16Le(bytes.substr(2));
    if (StartsWith(bytes, "\xFE\xFF")) return ToUtf8(bytes.substr(2), "UTF-16BE").value_or("");
    const std::string label = AsciiUpper(HtmlMetaCharset(bytes));
    // A <meta> tag cannot truly say UTF-16: the tag itself was read as 8-bit text.
    if (!label.empty() && label.rfind("UTF-16", 0) != 0) {
        if (auto text = ToUtf8(bytes, label)) return *std::move(text);
    }
    return Utf8OrCp1252(bytes);
}

std::string_view PlainBytesAsUtf8(std::string_view bytes, std::string& converted) {
    std::string_view text = bytes;
    if (StartsWith(bytes, "\xFF\xFE"))
        text = converted = Utf16Le(bytes.substr(2));
    else if (StartsWith(bytes, "\xEF\xBB\xBF"))
        text = converted = SanitizeUtf8(bytes.substr(3));
    else if (LooksLikeUtf16Le(bytes))
        text = converted = Utf16Le(bytes);
    else if (!IsValidUtf8(bytes))
        text = converted = Cp1252ToUtf8(bytes);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

std::string PlainBytesToUtf8(std::string_view bytes) {
    std::string converted;
    const std::string_view text = PlainBytesAsUtf8(bytes, converted);
    if (text.empty() || text.data() != converted.data()) return std::string(text);
    converted.resize(text.size());
    return converted;
}

}  // namespace platform
