#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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
// converter takes. A label the C library does not know takes no place, so
// that the names of a damaged catalog never crowd out a valid one; when the
// cache is full the converter used least recently goes.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (auto& [label, entry] : m_open) iconv_close(entry.cd);
    }
    // The converter from the charset to UTF-8, in its initial state (every
    // conversion ends flushed); kNone when the C library has none.
    iconv_t Get(const std::string& label) {
        const auto it = m_open.find(label);
        if (it != m_open.end()) {
            it->second.lastUse = ++m_uses;
            return it->second.cd;
        }
        const iconv_t cd = iconv_open("UTF-8", label.c_str());
        if (cd == kNone) return kNone;
        if (m_open.size() >= kMaxOpen) {
            const auto oldest = std::min_element(
                m_open.begin(), m_open.end(),
                [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            iconv_close(oldest->second.cd);
            m_open.erase(oldest);
        }
        m_open.emplace(label, Entry{cd, ++m_uses});
        return cd;
    }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    struct Entry {
        iconv_t cd;
        uint64_t lastUse;
    };
    static constexpr size_t kMaxOpen = 64;
    std::unordered_map<std::string, Entry> m_open;
    uint64_t m_uses = 0;
};

// Writes out what the converter holds back and returns it to its initial
// state. Some converters keep a letter back to join it with a combining mark
// that may follow (1255, 1258): that letter is part of the text.
void Flush(iconv_t cd, std::string& out) {
    char buffer[64];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
}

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
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // An invalid or cut-off sequence: what came before it, one
        // replacement, then on with the next unit.
        Flush(cd, out);
        out.append(kReplacement);
        const size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
    Flush(cd, out);
    return out;
}

// A Windows code page as the columns of a store name it, resolved once for
// the process: whether a converter knows it, whether its bytes 0x01 to 0x7F
// are those ASCII characters (an ASCII text then needs no conversion), and
// for a code page of one byte a character, the characters of its 256 bytes,
// read without the C library's converter.
struct CodePageConverter {
    std::string label;  // for the C library's converter
    bool known = false;
    bool asciiAlike = false;
    // The UTF-8 form of each byte (U+FFFD where the code page has no
    // character), its length in the last byte; null when a character may
    // take more than one byte, or joins with the next (1255, 1258).
    struct Character {
        char bytes[3];
        uint8_t length;
    };
    std::unique_ptr<std::array<Character, 256>> table;
    // The bytes that begin a character of two bytes, as the converter finds
    // them: one alone is cut off. All false in a code page of one byte a
    // character.
    std::array<bool, 256> leadBytes{};
    bool hasLeadBytes = false;
};

std::string CodePageLabel(int codePage) {
    std::string label = CodePageCharset(codePage);
    return label.empty() ? "CP" + std::to_string(codePage) : label;
}

// Asks the C library's converter for every byte alone.
CodePageConverter ResolveConverter(int codePage) {
    CodePageConverter converter;
    converter.label = CodePageLabel(codePage);
    const iconv_t cd = iconv_open("UTF-8", converter.label.c_str());
    if (cd == ConverterCache::kNone) return converter;
    converter.known = true;
    auto table = std::make_unique<std::array<CodePageConverter::Character, 256>>();
    bool singleBytes = CodeUnitSize(converter.label) == 1;
    bool asciiAlike = true;
    (*table)[0] = {{0, 0, 0}, 1};  // a zero byte is a zero character, as the converter reads it
    for (int b = 1; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char* inPtr = in;
        size_t inLeft = 1;
        char out[16];
        char* outPtr = out;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const bool invalid = result == static_cast<size_t>(-1) && errno == EILSEQ;
        if (result == static_cast<size_t>(-1) && !invalid) {  // a lead byte
            singleBytes = false;
            converter.leadBytes[static_cast<size_t>(b)] = true;
            converter.hasLeadBytes = true;
        }
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        const std::string_view character(out, static_cast<size_t>(outPtr - out));
        if (b < 0x80 && (character.size() != 1 || character[0] != static_cast<char>(b)))
            asciiAlike = false;
        CodePageConverter::Character& entry = (*table)[static_cast<size_t>(b)];
        const std::string_view written =
            invalid || character.empty() || character.size() > 3 ? kReplacement : character;
        if (!invalid && (character.empty() || character.size() > 3)) singleBytes = false;
        std::copy(written.begin(), written.end(), entry.bytes);
        entry.length = static_cast<uint8_t>(written.size());
    }
    iconv_close(cd);
    converter.asciiAlike = asciiAlike;
    // These two join a letter with the combining mark after it.
    if (singleBytes && codePage != 1255 && codePage != 1258) converter.table = std::move(table);
    return converter;
}

