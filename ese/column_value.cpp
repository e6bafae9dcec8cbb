#include "ese/column_value.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/charset.h"
#include "platform/text_codec.h"

void CColumnValue::SetData(const uint8_t* bytes, uint32_t length) {
    if (length == 0 || bytes == nullptr) {
        Free();
        return;
    }
    // Copy before the old bytes go: the source may lie inside them.
    auto* data = new uint8_t[size_t{length} + 3]();  // zero-filled
    std::memcpy(data, bytes, length);
    Release();
    m_data = data;
    m_owned = true;
    m_length = length;
}

void CColumnValue::Assign(const CColumnValue* other) {
    if (other == nullptr) {
        Free();
        return;
    }
    // The same three zero bytes as SetData: a copied value may be read as
    // text too, and the UTF-16 reading of an odd length needs the third.
    SetData(other->m_data, other->m_length);
    m_mark = other->m_mark;
    m_codePage = other->m_codePage;
}

void CColumnValue::Free() {
    Release();
    m_data = nullptr;
    m_owned = false;
    m_length = 0;
    m_mark = LongValueMark::kUnknown;
    m_codePage = 0;
}

std::unique_ptr<CColumnValue> CColumnValue::Clone() const {
    auto copy = std::make_unique<CColumnValue>(m_data, m_length);
    copy->m_mark = m_mark;
    copy->m_codePage = m_codePage;
    return copy;
}

uint8_t CColumnValue::FirstByte() const { return m_length ? m_data[0] : 0; }

uint32_t CColumnValue::LowU32() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_length && i < 4; ++i)
        n |= static_cast<uint32_t>(m_data[i]) << (8 * i);
    return n;
}

int64_t CColumnValue::AsInt64() const {
    if (m_length != 8) return 0;
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | m_data[k];
    return static_cast<int64_t>(v);
}

namespace {

// Whether the byte is an ASCII character other than NUL.
bool IsAsciiByte(uint8_t b) { return static_cast<uint8_t>(b - 1) < 0x7F; }

// Eight bytes as they lie in memory (for tests on all of them at once).
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Eight bytes read as a little-endian number.
uint64_t LittleEndian64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) return Load64(p);
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}

constexpr size_t kNotAscii = SIZE_MAX;
// The most characters of a text read through a buffer on the stack.
constexpr size_t kShortText = 128;

// Writes the characters of UTF-16 units that are all ASCII up to a zero
// unit to p (room for (length + 1) / 2: the units past the value's bytes are
// its zero bytes) and returns their count; kNotAscii when a unit before the
// zero one is not ASCII.
size_t AsciiUnits(const uint8_t* d, uint32_t length, char* p) {
    size_t units = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four units at a time while they lie within the value.
        for (; 2 * units + 8 <= length; units += 4) {
            const uint64_t four = Load64(d + 2 * units);
            // A unit above 0x7F, or a zero unit (the only one that borrows).
            if ((four & 0xFF80FF80FF80FF80u) ||
                ((four - 0x0001000100010001u) & 0x0080008000800080u))
                break;
            // The four low bytes side by side: c0 c1 from the low half, c2 c3
            // from the high one.
            const uint64_t pairs = four | four >> 8;
            const auto chars = static_cast<uint32_t>((pairs & 0xFFFF) | (pairs >> 16 & 0xFFFF0000));
            std::memcpy(p + units, &chars, 4);
        }
    }
    for (; d[2 * units + 1] == 0 && IsAsciiByte(d[2 * units]); ++units)
        p[units] = static_cast<char>(d[2 * units]);
    return d[2 * units] == 0 && d[2 * units + 1] == 0 ? units : kNotAscii;
}

// Whether the bytes are all ASCII and none is zero.
bool AllAsciiBytes(const uint8_t* d, uint32_t length) {
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t eight = Load64(d + i);
        if ((eight & 0x8080808080808080u) ||
            ((eight - 0x0101010101010101u) & ~eight & 0x8080808080808080u))
            return false;
    }
    for (; i < length; ++i)
        if (!IsAsciiByte(d[i])) return false;
    return true;
}

constexpr uint16_t kWindows1252CodePage = 1252;

}  // namespace

std::string CColumnValue::AsString() const {
    if (m_length == 0) return {};
    if (m_codePage == kUtf16CodePage) return Utf16Reading();
    if (m_codePage != 0) {
        // A code page no converter knows leaves the value to the rule for
        // texts without one.
        if (std::optional<std::string> text = CodePageReading()) return *std::move(text);
    }
    return LongerReading();
}

