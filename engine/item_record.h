#pragma once
// One message's raw display values, copied out of its decoded message record:
// the date text, the bodies and other byte values the extraction writes out
// as part files, the sender, the details text and the item type code that
// selects the details formatter.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ese/column_value.h"

class CTableDef;

struct ItemRecord {
    ItemRecord() = default;
    ItemRecord(const ItemRecord&) = delete;
    ItemRecord& operator=(const ItemRecord&) = delete;
    ~ItemRecord() { Reset(true); }

    // Empties the three texts, drops the kept values and frees the eleven
    // buffers; unless freeOnly is set, every slot then receives a new empty
    // value. itemType stays.
    void Reset(bool freeOnly);

    // The eleven buffer slots in field order, which is also the order of the
    // columns they are copied from.
    std::array<std::unique_ptr<CColumnValue>*, 11> Buffers();

    std::string dateText;                          // "T39"
    uint64_t deliveryTime = 0;                     // "T39" as stored (a FILETIME)
    std::unique_ptr<CColumnValue> textBody1;       // "N8223"
    std::unique_ptr<CColumnValue> textBody2;       // "N8212"
    std::unique_ptr<CColumnValue> textBody3;       // "S1000", the plain-text body
    std::unique_ptr<CColumnValue> textBody4;       // "N826f"
    std::unique_ptr<CColumnValue> textBody5;       // "N81e9"
    std::unique_ptr<CColumnValue> htmlBody1;       // "N1013"
    std::unique_ptr<CColumnValue> htmlBody2;       // "N683c"
    std::unique_ptr<CColumnValue> rtfCompressed;   // "N1009"
    std::unique_ptr<CColumnValue> stmRangeList;    // "F6659", ranges of the streaming file
    std::unique_ptr<CColumnValue> attachmentKeys;  // "N67b3"
    std::unique_ptr<CColumnValue> recipients;      // "N67b4"
    std::string sender;
    // The four sender columns' values, kept when one of them is a long-value
    // reference (an address list too long for the record): the sender is
    // picked again once their long values are read.
    std::vector<std::unique_ptr<CColumnValue>> separatedSenders;
    std::string detailsText;
    // The message record's values, kept for an item type with a details
    // text when one of them is a long-value reference: the details are
    // formatted again, with the long values read, once the walk is over.
    std::unique_ptr<CDbRecord> detailsRecord;
    int32_t itemType = 0;
};

// Fills item from the decoded message record: a fresh reset, the date text,
// copies of the eleven columns, the sender and, by item type, the details
// text (a text kept as a long value read as its reference) and the values it
// is formatted again from. A null item is left alone.
void LoadMessageDetail(const CTableDef& table, const CDbRecord& record, ItemRecord* item);

// The sender of a message record: the first of the address-list texts of
// "N67b5", "N67b6", "L3fde" and "N6776" that holds an "@", else the first
// that is not empty.
std::string PickSenderAddress(const CTableDef& table, const CDbRecord& record);

// Positions in a table of the message key column "N67b0" and then of the
// four sender columns in the order they are tried; -1 for a column the
// table lacks.
struct SenderColumns {
    int positions[5] = {-1, -1, -1, -1, -1};
};
SenderColumns SenderColumnsOf(const CTableDef& table);

// PickSenderAddress with the table's positions already found.
std::string PickSenderAddress(const CDbRecord& record, const SenderColumns& columns);
// PickSenderAddress of the four sender columns' values (null for a missing one).
std::string PickSenderAddress(const std::vector<std::unique_ptr<CColumnValue>>& values);

// The sender columns of message rows by message key, as a listing's sender
// lookups gather them from the pages they read: each row's stored bytes are
// kept, and a sender is picked (the address lists parsed) only for a key
// that is looked up. The last row of a key wins.
class SenderRows {
public:
    SenderColumns columns;            // positions in the rows' table
    bool wholeBodyTableRead = false;  // all the body table's rows were added

    // Forgets every row and the whole-table mark; the columns stay.
    void Clear();
    // Keeps the row under its key ("N67b0", 8 bytes read big-endian); a row
    // without one, or with key 0, which no message has, is left out.
    void Add(const CDbRecord& record);
    bool Contains(int64_t key) const { return Find(key) != nullptr; }
    // PickSenderAddress of the key's last row; empty when no row had the key.
    std::string Pick(int64_t key) const;
    // Whether a sender column of the key's last row is a long-value reference.
    bool HasSeparated(int64_t key) const;
    // The four sender columns' values of the key's last row, as marked in
    // their record; empty when no row had the key.
    std::vector<std::unique_ptr<CColumnValue>> Values(int64_t key) const;

private:
    struct Row {
        int64_t key;
        size_t offset;        // of the first column's bytes; the others follow
        uint32_t lengths[4];  // of the four sender columns, in the order tried
        CColumnValue::LongValueMark marks[4];
    };
    const Row* Find(int64_t key) const;
    size_t SlotOf(int64_t key) const;
    void Grow();

    std::vector<uint8_t> m_bytes;
    std::vector<Row> m_rows;
    // Open addressing by key: a row's index plus one, 0 for a free slot.
    std::vector<uint32_t> m_slots;
};
