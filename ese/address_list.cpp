#include "ese/address_list.h"

#include <optional>
#include <set>

#include "ese/column_value.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kAddressSpecials = "!$&*-=^`|~#%'+/\\?_{}@.";

// Tagged texts of a damaged blob can overlap each other many times over; the
// recipient text stops taking them once it has grown this long.
constexpr size_t kMaxRecipientText = size_t{1} << 20;

bool IsAddressChar(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && c < 0x80 &&
           kAddressSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

struct TextRead {
    std::string text;  // UTF-8
    size_t chars = 0;  // in UTF-16 units, as the blob's texts are counted
};

// The bytes from p up to the first zero byte, as Windows-1252 text.
TextRead Text8At(const CColumnValue& v, size_t p) {
    // The value's end ends the text as a zero byte would.
    const ByteView bytes = v.View();
    size_t end = p;
    while (bytes.U8(end).value_or(0) != 0) ++end;
    if (end == p) return {};
    return {platform::Cp1252ToUtf8(
                std::string_view(reinterpret_cast<const char*>(v.Data()) + p, end - p)),
            end - p};
}

// The little-endian 16-bit units from p up to the first zero unit.
TextRead Text16At(const CColumnValue& v, size_t p) {
    const ByteView view = v.View();
    const auto at = [&](size_t i) { return view.U8(i).value_or(0); };
    std::string bytes;
    for (size_t i = p; at(i) != 0 || at(i + 1) != 0; i += 2) {
        bytes.push_back(static_cast<char>(at(i)));
        bytes.push_back(static_cast<char>(at(i + 1)));
    }
    const size_t units = bytes.size() / 2;
    return {platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), units), units};
}

TextRead TextAt(const CColumnValue& v, size_t p, size_t minChars) {
    TextRead t = Text8At(v, p);
    return t.chars < minChars ? Text16At(v, p) : t;
}

// The blob read as 8-bit or as 16-bit units; positions at or beyond the end read 0.
struct Units {
    ByteView bytes;
    size_t stride;
    uint32_t operator()(size_t i) const {
        const uint32_t low = bytes.U8(i).value_or(0);
        return stride == 1 ? low : low | (uint32_t{bytes.U8(i + 1).value_or(0)} << 8);
    }
};

// The first unit at or after a position that passes a test, or the text's
// terminating zero unit. The scan asks with positions that never decrease,
// so a finder walks each unit once over the whole scan instead of re-reading
// the rest of a long text at every byte position.
struct Finder {
    size_t pos = 0;
    template <class Test>
    size_t Next(const Units& u, size_t from, Test test) {
        if (pos < from) pos = from;
        while (u(pos) != 0 && !test(pos)) pos += u.stride;
        return pos;
    }
};

struct Finders {
    Finder end, bad, at, dot, cn;
};

// One reading of the blob with its finders; 16-bit texts keep one set per
// byte parity since a text at an odd position never meets one at an even one.
struct View {
    Units units;
    Finders finders[2];
};

// Steps 2 to 5 of the address scan on the text that starts at p in the view:
// the accepted address, lower-cased and without apostrophes.
std::optional<std::string> AcceptAddress(View& view, size_t p, bool anyCaseCn) {
    const Units& u = view.units;
    const size_t s = u.stride;
    Finders& f = view.finders[s == 2 ? (p & 1) : 0];
    const size_t end = f.end.Next(u, p, [](size_t) { return false; });
    if ((end - p) / s <= 5) return std::nullopt;

    // An address form: an at-sign after the first character and a dot after it.
    bool addressForm = false;
    const size_t at = f.at.Next(u, p, [&](size_t i) { return u(i) == '@'; });
    if (u(at) == '@' && at > p) {
        const size_t dot = f.dot.Next(u, at + s, [&](size_t i) { return u(i) == '.'; });
        addressForm = u(dot) == '.';
    }
    if (!addressForm) {
        // An X.500 address: "CN" after the first character.
        auto isCn = [&](size_t i) {
            uint32_t c = u(i), n = u(i + s);
            if (anyCaseCn) {
                c = (c == 'c') ? 'C' : c;
                n = (n == 'n') ? 'N' : n;
            }
            return c == 'C' && n == 'N';
        };
        if (u(f.cn.Next(u, p + s, isCn)) == 0) return std::nullopt;
    }
    if (f.bad.Next(u, p, [&](size_t i) { return !IsAddressChar(u(i)); }) != end)
        return std::nullopt;

    std::string text;
    text.reserve((end - p) / s);
    for (size_t i = p; i < end; i += s) {
        char c = static_cast<char>(u(i));
        if (c == '\'') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        text.push_back(c);
    }
    return text;
}

