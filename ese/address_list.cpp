#include "ese/address_list.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "ese/column_value.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kAddressSpecials = "!$&*-=^`|~#%'+/\\?_{}@.";

// Tagged texts of a damaged blob can overlap each other many times over; the
// recipient text stops taking them once it has grown this long.
constexpr size_t kMaxRecipientText = size_t{1} << 20;

// The address characters by ASCII code: a table, since the scan asks for
// every character of every candidate text.
constexpr std::array<bool, 128> kAddressChars = [] {
    std::array<bool, 128> chars{};
    for (unsigned c = 0; c < 128; ++c)
        chars[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   (c != 0 && kAddressSpecials.find(static_cast<char>(c)) != std::string_view::npos);
    return chars;
}();

bool IsAddressChar(uint32_t c) { return c < 128 && kAddressChars[c]; }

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

// The blob read as 8-bit (stride 1) or as 16-bit units (stride 2);
// positions at or beyond the end read 0.
template <size_t Stride>
struct Units {
    static constexpr size_t stride = Stride;
    ByteView bytes;
    uint32_t Byte(size_t i) const { return i < bytes.size() ? bytes.data()[i] : 0; }
    uint32_t operator()(size_t i) const {
        if constexpr (Stride == 1) return Byte(i);
        return Byte(i) | (Byte(i + 1) << 8);
    }
};

// The first unit at or after a position that passes a test, or the text's
// terminating zero unit. The scan asks with positions that never decrease,
// so a finder walks each unit once over the whole scan instead of re-reading
// the rest of a long text at every byte position.
struct Finder {
    size_t pos = 0;
    template <class Units, class Test>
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
template <size_t Stride>
struct View {
    Units<Stride> units;
    Finders finders[2];
};

// Steps 2 to 5 of the address scan on the text that starts at p in the view:
// the accepted address, lower-cased and without apostrophes.
template <size_t Stride>
std::optional<std::string> AcceptAddress(View<Stride>& view, size_t p, bool anyCaseCn) {
    const Units<Stride>& u = view.units;
    constexpr size_t s = Stride;
    Finders& f = view.finders[s == 2 ? (p & 1) : 0];
    // Only address characters up to the text's end, and more than five.
    // (The first that is not one is the end exactly when it is the zero.)
    const size_t end = f.bad.Next(u, p, [&](size_t i) { return !IsAddressChar(u(i)); });
    if (u(end) != 0 || (end - p) / s <= 5) return std::nullopt;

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

    std::string text((end - p) / s, '\0');
    size_t kept = 0;
    for (size_t i = p; i < end; i += s) {
        char c = static_cast<char>(u(i));
        if (c == '\'') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        text[kept++] = c;
    }
    text.resize(kept);
    return text;
}

// Tries every byte position of the blob for an address. Each accepted one goes
// to output (text, position, read as UTF-16), which may shorten the text; the
// scan then skips the text's length.
template <class Output>
void ScanAddresses(ByteView bytes, bool anyCaseCn, Output output) {
    const size_t length = bytes.size();
    View<1> narrow{{bytes}, {}};
    View<2> wide{{bytes}, {}};
    for (size_t p = 0; p < length; ++p) {
        const size_t chars8 =
            narrow.finders[0].end.Next(narrow.units, p, [](size_t) { return false; }) - p;
        // A short 8-bit text is read as UTF-16 instead (unless it fills the value).
        const bool isWide = chars8 < 5 && chars8 < length;
        // Most positions are refused without reading on: an 8-bit address
        // has more than five characters, and a UTF-16 one starts with a
        // character whose high byte is zero, so with one nonzero byte.
        if (isWide ? chars8 != 1 : chars8 <= 5) continue;
        std::optional<std::string> text =
            isWide ? AcceptAddress(wide, p, anyCaseCn) : AcceptAddress(narrow, p, anyCaseCn);
        if (!text) continue;
        output(*text, p, isWide);
        p += text->size() * (isWide ? 2 : 1);
    }
}

void ReplaceTabs(std::string& text) {
    for (char& c : text)
        if (c == '\t') c = ' ';
}

// Writes the Latin-1 character as UTF-8 at out; the number of bytes written.
size_t PutLatin1(char* out, uint8_t b) {
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    out[0] = static_cast<char>(0xC0 | (b >> 6));
    out[1] = static_cast<char>(0x80 | (b & 0x3F));
    return 2;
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

    ScanAddresses(View(), false, [&](std::string& text, size_t p, bool wide) {
        if (wide) text = TrimDuplicatedName(text, p);
        if (!taken.insert(text).second) return;
        result += text;
        result += ';';
    });

    if (!result.empty()) result.pop_back();
    ReplaceTabs(result);
    return result;
}

std::string SenderBlobText(ByteView bytes) {
    const size_t length = bytes.size();
    if (length < 4) return {};
    // A 4-byte value has no length byte at 4: it reads as 0.
    const uint8_t lengthAt4 = bytes.U8(4).value_or(0);
    const uint8_t lengthAt2 = *bytes.U8(2);
    size_t nameLength = 0, nameStart = 0;
    if (lengthAt4 < length) {
        nameLength = lengthAt4;
        nameStart = 5;
    } else if (lengthAt2 < length) {
        nameLength = lengthAt2;
        nameStart = 3;
    } else {
        return {};
    }
    if (nameLength <= 1) return {};

    // Every character is one UTF-16 unit: Latin-1 and the addresses' ASCII.
    char name[2 * 255];
    size_t nameBytes = 0, units = 0;
    for (size_t i = 0; i < nameLength; ++i)
        if (const uint8_t b = bytes.U8(nameStart + i).value_or(0)) {
            nameBytes += PutLatin1(name + nameBytes, b);
            ++units;
        }
    std::string result;
    result.reserve(nameBytes + std::min<size_t>(length, 256));
    result.append(name, nameBytes);

    ScanAddresses(bytes, true, [&](std::string& text, size_t, bool) {
        result += '<';
        result += text;
        result += ">,";
        units += text.size() + 3;
    });

    if (units > 5 && result.back() == ',') result.pop_back();
    ReplaceTabs(result);
    return result;
}

std::string CColumnValue::AsAddressList() const { return SenderBlobText(View()); }
