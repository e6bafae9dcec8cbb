// The message record: the item record's resets, the filling from a decoded
// message row (in memory, through the row dispatcher, and from written stores
// of both layouts found the way the extraction finds them), and damaged values.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/mailbox_tree.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/compression_writer.h"
#include "support/fixture/ese_writer.h"
#include "support/fixture/store_builder.h"
#include "support/message_row.h"
#include "support/sample_reader.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using fixture::AddressListBlob;
using fixture::FileTimeBytes;
using fixture::FileTimeUtc;
using fixture::Utf16Text;

// The eleven columns whose values the record copies into its own buffers. ExpectBuffers pairs the
// i-th slot of Buffers() with the i-th name here, so this order must follow the order of the
// record's slots.
const char* const kBufferColumns[] = {"N8223", "N8212", "S1000", "N826f", "N81e9", "N1013",
                                      "N683c", "N1009", "F6659", "N67b3", "N67b4"};

// 2021-03-04 15:30 UTC is 10:30 in New York; 2021-07-04 16:00 UTC is noon there.
const uint64_t kMarch = FileTimeUtc(2021, 3, 4, 15, 30);
// The expected text for kMarch: a short weekday, month/day/year, then a 12-hour time with AM or
// PM, in the New York time given above.
const char* const kMarchText = "Thu 03/04/2021 10:30 AM";
const uint64_t kJuly = FileTimeUtc(2021, 7, 4, 16, 0);
// Noon is written as 12:00 PM, not 00:00 PM.
const char* const kJulyText = "Sun 07/04/2021 12:00 PM";

// A null pointer and a zero-length value both give "", so this alone cannot tell a missing value
// from an empty one; ExpectBuffers checks for null separately.
std::string BufferBytes(const std::unique_ptr<CColumnValue>& value) {
    if (!value || value->Length() == 0) return {};
    return std::string(reinterpret_cast<const char*>(value->Data()), value->Length());
}

// Every slot holds a value, and the value's bytes are exactly the wanted ones.
void ExpectBuffers(ItemRecord& item, const std::map<std::string, std::string>& wanted) {
    // Each element points to one of the record's slots, which themselves hold the value pointers,
    // hence the double dereference below.
    const auto buffers = item.Buffers();
    for (size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(kBufferColumns[i]);
        // ASSERT_NE returns from this helper on a null slot, so the lines after it never
        // dereference null.
        ASSERT_NE(*buffers[i], nullptr);
        const auto it = wanted.find(kBufferColumns[i]);
        // A column not named in wanted must come back as an empty value, not as a missing one.
        EXPECT_EQ(BufferBytes(*buffers[i]), it == wanted.end() ? "" : it->second);
        // An empty value holds no bytes at all.
        EXPECT_EQ((*buffers[i])->Data() == nullptr, (*buffers[i])->Length() == 0);
    }
}

using Columns = MessageRow::Columns;

// Wraps one name and address pair into an address list blob, the form in which the sender and
// recipient columns hold their values.
std::string From(const std::string& name, const std::string& address) {
    return AddressListBlob({{name, address}});
}

// The four columns a sender may come from, in the order they are tried.
const char* const kSenderNames[] = {"N67b5", "N67b6", "L3fde", "N6776"};

// ---------------------------------------------------------------- the record

TEST(ItemRecord, NewRecordHasNullSlotsAndTypeZero) {
    // A default record, before any Reset or load.
    ItemRecord item;
    for (auto* slot : item.Buffers()) EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(item.itemType, 0);
    EXPECT_TRUE(item.dateText.empty() && item.sender.empty() && item.detailsText.empty());
}

// Reset(true) only frees the values and clears the texts. Reset(false) replaces every slot with a
// new empty value. Neither touches itemType.
TEST(ItemRecord, ResetFreesOrRenewsTheBuffersAndKeepsTheType) {
    ItemRecord item;
    item.itemType = kItemTask;
    item.dateText = "d";
    item.sender = "s";
    item.detailsText = "t";
    // Free-only on null slots changes only the texts.
    item.Reset(true);
    // The slots started null, and a free-only reset must not allocate them.
    for (auto* slot : item.Buffers()) EXPECT_EQ(*slot, nullptr);
    EXPECT_TRUE(item.dateText.empty() && item.sender.empty() && item.detailsText.empty());

    // A full reset, also twice, leaves eleven fresh empty values.
    for (int round = 0; round < 2; ++round) {
        // In round 1 every slot is filled first, so the second full reset must also drop existing
        // contents, not just allocate missing values.
        const uint8_t bytes[] = {1, 2, 3};
        if (round == 1)
            for (auto* slot : item.Buffers()) (*slot)->SetData(bytes, 3);
        // Round 0 renews null slots and round 1 renews filled ones; both must end with eleven
        // empty, non-null values.
        item.Reset(false);
        ExpectBuffers(item, {});
    }
    // A free-only reset after a full one turns the eleven values back into null slots.
    item.Reset(true);
    for (auto* slot : item.Buffers()) EXPECT_EQ(*slot, nullptr);
    // The type set at the start survives both kinds of reset.
    EXPECT_EQ(item.itemType, kItemTask);
}

// ---------------------------------------------------------------- filling from a row

TEST(LoadMessageDetail, CopiesEveryColumnIntoItsOwnBuffer) {
    // T39 is the date column; the eleven buffer columns are appended after it in the order of
    // kBufferColumns.
    Columns columns{{"T39", FileTimeBytes(kMarch)}};
    std::map<std::string, std::string> wanted;
    for (const char* c : kBufferColumns) {
        // Distinct bytes per column, odd lengths and a zero byte inside included.
        const std::string bytes = c + "\0x"s + std::to_string(wanted.size());
        columns.emplace_back(c, bytes);
        wanted[c] = bytes;
    }
    // The row supplies a table that maps column names to positions, and a record that holds the
    // values.
    const MessageRow row(columns);
    ItemRecord item;
    // The load reads every column it needs by name through the table, and takes the values from
    // the record.
    LoadMessageDetail(row.table, row.record, &item);
    EXPECT_EQ(item.dateText, kMarchText);
    ExpectBuffers(item, wanted);
    // The copies are the item's own: the row may be freed.
    EXPECT_NE(item.textBody1->Data(), row.record.GetValue(1)->Data());
    // The bytes of a copy are followed by zero bytes, so they read as text.
    EXPECT_EQ(item.textBody1->Data()[item.textBody1->Length()], 0);
    // Two zero bytes are checked, so a copy also ends correctly when it is read as 16-bit text.
    EXPECT_EQ(item.textBody1->Data()[item.textBody1->Length() + 1], 0);
}

