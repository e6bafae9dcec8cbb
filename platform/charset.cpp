#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

#include "platform/text_codec.h"

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i], or 0 when malformed.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<uint8_t>(text[i + k]);
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
    }
    return length;
}

std::string NormalisedLabel(std::string_view charset) {
    std::string label;
    for (char c : charset) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'') continue;
        label.push_back(c);
    }
    return AsciiUpper(label);
}

bool IsPlainLabel(std::string_view label) {
    if (label.empty() || label.size() > 40) return false;
    for (char c : label) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                        c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// The bytes one code unit of the encoding takes: an invalid sequence is
// stepped over by whole units, so that the units after it keep their
// alignment (a lone UTF-16 surrogate must not shift the rest by a byte).
size_t CodeUnitSize(const std::string& label) {
    if (label.rfind("UTF-32", 0) == 0 || label.rfind("UCS-4", 0) == 0) return 4;
    if (label.rfind("UTF-16", 0) == 0 || label.rfind("UCS-2", 0) == 0) return 2;
    return 1;
}

// Converters are opened once per charset and thread and kept: a store's text
// columns are read one value at a time, each far shorter than opening a
// converter takes.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (auto& [label, cd] : m_open)
            if (cd != kNone) iconv_close(cd);
    }
    // The converter from the charset to UTF-8, reset to its initial state;
    // kNone when the C library has none.
    iconv_t Get(const std::string& label) {
        auto [it, added] = m_open.try_emplace(label, kNone);
        if (added) {
            // A store names few code pages; a damaged one may name many.
            if (m_open.size() > kMaxOpen) {
                m_open.erase(it);
                return kNone;
            }
            it->second = iconv_open("UTF-8", label.c_str());
        }
        if (it->second != kNone) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    static constexpr size_t kMaxOpen = 64;
    std::unordered_map<std::string, iconv_t> m_open;
};

std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& label) {
    thread_local ConverterCache converters;
    iconv_t cd = converters.Get(label);
    if (cd == ConverterCache::kNone) return std::nullopt;
    const size_t unit = CodeUnitSize(label);
    std::string out;
    out.reserve(bytes.size() * 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // An invalid or cut-off sequence: one replacement, then on with the next unit.
        out.append(kReplacement);
        const size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    return out;
}

// Big-endian UTF-16 units to UTF-8, by way of the little-endian converter.
std::string Utf16BeToUtf8(std::string_view bytes) {
    std::string swapped(bytes.size() / 2 * 2, '\0');
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        swapped[i] = bytes[i + 1];
        swapped[i + 1] = bytes[i];
    }
    std::string out =
        Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(swapped.data()), swapped.size() / 2);
    if (bytes.size() % 2) out.append(kReplacement);  // half a unit
    return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
    std::string out =
        Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2);
    if (bytes.size() % 2) out.append(kReplacement);
    return out;
}

}  // namespace

std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string label = NormalisedLabel(charset);
    if (!IsPlainLabel(label)) return std::nullopt;
    if (label == "UTF-8" || label == "UTF8" || label == "CP65001") return SanitizeUtf8(bytes);
    if (label == "WINDOWS-1252" || label == "CP1252" || label == "ISO-8859-1" ||
        label == "ISO8859-1" || label == "LATIN1" || label == "US-ASCII" || label == "ASCII")
        return Cp1252ToUtf8(bytes);
    // UTF-16 is converted here, where an unpaired surrogate becomes U+FFFD.
    if (label == "UTF-16LE") return Utf16LeBytesToUtf8(bytes);
    if (label == "UTF-16BE") return Utf16BeToUtf8(bytes);
    return IconvToUtf8(bytes, label);
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, int codePage) {
    switch (codePage) {
        case 1200:
            return Utf16LeBytesToUtf8(bytes);
        case 1201:
            return Utf16BeToUtf8(bytes);
        case 1252:
            return Cp1252ToUtf8(bytes);
        case 65001:
            return SanitizeUtf8(bytes);
        default:
            break;
    }
    if (codePage <= 0) return std::nullopt;
    std::string label = CodePageCharset(codePage);
    if (label.empty()) label = "CP" + std::to_string(codePage);
    return IconvToUtf8(bytes, label);
}

std::string CodePageCharset(int codePage) {
    switch (codePage) {
        case 437:
            return "CP437";
        case 850:
            return "CP850";
        case 852:
            return "CP852";
        case 866:
            return "CP866";
        case 874:
            return "CP874";
        case 932:
            return "CP932";
        case 936:
            return "GBK";
        case 949:
            return "CP949";
        case 950:
            return "BIG5";
        case 1361:
            return "JOHAB";
        case 10000:
            return "MACINTOSH";
        case 20866:
            return "KOI8-R";
        case 65001:
            return "UTF-8";
        default:
            break;
    }
    if (codePage >= 1250 && codePage <= 1258) return "CP" + std::to_string(codePage);
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return {};
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
            out.append(kReplacement);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace platform