std::string CColumnValue::Utf16Reading() const {
    // Most texts are short and ASCII: their characters without a conversion.
    // At an odd length the byte left over is half a character, which the
    // ASCII reading would take for one.
    if (m_length % 2 == 0 && m_data[1] == 0 && m_length <= 2 * kShortText) {
        char shortText[kShortText];
        const size_t units = AsciiUnits(m_data, m_length, shortText);
        if (units != kNotAscii) return std::string(shortText, units);
    }
    // Whole units up to the first zero unit.
    const size_t most = m_length / 2;
    size_t units = 0;
    while (units < most && (m_data[2 * units] != 0 || m_data[2 * units + 1] != 0)) ++units;
    return platform::Utf16LeToUtf8(m_data, units);
}

std::optional<std::string> CColumnValue::CodePageReading() const {
    // A text ends at its first zero character: a zero byte in the 8-bit code
    // pages (none uses one inside a character), a unit of zero bytes where a
    // character takes several (UTF-16, UTF-32), whose half unit left over at
    // the end is no character.
    const size_t unit = platform::CodePageUnitSize(m_codePage);
    size_t length = 0;
    if (unit == 1) {
        length = strnlen(reinterpret_cast<const char*>(m_data), m_length);
    } else {
        const size_t end = m_length / unit * unit;
        while (length < end && std::any_of(m_data + length, m_data + length + unit,
                                           [](uint8_t b) { return b != 0; }))
            length += unit;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(m_data), length);
    if (m_codePage == kWindows1252CodePage) return platform::Cp1252ToUtf8(bytes);
    // ASCII reads alike in most code pages, without a conversion.
    if (unit == 1 && AllAsciiBytes(m_data, static_cast<uint32_t>(length)) &&
        platform::CodePageReadsAsciiAlike(m_codePage))
        return std::string(bytes);
    return platform::CodePageToUtf8(bytes, m_codePage);
}

std::string CColumnValue::LongerReading() const {
    // Most texts are ASCII: such a text needs neither reading's length nor a
    // conversion. ASCII UTF-16 units up to a zero unit: the 8-bit reading
    // stops at the first unit's zero high byte, so the UTF-16 reading wins
    // and is those characters. ASCII bytes filling the whole value: the 8-bit
    // reading is longer (or one unit ties with a byte of the same character).
    if (m_data[1] == 0) {
        const size_t most = (size_t{m_length} + 1) / 2;
        char shortText[kShortText];
        if (most <= sizeof shortText) {
            const size_t units = AsciiUnits(m_data, m_length, shortText);
            if (units != kNotAscii) return std::string(shortText, units);
        } else {
            std::string text(most, '\0');
            const size_t units = AsciiUnits(m_data, m_length, text.data());
            if (units != kNotAscii) {
                text.resize(units);
                return text;
            }
        }
    } else if (AllAsciiBytes(m_data, m_length)) {
        return std::string(reinterpret_cast<const char*>(m_data), m_length);
    }
    // The 8-bit reading stops at the first zero byte, the UTF-16 reading at the
    // first zero unit; the zero bytes after the value end both. The longer wins,
    // the UTF-16 reading on a tie. Every Windows-1252 byte is one character.
    const size_t bytes = std::strlen(reinterpret_cast<const char*>(m_data));
    size_t units = 0;
    while (m_data[2 * units] != 0 || m_data[2 * units + 1] != 0) ++units;
    if (bytes > units)
        return platform::Cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(m_data), bytes));
    return platform::Utf16LeToUtf8(m_data, units);
}

std::string LongValueText(const uint8_t* bytes, size_t length, uint16_t codePage) {
    if (codePage != 0 && codePage != CColumnValue::kUtf16CodePage) {
        const std::string_view text(reinterpret_cast<const char*>(bytes), length);
        if (std::optional<std::string> converted = platform::CodePageToUtf8(text, codePage))
            return *std::move(converted);
    }
    return platform::Utf16LeToUtf8(bytes, length / 2);
}

std::string CColumnValue::AsHex() const {
    std::string out;
    out.reserve(size_t{m_length} * 3);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < m_length; ++i) {
        out.push_back(' ');
        out.push_back(kDigits[m_data[i] >> 4]);
        out.push_back(kDigits[m_data[i] & 0xF]);
    }
    return out;
}

int64_t HighAlignedInt64(const uint8_t* bytes, uint32_t length) {
    if (length == 0 || length > 8 || bytes == nullptr) return 0;
    uint64_t v = 0;
    for (int k = static_cast<int>(length) - 1; k >= 0; --k) v = (v << 8) | bytes[k];
    return static_cast<int64_t>(v << (8 * (8 - length)));
}

platform::FileTime CColumnValue::AsFileTime() const {
    if (m_length != 8) return 0;
    const auto ft = static_cast<platform::FileTime>(AsInt64());
    return platform::FileTimeToLocalDate(ft).valid ? ft : 0;
}