// The row holds no buffer column at all, only the date, one sender column and S8122, which a task
// turns into its details line.
TEST(LoadMessageDetail, RowWithoutTheBufferColumnsGivesElevenEmptyBuffers) {
    const MessageRow row({{"T39", FileTimeBytes(kJuly)},
                          {"N67b5", From("Alice Smith", "alice@example.com")},
                          {"S8122", Utf16Text("Dan")}});
    ItemRecord item;
    // The details depend on the type, so the type is set before the load; the load reads it and
    // leaves it as it is.
    item.itemType = kItemTask;
    LoadMessageDetail(row.table, row.record, &item);
    ExpectBuffers(item, {});
    EXPECT_EQ(item.dateText, kJulyText);
    // A sender with both parts is written as the name followed by the address in angle brackets,
    // with no space between them.
    EXPECT_EQ(item.sender, "Alice Smith<alice@example.com>");
    EXPECT_EQ(item.detailsText, "Onower : Dan\r\n");
    EXPECT_EQ(item.itemType, kItemTask);
}

TEST(LoadMessageDetail, EveryLoadStartsFromAResetRecord) {
    const MessageRow full({{"T39", FileTimeBytes(kMarch)},
                           {"S1000", Utf16Text("body")},
                           {"N67b5", From("Alice Smith", "alice@example.com")},
                           {"S8242", Utf16Text("Phone call")}});
    // This row has a value only for N1013, with no date, sender or details columns, so every field
    // the first load set must be cleared again.
    const MessageRow bare(Columns{{"N1013", "<p>x</p>"}});
    ItemRecord item;
    item.itemType = kItemJournal;
    LoadMessageDetail(full.table, full.record, &item);
    EXPECT_EQ(item.detailsText, "Entry Type : Phone call\r\n");
    LoadMessageDetail(bare.table, bare.record, &item);
    // Empty texts here show that the load reset the record first; it did not only overwrite the
    // fields this row happens to carry.
    EXPECT_EQ(item.dateText, "");
    EXPECT_EQ(item.sender, "");
    EXPECT_EQ(item.detailsText, "");
    ExpectBuffers(item, {{"N1013", "<p>x</p>"}});
    EXPECT_EQ(item.itemType, kItemJournal);
}

// There is no record to fill, so the call only has to return.
TEST(LoadMessageDetail, NullItemIsLeftAlone) {
    const MessageRow row({{"T39", FileTimeBytes(kMarch)}});
    LoadMessageDetail(row.table, row.record, nullptr);  // must not crash
}

TEST(LoadMessageDetail, IndexBeyondTheRecordsValuesGivesEmptyBuffers) {
    // The table knows the columns, the record stops before them.
    MessageRow row({{"S1000", Utf16Text("kept")}});
    // The record was built with one value, so these two columns exist in the table but have no
    // value in the record, and reading them must give nothing.
    row.table.AddColumn("N1013", kColumnBinary, 0, 300, 1, nullptr, false);
    row.table.AddColumn("T39", kColumnBinary, 0, 301, 1, nullptr, false);
    ItemRecord item;
    LoadMessageDetail(row.table, row.record, &item);
    ExpectBuffers(item, {{"S1000", Utf16Text("kept")}});
    // T39 has no value in the record, so there is no date text.
    EXPECT_EQ(item.dateText, "");
}

// One row carries the details column of every type; only the item's type decides which lines end
// up in detailsText.
TEST(LoadMessageDetail, DetailsTextByItemType) {
    const MessageRow row({{"S8242", Utf16Text("Phone call")},
                          {"S8122", Utf16Text("Dan")},
                          {"S810c", Utf16Text("Room 4")},
                          {"S3a06", Utf16Text("Ann")},
                          {"N67b6", From("Team", "team@example.com")}});
    // The contact line comes from S3a06, and a distribution list repeats it.
    const std::string contact = "First Name : Ann\r\n";
    const struct {
        int type;
        std::string details;
    } cases[] = {
        {kItemMail, ""},
        {kItemJournal, "Entry Type : Phone call\r\n"},
        {kItemTask, "Onower : Dan\r\n"},
        {kItemCalendar, "Location : Room 4\r\n"},
        {kItemContact, contact},
        {kItemStickyNote, ""},
        // A distribution list differs from a contact only in its list line.
        {kItemDistributionList, contact + "Distribution list email : Team<team@example.com>\r\n"},
        {1, ""},
        {-1, ""},
        {12, ""},
    };
    // The same row is loaded once per type, each time into a new record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ItemRecord item;
        item.itemType = c.type;
        LoadMessageDetail(row.table, row.record, &item);
        // Mail, sticky notes and the plain numbers 1, -1 and 12 all get empty details from this
        // row.
        EXPECT_EQ(item.detailsText, c.details);
        EXPECT_EQ(item.itemType, c.type);
    }
}

