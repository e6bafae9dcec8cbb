#pragma once
// One value taken out of a page (a column of a record, a key, a prefix, a
// long-value chunk, a default value) and the decoded records made of them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ese/byte_view.h"
#include "platform/file_time.h"

// Bytes with their length. The bytes of a non-empty value are always
// followed by three zero bytes that the length does not count, so the value
// reads as 8-bit or UTF-16 text whatever its length. A value owns its bytes,
// except the values of a decoded record, whose bytes all lie in one buffer of
// the record (one allocation per record instead of one per column); such a
// value is valid while its record lives, and setting it makes it own a copy.
class CColumnValue {
public:
    // The code page of a text kept as UTF-16 LE.
    static constexpr uint16_t kUtf16CodePage = 1200;

    CColumnValue() = default;
    CColumnValue(const uint8_t* bytes, uint32_t length) { SetData(bytes, length); }
    CColumnValue(const CColumnValue&) = delete;
    CColumnValue& operator=(const CColumnValue&) = delete;
    // A moved-from value is empty (a length without bytes would be read).
    CColumnValue(CColumnValue&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_length(std::exchange(other.m_length, 0)),
          m_mark(std::exchange(other.m_mark, LongValueMark::kUnknown)),
          m_owned(std::exchange(other.m_owned, false)),
          m_codePage(std::exchange(other.m_codePage, 0)) {}
    CColumnValue& operator=(CColumnValue&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_length = std::exchange(other.m_length, 0);
            m_mark = std::exchange(other.m_mark, LongValueMark::kUnknown);
            m_owned = std::exchange(other.m_owned, false);
            m_codePage = std::exchange(other.m_codePage, 0);
        }
        return *this;
    }
    ~CColumnValue() { Release(); }

    // What a tagged value's flag byte said: whether the bytes are a reference
    // to a separated long value or the value itself. Values read without a
    // flag byte leave it unknown. Copies carry it; Free resets it.
    enum class LongValueMark : uint8_t { kUnknown, kSeparated, kInline };
    void SetLongValueMark(LongValueMark mark) { m_mark = mark; }
    LongValueMark GetLongValueMark() const { return m_mark; }
    // Whether the bytes are a reference to a separated long value (its id
    // in the first four bytes) rather than the value itself, as the record
    // marked it: a tagged value only when its flag byte says so (one stored
    // without a flag byte never is), a fixed or variable one never. Only a
    // value that no record marked (one made by a caller) is judged by its
    // length: a reference is 6 bytes or shorter.
    bool IsLongValueReference() const { return IsLongValueReference(m_mark, m_length); }
    // The same rule for bytes of that length kept with that mark.
    static bool IsLongValueReference(LongValueMark mark, uint32_t length) {
        if (mark != LongValueMark::kUnknown) return mark == LongValueMark::kSeparated;
        return length != 0 && length <= kLongValueReferenceMax;
    }
    static constexpr uint32_t kLongValueReferenceMax = 6;

    // The code page of the column the value was read from, as the catalog
    // gives it for a text column (1200 UTF-16, 1252, 1251, 932...); 0 when
    // the column is no text column or its catalog row names none, and for
    // values read without a column. Copies carry it; Free resets it.
    void SetCodePage(uint16_t codePage) { m_codePage = codePage; }
    uint16_t CodePage() const { return m_codePage; }

    void SetData(const uint8_t* bytes, uint32_t length);
    void Assign(const CColumnValue* other);
    void Free();
    // A new value holding its own copy of this one's bytes (as SetData makes it).
    std::unique_ptr<CColumnValue> Clone() const;

    const uint8_t* Data() const { return m_data; }
    uint8_t* MutableData() { return m_data; }
    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // The checked view of the value's bytes.
    ByteView View() const { return ByteView(m_data, m_length); }

