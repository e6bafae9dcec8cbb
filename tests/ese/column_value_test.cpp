#include "ese/column_value.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/file_time.h"
#include "platform/text_codec.h"

namespace {

CColumnValue Value(const std::vector<uint8_t>& bytes) {
    return CColumnValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The FILETIME of a UTC calendar time.
uint64_t UtcFileTime(int y, int mo, int d, int h, int mi, int s) {
    platform::FileTime ft = 0;
    EXPECT_TRUE(
        platform::CalendarFieldsToFileTime(platform::MakeLocalDate(y, mo, d, h, mi, s), ft));
    return ft;
}

std::vector<uint8_t> LittleEndian(uint64_t v, size_t n = 8) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

TEST(ColumnValue, AsStringPicksTheLongerReading) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x41, 0x00, 0x42, 0x00}, "AB"},
        {{0x61, 0x62, 0x63}, "abc"},
        {{0x61, 0x62}, "ab"},
        {{0x61}, "a"},
        {{0xE9, 0x00}, "\xC3\xA9"},  // UTF-16 é
        {{0xE9, 0x41, 0x42},
         "\xC3\xA9"
         "AB"},                          // Windows-1252 bytes
        {{0x00, 0x41}, "\xE4\x84\x80"},  // the 8-bit reading is empty
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.bytes).AsString(), c.text);
}

// The text as the rule reads it, each reading converted in full: the 8-bit
// reading up to the first zero byte, the UTF-16 one up to the first zero
// unit, the longer one winning and the UTF-16 one on a tie.
std::string TextByTheRule(const std::vector<uint8_t>& value) {
    std::vector<uint8_t> padded = value;
    padded.insert(padded.end(), 3, 0);
    size_t bytes = 0;
    while (padded[bytes] != 0) ++bytes;
    size_t units = 0;
    while (padded[2 * units] != 0 || padded[2 * units + 1] != 0) ++units;
    if (bytes > units)
        return platform::Cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(padded.data()), bytes));
    return platform::Utf16LeToUtf8(padded.data(), units);
}