// Sender columns are tried in the order of kSenderNames. The first one that holds an address wins;
// if none holds one, the first one that holds a name wins; otherwise the sender is "".
TEST(PickSenderAddress, AnAddressBeatsAnEarlierNameAndOrderDecidesTheRest) {
    const std::string alice = From("Alice Smith", "alice@example.com");
    const std::string aliceText = "Alice Smith<alice@example.com>";
    const std::string bob = From("Bob Jones", "bob@example.com");
    const std::string bobText = "Bob Jones<bob@example.com>";
    // A list text with a name only: nothing after the name looks like an address.
    const std::string carol = "\x01\0\0\0\x0b"s + "Carol Brown" + '\0';
    const std::string dave = "\x01\0\0\0\x0a"s + "Dave Green" + '\0';
    const struct {
        const char* name;
        std::map<std::string, std::string> columns;
        std::string sender;
    } cases[] = {
        {"name in b, address in a", {{"N67b5", carol}, {"N67b6", bob}}, bobText},
        {"only b, a name", {{"N67b5", carol}}, "Carol Brown"},
        {"both with addresses", {{"N67b5", alice}, {"N67b6", bob}}, aliceText},
        {"a before c and d", {{"N67b6", bob}, {"L3fde", alice}, {"N6776", alice}}, bobText},
        {"address only in d", {{"N67b5", carol}, {"L3fde", dave}, {"N6776", alice}}, aliceText},
        {"names only: b first", {{"N67b5", carol}, {"N67b6", dave}}, "Carol Brown"},
        {"names only: c before d", {{"L3fde", dave}, {"N6776", carol}}, "Dave Green"},
        {"all empty", {{"N67b5", ""}, {"N67b6", ""}}, ""},
        {"no sender columns", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The map sorts the columns by name, so L3fde sits before N67b6 in the row. In the case "a
        // before c and d", N67b6 still wins, which shows the pick follows the column order of
        // kSenderNames, not the column positions in the row.
        Columns columns(c.columns.begin(), c.columns.end());
        const MessageRow row(columns);
        EXPECT_EQ(PickSenderAddress(row.table, row.record), c.sender);
    }
}

// The 8 stored bytes of a message key, high byte first.
std::string KeyBytes(uint64_t key) {
    // For example, key 0x0102 gives six zero bytes followed by 0x01 and 0x02.
    std::string bytes(8, '\0');
    // Fills the bytes from the last one backwards, shifting the key down eight bits each step; the
    // cast to char keeps only the low byte.
    for (int i = 7; i >= 0; --i, key >>= 8) bytes[static_cast<size_t>(i)] = static_cast<char>(key);
    return bytes;
}

// A listing's sender rows keep the rows' bytes and pick on demand: the text
// is the one PickSenderAddress gives for the row, whichever column holds it.
TEST(SenderRows, PickGivesWhatTheRowGivesAndTheLastRowOfAKeyWins) {
    const std::string alice = From("Alice Smith", "alice@example.com");
    const std::string bob = From("Bob Jones", "bob@example.com");
    const std::string carol = "\x01\0\0\0\x0b"s + "Carol Brown" + '\0';
    // Senders in each of the four columns, a name beaten by an address, names only, an empty
    // value, and a row with no sender column.
    const std::vector<Columns> senders = {
        {{"N67b5", alice}},
        {{"N67b5", carol}, {"N67b6", bob}},
        {{"L3fde", alice}},
        {{"N6776", bob}},
        {{"L3fde", carol}, {"N6776", carol}},
        {{"N67b5", ""}, {"N6776", carol}},
        {},
    };
    // A fixed seed, so the damaged rows are the same on every run.
    std::mt19937 rng(7);
    std::vector<Columns> rows = senders;
    // Damaged values: random bytes of every short length, in every column.
    for (size_t i = 0; i < 200; ++i) {
        std::string bytes(i % 40, '\0');
        // About three bytes in four become a lowercase letter; the rest become any byte value.
        for (char& c : bytes) c = static_cast<char>(rng() % 4 ? 'a' + rng() % 26 : rng());
        // Every third damaged value ends in something that looks like an address.
        if (i % 3 == 0) bytes += "x@y.com";
        // The damaged bytes go into one sender column and alice's list into the next column in
        // kSenderNames, cycling; for example, i = 3 puts the bytes in N6776 and alice in N67b5.
        rows.push_back({{kSenderNames[i % 4], bytes}, {kSenderNames[(i + 1) % 4], alice}});
    }

    SenderRows kept;
    std::vector<std::string> wanted;
    // Row i is stored under key i + 1, so that key 0 stays unused.
    for (size_t i = 0; i < rows.size(); ++i) {
        // The key column first or last: each row brings its own positions.
        Columns columns = rows[i];
        // Odd rows put the key column first and even rows put it last, so the sender columns sit
        // at different positions from one row to the next.
        if (i % 2)
            columns.insert(columns.begin(), {"N67b0", KeyBytes(i + 1)});
        else
            columns.push_back({"N67b0", KeyBytes(i + 1)});
        const MessageRow row(columns);
        // Add reads the record through kept.columns, so these must be the positions of the current
        // row's table before each Add.
        kept.columns = SenderColumnsOf(row.table);
        kept.Add(row.record);
        // The expected text is the direct pick from the same row, made while that row still
        // exists.
        wanted.push_back(PickSenderAddress(row.table, row.record));
    }
    // Three fixed anchors check that the direct pick itself gives what the earlier cases promise.
    EXPECT_EQ(wanted[0], "Alice Smith<alice@example.com>");
    EXPECT_EQ(wanted[1], "Bob Jones<bob@example.com>");
    EXPECT_EQ(wanted[4], "Carol Brown");
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(kept.Contains(static_cast<int64_t>(i + 1)));
        EXPECT_EQ(kept.Pick(static_cast<int64_t>(i + 1)), wanted[i]);
    }
    // A key that was never added is not contained, and picking it gives "".
    EXPECT_FALSE(kept.Contains(static_cast<int64_t>(rows.size() + 1)));
    EXPECT_EQ(kept.Pick(static_cast<int64_t>(rows.size() + 1)), "");

    // A key met again: the later row wins, also when it has no sender.
    for (const std::string& sender : {bob, ""s, alice}) {
        // Each row stores key 2 with the given value in N67b6 and no other sender column.
        const MessageRow again({{"N67b0", KeyBytes(2)}, {"N67b6", sender}});
        kept.columns = SenderColumnsOf(again.table);
        kept.Add(again.record);
        // After the "" row, Pick must give "", not the earlier bob.
        EXPECT_EQ(kept.Pick(2), PickSenderAddress(again.table, again.record));
    }
    EXPECT_EQ(kept.Pick(2), "Alice Smith<alice@example.com>");

    // Rows without a usable key are left out; key 0 is no message's.
    for (const std::string& id : {KeyBytes(0), "\x01\x02\x03"s, KeyBytes(5) + "x"}) {
        const MessageRow keyless({{"N67b0", id}, {"N67b5", bob}});
        kept.columns = SenderColumnsOf(keyless.table);
        kept.Add(keyless.record);
    }
    EXPECT_FALSE(kept.Contains(0));
    // Key 5 still gives its earlier sender, so the nine-byte value was not read as key 5.
    EXPECT_EQ(kept.Pick(5), wanted[4]);

    kept.wholeBodyTableRead = true;
    // Clear empties the rows and also sets wholeBodyTableRead back to false.
    kept.Clear();
    EXPECT_FALSE(kept.Contains(1));
    EXPECT_FALSE(kept.wholeBodyTableRead);
}