    uint8_t FirstByte() const;
    // The first four bytes as a little-endian number; fewer bytes fill the
    // low-order end, an empty value gives 0.
    uint32_t LowU32() const;
    int64_t AsInt64() const;
    // The value as text: read by its code page when it has one (UTF-16 LE for
    // 1200, any other through the system's converter), else as the longer of
    // its 8-bit (Windows-1252) and UTF-16 readings. Always valid UTF-8.
    std::string AsString() const;
    std::string AsHex() const;
    platform::FileTime AsFileTime() const;
    std::string AsDateNumber() const;
    std::string AsDateText(bool raw) const;

    // Address lists of recipient and sender blobs.
    std::string ParseAddressList() const;
    std::string AsAddressList() const;
    std::string ReadTextAt(size_t position, size_t minChars) const;
    std::string TrimDuplicatedName(const std::string& text, size_t position) const;

private:
    friend class CDbRecordBuilder;
    friend class CDbRecord;
    // A value whose bytes (with their three zero bytes) belong to a record.
    CColumnValue(uint8_t* borrowed, uint32_t length, LongValueMark mark)
        : m_data(borrowed), m_length(length), m_mark(mark) {}
    void Release() {
        if (m_owned) delete[] m_data;
    }
    // The text readings AsString chooses from.
    std::string Utf16Reading() const;
    std::optional<std::string> CodePageReading() const;
    std::string LongerReading() const;

    uint8_t* m_data = nullptr;  // null exactly when the value is empty
    uint32_t m_length = 0;
    LongValueMark m_mark = LongValueMark::kUnknown;
    bool m_owned = false;  // whether m_data is this value's own allocation
    uint16_t m_codePage = 0;
};

// A long value's bytes as text, read as its column's values are: in the
// code page when the column names one, else as UTF-16 (how long texts are
// kept); always valid UTF-8.
std::string LongValueText(const uint8_t* bytes, size_t length, uint16_t codePage);

// The value's bytes as a 64-bit number: 8 bytes little-endian; 1 to 7 bytes
// placed, in stored order, as the most significant bytes; 0 otherwise.
int64_t HighAlignedInt64(const uint8_t* bytes, uint32_t length);

// One decoded record: one value per column of its table, in column order.
// An absent column has an empty value at its position, never a null one.
// A value's address stays the same while the record lives, unless values
// are appended after it.
class CDbRecord {
public:
    CDbRecord() = default;
    CDbRecord(const CDbRecord&) = delete;
    CDbRecord& operator=(const CDbRecord&) = delete;

    // Takes the value over (a null one appends an empty value).
    void Append(std::unique_ptr<CColumnValue> value);
    size_t GetCount() const { return m_values.size(); }
    void RemoveAll();

    // Null when the record has no value at i.
    CColumnValue* GetValue(int i) const {
        if (i < 0 || static_cast<size_t>(i) >= m_values.size()) return nullptr;
        return &m_values[static_cast<size_t>(i)];
    }
    std::string GetString(int i) const;
    std::string GetHex(int i) const;
    platform::FileTime GetFileTime(int i) const;
    std::string GetDateNumber(int i) const;
    std::string GetDateText(int i, bool raw) const;
    int64_t GetInt64(int i) const;
    std::string GetAddressList(int i) const;

    // The memory the record holds beyond its values' count: a record built
    // in the storage of an earlier one keeps that one's buffers.
    size_t Capacity() const {
        return m_bytes.capacity() + m_values.capacity() * sizeof(CColumnValue);
    }
    // Gives back what the record holds beyond what its values need.
    void ShrinkToFit();

private:
    friend class CDbRecordBuilder;
    // The bytes of the values made by the decoder, each followed by its
    // three zero bytes; values set or appended later own theirs.
    std::vector<uint8_t> m_bytes;
    // Mutable as the pointers handed out were before: a caller may set a
    // value of a record it only reads.
    mutable std::vector<CColumnValue> m_values;
};

