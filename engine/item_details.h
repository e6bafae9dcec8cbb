#pragma once
// Details texts of journal entries, tasks, calendar items, contacts and
// distribution lists: one "label : value\r\n" line per property that has a
// value, read from the item's decoded message record.

#include <string>

class CTableDef;
class CDbRecord;

// text followed by label, " : ", value and "\r\n"; text alone when value is empty.
std::string AppendLabelLine(const std::string& text, const std::string& value,
                            const std::string& label);

std::string FormatJournalDetails(const CTableDef& table, const CDbRecord& record);
std::string FormatTaskDetails(const CTableDef& table, const CDbRecord& record);
std::string FormatCalendarDetails(const CTableDef& table, const CDbRecord& record);

// contact is set for a contact and clear for a distribution list, which alone
// gets the "Distribution list email" line.
std::string FormatContactDetails(const CTableDef& table, const CDbRecord& record, bool contact);