// Keys of one folder differ in few bits; many of them, also ones that share
// their low bits, are all found after the table has grown.
TEST(SenderRows, ManyKeysAreAllFound) {
    // The columns are taken once from a row of the same shape; every row below has the same two
    // columns in the same order.
    SenderRows kept;
    const MessageRow shape({{"N67b0", KeyBytes(1)}, {"N67b5", ""}});
    kept.columns = SenderColumnsOf(shape.table);
    std::vector<uint64_t> keys;
    // Odd i give the mailbox-style key 0x0100000000000000 + i. Even i give i << 40, for example 2
    // << 40, whose low 40 bits are all zero, so many keys share their low bits.
    for (uint64_t i = 1; i <= 3000; ++i) keys.push_back(i % 2 ? 0x0100000000000000ull + i : i << 40);
    for (const uint64_t key : keys) {
        const MessageRow row({{"N67b0", KeyBytes(key)},
                              {"N67b5", From("N" + std::to_string(key), "a@b.com")}});
        kept.Add(row.record);
    }
    for (const uint64_t key : keys)
        ASSERT_EQ(kept.Pick(static_cast<int64_t>(key)), "N" + std::to_string(key) + "<a@b.com>");
    // The odd keys stop at the base plus 2999, so the base plus 3001 was never added.
    EXPECT_FALSE(kept.Contains(0x0100000000000000ll + 3001));
    // Emptied, it is used again as new.
    kept.Clear();
    EXPECT_FALSE(kept.Contains(static_cast<int64_t>(keys[0])));
    const MessageRow row({{"N67b0", KeyBytes(keys[0])}, {"N67b5", From("Zed", "z@b.com")}});
    kept.Add(row.record);
    EXPECT_EQ(kept.Pick(static_cast<int64_t>(keys[0])), "Zed<z@b.com>");
}

// ---------------------------------------------------------------- the dispatcher's branch

class MessageRowDispatch : public ::testing::Test {
protected:
    // The engine is given the temp directory's path ending in a slash.
    MessageRowDispatch() : engine(dir.Path() + "/") {}

    // Hands a "Msg" row with the given stored "N67b0" bytes to the engine.
    bool Dispatch(const std::string& id, int64_t messageKey, const std::string& tableName = "Msg") {
        MessageRow row({{"N67b0", id}, {"S1000", Utf16Text("found")}}, tableName);
        RowTarget target;
        target.item = &item;
        // The return value is what OnRow gives for this row; the test expects false for every
        // case.
        return engine.OnRow(row.table, &row.record, messageKey, &target);
    }

    TempDir dir;
    CStoreEngine engine;
    ItemRecord item;
};