// Texts of every length up to past the short-text buffer, ASCII or with one
// other character or a zero at each place, in either reading and at odd
// lengths, read as the rule reads them.
TEST(ColumnValue, AsStringReadsEveryTextAsTheRuleDoes) {
    int checked = 0;
    for (size_t length :
         {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
          size_t{17}, size_t{31}, size_t{255}, size_t{256}, size_t{257}, size_t{300}}) {
        std::vector<uint8_t> utf16, bytes;
        for (size_t i = 0; i < length; ++i) {
            utf16.push_back(static_cast<uint8_t>('a' + i % 26));
            utf16.push_back(0);
            bytes.push_back(static_cast<uint8_t>('A' + i % 26));
        }
        std::vector<uint8_t> oddUnits = utf16;  // UTF-16 ASCII and one byte more
        oddUnits.push_back('z');
        std::vector<std::vector<uint8_t>> values = {utf16, bytes, oddUnits};
        for (size_t at = 0; at < length; at += (length > 20 ? 37 : 1)) {
            for (const auto& unit : {std::pair<uint8_t, uint8_t>{0xE9, 0x00},
                                     {0xAC, 0x20},
                                     {0x3D, 0xD8},
                                     {0x00, 0x00},
                                     {0x80, 0x00},
                                     {0x41, 0x01}}) {
                std::vector<uint8_t> v = utf16;
                v[2 * at] = unit.first;
                v[2 * at + 1] = unit.second;
                values.push_back(v);
            }
            for (uint8_t b : {uint8_t{0xE9}, uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x7F}}) {
                std::vector<uint8_t> v = bytes;
                v[at] = b;
                values.push_back(v);
            }
        }
        for (const std::vector<uint8_t>& v : values) {
            SCOPED_TRACE(testing::PrintToString(v));
            EXPECT_EQ(Value(v).AsString(), TextByTheRule(v));
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

// A value of a column whose catalog names a code page is read by it: UTF-16
// for 1200, whatever its characters' bytes look like, and any other code
// page through a real conversion; a column without one (0) keeps the
// longer-reading rule. Every text comes out as valid UTF-8.
struct CodePageCase {
    const char* name;
    uint16_t codePage;
    std::string bytes;
    const char* text;
};

std::string U16(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.name; }

class ColumnValueCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(ColumnValueCodePage, ReadsTheTextAsWritten) {
    const CodePageCase& c = GetParam();
    CColumnValue value(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                       static_cast<uint32_t>(c.bytes.size()));
    value.SetCodePage(c.codePage);
    const std::string text = value.AsString();
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(platform::IsValidUtf8(text));
    // Copies and moves read alike.
    CColumnValue copy;
    copy.Assign(&value);
    EXPECT_EQ(copy.AsString(), c.text);
    EXPECT_EQ(value.Clone()->AsString(), c.text);
    CColumnValue moved(std::move(copy));
    EXPECT_EQ(moved.AsString(), c.text);
}

const CodePageCase kCodePageCases[] = {
    // UTF-16 texts that the longer-reading rule misread.
    {"Utf16Cyrillic", 1200, U16(u"Входящие"), "Входящие"},
    {"Utf16CyrillicSubject", 1200, U16(u"Привет мир"), "Привет мир"},
    {"Utf16Cjk", 1200, U16(u"王小明"), "王小明"},
    {"Utf16Greek", 1200, U16(u"Εισερχόμενα"), "Εισερχόμενα"},
    {"Utf16Arabic", 1200, U16(u"صندوق الوارد"), "صندوق الوارد"},
    {"Utf16Hebrew", 1200, U16(u"דואר נכנס"), "דואר נכנס"},
    {"Utf16Emoji", 1200, U16(u"\U0001F600 ok"), "\U0001F600 ok"},
    {"Utf16Mixed", 1200, U16(u"Отчёт-報告-ab.pdf"), "Отчёт-報告-ab.pdf"},
    {"Utf16AttachmentName", 1200, U16(u"Отчёт.pdf"), "Отчёт.pdf"},
    {"Utf16Ascii", 1200, U16(u"Inbox"), "Inbox"},
    {"Utf16EndsAtZeroUnit", 1200, U16(u"ab") + std::string("\0\0c\0", 4), "ab"},
    {"Utf16OddByteIsNoCharacter", 1200, U16(u"ab") + "c", "ab"},
    {"Utf16UnpairedHigh", 1200,
     U16(u"a\xD800"
         u"b"),
     "a\uFFFDb"},
    {"Utf16UnpairedLow", 1200, U16(u"a\xDC00"), "a\uFFFD"},
    {"Utf16HighAtEnd", 1200, U16(u"a\xD83D"), "a\uFFFD"},
    // 8-bit texts in their code pages.
    {"Cp1251Subject", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"Cp1251Sender", 1251, "\xC8\xE2\xE0\xED", "Иван"},
    {"Cp932Japanese", 932, "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
    {"Cp932HalfwidthKana", 932, "\xB1\xB2", "ｱｲ"},
    {"Cp1253Greek", 1253, "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
    {"Cp1252", 1252, "caf\xE9 \x80", "café €"},
    {"Cp1252AsciiOnly", 1252, "plain", "plain"},
    {"Cp1251EndsAtZeroByte", 1251, std::string("\xC8\0\xE2", 3), "И"},
    {"Cp932CutLeadByte", 932, "\x93\xFA\x96", "日\uFFFD"},
    {"Cp1255UndefinedByte", 1255,
     "AB\x81"
     "CD",
     "AB\uFFFDCD"},
    {"Cp1258UndefinedByte", 1258,
     "AB\x81"
     "CD",
     "AB\uFFFDCD"},
    // Code pages whose characters hold zero bytes end at a zero unit, not
    // at the first zero byte; half a unit at the end is no character.
    {"Utf16BeWhole", 1201, std::string("\x04\x1F\x04\x40\0!", 6), "Пр!"},
    {"Utf16BeEndsAtZeroUnit", 1201, std::string("\0A\0\0\0B", 6), "A"},
    {"Utf16BeOddByte", 1201, std::string("\0A\0", 3), "A"},
    {"Utf32LeWhole", 12000, std::string("A\0\0\0\x1F\x04\0\0", 8), "AП"},
    {"Utf32BeWhole", 12001, std::string("\0\0\0A\0\0\x04\x1F", 8), "AП"},
    {"Utf32LeEndsAtZeroUnit", 12000, std::string("A\0\0\0\0\0\0\0B\0\0\0", 12), "A"},
    // EBCDIC: bytes below 0x80 are other characters than in ASCII.
    {"Ebcdic500Letters", 500, "\xC1\xC2", "AB"},
    {"Ebcdic500AsciiRangeByte", 500, "\x4B", "."},
    // An 8-bit column never reads its bytes as UTF-16.
    {"Cp1251NotUtf16", 1251, std::string("\xC8\x04", 2), "И\x04"},
    // No code page: the longer reading.
    {"NoCodePageUtf16", 0, U16(u"AB"), "AB"},
    {"NoCodePage8Bit", 0, "abc", "abc"},
    // A code page no converter knows keeps the rule for texts without one.
    {"UnknownCodePage", 4242, U16(u"AB"), "AB"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ColumnValueCodePage, ::testing::ValuesIn(kCodePageCases),
                         [](const ::testing::TestParamInfo<CodePageCase>& info) {
                             return std::string(info.param.name);
                         });

// Values of a decoded record carry their column's code page, and lose it
// when the record's storage is reused for another table's record.
TEST(DbRecord, BuiltValuesCarryTheirColumnsCodePages) {
    CDbRecordBuilder builder;
    const std::string subject = U16(u"Привет");
    const std::string sender = "\xC8\xE2\xE0\xED";
    builder.Add(reinterpret_cast<const uint8_t*>(subject.data()),
                static_cast<uint32_t>(subject.size()));
    builder.SetLastCodePage(1200);
    builder.Add(reinterpret_cast<const uint8_t*>(sender.data()),
                static_cast<uint32_t>(sender.size()));
    builder.SetLastCodePage(1251);
    builder.AddEmpty();
    builder.SetLastCodePage(1200);
    std::unique_ptr<CDbRecord> record = builder.Build(nullptr);
    EXPECT_EQ(record->GetString(0), "Привет");
    EXPECT_EQ(record->GetString(1), "Иван");
    EXPECT_EQ(record->GetValue(2)->CodePage(), 1200);
    EXPECT_EQ(record->GetString(2), "");

    builder.Add(reinterpret_cast<const uint8_t*>(sender.data()),
                static_cast<uint32_t>(sender.size()));
    std::unique_ptr<CDbRecord> next = builder.Build(std::move(record));
    EXPECT_EQ(next->GetValue(0)->CodePage(), 0);
    EXPECT_EQ(next->GetString(0), platform::Cp1252ToUtf8(sender));
}

TEST(ColumnValue, AssignedValuesReadAsTextToo) {
    // An odd length copied by Assign: the UTF-16 reading must stop in bounds.
    const CColumnValue source = Value({0x61, 0x00, 0x62});
    CColumnValue copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_EQ(copy.AsString(), "ab");
    EXPECT_EQ(copy.AsHex(), " 61 00 62");
}

TEST(ColumnValue, AsHexAndFirstByte) {
    EXPECT_EQ(Value({0x0A, 0xFF}).AsHex(), " 0a ff");
    EXPECT_EQ(CColumnValue().AsHex(), "");
    EXPECT_EQ(CColumnValue().FirstByte(), 0);
    EXPECT_EQ(Value({0x07, 0x01}).FirstByte(), 7);
}

TEST(ColumnValue, SetDataAssignAndFree) {
    CColumnValue v = Value({1, 2, 3});
    v.Assign(nullptr);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.Data(), nullptr);
    CColumnValue empty;
    v = Value({1});
    v.Assign(&empty);
    EXPECT_EQ(v.Data(), nullptr);
    // A source inside the value's own bytes.
    v = Value({1, 2, 3, 4});
    v.SetData(v.Data() + 1, 2);
    EXPECT_EQ(v.AsHex(), " 02 03");
    v.Assign(&v);
    EXPECT_EQ(v.AsHex(), " 02 03");
    v.SetData(nullptr, 5);
    EXPECT_TRUE(v.IsEmpty());
    v = Value({9});
    v.Free();
    EXPECT_EQ(v.Length(), 0u);
    EXPECT_EQ(v.Data(), nullptr);
}

TEST(ColumnValue, MovedFromValueIsEmpty) {
    CColumnValue a = Value({1, 2, 3});
    CColumnValue b(std::move(a));
    EXPECT_EQ(a.Length(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.AsHex(), "");   // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.FirstByte(), 0);
    CColumnValue c;
    c = std::move(b);
    EXPECT_EQ(b.Length(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(c.AsHex(), " 01 02 03");
}

TEST(ColumnValue, AsInt64AndGetInt64) {
    EXPECT_EQ(Value({1, 0, 0, 0, 0, 0, 0, 0}).AsInt64(), 1);
    EXPECT_EQ(Value({1, 2}).AsInt64(), 0);
    CDbRecord r;
    r.Append(std::make_unique<CColumnValue>(Value({1, 0, 0, 0, 0, 0, 0, 0})));
    r.Append(std::make_unique<CColumnValue>(Value({1, 2})));
    r.Append(std::make_unique<CColumnValue>(Value({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    r.Append(std::make_unique<CColumnValue>());
    EXPECT_EQ(r.GetInt64(0), 1);
    EXPECT_EQ(static_cast<uint64_t>(r.GetInt64(1)), 0x0201000000000000u);
    EXPECT_EQ(r.GetInt64(2), 0);
    EXPECT_EQ(r.GetInt64(3), 0);
}

TEST(ColumnValue, DateTexts) {
    // 18:05:30 UTC is 13:05:30 in New York (the tests' TZ), before daylight saving.
    const uint64_t ft = UtcFileTime(2008, 3, 4, 18, 5, 30);
    const CColumnValue v = Value(LittleEndian(ft));
    EXPECT_EQ(v.AsDateText(false), "Tue 03/04/2008 01:05 PM");
    EXPECT_EQ(v.AsDateText(true), std::to_string(ft));
    EXPECT_EQ(v.AsDateNumber(), std::to_string(ft));
    EXPECT_EQ(v.AsFileTime(), ft);

    EXPECT_EQ(Value(std::vector<uint8_t>(8, 0)).AsDateText(false), "");  // 1601
    EXPECT_EQ(Value(std::vector<uint8_t>(9, 1)).AsDateText(false), "");
    EXPECT_EQ(Value({}).AsDateText(true), "");
    const CColumnValue seven = Value(LittleEndian(ft >> 8, 7));
    EXPECT_EQ(seven.AsDateNumber(), "");
    EXPECT_EQ(seven.AsFileTime(), 0u);
    // Short values fill the most significant bytes: 01 02 03 -> 0x0302010000000000.
    EXPECT_EQ(Value({1, 2, 3}).AsDateText(true), std::to_string(0x0302010000000000ull));
    // Negative as a signed number: not a date.
    EXPECT_EQ(Value(LittleEndian(0xFFFFFFFFFFFFFFFFull)).AsFileTime(), 0u);
    EXPECT_EQ(Value(LittleEndian(0xFFFFFFFFFFFFFFFFull)).AsDateText(false), "");
}

TEST(DbRecord, GettersGiveNeutralResultsOutOfRange) {
    CDbRecord r;
    r.Append(std::make_unique<CColumnValue>(Value({'h', 'i'})));
    r.Append(nullptr);  // a missing value reads nothing
    for (int i : {-1, 1, 2, 1000}) {
        EXPECT_EQ(r.GetString(i), "") << i;
        EXPECT_EQ(r.GetHex(i), "");
        EXPECT_EQ(r.GetFileTime(i), 0u);
        EXPECT_EQ(r.GetDateNumber(i), "");
        EXPECT_EQ(r.GetDateText(i, false), "");
        EXPECT_EQ(r.GetInt64(i), 0);
        EXPECT_EQ(r.GetAddressList(i), "");
    }
    EXPECT_EQ(r.GetValue(-1), nullptr);
    EXPECT_EQ(r.GetValue(2), nullptr);
    EXPECT_EQ(r.GetString(0), "hi");
    EXPECT_EQ(r.GetHex(0), " 68 69");
    r.RemoveAll();
    EXPECT_EQ(r.GetCount(), 0u);
}

// The decoder's records keep all their values' bytes in one buffer of the
// record; each value must still read, change and go as if it owned its bytes.
TEST(DbRecord, BuiltValuesShareOneBufferYetBehaveAsOwned) {
    using Mark = CColumnValue::LongValueMark;
    const std::vector<uint8_t> abc{'a', 'b', 'c'}, pair{1, 2}, xyz{'x', 'y', 'z'};
    CDbRecordBuilder builder;
    builder.Add(abc.data(), 3);
    builder.AddEmpty(Mark::kSeparated);
    builder.Add(pair.data(), 2, Mark::kInline);
    builder.Add(xyz.data(), 3, Mark::kSeparated);
    builder.Add(nullptr, 5);
    std::unique_ptr<CDbRecord> record = builder.Build();
    EXPECT_EQ(builder.Count(), 0u);
    ASSERT_EQ(record->GetCount(), 5u);
    EXPECT_EQ(record->GetString(0), "abc");
    EXPECT_EQ(record->GetValue(1)->Data(), nullptr);
    EXPECT_EQ(record->GetValue(1)->GetLongValueMark(), Mark::kSeparated);
    EXPECT_EQ(record->GetHex(2), " 01 02");
    EXPECT_EQ(record->GetValue(2)->GetLongValueMark(), Mark::kInline);
    EXPECT_TRUE(record->GetValue(4)->IsEmpty());
    for (int i : {0, 2, 3}) {
        const CColumnValue* v = record->GetValue(i);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(v->Data()[v->Length() + k], 0) << i;
    }

    // Set from a value of the same record, then from outside, then freed:
    // the other values keep their bytes.
    record->GetValue(0)->Assign(record->GetValue(3));
    EXPECT_EQ(record->GetString(0), "xyz");
    EXPECT_EQ(record->GetValue(0)->GetLongValueMark(), Mark::kSeparated);
    record->GetValue(3)->SetData(abc.data(), 2);
    EXPECT_EQ(record->GetString(3), "ab");
    record->GetValue(2)->Free();
    EXPECT_EQ(record->GetValue(2)->GetLongValueMark(), Mark::kUnknown);
    EXPECT_EQ(record->GetString(0), "xyz");

    // A copy outlives the record; the builder's next record is its own.
    const std::unique_ptr<CColumnValue> copy = record->GetValue(0)->Clone();
    builder.Add(pair.data(), 2);
    const std::unique_ptr<CDbRecord> next = builder.Build();
    record.reset();
    EXPECT_EQ(copy->AsString(), "xyz");
    EXPECT_EQ(next->GetHex(0), " 01 02");
}

// A record refused by its reader lends its storage to the next one: the
// new record holds exactly its own values, whatever the old one held (more
// values, values set from outside), and one kept for good gives back what
// its values do not need while they keep reading the same.
TEST(DbRecord, BuiltInAnEarlierRecordsStorage) {
    const std::vector<uint8_t> longText(600, 'q'), abc{'a', 'b', 'c'}, pair{1, 2};
    CDbRecordBuilder builder;
    builder.Add(longText.data(), 600);
    for (int i = 0; i < 6; ++i) builder.Add(abc.data(), 3);
    std::unique_ptr<CDbRecord> first = builder.Build();
    first->GetValue(2)->SetData(pair.data(), 2);  // now owns its bytes

    builder.Add(pair.data(), 2);
    builder.AddEmpties(2);
    builder.Add(abc.data(), 3, CColumnValue::LongValueMark::kInline);
    std::unique_ptr<CDbRecord> second = builder.Build(std::move(first));
    ASSERT_EQ(second->GetCount(), 4u);
    EXPECT_EQ(second->GetHex(0), " 01 02");
    EXPECT_TRUE(second->GetValue(1)->IsEmpty());
    EXPECT_TRUE(second->GetValue(2)->IsEmpty());
    EXPECT_EQ(second->GetValue(2)->GetLongValueMark(), CColumnValue::LongValueMark::kUnknown);
    EXPECT_EQ(second->GetString(3), "abc");
    EXPECT_EQ(second->GetValue(3)->GetLongValueMark(), CColumnValue::LongValueMark::kInline);

    const size_t before = second->Capacity();
    second->GetValue(1)->SetData(abc.data(), 3);
    second->ShrinkToFit();
    EXPECT_LT(second->Capacity(), before);
    EXPECT_EQ(second->GetHex(0), " 01 02");
    EXPECT_EQ(second->GetString(1), "abc");
    EXPECT_EQ(second->GetString(3), "abc");
    for (int i : {0, 3}) {
        const CColumnValue* v = second->GetValue(i);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(v->Data()[v->Length() + k], 0) << i;
    }
    // The builder's next record, in fresh storage, is unchanged by all this.
    builder.Add(longText.data(), 600);
    const std::unique_ptr<CDbRecord> third = builder.Build();
    EXPECT_EQ(third->GetValue(0)->Length(), 600u);
    EXPECT_EQ(second->GetString(3), "abc");
}

TEST(DbRecordList, OwnsItsRecords) {
    CDbRecordList list;
    EXPECT_TRUE(list.IsEmpty());
    auto rec = std::make_unique<CDbRecord>();
    rec->Append(std::make_unique<CColumnValue>(Value({1})));
    list.Append(std::move(rec));
    list.Append(std::make_unique<CDbRecord>());
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0)->GetCount(), 1u);
    EXPECT_EQ(list.GetAt(2), nullptr);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

}  // namespace

// A value is a long-value reference as its record marked it; only a value
// that no record marked is judged by its length.
TEST(ColumnValue, LongValueReferenceAsTheRecordMarkedIt) {
    using Mark = CColumnValue::LongValueMark;
    const struct {
        const char* name;
        std::string bytes;
        Mark mark;
        bool reference;
    } cases[] = {
        {"separated", std::string("\x05\x00\x00\x00", 4), Mark::kSeparated, true},
        {"separated, long", std::string(12, '\x01'), Mark::kSeparated, true},
        {"inline, five bytes", "hello", Mark::kInline, false},
        {"inline, one byte", "h", Mark::kInline, false},
        {"unmarked, six bytes", "123456", Mark::kUnknown, true},
        {"unmarked, seven bytes", "1234567", Mark::kUnknown, false},
        {"unmarked, empty", "", Mark::kUnknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CColumnValue v(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                       static_cast<uint32_t>(c.bytes.size()));
        v.SetLongValueMark(c.mark);
        EXPECT_EQ(v.IsLongValueReference(), c.reference);
        EXPECT_EQ(v.Clone()->IsLongValueReference(), c.reference);
    }
}
