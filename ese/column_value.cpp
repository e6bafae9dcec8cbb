#include "ese/column_value.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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
}

void CColumnValue::Free() {
    Release();
    m_data = nullptr;
    m_owned = false;
    m_length = 0;
    m_mark = LongValueMark::kUnknown;
}

std::unique_ptr<CColumnValue> CColumnValue::Clone() const {
    auto copy = std::make_unique<CColumnValue>(m_data, m_length);
    copy->m_mark = m_mark;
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

std::string CColumnValue::AsString() const {
    if (m_length == 0) return {};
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

std::string CColumnValue::AsDateNumber() const {
    if (m_length != 8) return {};
    const int64_t ft = AsInt64();
    const platform::LocalDate d =
        platform::FileTimeToLocalDate(static_cast<platform::FileTime>(ft));
    if (!d.valid || d.year <= 1900) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, ft);
    return buf;
}

std::string CColumnValue::AsDateText(bool raw) const {
    if (m_length == 0 || m_length > 8) return {};
    const int64_t ft = HighAlignedInt64(m_data, m_length);
    const platform::LocalDate d =
        platform::FileTimeToLocalDate(static_cast<platform::FileTime>(ft));
    if (!d.valid || d.year <= 1900) return {};
    if (raw) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRId64, ft);
        return buf;
    }
    return platform::FormatDateText(d);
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

CColumnValue* CDbRecord::GetValue(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_values.size()) return nullptr;
    return &m_values[static_cast<size_t>(i)];
}

void CDbRecordBuilder::Add(const uint8_t* bytes, uint32_t length,
                           CColumnValue::LongValueMark mark) {
    if (length == 0 || bytes == nullptr) {
        AddEmpty(mark);
        return;
    }
    const size_t offset = m_used;
    const size_t end = offset + length + 3;
    if (end > m_bytes.size()) m_bytes.resize(std::max(end, 2 * m_bytes.size()));
    uint8_t* at = m_bytes.data() + offset;
    std::memcpy(at, bytes, length);
    at[length] = at[length + 1] = at[length + 2] = 0;
    m_used = end;
    m_slots.push_back({offset, length, mark});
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
    values.resize(m_slots.size());
    uint8_t* const bytes = record->m_bytes.data();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = m_slots[i];
        values[i].Borrow(slot.length == 0 ? nullptr : bytes + slot.offset, slot.length, slot.mark);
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
