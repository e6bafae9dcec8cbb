#include "platform/text_codec.h"

namespace platform {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD when
// malformed) and advances i past it.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Writes the UTF-8 form of a code point at p; returns the end of what it wrote.
char* PutUtf8(char* p, char32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Texts longer than this many units are measured before they are converted.
constexpr size_t kMeasureAbove = 4096;

// The UTF-8 size of little-endian UTF-16 units as Utf16LeToUtf8 writes them.
size_t Utf8SizeOfUtf16(const uint8_t* data, size_t units) {
    size_t size = 0;
    for (size_t i = 0; i < units; ++i) {
        const char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                size += 4;
                ++i;
                continue;
            }
        }
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
    return size;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, static_cast<size_t>(PutUtf8(buf, cp) - buf));
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    // At most three bytes a character; written through a pointer into a
    // buffer sized once, then cut to what was written. A long text is
    // measured first.
    size_t size = bytes.size() * 3;
    if (bytes.size() > kMeasureAbove) {
        size = 0;
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            size += b < 0x80 ? 1 : b >= 0xA0 ? 2 : kCp1252High[b - 0x80] < 0x800 ? 2 : 3;
        }
    }
    std::string out(size, '\0');
    char* p = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *p++ = c;
            continue;
        }
        p = PutUtf8(p, (b < 0xA0) ? kCp1252High[b - 0x80] : char32_t{b});
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::string Utf16LeToUtf8(const uint8_t* data, size_t units) {
    // The ASCII units before the first other one take a byte each, so a
    // text that is all ASCII, as most are, is sized exactly (a short one
    // needs no allocation). The rest takes at most three bytes a unit (a
    // surrogate pair: four bytes for two units); a long rest is measured
    // first rather than given three times its size.
    size_t ascii = 0;
    while (ascii < units && data[2 * ascii + 1] == 0 && data[2 * ascii] < 0x80) ++ascii;
    const size_t rest = units - ascii;
    std::string out(
        rest <= kMeasureAbove ? ascii + rest * 3 : ascii + Utf8SizeOfUtf16(data + 2 * ascii, rest),
        '\0');
    char* p = out.data();
    for (size_t i = 0; i < ascii; ++i) *p++ = static_cast<char>(data[2 * i]);
    for (size_t i = ascii; i < units; ++i) {
        char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                p = PutUtf8(p, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        p = PutUtf8(p, u);
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&out](char32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) n += NextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace platform