// The converter of the code page: made once for the process, then found
// through a few slots of the thread's own.
const CodePageConverter& ConverterOf(int codePage) {
    struct Slot {
        int codePage = 0;
        const CodePageConverter* converter = nullptr;
    };
    thread_local std::array<Slot, 16> slots;
    Slot& slot = slots[static_cast<unsigned>(codePage) % slots.size()];
    if (slot.converter && slot.codePage == codePage) return *slot.converter;
    static std::mutex mutex;
    // Never freed: threads keep pointers to them. A code page no converter
    // knows keeps only its label.
    static std::map<int, std::unique_ptr<const CodePageConverter>> resolved;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<const CodePageConverter>& converter = resolved[codePage];
    if (!converter)
        converter = std::make_unique<const CodePageConverter>(ResolveConverter(codePage));
    slot = {codePage, converter.get()};
    return *converter;
}

std::string TableToUtf8(std::string_view bytes, const CodePageConverter& converter) {
    std::string out(bytes.size() * 3, '\0');
    char* p = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && converter.asciiAlike) {
            *p++ = c;
            continue;
        }
        const CodePageConverter::Character& character = (*converter.table)[b];
        std::memcpy(p, character.bytes, 3);
        p += character.length;
    }
    out.resize(static_cast<size_t>(p - out.data()));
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
    // Windows numbers its code pages below 65536.
    if (codePage <= 0 || codePage > 0xFFFF) return std::nullopt;
    const CodePageConverter& converter = ConverterOf(codePage);
    if (!converter.known) return std::nullopt;
    if (converter.table) return TableToUtf8(bytes, converter);
    return IconvToUtf8(bytes, converter.label);
}

void ResolveCodePage(int codePage) {
    if (codePage > 0 && codePage <= 0xFFFF && codePage != 1200 && codePage != 1201 &&
        codePage != 1252 && codePage != 65001)
        ConverterOf(codePage);
}

bool CodePageReadsAsciiAlike(int codePage) {
    switch (codePage) {
        case 1200:
        case 1201:
            return false;
        case 1252:
        case 65001:
            return true;
        default:
            break;
    }
    return codePage > 0 && codePage <= 0xFFFF && ConverterOf(codePage).asciiAlike;
}

size_t CodePageUnitSize(int codePage) {
    switch (codePage) {
        case 1200:
        case 1201:
            return 2;
        case 12000:
        case 12001:
            return 4;
        default:
            return 1;
    }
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
        case 12000:
            return "UTF-32LE";
        case 12001:
            return "UTF-32BE";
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

size_t WholeCharactersLength(std::string_view bytes, int codePage) {
    const size_t n = bytes.size();
    const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    switch (codePage) {
        case 1200:
        case 1201: {
            size_t end = n / 2 * 2;
            // A high surrogate at the end: its low one was cut off.
            const auto isHighSurrogate = [](uint8_t high) { return high >= 0xD8 && high <= 0xDB; };
            if (end >= 2 && isHighSurrogate(at(codePage == 1200 ? end - 1 : end - 2))) end -= 2;
            return end;
        }
        case 12000:
        case 12001:
            return n / 4 * 4;
        case 65001: {
            // The last sequence begins at most three bytes before the end.
            size_t start = n;
            while (start > 0 && n - start < 3 && (at(start - 1) & 0xC0) == 0x80) --start;
            if (start == 0) return n;
            const uint8_t lead = at(start - 1);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            return n - (start - 1) < length ? start - 1 : n;
        }
        default:
            break;
    }
    const CodePageConverter& converter = ConverterOf(codePage);
    if (!converter.hasLeadBytes) return n;
    // A trail byte can look like a lead byte: characters are told from the
    // start of the text.
    size_t i = 0;
    while (i < n) {
        if (!converter.leadBytes[at(i)]) {
            ++i;
        } else {
            if (n - i < 2) return i;
            i += 2;
        }
    }
    return n;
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
