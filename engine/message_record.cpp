// The message record: what the extraction needs of the wanted message row,
// copied out before the reader frees the row.

#include <string>
#include <utility>

#include "engine/item_class.h"
#include "engine/item_details.h"
#include "engine/item_record.h"
#include "ese/table_schema.h"

namespace {

// The columns the eleven buffers are copied from, in field order.
constexpr const char* kBufferColumns[] = {"N8223", "N8212", "S1000", "N826f", "N81e9", "N1013",
                                          "N683c", "N1009", "F6659", "N67b3", "N67b4"};

}  // namespace

std::array<std::unique_ptr<CColumnValue>*, 11> ItemRecord::Buffers() {
    return {&textBody1, &textBody2,     &textBody3,    &textBody4,      &textBody5, &htmlBody1,
            &htmlBody2, &rtfCompressed, &stmRangeList, &attachmentKeys, &recipients};
}

void ItemRecord::Reset(bool freeOnly) {
    dateText.clear();
    detailsText.clear();
    sender.clear();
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
    // The four columns that may carry the sender, in the order they are
    // tried: a text with an address beats an earlier one that is only a
    // name, so the later ones are read only while no address is found.
    std::string firstName;
    for (size_t i = 1; i < 5; ++i) {
        std::string text = record.GetAddressList(columns.positions[i]);
        if (text.find('@') != std::string::npos) return text;
        if (firstName.empty()) firstName = std::move(text);
    }
    return firstName;
}

std::string PickSenderAddress(const CTableDef& table, const CDbRecord& record) {
    return PickSenderAddress(record, SenderColumnsOf(table));
}

void LoadMessageDetail(const CTableDef& table, const CDbRecord& record, ItemRecord* item) {
    std::string dateText = record.GetDateText(table.FindColumn("T39"), false);
    if (!item) return;

    // Several matching rows each start from a reset record: the last one wins.
    item->Reset(false);
    item->dateText = std::move(dateText);

    const auto buffers = item->Buffers();
    for (size_t i = 0; i < buffers.size(); ++i)
        (*buffers[i])->Assign(record.GetValue(table.FindColumn(kBufferColumns[i])));

    item->sender = PickSenderAddress(table, record);

    switch (item->itemType) {
        case kItemJournal:
            item->detailsText = FormatJournalDetails(table, record);
            break;
        case kItemTask:
            item->detailsText = FormatTaskDetails(table, record);
            break;
        case kItemCalendar:
            item->detailsText = FormatCalendarDetails(table, record);
            break;
        case kItemContact:
            item->detailsText = FormatContactDetails(table, record, true);
            break;
        case kItemDistributionList:
            item->detailsText = FormatContactDetails(table, record, false);
            break;
        default:
            break;
    }
}
