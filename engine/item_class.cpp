#include "engine/item_class.h"

#include <string>

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Words that mark a system class only when they follow some prefix: a class
// that itself begins with one of them is an ordinary one.
bool ContainsAfterStart(std::string_view text, std::string_view word) {
    return text.find(word, 1) != std::string_view::npos;
}

// The class upper-cased into a buffer kept from call to call: every listed
// row's class is tested, and a class text is short.
std::string_view Upper(std::string_view messageClass) {
    thread_local std::string buffer;
    buffer.assign(messageClass);
    for (char& c : buffer)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return buffer;
}

bool HasSystemWordAfterStart(std::string_view upper) {
    for (std::string_view word : {"DESIG", "OUTLOOK", "SCHEDULE", "MICROSOFT"})
        if (ContainsAfterStart(upper, word)) return true;
    return false;
}

// The last class asked about and the answers found for it: the rows of a
// folder share a handful of classes, and each listed row asks all three.
struct ClassAnswers {
    std::string messageClass;
    bool known = false;
    int type = 0;
    bool system = false;
    bool user = false;  // with show all off
};

ClassAnswers& AnswersFor(std::string_view messageClass);

}  // namespace

int ItemTypeFromMessageClass(std::string_view messageClass) {
    return AnswersFor(messageClass).type;
}

bool IsSystemMessageClass(std::string_view messageClass) { return AnswersFor(messageClass).system; }

bool IsUserMessageClass(std::string_view messageClass, bool showAll) {
    return showAll || AnswersFor(messageClass).user;
}

namespace {

int TypeOf(std::string_view messageClass) {
    struct Rule {
        std::string_view word;
        int type;
    };
    // The first matching word decides.
    static constexpr Rule kRules[] = {
        {"IPM.CONTACT", kItemContact},  {"IPM.TASK", kItemTask},
        {"IPM.NOTE", kItemMail},        {"IPM.POST", kItemMail},
        {"IPM.APPO", kItemCalendar},    {"IPM.ACTIVITY", kItemJournal},
        {"IPM.STICK", kItemStickyNote}, {"IPM.DIST", kItemDistributionList},
    };
    const std::string_view upper = Upper(messageClass);
    for (const Rule& rule : kRules)
        if (Contains(upper, rule.word)) return rule.type;
    return kItemMail;
}

bool SystemClass(std::string_view messageClass) {
    const std::string_view upper = Upper(messageClass);
    if (HasSystemWordAfterStart(upper)) return true;
    for (std::string_view word : {"IPC.", "RULE", "MANAGER", "IPM.RULE", "IPM.EXT", "CONFIG"})
        if (Contains(upper, word)) return true;
    return false;
}

bool UserClass(std::string_view messageClass) {
    const std::string_view upper = Upper(messageClass);
    if (Contains(upper, "IPM.NOT") || Contains(upper, "@")) return true;
    if (HasSystemWordAfterStart(upper)) return false;
    for (std::string_view word :
         {"IPC.", "RULE", "MANAGER", "IPM.RULE", "IPM.EXT", "REPORT", "CONFIG"})
        if (Contains(upper, word)) return false;
    return true;
}

ClassAnswers& AnswersFor(std::string_view messageClass) {
    thread_local ClassAnswers last;
    if (!last.known || last.messageClass != messageClass) {
        last.messageClass.assign(messageClass);
        last.type = TypeOf(messageClass);
        last.system = SystemClass(messageClass);
        last.user = UserClass(messageClass);
        last.known = true;
    }
    return last;
}

}  // namespace
