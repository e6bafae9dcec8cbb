/*
 * Tests that the journal, task, calendar and contact formatters turn a message row into labelled
 * lines ending in CRLF. Each test builds a MessageRow from column names and stored bytes. The
 * helpers below write text as UTF-16LE, dates as 8-byte FILETIMEs and address blobs by hand. Each
 * expected string is compared byte for byte, so labels are spelled, spaced and padded exactly as
 * the formatters write them. The parameterized contact cases cover the e-mail fallback chain, the
 * business address columns, distribution-list blobs and date edge cases.
 */
#include "engine/item_details.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ese/column_value.h"
#include "ese/table_schema.h"
#include "platform/text_codec.h"
#include "support/message_row.h"

namespace {

using namespace std::string_literals;

// 2008-03-04 18:05:30 UTC, 13:05 in New York.
constexpr uint64_t kMarch2008 = 128491275300000000ULL;

// Text columns are given as UTF-16LE bytes, so every text value passes through here before it goes
// into a row.
std::string Text(const std::string& utf8) { return platform::Utf8ToUtf16Le(utf8); }

// Writes the FILETIME low byte first. For example, 0x01C87E1100000000 becomes 00 00 00 00 11 7E C8
// 01, which is a value whose low half is zero.
std::string Date(uint64_t fileTime) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(fileTime >> (8 * i)));
    return bytes;
}

// A sender-style address blob: header with the display name, then one address.
std::string AddressBlob(const std::string& name, const std::string& address) {
    // The s suffix makes the leading "\0\0\0\0" a std::string of four bytes; a plain literal would
    // stop at its first NUL. After those four bytes come a single length byte for the name, the
    // name, a NUL, the address and a final NUL.
    return "\0\0\0\0"s + static_cast<char>(name.size()) + name + '\0' + address + '\0';
}

// An empty value returns the text unchanged. A non-empty value appends the label, " : ", the value
// and CRLF.
TEST(ItemDetails, AppendLabelLine) {
    EXPECT_EQ(AppendLabelLine("x", "", "Gmt"), "x");
    EXPECT_EQ(AppendLabelLine("x", "+05:00", "Gmt"), "xGmt : +05:00\r\n");
}

// T8241 holds FILETIME 0, which falls in 1601, so it gives no line. Only T8240 gives the start
// line, shown as 13:05 New York time, which is 01:05 PM.
TEST(ItemDetails, Journal) {
    const MessageRow m({{"S82c0", Text("Phone call")},
                        {"MS813a", Text("Contoso")},
                        {"T8241", Date(0)},  // 1601: not a date after 1900
                        {"T8240", Date(kMarch2008)},
                        {"MS80db", Text("Work")}});
    EXPECT_EQ(FormatJournalDetails(m.table, m.record),
              "Entry Type : Phone call\r\n"
              "Company : Contoso\r\n"
              "Start Date Time : Tue 03/04/2008 01:05 PM\r\n"
              "Catgories : Work\r\n");
}

