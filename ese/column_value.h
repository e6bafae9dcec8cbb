#pragma once
// One value taken out of a page (a column of a record, a key, a prefix, a
// long-value chunk, a default value) and the decoded records made of them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ese/byte_view.h"
#include "platform/file_time.h"

// Owned bytes with their length. The bytes of a non-empty value are always
// followed by three zero bytes that the length does not count, so the value
// reads as 8-bit or UTF-16 text whatever its length.
class CColumnValue {
public:
    CColumnValue() = default;
    CColumnValue(const uint8_t* bytes, uint32_t length) { SetData(bytes, length); }
    CColumnValue(const CColumnValue&) = delete;
    CColumnValue& operator=(const CColumnValue&) = delete;
    // A moved-from value is empty (a length without bytes would be read).
    CColumnValue(CColumnValue&& other) noexcept
        : m_data(std::move(other.m_data)),
          m_length(std::exchange(other.m_length, 0)),
          m_mark(std::exchange(other.m_mark, LongValueMark::kUnknown)) {}
    CColumnValue& operator=(CColumnValue&& other) noexcept {
        if (this != &other) {
            m_data = std::move(other.m_data);
            m_length = std::exchange(other.m_length, 0);
            m_mark = std::exchange(other.m_mark, LongValueMark::kUnknown);
        }
        return *this;
    }

    // What a tagged value's flag byte said: whether the bytes are a reference
    // to a separated long value or the value itself. Values read without a
    // flag byte leave it unknown. Copies carry it; Free resets it.
    enum class LongValueMark : uint8_t { kUnknown, kSeparated, kInline };
    void SetLongValueMark(LongValueMark mark) { m_mark = mark; }
    LongValueMark GetLongValueMark() const { return m_mark; }
    ~CColumnValue() = default;

    void SetData(const uint8_t* bytes, uint32_t length);
    void Assign(const CColumnValue* other);
    void Free();
    // A new value holding its own copy of this one's bytes (as SetData makes it).
    std::unique_ptr<CColumnValue> Clone() const;

    const uint8_t* Data() const { return m_data.get(); }
    uint8_t* MutableData() { return m_data.get(); }
    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // The checked view of the value's bytes.
    ByteView View() const { return ByteView(m_data.get(), m_length); }

    uint8_t FirstByte() const;
    int64_t AsInt64() const;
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
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_length = 0;
    LongValueMark m_mark = LongValueMark::kUnknown;
};

// The value's bytes as a 64-bit number: 8 bytes little-endian; 1 to 7 bytes
// placed, in stored order, as the most significant bytes; 0 otherwise.
int64_t HighAlignedInt64(const uint8_t* bytes, uint32_t length);

// One decoded record: one value per column of its table, in column order.
// An absent column has an empty value at its position, never a null one.
class CDbRecord {
public:
    CDbRecord() = default;
    CDbRecord(const CDbRecord&) = delete;
    CDbRecord& operator=(const CDbRecord&) = delete;

    void Append(std::unique_ptr<CColumnValue> value) { m_values.push_back(std::move(value)); }
    size_t GetCount() const { return m_values.size(); }
    void RemoveAll() { m_values.clear(); }

    CColumnValue* GetValue(int i) const;
    std::string GetString(int i) const;
    std::string GetHex(int i) const;
    platform::FileTime GetFileTime(int i) const;
    std::string GetDateNumber(int i) const;
    std::string GetDateText(int i, bool raw) const;
    int64_t GetInt64(int i) const;
    std::string GetAddressList(int i) const;

private:
    std::vector<std::unique_ptr<CColumnValue>> m_values;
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