TEST_F(MessageRowDispatch, OnlyTheRowWhoseIdReadBigEndianIsTheKeyFillsTheRecord) {
    const std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";
    // The key the eight id bytes give when they are read high byte first.
    const int64_t key = 0x0102030405060708;
    const struct {
        const char* name;
        std::string id;
        int64_t key;
        std::string table;
        bool found;
    } cases[] = {
        {"matching row", id, key, "Msg", true},
        {"bytes in reverse order", std::string(id.rbegin(), id.rend()), key, "Msg", false},
        {"seven bytes", id.substr(1), 0x0002030405060708, "Msg", false},
        {"nine bytes", id + '\0', key, "Msg", false},
        {"no key", std::string(8, '\0'), 0, "Msg", false},
        {"another table", id, key, "MSG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag and the record are reset for each case, so textBody3 is non-null only when that
        // case filled it.
        engine.messageLookup.wantedMessageFound = false;
        item.Reset(true);
        EXPECT_FALSE(Dispatch(c.id, c.key, c.table));  // the row is freed either way
        EXPECT_EQ(engine.messageLookup.wantedMessageFound, c.found);
        EXPECT_EQ(item.textBody3 != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(BufferBytes(item.textBody3), Utf16Text("found"));
        }
    }
}

TEST_F(MessageRowDispatch, MatchWithoutAnItemRecordOnlySetsTheFlag) {
    // A matching id, with no S1000 column.
    MessageRow row(Columns{{"N67b0", "\x01\x02\x03\x04\x05\x06\x07\x08"}});
    // With a null target the match only sets the flag; nothing else is filled.
    EXPECT_FALSE(engine.OnRow(row.table, &row.record, 0x0102030405060708, nullptr));
    EXPECT_TRUE(engine.messageLookup.wantedMessageFound);
}

// ---------------------------------------------------------------- damaged values

// A record of every column the message record reads, all taken from bytes
// that are either cut short or random; the address of the last sender column
// is intact, so the sender must always be an address.
TEST(LoadMessageDetail, DamagedValuesStayInsideThemselves) {
    const std::string full = From("Alice Smith", "alice@example.com");
    // This list stays whole in N6776, the last sender column tried.
    const std::string intact = From("Zed", "zed@example.com");
    std::mt19937 random(7);
    // Gives n bytes of any value, from the shared generator.
    auto noise = [&](size_t n) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        return bytes;
    };
    // The shape of every date text the load may give, when it gives one at all.
    const std::regex dateText(R"(\w{3} \d\d/\d\d/\d{4} \d\d:\d\d [AP]M)");

    // Rounds 0 up to full.size() cut the list at every length, including the whole list. The
    // remaining rounds use random lists of 1 up to full.size() + 1 bytes.
    for (size_t round = 0; round < 2 * full.size() + 2; ++round) {
        // First every cut of a sound list, then random lists of growing length.
        const bool cut = round <= full.size();
        const std::string damaged = cut ? full.substr(0, round) : noise(round - full.size());
        SCOPED_TRACE(round);
        // Every details and date column gets random bytes whose length cycles with the round.
        // T8241 always gets eight bytes, a FILETIME's size, with random content.
        Columns columns{{"T39", noise(round % 12)},
                        {"N67b5", damaged},
                        {"N67b6", cut ? damaged.substr(0, damaged.size() / 2) : noise(round % 9)},
                        {"L3fde", noise(round % 5)},
                        {"N6776", intact},
                        {"S3a06", noise(round % 7)},
                        {"S81b0", noise(round % 3)},
                        {"T3a42", noise(round % 10)},
                        {"T8241", noise(8)},
                        {"MS80db", noise(round % 6)}};
        std::map<std::string, std::string> wanted;
        for (const char* c : kBufferColumns) {
            // Random buffer contents of 0 to 39 bytes; each must come back byte for byte, damaged
            // or not.
            wanted[c] = noise(random() % 40);
            columns.emplace_back(c, wanted[c]);
        }
        const MessageRow row(columns);
        // Every type that reads details columns is loaded from the same damaged row.
        for (int type : {kItemMail, kItemJournal, kItemTask, kItemCalendar, kItemContact,
                         kItemDistributionList}) {
            ItemRecord item;
            item.itemType = type;
            LoadMessageDetail(row.table, row.record, &item);
            ExpectBuffers(item, wanted);
            // Any sender column before N6776 that yields an address holds alice's, and otherwise
            // the intact N6776 wins, so the sender always contains "@".
            EXPECT_NE(item.sender.find('@'), std::string::npos) << item.sender;
            EXPECT_TRUE(item.dateText.empty() || std::regex_match(item.dateText, dateText))
                << item.dateText;
        }
        // A list cut before its count and name length gives no text at all.
        if (cut && round < 4) {
            // With the first two columns too short to name anyone, and L3fde random, the pick
            // falls through to N6776.
            EXPECT_EQ(PickSenderAddress(row.table, row.record), "Zed<zed@example.com>");
        }
    }

    // A date value longer than a FILETIME is no date.
    const MessageRow tooLong({{"T39", FileTimeBytes(kMarch) + "\x01"}});
    ItemRecord item;
    LoadMessageDetail(tooLong.table, tooLong.record, &item);
    EXPECT_EQ(item.dateText, "");
}

// ---------------------------------------------------------------- written stores

struct StoreCase {
    const char* name;
    fixture::EseLayout layout;
    // The scan mode passed to CStoreEngine::Scan for this case.
    int mode;  // 0 automatic, 2 advance
};

// Test names and ctest names show the case by its name alone.
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

// Gives the case's name as the test parameter's name.
std::string PrintStoreCase(const ::testing::TestParamInfo<StoreCase>& info) {
    return info.param.name;
}

// The mailbox the test folder belongs to.
constexpr uint64_t kMailboxId = 0x010000000000005Eull;

// One item of each type with what its record must give.
struct ItemCase {
    int type;
    fixture::ItemDesc item;
    std::string sender;
    std::string details;
    // Most items are delivered at kMarch, so most cases expect kMarchText.
    std::string dateText = kMarchText;
};

