/*
 * Builds the details text for journal, task, calendar, contact and distribution-list items from
 * one decoded message record. A Columns view finds each column by name in the table definition
 * and, when a reader is given, swaps a long-value reference for its separately read value, reading
 * each column at most once per view. Each Format function chains AppendLabelLine, which drops
 * empty values, so the text holds only lines that have a value, in the order the calls are made.
 * Contacts and distribution lists share one table of label, rule and column rows, followed by two
 * date lines. FormatItemDetails picks the formatter by item type code.
 */
#include "engine/item_details.h"

#include <cstdint>
#include <map>
#include <string_view>

#include "engine/item_class.h"
#include "ese/column_value.h"
#include "ese/table_schema.h"
#include "platform/file_time.h"

namespace {

// Reads the message record's columns by name; a column the table lacks reads
// empty, one kept as a separated long value reads as the bytes read for it.
class Columns {
public:
    // Holds references only, so the table, record and reader must outlive the view; each Format
    // function keeps its view on the stack for that reason.
    Columns(const CTableDef& table, const CDbRecord& record, const SeparatedReader& read)
        : m_table(table), m_record(record), m_read(read) {}

    std::string Text(const char* name) const {
        const CColumnValue* v = Value(name);
        return v ? v->AsString() : std::string();
    }
    std::string Date(const char* name) const {
        const CColumnValue* v = Value(name);
        return v ? v->AsDateText(false) : std::string();
    }
    std::string AddressList(const char* name) const {
        const CColumnValue* v = Value(name);
        return v ? v->AsAddressList() : std::string();
    }
    platform::FileTime FileTime(const char* name) const {
        const CColumnValue* v = Value(name);
        // A missing column reads as FILETIME 0, which AppendDateLine treats as no date, so no line
        // is written.
        return v ? v->AsFileTime() : 0;
    }
    // The first column's text, or the second's when the first is empty.
    std::string TextElse(const char* first, const char* second) const {
        std::string value = Text(first);
        return value.empty() ? Text(second) : value;
    }
    // The column's text, or the other column's when the first is exactly "SMTP"
    // (an address type standing where the address belongs).
    std::string SmtpOr(const char* name, const char* other) const {
        std::string value = Text(name);
        return value == "SMTP" ? Text(other) : value;
    }

private:
    // The column's value; a long value is read once.
    const CColumnValue* Value(const char* name) const {
        const int index = m_table.FindColumn(name);
        const CColumnValue* v = m_record.GetValue(index);
        // A value that is not a long-value reference, or any value when no reader was given, is
        // returned as stored; without a reader a reference therefore reads as its reference bytes.
        if (!v || !v->IsLongValueReference() || !m_read) return v;
        // Cached by column index, so a column asked for twice is read once. FirstEmailAddress and
        // the "Email Address" lines both read "S81b0", and SmtpOr may read a second column. A
        // reader that returns null leaves the entry empty: the column reads as empty, and the next
        // request calls the reader again.
        std::unique_ptr<CColumnValue>& read = m_separated[index];
        if (!read) read = m_read(*v);
        return read.get();
    }

