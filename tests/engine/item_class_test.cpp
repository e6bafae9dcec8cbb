#include "engine/item_class.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ese/column_value.h"
#include "platform/text_codec.h"

namespace {

struct ClassCase {
    const char* messageClass;
    int type;
    bool system;
    bool user;  // with "show all" off
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << (*c.messageClass ? c.messageClass : "no class");
}

// The class with every character a test name cannot hold as '_'.
std::string CaseName(const testing::TestParamInfo<ClassCase>& info) {
    std::string name = *info.param.messageClass ? info.param.messageClass : "NoClass";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class ItemClassCases : public testing::TestWithParam<ClassCase> {};

TEST_P(ItemClassCases, TypeAndListing) {
    const ClassCase& c = GetParam();
    EXPECT_EQ(ItemTypeFromMessageClass(c.messageClass), c.type);
    EXPECT_EQ(IsSystemMessageClass(c.messageClass), c.system);
    EXPECT_EQ(IsUserMessageClass(c.messageClass, false), c.user);
    EXPECT_TRUE(IsUserMessageClass(c.messageClass, true));
}

const ClassCase kClassCases[] = {
    ClassCase{"", kItemMail, false, true},
    ClassCase{"IPM.Note", kItemMail, false, true},
    ClassCase{"ipm.post", kItemMail, false, true},
    ClassCase{"IPM.Contact", kItemContact, false, true},
    ClassCase{"IPM.TaskRequest", kItemTask, false, true},
    ClassCase{"ipm.taskrequest", kItemTask, false, true},
    ClassCase{"IPM.Appointment", kItemCalendar, false, true},
    ClassCase{"ipm.appointment", kItemCalendar, false, true},
    ClassCase{"IPM.Activity", kItemJournal, false, true},
    ClassCase{"IPM.StickyNote", kItemStickyNote, false, true},
    ClassCase{"IPM.DistList", kItemDistributionList, false, true},
    ClassCase{"ipm.distlist", kItemDistributionList, false, true},
    // Table order: the contact word wins over the task word.
    ClassCase{"IPM.Task.IPM.Contact", kItemContact, false, true},
    ClassCase{"IPM.Schedule.Meeting.Request", kItemMail, true, false},
    // The system words count only after the first character.
    ClassCase{"Schedule.Item", kItemMail, false, true},
    ClassCase{"Outlook.Item", kItemMail, false, true},
    ClassCase{"IPM.Microsoft.ScheduleData.FreeBusy", kItemMail, true, false},
    ClassCase{"IPM.Configuration.Calendar", kItemMail, true, false},
    ClassCase{"IPC.MS.InfoPath", kItemMail, true, false},
    ClassCase{"IPM.ExtendedRule.Message", kItemMail, true, false},
    ClassCase{"IPM.Designer.Form", kItemMail, true, false},
    ClassCase{"IPM.Manager.Item", kItemMail, true, false},
    // A note rule is a system class although the user test would take it.
    ClassCase{"IPM.Note.Rules.OofTemplate", kItemMail, true, true},
    ClassCase{"REPORT.IPM.Note.NDR", kItemMail, false, true},
    ClassCase{"Report.IPM.Post.DR", kItemMail, false, false},
    ClassCase{"Report.x@example.com", kItemMail, false, true},
};

INSTANTIATE_TEST_SUITE_P(ItemClass, ItemClassCases, testing::ValuesIn(kClassCases), CaseName);

// The answers are kept for the last few classes asked about, by text or by
// stored bytes: classes asked in turn, more of them than are kept and in
// changing orders, each also stored in both encodings, with a class longer
// than those kept, answer every time as they do alone.
TEST(ItemClass, ClassesAskedInTurnKeepTheirOwnAnswers) {
    const std::string longClass = "IPM.Schedule." + std::string(80, 'x');
    const size_t count = std::size(kClassCases);
    for (size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{11}}) {
        for (size_t n = 0; n < 3 * count; ++n) {
            const ClassCase& c = kClassCases[(n * step) % count];
            SCOPED_TRACE(c.messageClass);
            const MessageClassAnswers answers = AnswersForMessageClass(c.messageClass);
            EXPECT_EQ(answers.type, c.type);
            EXPECT_EQ(answers.system, c.system);
            EXPECT_EQ(answers.user, c.user);
            EXPECT_EQ(ItemTypeFromMessageClass(c.messageClass), c.type);
            EXPECT_EQ(IsSystemMessageClass(c.messageClass), c.system);
            EXPECT_EQ(IsUserMessageClass(c.messageClass, false), c.user);
            // The same class stored as UTF-16 and as 8-bit text.
            const std::string utf16 = platform::Utf8ToUtf16Le(c.messageClass);
            const std::string bytes = c.messageClass;
            for (const std::string& stored : {utf16, bytes}) {
                const CColumnValue value(reinterpret_cast<const uint8_t*>(stored.data()),
                                         static_cast<uint32_t>(stored.size()));
                const MessageClassAnswers fromStored = AnswersForStoredMessageClass(&value);
                EXPECT_EQ(fromStored.type, c.type);
                EXPECT_EQ(fromStored.system, c.system);
                EXPECT_EQ(fromStored.user, c.user);
            }
            if (n % 5 == 0) {
                EXPECT_TRUE(AnswersForMessageClass(longClass).system);
                EXPECT_FALSE(AnswersForMessageClass(longClass).user);
                const std::string longStored = platform::Utf8ToUtf16Le(longClass);
                const CColumnValue value(reinterpret_cast<const uint8_t*>(longStored.data()),
                                         static_cast<uint32_t>(longStored.size()));
                EXPECT_TRUE(AnswersForStoredMessageClass(&value).system);
                EXPECT_EQ(AnswersForStoredMessageClass(nullptr).type, kItemMail);
                EXPECT_TRUE(AnswersForStoredMessageClass(nullptr).user);
            }
        }
    }
}

}  // namespace
