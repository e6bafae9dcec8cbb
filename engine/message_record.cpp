// The message record: what the extraction needs of the wanted message row,
// copied out before the reader frees the row.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "engine/item_details.h"
#include "engine/item_record.h"
#include "ese/address_list.h"
#include "ese/table_schema.h"

namespace {

// The columns the eleven buffers are copied from, in field order.
constexpr const char* kBufferColumns[] = {"N8223", "N8212", "S1000", "N826f", "N81e9", "N1013",
                                          "N683c", "N1009", "F6659", "N67b3", "N67b4"};

// The sender of the four sender columns' values: a text with an address
// beats an earlier one that is only a name, so the later ones are read only
// while no address is found.
std::string PickSender(const std::array<ByteView, 4>& values) {
    std::string firstName;
    for (const ByteView& value : values) {
        std::string text = SenderBlobText(value);
        if (text.find('@') != std::string::npos) return text;
        if (firstName.empty()) firstName = std::move(text);
    }
    return firstName;
}

// A copy of every value of the record, as marked there, when one of them is
// a long-value reference; null otherwise.
std::unique_ptr<CDbRecord> CopyIfSeparated(const CDbRecord& record) {
    const int count = static_cast<int>(record.GetCount());
    int i = 0;
    while (i < count && !record.GetValue(i)->IsLongValueReference()) ++i;
    if (i == count) return nullptr;
    auto copy = std::make_unique<CDbRecord>();
    for (i = 0; i < count; ++i) copy->Append(record.GetValue(i)->Clone());
    return copy;
}

// The first size of a sender row table's slots, which stay at most half full.
constexpr size_t kFirstSlotCount = 64;

}  // namespace

std::array<std::unique_ptr<CColumnValue>*, 11> ItemRecord::Buffers() {
    return {&textBody1, &textBody2,     &textBody3,    &textBody4,      &textBody5, &htmlBody1,
            &htmlBody2, &rtfCompressed, &stmRangeList, &attachmentKeys, &recipients};
}

void ItemRecord::Reset(bool freeOnly) {
    dateText.clear();
    deliveryTime = 0;
    detailsText.clear();
    sender.clear();
    separatedSenders.clear();
    detailsRecord.reset();
    for (std::unique_ptr<CColumnValue>* slot : Buffers()) {
        slot->reset();
        if (!freeOnly) *slot = std::make_unique<CColumnValue>();
    }
}

SenderColumns SenderColumnsOf(const CTableDef& table) {
    // A listing's sender lookups ask this of every row of the same table:
    // the positions are found once and kept while the table's columns are
    // the same ones (checked by count and by the names at the positions).
    static constexpr const char* kNames[5] = {"N67b0", "N67b5", "N67b6", "L3fde", "N6776"};
    thread_local const CTableDef* cachedTable = nullptr;
    thread_local size_t cachedCount = 0;
    thread_local SenderColumns cached;
    const auto& columns = table.primary.Columns();
    bool same = cachedTable == &table && cachedCount == columns.size();
    for (size_t i = 0; same && i < 5; ++i) {
        const int at = cached.positions[i];
        same = at < 0 || columns[static_cast<size_t>(at)].name == kNames[i];
    }
    if (!same) {
        for (size_t i = 0; i < 5; ++i) cached.positions[i] = table.FindColumn(kNames[i]);
        cachedTable = &table;
        cachedCount = columns.size();
    }
    return cached;
}

std::string PickSenderAddress(const CDbRecord& record, const SenderColumns& columns) {
    std::array<ByteView, 4> values;
    for (size_t i = 0; i < values.size(); ++i)
        if (const CColumnValue* v = record.GetValue(columns.positions[i + 1])) values[i] = v->View();
    return PickSender(values);
}

std::string PickSenderAddress(const CTableDef& table, const CDbRecord& record) {
    return PickSenderAddress(record, SenderColumnsOf(table));
}

void SenderRows::Clear() {
    m_bytes.clear();
    m_rows.clear();
    // A whole body table's slots are given back rather than emptied.
    if (m_slots.size() > 16 * kFirstSlotCount)
        std::vector<uint32_t>().swap(m_slots);
    else
        std::fill(m_slots.begin(), m_slots.end(), 0u);
    wholeBodyTableRead = false;
}

size_t SenderRows::SlotOf(int64_t key) const {
    // Fibonacci hashing: keys of one folder differ in their low bits.
    const size_t mask = m_slots.size() - 1;
    size_t slot = static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (m_slots[slot] != 0 && m_rows[m_slots[slot] - 1].key != key) slot = (slot + 1) & mask;
    return slot;
}