    const CTableDef& m_table;
    const CDbRecord& m_record;
    const SeparatedReader& m_read;
    // Mutable so the const accessors can fill the cache.
    mutable std::map<int, std::unique_ptr<CColumnValue>> m_separated;
};

// The first e-mail address of a contact, from the first of several columns
// that has one; a display form "Name (address)" gives the address alone.
std::string FirstEmailAddress(const Columns& c) {
    std::string value = c.SmtpOr("S81b0", "S81b1");
    // The fallback columns are tried in this order, and only while every earlier column was empty.
    for (const char* fallback : {"S818c", "S818f", "S802f", "S802c", "S803b", "N81dc", "N81cf",
                                 "S801f", "S8010", "S3003"}) {
        if (!value.empty()) break;
        value = c.Text(fallback);
    }
    // Example: "Ann Lee (ann@host)" has '(' at index 8, so the result is "ann@host". A value that
    // starts with '(' (open == 0) is kept whole. After the first '(' only the parentheses are
    // dropped, so trailing text is kept: "A (b) c" becomes "b c".
    const size_t open = value.find('(');
    if (open != std::string::npos && open > 0) {
        std::string address;
        for (char ch : std::string_view(value).substr(open))
            if (ch != '(' && ch != ')') address.push_back(ch);
        value = address;
    }
    return value;
}

enum LineRule {
    kText,              // the column's text
    kTextElse,          // the column's text, else the other column's
    kUnlessOther,       // the column's text, only when the other column is empty
    kSmtpOr,            // the column's text, or the other column's when it is "SMTP"
    kEmail1,            // the first e-mail address
    kDistributionList,  // address list of the column, else of the other (lists only)
};

struct ContactLine {
    const char* label;  // shown as stored, trailing blanks included
    LineRule rule;
    const char* column;
    const char* other;
};

// Lines appear in this row order. The trailing blanks in labels pad the text before " : ".
// "Contacts" appears twice with different columns, so a record with both gets two lines.
constexpr ContactLine kContactLines[] = {
    {"First Name", kText, "S3a06", ""},
    {"Last Name", kText, "S3a11", ""},
    {"Company", kText, "S3a16", ""},
    {"Job Title", kText, "S3a17", ""},
    {"Middle Name", kText, "S3a44", ""},
    {"File As 1", kText, "S81c2", ""},
    {"File As 2", kText, "S70", ""},
    {"Full Name", kText, "S3001", ""},
    {"Phone Number Callback    ", kText, "S3a02", ""},
    {"Phone Number Primary     ", kText, "S3a1a", ""},
    {"Phone Number Busness 2   ", kText, "S3a1b", ""},
    {"Phone Number Radio       ", kText, "S3a1d", ""},
    {"Phone Number Car         ", kText, "S3a1e", ""},
    {"Phone Number Other       ", kText, "S3a1f", ""},
    {"Phone Number Pager       ", kText, "S3a21", ""},
    {"Phone Number Other fax   ", kText, "S3a23", ""},
    {"Phone Number Home fax    ", kText, "S3a25", ""},
    {"Phone Number Telex       ", kText, "S3a2c", ""},
    {"Phone Number Isdn        ", kText, "S3a2d", ""},
    {"Phone Number Assistent   ", kText, "S3a2e", ""},
    {"Phone Number Home 2      ", kText, "S3a2f", ""},
    {"Phone Number Tty/dd      ", kText, "S3a4b", ""},
    {"Phone Number Company     ", kText, "S3a57", ""},
    {"Phone Number Busness     ", kText, "S3a08", ""},
    {"Phone Number Home        ", kText, "S3a09", ""},
    {"Phone Number Mobile      ", kText, "S3a1c", ""},
    {"Phone Number Busness fax  ", kText, "S3a24", ""},
    {"Busness Address po box        ", kTextElse, "S3a2b", "S809f"},
    {"Busness Address contry/region ", kTextElse, "S3a26", "S808d"},
    {"Busness Address city          ", kTextElse, "S3a27", "S8097"},
    {"Busness Address state/province ", kTextElse, "S3a28", "S80a5"},
    {"Busness Address street        ", kTextElse, "S3a29", "S80a6"},
    {"Busness Address zip/postal code       ", kTextElse, "S3a2a", "S809e"},
    {"Busness Full Address 1", kText, "S80a7", ""},
    {"Busness Full Address 2", kUnlessOther, "S3a15", "S80a7"},
    {"Home Address street         ", kText, "S3a5d", ""},
    {"Home Address city         ", kText, "S3a59", ""},
    {"Home Address contry/region  ", kText, "S3a5a", ""},
    {"Home Address zip/postal code    ", kText, "S3a5b", ""},
    {"Home Address state/province ", kText, "S3a5c", ""},
    {"Home Address po box         ", kText, "S3a5e", ""},
    {"Home Address Full", kText, "S8095", ""},
    {"Home Address location\t", kText, "S3a0d", ""},
    {"Other Address street        ", kText, "S3a63", ""},
    {"Other Address city         ", kText, "S3a5f", ""},
    {"Other Address contry/region ", kText, "S3a60", ""},
    {"Other Address zip/postal code", kText, "S3a61", ""},
    {"Other Address stat/province  ", kText, "S3a62", ""},
    {"Other po box         ", kText, "S3a64", ""},
    {"Other Address Full", kText, "S809c", ""},
    {"Email Address 1   ", kEmail1, "S81b0", "S81b1"},
    {"Email Address 2   ", kSmtpOr, "S81b5", "S81b6"},
    {"Email Address 3 ", kSmtpOr, "S81ba", "S81bb"},
    {"Email Address 2 display as ", kText, "S81b4", ""},
    {"Email Address 3 display as ", kText, "S81b9", ""},
    {"Webpage Address 1 ", kText, "S3a51", ""},
    {"Webpage Address 2", kText, "S8258", ""},
    {"Im Address", kText, "S824c", ""},
    {"Categories         ", kText, "MS80db", ""},
    {"Contacts         ", kText, "MS819b", ""},
    {"Contacts         ", kText, "S8231", ""},
    {"Department     ", kText, "S3a18", ""},
    {"Office         ", kText, "S3a19", ""},
    {"Profession     ", kText, "S3a46", ""},
    {"Manager's Name  ", kText, "S3a4e", ""},
    {"Assistent Name  ", kText, "S3a30", ""},
    {"Nicek Name         ", kText, "S3a4f", ""},
    {"Spouse Name        ", kText, "S3a48", ""},
    {"Nick name title    ", kText, "S3a45", ""},
    {"Nick name suffix   ", kText, "S3a05", ""},
    {"Interne Free busy address", kText, "S8106", ""},
    {"Goverment Id Number         ", kText, "S3a07", ""},
    {"Org Id Number         ", kText, "S3a10", ""},
    {"Hobbies      ", kText, "S3a43", ""},
    {"Referred By Name         ", kText, "S3a47", ""},
    {"Computer Network Name       ", kText, "S3a49", ""},
    {"Customer id         ", kText, "S3a4a", ""},
    {"Ftp", kText, "S3a4c", ""},
    {"Home Page", kText, "S3a50", ""},
    {"Children Name       ", kText, "MS3a58", ""},
    {"followup flag       ", kText, "S8027", ""},
    {"personal field language     ", kText, "S3a0c", ""},
    {"Distribution list email", kDistributionList, "N67b6", "N67b5"},
};

std::string ContactLineValue(const Columns& c, const ContactLine& line, bool contact) {
    // The contact flag matters only to kDistributionList. All other rules ignore it.
    switch (line.rule) {
        case kText:
            return c.Text(line.column);
        case kTextElse:
            return c.TextElse(line.column, line.other);
        case kUnlessOther:
            // "Busness Full Address 2" shows "S3a15" only when "S80a7" is empty, so it never
            // repeats beside a filled "Busness Full Address 1".
            return c.Text(line.other).empty() ? c.Text(line.column) : std::string();
        case kSmtpOr:
            return c.SmtpOr(line.column, line.other);
        case kEmail1:
            return FirstEmailAddress(c);
        case kDistributionList: {
            // A contact gets an empty value here, which AppendLabelLine then skips.
            if (contact) return {};
            std::string value = c.AddressList(line.column);
            return value.empty() ? c.AddressList(line.other) : value;
        }
    }
    // Reached only for a rule value outside the enum.
    return {};
}

// A date line of a contact; only a FILETIME whose two 32-bit halves are both
// non-zero counts as a date.
std::string AppendDateLine(const std::string& text, platform::FileTime ft, const char* label) {
    // Both halves must be non-zero. A time whose low 32 bits are all zero, such as
    // 0x01D9000000000000, gets no line, and neither does 0. The label passed in already carries
    // its own " : ", unlike AppendLabelLine.
    if ((ft & 0xFFFFFFFFu) == 0 || (ft >> 32) == 0) return text;
    return text + label + platform::FormatDateText(platform::FileTimeToLocalDate(ft)) + "\r\n";
}

}  // namespace