std::vector<ItemCase> ItemCases() {
    using fixture::ItemDesc;
    std::vector<ItemCase> cases;
    // Each call of add bumps this first, so the items get the ids 0x0100000000002001 onwards, one
    // apart.
    uint64_t next = 0x0100000000002000ull;
    auto add = [&](int type, ItemDesc item, std::string sender, std::string details) {
        item.id = ++next;
        item.deliveryTime = kMarch;
        // For example, the first item, id ...2001, gets "subject 1".
        item.subject = "subject " + std::to_string(next & 0xFF);
        cases.push_back({type, std::move(item), std::move(sender), std::move(details)});
    };

    ItemDesc mail;
    mail.messageClass = "IPM.Note";
    mail.from = {{"Alice Smith", "alice@example.com"}};
    mail.recipients = {{"Bob Jones", "bob@example.com"}, {"Carol Brown", "carol@example.com"}};
    mail.plainBody = "Hello Bob";
    mail.htmlBody = "<html><body>Hello <b>Bob</b></body></html>";
    mail.rtfBody = "{\\rtf1\\ansi Hello Bob\\par}";
    mail.mime = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n";
    mail.attachments = {
        {0x0100000000003001ull, "a.txt", "", "", "", "", "text/plain", "", "", "abc", "1-23"},
        {0x0100000000003002ull, "b.bin", "", "", "", "", "", "", "", "xyz", "1-23"}};
    // Five buffer columns given as raw property bytes, so their expected values are exactly these
    // bytes.
    for (const char* c : {"N8223", "N8212", "N826f", "N81e9", "N683c"})
        mail.properties[c] = "part "s + c;
    add(kItemMail, mail, "Alice Smith<alice@example.com>", "");

    ItemDesc contact;
    contact.messageClass = "IPM.Contact";
    contact.plainBody = "met at the fair";
    // First and last name, an e-mail type with its address, and a birthday at kJuly.
    contact.properties = {{"S3a06", Utf16Text("Ann")},
                          {"S3a11", Utf16Text("Lee")},
                          {"S81b0", Utf16Text("SMTP")},
                          {"S81b1", Utf16Text("ann@example.com")},
                          {"T3a42", FileTimeBytes(kJuly)},
                          // A contact shows no list line even with list addresses.
                          {"N67b6", From("Ann Lee", "ann@example.com")}};
    add(kItemContact, contact, "Ann Lee<ann@example.com>",
        "First Name : Ann\r\nLast Name : Lee\r\nEmail Address 1    : ann@example.com\r\n"
        "Birthday : "s +
            kJulyText + "\r\n");

    ItemDesc task;
    task.messageClass = "IPM.Task";
    task.startTime = kJuly;
    task.from = {{"Dan", "dan@example.com"}};
    // S8122 gives the owner line and T811f the due date line.
    task.properties = {{"S8122", Utf16Text("Dan")}, {"T811f", FileTimeBytes(kJuly)}};
    add(kItemTask, task, "Dan<dan@example.com>",
        "Onower : Dan\r\nDue Date Time : "s + kJulyText + "\r\n");

    ItemDesc calendar;
    calendar.messageClass = "IPM.Appointment";
    calendar.startTime = kMarch;
    calendar.endTime = kJuly;
    calendar.properties = {{"S8231", Utf16Text("Eve")}, {"S810c", Utf16Text("Room 4")}};
    // No from and no sender column, so the sender is "".
    add(kItemCalendar, calendar, "", "Contact : Eve\r\nLocation : Room 4\r\n");

    ItemDesc journal;
    journal.messageClass = "IPM.Activity";
    // Of the two dates, one is zero and one is kJuly; only kJuly appears in the details, as the
    // start.
    journal.properties = {{"S8242", Utf16Text("Phone call")},
                          {"T8241", FileTimeBytes(0)},
                          {"T8240", FileTimeBytes(kJuly)}};
    add(kItemJournal, journal, "",
        "Entry Type : Phone call\r\nStart Date Time : "s + kJulyText + "\r\n");

    ItemDesc note;
    note.messageClass = "IPM.StickyNote";
    note.plainBody = "buy milk";
    note.properties = {{"N67b6", From("Frank", "frank@example.com")}};
    add(kItemStickyNote, note, "Frank<frank@example.com>", "");

    ItemDesc list;
    list.messageClass = "IPM.DistList";
    // The list's name, its list address in N67b6, and in N67b5 an owner with an empty address.
    list.properties = {{"S3001", Utf16Text("Team")},
                       {"N67b6", From("Team", "team@example.com")},
                       {"N67b5", From("Owner", "")}};
    // The sender: the list address beats the earlier name without one.
    add(kItemDistributionList, list, "Team<team@example.com>",
        "Full Name : Team\r\nDistribution list email : Team<team@example.com>\r\n");

    // A contact whose values are damaged: lists cut short or random (without
    // any "@"), a date too long to be one, buffers of random bytes.
    std::mt19937 random(11);
    auto noise = [&](size_t n) {
        std::string bytes(n, '\0');
        // Every byte is below 0x40, and "@" is 0x40, so noise never holds an "@".
        for (char& b : bytes) b = static_cast<char>(random() % 0x40);
        return bytes;
    };
    const std::string from = From("Alice Smith", "alice@example.com");
    ItemDesc damaged;
    damaged.messageClass = "IPM.Contact";
    damaged.id = ++next;
    // T39 has nine bytes, so it gives no date. The earlier sender columns are cut or random, so
    // only N6776 can give an address.
    damaged.properties = {{"T39", noise(9)},
                          {"N67b5", from.substr(0, 3)},
                          {"N67b6", noise(40)},
                          {"L3fde", noise(17)},
                          {"N6776", From("Zed", "zed@example.com")},
                          {"T3a42", noise(5)},
                          {"N1009", noise(30)},
                          {"N8223", noise(20)},
                          {"N683c", noise(7)},
                          {"N67b4", from.substr(0, from.size() - 6)}};
    // The empty last field is the date text: the damaged T39 gives none.
    cases.push_back({kItemContact, damaged, "Zed<zed@example.com>", "", ""});
    return cases;
}

// The range list's content as the streaming file holds it.
std::string FollowRanges(const std::string& list, const std::string& stm) {
    // Reads eight bytes at the given offset, low byte first; list.at throws if the list is too
    // short.
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(list.at(at + i));
        return v;
    };
    std::string content;
    // The range count sits at offset 8, and the ranges start at offset 24, each 24 bytes long.
    const uint64_t count = u64(8);
    for (uint64_t r = 0; r < count; ++r) {
        const size_t at = 24 + 24 * r;
        // Within a range, the length is at offset 0 and the start in the streaming file at offset
        // 8. For example, the first range's length is read at 24 and its start at 32.
        content += stm.substr(u64(at + 8), u64(at));
    }
    return content;
}

class MessageRecordStore : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override {
        fixture::StoreDesc desc;
        desc.layout = GetParam().layout;
        desc.mailboxes = {{kMailboxId, "Mailbox One"}};
        fixture::FolderDesc inbox;
        inbox.id = 0x0100000000000101ull;
        inbox.parentId = kMailboxId;
        inbox.mailboxId = kMailboxId;
        inbox.name = "Inbox";
        inbox.containerClass = "IPF.Note";
        inbox.path = "/Inbox";
        // Every item case goes into one inbox under the single mailbox.
        for (const ItemCase& c : cases) inbox.items.push_back(c.item);
        desc.folders = {inbox};
        built = fixture::BuildStore(desc);
        // The database and streaming files are written next to each other as store.edb and
        // store.stm, which Scan opens below.
        ASSERT_TRUE(fixture::WriteStore(built, dir.Path() + "/store"));