// Tries every byte position of the blob for an address. Each accepted one goes
// to output (text, position, read as UTF-16), which may shorten the text; the
// scan then skips the text's length.
template <class Output>
void ScanAddresses(const CColumnValue& value, bool anyCaseCn, Output output) {
    const size_t length = value.Length();
    View narrow{{value.View(), 1}, {}};
    View wide{{value.View(), 2}, {}};
    for (size_t p = 0; p < length; ++p) {
        const size_t chars8 =
            narrow.finders[0].end.Next(narrow.units, p, [](size_t) { return false; }) - p;
        // A short 8-bit text is read as UTF-16 instead (unless it fills the value).
        const bool isWide = chars8 < 5 && chars8 < length;
        std::optional<std::string> text = AcceptAddress(isWide ? wide : narrow, p, anyCaseCn);
        if (!text) continue;
        output(*text, p, isWide);
        p += text->size() * (isWide ? 2 : 1);
    }
}

void ReplaceTabs(std::string& text) {
    for (char& c : text)
        if (c == '\t') c = ' ';
}

void AppendLatin1(std::string& out, uint8_t b) {
    if (b < 0x80) {
        out.push_back(static_cast<char>(b));
    } else {
        out.push_back(static_cast<char>(0xC0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
}

size_t Utf8LeadLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = static_cast<unsigned char>(text[0]);
    const size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return n < text.size() ? n : text.size();
}

}  // namespace

bool IsValidAddressChars(std::string_view text) {
    for (char c : text)
        if (!IsAddressChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string CColumnValue::ReadTextAt(size_t position, size_t minChars) const {
    return TextAt(*this, position, minChars).text;
}

std::string CColumnValue::TrimDuplicatedName(const std::string& text, size_t position) const {
    const size_t at = text.find('@');
    if (at == std::string::npos) return text;
    const size_t first = Utf8LeadLength(text);
    const std::string middle = at > first ? text.substr(first, at - first) : std::string();
    const auto nameStart =
        static_cast<int64_t>(position) - static_cast<int64_t>(platform::Utf16Length(middle));
    if (nameStart - 1 <= 0) return text;
    // A UTF-16 address whose name part also stands as 8-bit text just before
    // it carries one stray leading character.
    const TextRead before = Text8At(*this, static_cast<size_t>(nameStart + 1));
    if (platform::AsciiLower(before.text) == middle) return text.substr(first);
    return text;
}

std::string CColumnValue::ParseAddressList() const {
    std::string result;
    if (m_length == 0) return result;
    std::set<std::string> taken;  // lower-cased
    const ByteView bytes = View();
    const auto byteAt = [&](size_t i) { return bytes.U8(i).value_or(0); };

    // Texts tagged with a code page number (1252 or 1200).
    for (size_t p = 0; p < m_length;) {
        const unsigned word = bytes.U16(p).value_or(0);  // one byte left is no code page
        if (word != 0x04E4 && word != 0x04B0) {
            ++p;
            continue;
        }
        const uint8_t size = byteAt(p + 2);
        if (result.size() < kMaxRecipientText) {
            const uint8_t kind = byteAt(p + 6);
            TextRead t;
            if (byteAt(p + 9) != 0) {
                const bool shifted = kind == 0x3E || kind == 0x42 || kind == 0x45 || kind == 0x0A;
                const size_t q = p + (shifted ? 6 : 4);
                if (q < m_length) t = Text8At(*this, q + 2);
            } else {
                t = TextAt(*this, p + 6, size);
            }
            if (t.chars > 5) {
                taken.insert(platform::AsciiLower(t.text));
                result += t.text;
                result += ';';
            }
        }
        p += size_t{size} + 1;
    }

    ScanAddresses(*this, false, [&](std::string& text, size_t p, bool wide) {
        if (wide) text = TrimDuplicatedName(text, p);
        if (!taken.insert(text).second) return;
        result += text;
        result += ';';
    });

    if (!result.empty()) result.pop_back();
    ReplaceTabs(result);
    return result;
}

std::string CColumnValue::AsAddressList() const {
    if (m_length < 4) return {};
    const ByteView bytes = View();
    // A 4-byte value has no length byte at 4: it reads as 0.
    const uint8_t lengthAt4 = bytes.U8(4).value_or(0);
    const uint8_t lengthAt2 = *bytes.U8(2);
    size_t nameLength = 0, nameStart = 0;
    if (lengthAt4 < m_length) {
        nameLength = lengthAt4;
        nameStart = 5;
    } else if (lengthAt2 < m_length) {
        nameLength = lengthAt2;
        nameStart = 3;
    } else {
        return {};
    }
    if (nameLength <= 1) return {};

    std::string result;
    for (size_t i = 0; i < nameLength; ++i)
        if (const uint8_t b = bytes.U8(nameStart + i).value_or(0)) AppendLatin1(result, b);

    ScanAddresses(*this, true, [&](std::string& text, size_t, bool) {
        result += '<';
        result += text;
        result += ">,";
    });

    if (platform::Utf16Length(result) > 5 && result.back() == ',') result.pop_back();
    ReplaceTabs(result);
    return result;
}