std::string AppendLabelLine(const std::string& text, const std::string& value,
                            const std::string& label) {
    // The text is copied and extended on every call, so a chain of n lines copies the growing text
    // n times.
    if (value.empty()) return text;
    return text + label + " : " + value + "\r\n";
}

std::string FormatJournalDetails(const CTableDef& table, const CDbRecord& record,
                                 const SeparatedReader& read) {
    const Columns c(table, record, read);
    // The date from "T8241" is used, or the one from "T8240" when that comes out empty.
    std::string date = c.Date("T8241");
    if (date.empty()) date = c.Date("T8240");
    std::string text;
    // Line order here fixes the order in the output; labels are written exactly as given.
    text = AppendLabelLine(text, c.TextElse("S8242", "S82c0"), "Entry Type");
    text = AppendLabelLine(text, c.Text("MS813a"), "Company");
    text = AppendLabelLine(text, date, "Start Date Time");
    text = AppendLabelLine(text, c.Text("MS80db"), "Catgories");
    return text;
}

std::string FormatTaskDetails(const CTableDef& table, const CDbRecord& record,
                              const SeparatedReader& read) {
    const Columns c(table, record, read);
    std::string text;
    text = AppendLabelLine(text, c.Text("S8122"), "Onower");
    text = AppendLabelLine(text, c.Text("S814a"), "Milage");
    text = AppendLabelLine(text, c.Text("S808b"), "Billing Information");
    text = AppendLabelLine(text, c.Text("MS813a"), "Compnies");
    // "MS819b" is used, or "S8231" when the first reads empty. Calendar items use the same pair.
    text = AppendLabelLine(text, c.TextElse("MS819b", "S8231"), "Contacts");
    text = AppendLabelLine(text, c.Text("MS80db"), "Catagories");
    text = AppendLabelLine(text, c.Date("T8198"), "Start Date time");
    text = AppendLabelLine(text, c.Date("T811f"), "Due Date Time");
    return text;
}