// Gathers the values of one record, then makes the record with one buffer
// for all their bytes. Kept from record to record, its own buffers are
// reused, so decoding a record allocates the record, its value list and its
// byte buffer only.
class CDbRecordBuilder {
public:
    void Clear() {
        m_used = 0;
        m_count = 0;
    }
    void AddEmpty(CColumnValue::LongValueMark mark = CColumnValue::LongValueMark::kUnknown) {
        NewSlot() = Slot{0, 0, mark, false, 0};
    }
    void AddEmpties(size_t count) {
        if (m_count + count > m_slots.size()) GrowSlots(m_count + count);
        std::fill_n(m_slots.data() + m_count, count,
                    Slot{0, 0, CColumnValue::LongValueMark::kUnknown, false, 0});
        m_count += count;
    }
    // A copy of length bytes (an empty value when length is 0 or bytes null).
    void Add(const uint8_t* bytes, uint32_t length,
             CColumnValue::LongValueMark mark = CColumnValue::LongValueMark::kUnknown) {
        if (length == 0 || bytes == nullptr) return AddEmpty(mark);
        const size_t offset = m_used;
        const size_t end = offset + length + 3;
        if (end > m_bytes.size()) Grow(end);
        uint8_t* at = m_bytes.data() + offset;
        std::memcpy(at, bytes, length);
        at[length] = at[length + 1] = at[length + 2] = 0;
        m_used = end;
        NewSlot() = Slot{offset, length, mark, false, 0};
    }
    // The value added last is a text in that code page (its column's); the
    // others have none.
    void SetLastCodePage(uint16_t codePage) {
        if (m_count != 0) m_slots[m_count - 1].codePage = codePage;
    }
    size_t Count() const { return m_count; }
    size_t Capacity() const { return m_bytes.capacity(); }
    // The record of the values added since Clear, made in storage's buffers
    // when one is given (its values are dropped); the builder is then clear.
    std::unique_ptr<CDbRecord> Build(std::unique_ptr<CDbRecord> storage = nullptr);

private:
    // A value as it is made: after its offset the same four fields, in the
    // same places, as a value has after its bytes' address, so that Build
    // sets them with one copy.
    struct Slot {
        size_t offset;
        uint32_t length;
        CColumnValue::LongValueMark mark;
        bool owned;  // always false: the record owns the bytes
        uint16_t codePage;
    };
    void Grow(size_t size);
    // The next slot, made room for out of line: decoding a record adds one
    // per column, and the slots of the last record make room for the next.
    Slot& NewSlot() {
        if (m_count == m_slots.size()) GrowSlots(m_count + 1);
        return m_slots[m_count++];
    }
    void GrowSlots(size_t size);

    // Bytes gathered so far: the first m_used of m_bytes, whose size only
    // grows (a byte buffer's growth would otherwise zero-fill every value).
    std::vector<uint8_t> m_bytes;
    size_t m_used = 0;
    // The values added so far: the first m_count of m_slots, whose size
    // only grows.
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// An owning list of decoded records.
class CDbRecordList {
public:
    CDbRecordList() = default;
    CDbRecordList(const CDbRecordList&) = delete;
    CDbRecordList& operator=(const CDbRecordList&) = delete;

    void Append(std::unique_ptr<CDbRecord> record) {
        m_records.push_back(std::move(record));
        m_version = NextVersion();
    }
    size_t GetCount() const { return m_records.size(); }
    bool IsEmpty() const { return m_records.empty(); }
    CDbRecord* GetAt(size_t i) const { return i < m_records.size() ? m_records[i].get() : nullptr; }
    void RemoveAll() {
        m_records.clear();
        m_version = NextVersion();
    }
    // Changes with every change of the list, and no two lists ever share a
    // value: an index over the records is current while it is unchanged.
    uint64_t Version() const { return m_version; }

    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }

private:
    static uint64_t NextVersion() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }

    std::vector<std::unique_ptr<CDbRecord>> m_records;
    uint64_t m_version = NextVersion();
};