// 864'000'000'000 ticks of 100 ns is 86,400 s, one day, so the due date is Wed 03/05 at the same
// hour. The output order follows the formatter, not the order the columns are listed here.
TEST(ItemDetails, Task) {
    const MessageRow m({{"S8122", Text("Ann")},
                        {"S814a", Text("12 km")},
                        {"S808b", Text("Project 7")},
                        {"MS813a", Text("Contoso")},
                        {"S8231", Text("Bob")},
                        {"MS80db", Text("Home")},
                        {"T8198", Date(kMarch2008)},
                        {"T811f", Date(kMarch2008 + 864'000'000'000ULL)}});
    EXPECT_EQ(FormatTaskDetails(m.table, m.record),
              "Onower : Ann\r\n"
              "Milage : 12 km\r\n"
              "Billing Information : Project 7\r\n"
              "Compnies : Contoso\r\n"
              "Contacts : Bob\r\n"
              "Catagories : Home\r\n"
              "Start Date time : Tue 03/04/2008 01:05 PM\r\n"
              "Due Date Time : Wed 03/05/2008 01:05 PM\r\n");
}

// MS819b has an empty value and gives no line, and S81da gives none either, which leaves three
// lines.
TEST(ItemDetails, Calendar) {
    const MessageRow m({{"MS819b", ""},
                        {"S8231", Text("Bob")},
                        {"S812c", Text("Room 1")},
                        {"S8201", Text("GMT-5")},
                        {"S81da", Text("unused")}});
    EXPECT_EQ(FormatCalendarDetails(m.table, m.record),
              "Contact : Bob\r\nLocation : Room 1\r\nGmt : GMT-5\r\n");
}

// With no columns at all, every formatter returns an empty string, and the contact formatter does
// so in both modes.
TEST(ItemDetails, EmptyRecordsGiveEmptyTexts) {
    const MessageRow none({});
    EXPECT_EQ(FormatJournalDetails(none.table, none.record), "");
    EXPECT_EQ(FormatTaskDetails(none.table, none.record), "");
    EXPECT_EQ(FormatCalendarDetails(none.table, none.record), "");
    EXPECT_EQ(FormatContactDetails(none.table, none.record, true), "");
    EXPECT_EQ(FormatContactDetails(none.table, none.record, false), "");

    // A table whose columns have no value in a short record.
    MessageRow shortRecord({{"S3a06", Text("Ann")}});
    // The added column has no value in the one-column record, and the expected text shows it
    // contributes no line.
    shortRecord.table.AddColumn("S3a11", kColumnText, 0, 999, 1, nullptr, false);
    EXPECT_EQ(FormatContactDetails(shortRecord.table, shortRecord.record, true),
              "First Name : Ann\r\n");
}

// MS819b and S8231 each give their own "Contacts" line. Birthday comes from T3a42 and the
// anniversary from T3a41, printed in that order even though they are listed the other way round.
TEST(ItemDetails, ContactLinesInOrderWithTheirLabelsAsStored) {
    const MessageRow m({{"T3a41", Date(kMarch2008 + 864'000'000'000ULL)},
                        {"S3a02", Text("555-0100")},
                        {"S3a0d", Text("Attic")},
                        {"S3a06", Text("Ann")},
                        {"MS819b", Text("Bob")},
                        {"S8231", Text("Carl")},
                        {"S3a15", Text("1 Main St")},
                        {"T3a42", Date(kMarch2008)},
                        {"S3a4e", Text("Dora")}});
    EXPECT_EQ(FormatContactDetails(m.table, m.record, true),
              "First Name : Ann\r\n"
              "Phone Number Callback     : 555-0100\r\n"
              "Busness Full Address 2 : 1 Main St\r\n"
              "Home Address location\t : Attic\r\n"
              "Contacts          : Bob\r\n"
              "Contacts          : Carl\r\n"
              "Manager's Name   : Dora\r\n"
              "Birthday : Tue 03/04/2008 01:05 PM\r\n"
              "Aniverciry : Wed 03/05/2008 01:05 PM\r\n");
}

// name is used as the test name, contact is passed as the formatter's third argument, and expected
// is the whole output text.
struct ContactCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> columns;
    bool contact;
    std::string expected;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const ContactCase& c, std::ostream* os) { *os << c.name; }

class ContactCases : public testing::TestWithParam<ContactCase> {};

TEST_P(ContactCases, Text) {
    const MessageRow m(GetParam().columns);
    EXPECT_EQ(FormatContactDetails(m.table, m.record, GetParam().contact), GetParam().expected);
}

// These label prefixes are shared across cases and include their padding spaces.
const std::string kEmail1 = "Email Address 1    : ";
const std::string kBusinessPoBox = "Busness Address po box         : ";

// For e-mail 1, the exact value "SMTP" sends the lookup on to S81b1, while lowercase "smtp" is
// kept as the address. Empty values move on down the chain, and S3003 alone is enough. A "Name
// (address)" value keeps only the text inside the parentheses, unless the parenthesis is its first
// character. For distribution lists, N67b6 is preferred over N67b5. 91,330,416,000,000,000 ticks
// prints as 06/01/1890 07:00 AM, and an all-ones FILETIME gives no line.
INSTANTIATE_TEST_SUITE_P(
    ItemDetails, ContactCases,
    testing::Values(
        ContactCase{"Email1", {{"S81b0", Text("ann@x.com")}}, true, kEmail1 + "ann@x.com\r\n"},
        ContactCase{"Email1Smtp",
                    {{"S81b0", Text("SMTP")}, {"S81b1", Text("ann@x.com")}},
                    true,
                    kEmail1 + "ann@x.com\r\n"},
        ContactCase{"Email1SmtpIsCaseSensitive",
                    {{"S81b0", Text("smtp")}, {"S81b1", Text("ann@x.com")}},
                    true,
                    kEmail1 + "smtp\r\n"},
        ContactCase{
            "Email1FallsThroughTheChain",
            {{"S81b0", Text("SMTP")}, {"S81b1", ""}, {"S818c", ""}, {"S818f", Text("b@x.com")}},
            true,
            kEmail1 + "b@x.com\r\n"},
        ContactCase{
            "Email1LastOfTheChain", {{"S3003", Text("c@x.com")}}, true, kEmail1 + "c@x.com\r\n"},
        ContactCase{"Email1DisplayForm",
                    {{"S81b0", Text("Ann Lee (ann@x.com)")}},
                    true,
                    kEmail1 + "ann@x.com\r\n"},
        ContactCase{"Email1LeadingParenthesisKept",
                    {{"S81b0", Text("(ann@x.com)")}},
                    true,
                    kEmail1 + "(ann@x.com)\r\n"},
        ContactCase{"Email2And3Smtp",
                    {{"S81b5", Text("SMTP")},
                     {"S81b6", Text("two@x.com")},
                     {"S81ba", Text("three@x.com")},
                     {"S81bb", Text("unused")}},
                    true,
                    "Email Address 2    : two@x.com\r\nEmail Address 3  : three@x.com\r\n"},
        ContactCase{"BusinessAddressSecondColumn",
                    {{"S809f", Text("PO 12")}},
                    true,
                    kBusinessPoBox + "PO 12\r\n"},
        ContactCase{"BusinessAddressFirstColumnWins",
                    {{"S809f", Text("PO 12")}, {"S3a2b", Text("PO 34")}},
                    true,
                    kBusinessPoBox + "PO 34\r\n"},
        ContactCase{"FullAddress1HidesFullAddress2",
                    {{"S3a15", Text("2 Side St")}, {"S80a7", Text("1 Main St")}},
                    true,
                    "Busness Full Address 1 : 1 Main St\r\n"},
        ContactCase{"DistributionListTakesN67b6",
                    {{"N67b5", AddressBlob("Sales", "sales@x.com")},
                     {"N67b6", AddressBlob("Team", "team@x.com")}},
                    false,
                    "Distribution list email : Team<team@x.com>\r\n"},
        ContactCase{"DistributionListFallsBackToN67b5",
                    {{"N67b5", AddressBlob("Sales", "sales@x.com")}},
                    false,
                    "Distribution list email : Sales<sales@x.com>\r\n"},
        ContactCase{"ContactHasNoListLine",
                    {{"N67b5", AddressBlob("Sales", "sales@x.com")},
                     {"N67b6", AddressBlob("Team", "team@x.com")}},
                    true,
                    ""},
        // Only a FILETIME with both halves non-zero makes a date line, and the
        // line does not ask for a year after 1900.
        ContactCase{"BirthdayLowHalfZero", {{"T3a42", Date(0x01C87E1100000000ULL)}}, true, ""},
        ContactCase{"BirthdayBefore1900",
                    {{"T3a42", Date(91'330'416'000'000'000ULL)}},
                    true,
                    "Birthday : Sun 06/01/1890 07:00 AM\r\n"},
        ContactCase{"BirthdayNotADate", {{"T3a42", Date(0xFFFFFFFFFFFFFFFFULL)}}, true, ""}),
    [](const testing::TestParamInfo<ContactCase>& info) { return info.param.name; });

}  // namespace