        engine = std::make_unique<CStoreEngine>(dir.Path() + "/");
        // The engine and its page reader are given the same format number as the written layout.
        engine->database.formatUpdate = static_cast<int32_t>(desc.layout.formatUpdate);
        engine->database.pageReader.formatUpdate = engine->database.formatUpdate;
        // The scan needs a root item in the folder tree to hang the store under.
        engine->treeNodes.rootTreeItem =
            tree.InsertSorted(nullptr, "store", kImageDatabase, kImageDatabase);
        ASSERT_TRUE(engine->Scan(GetParam().mode, dir.Path() + "/store.edb",
                                 dir.Path() + "/store.stm", desc.layout.pageSize, &tree));
    }

    // Finds the message's row as the extraction does; in the large-page
    // layout through the mailbox's body table, named after the folder table
    // that a listing selects.
    void FindMessage(uint64_t key, ItemRecord* item) {
        CStoreEngine& e = *engine;
        // Format 17 and above is the large-page layout, where the lookup goes through the folder
        // table named here.
        if (e.database.formatUpdate >= 17) {
            ASSERT_FALSE(e.mailboxTables.folderTables.empty());
            g_selectedFolderTable = e.mailboxTables.folderTables[0]->name;
        }
        // The flag is set from the lookup's result, as the extraction does.
        e.messageLookup.wantedMessageFound = e.LookUpMessage(static_cast<int64_t>(key), *item);
    }

    // Built when the fixture is constructed, before SetUp uses it to describe the inbox.
    const std::vector<ItemCase> cases = ItemCases();
    TempDir dir;
    fixture::BuiltStore built;
    FakeFolderTree tree;
    std::unique_ptr<CStoreEngine> engine;
};

TEST_P(MessageRecordStore, EveryItemTypeReadsBackAsDescribed) {
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.item.messageClass);
        const fixture::ItemDesc& d = c.item;
        // The message class must map to the case's type; otherwise the expected details would be
        // for the wrong type.
        ASSERT_EQ(ItemTypeFromMessageClass(d.messageClass), c.type);

        ItemRecord item;
        // A full reset first, so slots the message leaves empty still hold empty values for
        // ExpectBuffers.
        item.Reset(false);
        item.itemType = c.type;
        engine->messageLookup.wantedMessageFound = false;
        FindMessage(d.id, &item);
        ASSERT_TRUE(engine->messageLookup.wantedMessageFound);

        EXPECT_EQ(item.dateText, c.dateText);
        EXPECT_EQ(item.sender, c.sender);
        EXPECT_EQ(item.detailsText, c.details);
        EXPECT_EQ(item.itemType, c.type);

        std::map<std::string, std::string> wanted;
        // Every raw property is expected back byte for byte; the lines below add what the builder
        // encodes.
        for (const auto& [name, bytes] : d.properties) wanted[name] = bytes;
        if (!d.plainBody.empty()) {
            // The large-page layout keeps a short text packed into 7-bit
            // characters, which read back as 8-bit text.
            ASSERT_NE(item.textBody3, nullptr);
            EXPECT_EQ(item.textBody3->AsString(), d.plainBody);
            // In the large-page layout, the expected bytes are whatever was stored, since only
            // their decoded text is compared; the old layouts store 16-bit text.
            wanted["S1000"] = engine->database.formatUpdate >= 17 ? BufferBytes(item.textBody3)
                                                                  : Utf16Text(d.plainBody);
        }
        if (!d.htmlBody.empty()) wanted["N1013"] = d.htmlBody;
        // The builder stores the RTF body compressed, and the buffer holds that compressed form.
        if (!d.rtfBody.empty()) wanted["N1009"] = fixture::RtfCompressed(d.rtfBody);
        if (!d.recipients.empty()) wanted["N67b4"] = AddressListBlob(d.recipients);
        std::string keys;
        for (size_t i = 0; i < d.attachments.size(); ++i)
            keys += fixture::IdBytes(d.attachments[i].id) + fixture::U32(uint32_t(i) + 1);
        if (!keys.empty()) wanted["N67b3"] = keys;
        if (!d.mime.empty()) {
            // The range list leads to the content in the streaming file.
            ASSERT_NE(item.stmRangeList, nullptr);
            EXPECT_EQ(FollowRanges(BufferBytes(item.stmRangeList), built.streamingFile), d.mime);
            // The range list itself is what the record keeps in F6659.
            wanted["F6659"] = BufferBytes(item.stmRangeList);
        }
        ExpectBuffers(item, wanted);
    }
}

TEST_P(MessageRecordStore, KeyWithoutARowLeavesTheRecordReset) {
    ItemRecord item;
    item.Reset(false);
    item.itemType = kItemContact;
    engine->messageLookup.wantedMessageFound = false;
    // The items use the ids from ...2001 to ...2008, so ...2FFF has no row.
    FindMessage(0x0100000000002FFFull, &item);
    EXPECT_FALSE(engine->messageLookup.wantedMessageFound);
    ExpectBuffers(item, {});
    EXPECT_TRUE(item.dateText.empty() && item.sender.empty() && item.detailsText.empty());
    EXPECT_EQ(item.itemType, kItemContact);
}