std::string FormatCalendarDetails(const CTableDef& table, const CDbRecord& record,
                                  const SeparatedReader& read) {
    const Columns c(table, record, read);
    std::string text;
    text = AppendLabelLine(text, c.TextElse("MS819b", "S8231"), "Contact");
    // Location comes from "S810c", else "S812c"; the "Gmt" line likewise falls back from "S8201"
    // to "S81da".
    text = AppendLabelLine(text, c.TextElse("S810c", "S812c"), "Location");
    text = AppendLabelLine(text, c.TextElse("S8201", "S81da"), "Gmt");
    return text;
}

std::string FormatContactDetails(const CTableDef& table, const CDbRecord& record, bool contact,
                                 const SeparatedReader& read) {
    const Columns c(table, record, read);
    std::string text;
    for (const ContactLine& line : kContactLines)
        text = AppendLabelLine(text, ContactLineValue(c, line, contact), line.label);
    // The date lines always come after all table lines, Birthday before the other.
    text = AppendDateLine(text, c.FileTime("T3a42"), "Birthday : ");
    text = AppendDateLine(text, c.FileTime("T3a41"), "Aniverciry : ");
    return text;
}

bool HasDetailsText(int32_t itemType) {
    // Mail and sticky notes have no details text. This list must stay in step with the cases of
    // FormatItemDetails, so that a type said to have details gets a text.
    return itemType == kItemJournal || itemType == kItemTask || itemType == kItemCalendar ||
           itemType == kItemContact || itemType == kItemDistributionList;
}

std::string FormatItemDetails(int32_t itemType, const CTableDef& table, const CDbRecord& record,
                              const SeparatedReader& read) {
    switch (itemType) {
        case kItemJournal:
            return FormatJournalDetails(table, record, read);
        case kItemTask:
            return FormatTaskDetails(table, record, read);
        case kItemCalendar:
            return FormatCalendarDetails(table, record, read);
        case kItemContact:
            // The same formatter serves both types. Only the flag differs, and it enables the
            // "Distribution list email" line for lists.
            return FormatContactDetails(table, record, true, read);
        case kItemDistributionList:
            return FormatContactDetails(table, record, false, read);
        default:
            // Any other code, including mail and sticky notes, gives an empty text without reading
            // the record.
            return {};
    }
}