namespace {

// The decimal text of a FILETIME when its local date is valid and after
// 1900; empty otherwise.
std::string DecimalDateText(int64_t ft) {
    const platform::LocalDate d =
        platform::FileTimeToLocalDate(static_cast<platform::FileTime>(ft));
    if (!d.valid || d.year <= 1900) return {};
    return platform::FileTimeDecimalText(ft);
}

}  // namespace

std::string CColumnValue::AsDateNumber() const {
    if (m_length != 8) return {};
    return DecimalDateText(AsInt64());
}

std::string CColumnValue::AsDateText(bool raw) const {
    if (m_length == 0 || m_length > 8) return {};
    const int64_t ft = m_length == 8 ? static_cast<int64_t>(LittleEndian64(m_data))
                                     : HighAlignedInt64(m_data, m_length);
    if (raw) return DecimalDateText(ft);
    return platform::FileTimeToDateText(static_cast<platform::FileTime>(ft), 1901);
}

void CDbRecord::Append(std::unique_ptr<CColumnValue> value) {
    m_values.push_back(value ? std::move(*value) : CColumnValue());
}

void CDbRecord::RemoveAll() {
    m_values.clear();
    std::vector<uint8_t>().swap(m_bytes);
}

void CDbRecord::ShrinkToFit() {
    if (m_bytes.capacity() > m_bytes.size()) {
        // The values made by the decoder point into the buffer: they move
        // with their bytes.
        std::vector<uint8_t> exact(m_bytes.begin(), m_bytes.end());
        const uint8_t* const oldStart = m_bytes.data();
        const uint8_t* const oldEnd = oldStart + m_bytes.size();
        for (CColumnValue& v : m_values)
            if (!v.m_owned && v.m_data && v.m_data >= oldStart && v.m_data < oldEnd)
                v.m_data = exact.data() + (v.m_data - oldStart);
        m_bytes.swap(exact);
    }
    m_values.shrink_to_fit();
}

void CDbRecordBuilder::Grow(size_t size) { m_bytes.resize(std::max(size, 2 * m_bytes.size())); }

void CDbRecordBuilder::GrowSlots(size_t size) {
    m_slots.resize(std::max<size_t>({size, 2 * m_slots.size(), 64}));
}

std::unique_ptr<CDbRecord> CDbRecordBuilder::Build(std::unique_ptr<CDbRecord> storage) {
    std::unique_ptr<CDbRecord> record;
    if (storage) {
        // The record takes the gathered bytes and leaves its old buffer to
        // be filled next: neither is copied nor allocated again.
        record = std::move(storage);
        record->m_bytes.swap(m_bytes);
        record->m_bytes.resize(m_used);
    } else {
        // A record of its own gets a buffer of its size; the builder keeps
        // its own for the next one.
        record = std::make_unique<CDbRecord>();
        record->m_bytes.assign(m_bytes.begin(), m_bytes.begin() + static_cast<ptrdiff_t>(m_used));
    }
    std::vector<CColumnValue>& values = record->m_values;
    values.resize(m_count);
    uint8_t* const bytes = record->m_bytes.data();
    CColumnValue* value = values.data();
    // Length, mark, ownership and code page lie alike in both.
    static_assert(offsetof(Slot, codePage) - offsetof(Slot, length) + sizeof(uint16_t) == 8);
    static_assert(offsetof(CColumnValue, m_codePage) - offsetof(CColumnValue, m_length) ==
                  offsetof(Slot, codePage) - offsetof(Slot, length));
    static_assert(offsetof(CColumnValue, m_mark) - offsetof(CColumnValue, m_length) ==
                  offsetof(Slot, mark) - offsetof(Slot, length));
    static_assert(offsetof(CColumnValue, m_owned) - offsetof(CColumnValue, m_length) ==
                  offsetof(Slot, owned) - offsetof(Slot, length));
    const Slot* const end = m_slots.data() + m_count;
    for (const Slot* slot = m_slots.data(); slot != end; ++slot, ++value) {
        value->Release();
        value->m_data = slot->length == 0 ? nullptr : bytes + slot->offset;
        std::memcpy(&value->m_length, &slot->length, 8);
    }
    Clear();
    return record;
}

std::string CDbRecord::GetString(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsString() : std::string();
}

std::string CDbRecord::GetHex(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsHex() : std::string();
}

platform::FileTime CDbRecord::GetFileTime(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsFileTime() : 0;
}

std::string CDbRecord::GetDateNumber(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsDateNumber() : std::string();
}

std::string CDbRecord::GetDateText(int i, bool raw) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsDateText(raw) : std::string();
}

int64_t CDbRecord::GetInt64(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? HighAlignedInt64(v->Data(), v->Length()) : 0;
}

std::string CDbRecord::GetAddressList(int i) const {
    const CColumnValue* v = GetValue(i);
    return v ? v->AsAddressList() : std::string();
}
