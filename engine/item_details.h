#pragma once
// Details texts of journal entries, tasks, calendar items, contacts and
// distribution lists: one "label : value\r\n" line per property that has a
// value, read from the item's decoded message record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CColumnValue;
class CTableDef;
class CDbRecord;

// The bytes a long-value reference stands for. A text kept as a separated
// long value is read through it; without one its reference reads as stored.
using SeparatedReader = std::function<std::unique_ptr<CColumnValue>(const CColumnValue&)>;

// text followed by label, " : ", value and "\r\n"; text alone when value is empty.
std::string AppendLabelLine(const std::string& text, const std::string& value,
                            const std::string& label);

std::string FormatJournalDetails(const CTableDef& table, const CDbRecord& record,
                                 const SeparatedReader& read = {});
std::string FormatTaskDetails(const CTableDef& table, const CDbRecord& record,
                              const SeparatedReader& read = {});
std::string FormatCalendarDetails(const CTableDef& table, const CDbRecord& record,
                                  const SeparatedReader& read = {});

// contact is set for a contact and clear for a distribution list, which alone
// gets the "Distribution list email" line.
std::string FormatContactDetails(const CTableDef& table, const CDbRecord& record, bool contact,
                                 const SeparatedReader& read = {});

// Whether an item of that type has a details text.
bool HasDetailsText(int32_t itemType);
// The details text of an item of that type; empty for a type without one.
std::string FormatItemDetails(int32_t itemType, const CTableDef& table, const CDbRecord& record,
                              const SeparatedReader& read);