// Three layouts, each scanned in both modes.
INSTANTIATE_TEST_SUITE_P(Layouts, MessageRecordStore,
                         ::testing::Values(StoreCase{"Old4KAutomatic", fixture::kOldLayout4K, 0},
                                           StoreCase{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                           StoreCase{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                                           StoreCase{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                           StoreCase{"LargeAutomatic", fixture::kLargeLayout, 0},
                                           StoreCase{"LargeAdvance", fixture::kLargeLayout, 2}),
                         PrintStoreCase);

// ---------------------------------------------------------------- null fixed columns

// A message table that keeps the date "T39" and the id "N67b0" as fixed
// columns. A row that leaves one of them null holds the database engine's
// filler ("********") in its place, and the row's null bitmap marks it: it
// must read as no value at all, never as a date near the year 4645 or an id.
class NullFixedColumns : public ::testing::TestWithParam<StoreCase> {
protected:
    static constexpr uint64_t kDated = 0x0100000000000A01ull;
    static constexpr uint64_t kUndated = 0x0100000000000A02ull;
    // What the filler of a null id reads as, taken for a message key.
    static constexpr int64_t kFillerKey = 0x2A2A2A2A2A2A2A2A;

    void SetUp() override {
        using fixture::IdBytes;
        // N67b0 and T39 are fixed eight-byte columns; S1000 is a long text column.
        fixture::TableDef msg;
        msg.name = "Msg";
        msg.columns = {{"N67b0", 1, fixture::kColBinary, 8, 0, {}},
                       {"T39", 2, fixture::kColCurrency, 8, 0, {}},
                       {"S1000", 256, fixture::kColLongText, 0, 1200, {}}};
        // Each row's key is built from the message id's bytes.
        auto row = [&](uint64_t key, std::map<uint32_t, std::string> values) {
            msg.rows.push_back({fixture::KeyBytes(IdBytes(key)), std::move(values)});
        };
        row(kDated, {{1, IdBytes(kDated)}, {2, FileTimeBytes(kMarch)}, {256, Utf16Text("dated")}});
        // No value for column 2, so this row's date is null.
        row(kUndated, {{1, IdBytes(kUndated)}, {256, Utf16Text("undated")}});
        // No value for column 1, so this row's id is null.
        row(0x0100000000000A03ull, {{2, FileTimeBytes(kMarch)}, {256, Utf16Text("no id")}});
        built = fixture::BuildDatabase(GetParam().layout, {msg});
        const std::string path = dir.Path() + "/null.edb";
        ASSERT_TRUE(fixture::WriteWholeFile(path, built.bytes));
        ASSERT_TRUE(db.Open(path));
        const CTableDef& catalog =
            GetParam().mode == 0 ? db.ReadCatalogByTree() : db.ReadCatalogByIndex();
        for (const CatalogTable& t : SampleDatabase::CatalogTables(catalog))
            if (t.type == kCatalogTypeTable && t.name == "Msg") table = db.Describe(t);
        ASSERT_NE(table, nullptr);
    }

    // Hands the rows to the engine's row dispatcher with the message key, as
    // the extraction does on its road.
    void FindMessage(int64_t key, ItemRecord* item) {
        CPageReader& reader = db.Reader();
        // Rows the reader parses are handed to the engine's dispatcher. The sink is cleared again
        // at the end, once the rows have been read.
        reader.rowSink = &db.Engine();
        RowTarget target;
        target.item = item;
        if (GetParam().mode == 0) {
            std::vector<uint32_t> visited;
            // Walks the table's tree from its root page and passes the key down with each row.
            db.Engine().WalkBTree(table->rootPage, visited, table.get(), key, "", &target);
        } else {
            for (uint32_t page : built.Find("Msg")->leafPages) {
                auto buffer = NewPageBuffer();
                // Page n is read at (n + 1) times the page size; with 8192-byte pages, page 1
                // starts at byte 16384.
                ReadPageAt(db.Engine().database.dbFile, (int64_t{page} + 1) * reader.pageSize,
                           reader.pageSize, *buffer);
                reader.ParseLeafPage(*buffer, table.get(), key, &target, 0);
            }
        }
        reader.rowSink = nullptr;
    }

    TempDir dir;
    fixture::BuiltDatabase built;
    SampleDatabase db;
    std::unique_ptr<CTableDef> table;
};

TEST_P(NullFixedColumns, RecordGettersGiveTheNeutralResults) {
    // The whole table is read into table->records by the same road as the mode.
    if (GetParam().mode == 0)
        db.ReadTableByTree(*table, table->rootPage);
    else
        db.ReadTableByIndex(*table, table->objectId);
    const int id = table->FindColumn("N67b0");
    const int date = table->FindColumn("T39");
    const int body = table->FindColumn("S1000");
    const std::string march = FileTimeBytes(kMarch);
    const struct {
        const char* body;
        std::string id;
        std::string date;
    } cases[] = {
        {"dated", fixture::IdBytes(kDated), march},
        {"undated", fixture::IdBytes(kUndated), ""},
        {"no id", "", march},
    };
    // One record for each of the three rows written.
    ASSERT_EQ(table->records.GetCount(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const CDbRecord* found = nullptr;
        for (const auto& record : table->records)
            if (record->GetString(body) == c.body) found = record.get();
        ASSERT_NE(found, nullptr);
        const CColumnValue* idValue = found->GetValue(id);
        // A null id reads as zero bytes, not as the filler.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(idValue->Data()), idValue->Length()),
                  c.id);
        EXPECT_EQ(found->GetHex(id).empty(), c.id.empty());
        EXPECT_EQ(found->GetInt64(id) == 0, c.id.empty());
        EXPECT_EQ(found->GetValue(date)->Length(), c.date.size());
        // A null date gives no text, whichever way the text is asked for.
        EXPECT_EQ(found->GetDateText(date, false), c.date.empty() ? "" : kMarchText);
        EXPECT_EQ(found->GetDateText(date, true).empty(), c.date.empty());
        EXPECT_EQ(found->GetDateNumber(date).empty(), c.date.empty());
        EXPECT_EQ(found->GetFileTime(date) == 0, c.date.empty());
    }
}

TEST_P(NullFixedColumns, MessageRecordOfANullDateAndNoRowForANullId) {
    const struct {
        const char* name;
        int64_t key;
        bool found;
        std::string dateText;
        std::string body;
    } cases[] = {
        {"dated", static_cast<int64_t>(kDated), true, kMarchText, "dated"},
        {"null date", static_cast<int64_t>(kUndated), true, "", "undated"},
        {"the filler of a null id", kFillerKey, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemRecord item;
        item.Reset(false);
        db.Engine().messageLookup.wantedMessageFound = false;
        FindMessage(c.key, &item);
        EXPECT_EQ(db.Engine().messageLookup.wantedMessageFound, c.found);
        EXPECT_EQ(item.dateText, c.dateText);
        // textBody3 is non-null even for the missing row, because Reset(false) left an empty value
        // there.
        EXPECT_EQ(item.textBody3->AsString(), c.body);
    }
}

// Only the 8K and large layouts, each scanned in both modes.
INSTANTIATE_TEST_SUITE_P(Layouts, NullFixedColumns,
                         ::testing::Values(StoreCase{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                                           StoreCase{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                           StoreCase{"LargeAutomatic", fixture::kLargeLayout, 0},
                                           StoreCase{"LargeAdvance", fixture::kLargeLayout, 2}),
                         PrintStoreCase);

}  // namespace