void SenderRows::Grow() {
    std::vector<uint32_t> old(std::max(kFirstSlotCount, 2 * m_slots.size()), 0u);
    old.swap(m_slots);
    for (const uint32_t index : old)
        if (index != 0) m_slots[SlotOf(m_rows[index - 1].key)] = index;
}

void SenderRows::Add(const CDbRecord& record) {
    const CColumnValue* id = record.GetValue(columns.positions[0]);
    if (!id || id->Length() != 8) return;
    uint64_t key = 0;
    for (uint32_t i = 0; i < 8; ++i) key = (key << 8) | id->Data()[i];
    if (key == 0) return;

    Row row{static_cast<int64_t>(key), m_bytes.size(), {}, {}};
    for (size_t i = 0; i < 4; ++i) {
        const CColumnValue* v = record.GetValue(columns.positions[i + 1]);
        if (!v || v->IsEmpty()) continue;
        row.lengths[i] = v->Length();
        row.marks[i] = v->GetLongValueMark();
        m_bytes.insert(m_bytes.end(), v->Data(), v->Data() + v->Length());
    }
    if (2 * (m_rows.size() + 1) > m_slots.size()) Grow();
    m_rows.push_back(row);
    m_slots[SlotOf(row.key)] = static_cast<uint32_t>(m_rows.size());
}

const SenderRows::Row* SenderRows::Find(int64_t key) const {
    if (m_slots.empty()) return nullptr;
    const uint32_t index = m_slots[SlotOf(key)];
    return index != 0 ? &m_rows[index - 1] : nullptr;
}

std::string SenderRows::Pick(int64_t key) const {
    const Row* row = Find(key);
    if (!row) return {};
    std::array<ByteView, 4> values;
    size_t offset = row->offset;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = ByteView(m_bytes.data() + offset, row->lengths[i]);
        offset += row->lengths[i];
    }
    return PickSender(values);
}

bool SenderRows::HasSeparated(int64_t key) const {
    // Asked for every row whose sender is looked up: judged from the row's
    // marks and lengths, without copies of its values.
    const Row* row = Find(key);
    if (!row) return false;
    for (size_t i = 0; i < 4; ++i)
        if (CColumnValue::IsLongValueReference(row->marks[i], row->lengths[i])) return true;
    return false;
}

std::vector<std::unique_ptr<CColumnValue>> SenderRows::Values(int64_t key) const {
    std::vector<std::unique_ptr<CColumnValue>> values;
    const Row* row = Find(key);
    if (!row) return values;
    size_t offset = row->offset;
    for (size_t i = 0; i < 4; ++i) {
        auto& v = values.emplace_back(
            std::make_unique<CColumnValue>(m_bytes.data() + offset, row->lengths[i]));
        v->SetLongValueMark(row->marks[i]);
        offset += row->lengths[i];
    }
    return values;
}

std::string PickSenderAddress(const std::vector<std::unique_ptr<CColumnValue>>& values) {
    std::array<ByteView, 4> views;
    for (size_t i = 0; i < views.size() && i < values.size(); ++i)
        if (values[i]) views[i] = values[i]->View();
    return PickSender(views);
}

void LoadMessageDetail(const CTableDef& table, const CDbRecord& record, ItemRecord* item) {
    const int deliveryColumn = table.FindColumn("T39");
    std::string dateText = record.GetDateText(deliveryColumn, false);
    if (!item) return;

    // Several matching rows each start from a reset record: the last one wins.
    item->Reset(false);
    item->dateText = std::move(dateText);
    // The same moment the date text shows, for what needs it whole.
    item->deliveryTime = static_cast<uint64_t>(record.GetInt64(deliveryColumn));

    const auto buffers = item->Buffers();
    for (size_t i = 0; i < buffers.size(); ++i)
        (*buffers[i])->Assign(record.GetValue(table.FindColumn(kBufferColumns[i])));

    item->sender = PickSenderAddress(table, record);
    // A sender column kept as a long value reads as its reference here: the
    // four values are kept for the sender to be picked again.
    const SenderColumns senderColumns = SenderColumnsOf(table);
    const auto separated = [&](int position) {
        const CColumnValue* v = record.GetValue(position);
        return v && v->IsLongValueReference();
    };
    if (std::any_of(senderColumns.positions + 1, senderColumns.positions + 5, separated))
        for (int i = 1; i < 5; ++i) {
            const CColumnValue* v = record.GetValue(senderColumns.positions[i]);
            item->separatedSenders.push_back(v ? v->Clone() : nullptr);
        }

    if (!HasDetailsText(item->itemType)) return;
    // No long value is read inside the walk: a text kept as one reads as its
    // reference here, and the record is kept for the details to be
    // formatted again once its long values can be read.
    item->detailsText = FormatItemDetails(item->itemType, table, record, {});
    item->detailsRecord = CopyIfSeparated(record);
}
