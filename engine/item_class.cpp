#include "engine/item_class.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "ese/column_value.h"

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Words that mark a system class only when they follow some prefix: a class
// that itself begins with one of them is an ordinary one.
bool ContainsAfterStart(std::string_view text, std::string_view word) {
    return text.find(word, 1) != std::string_view::npos;
}

// The class upper-cased into a buffer kept from call to call (a class text
// is short).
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

}  // namespace

int ItemTypeFromMessageClass(std::string_view messageClass) {
    return AnswersForMessageClass(messageClass).type;
}

bool IsSystemMessageClass(std::string_view messageClass) {
    return AnswersForMessageClass(messageClass).system;
}

bool IsUserMessageClass(std::string_view messageClass, bool showAll) {
    return showAll || AnswersForMessageClass(messageClass).user;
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

// The answers for the last few classes asked about: the rows of a folder
// take turns among a handful of classes (mail, an appointment now and
// then), and each listed row asks all three questions. A class is kept by
// its text, or by the stored bytes its text is read from.
struct KeptClass {
    static constexpr size_t kMaxLength = 126;  // longer keys are answered afresh
    uint8_t length = 0;
    bool filled = false;
    bool stored = false;  // the key is a stored value's bytes, not a text
    char key[kMaxLength];
    MessageClassAnswers answers;

    bool Is(std::string_view bytes, bool storedBytes) const {
        return filled && stored == storedBytes && length == bytes.size() &&
               (length == 0 || std::memcmp(key, bytes.data(), length) == 0);
    }
};

template <typename TextOf>
MessageClassAnswers KeptAnswers(std::string_view bytes, bool stored, TextOf textOf) {
    constexpr size_t kKept = 8;
    thread_local std::array<KeptClass, kKept> kept{};
    thread_local size_t last = 0;  // the entry that answered last
    thread_local size_t next = 0;  // the entry filled next: the oldest
    if (kept[last].Is(bytes, stored)) return kept[last].answers;
    for (size_t i = 0; i < kKept; ++i) {
        if (kept[i].Is(bytes, stored)) {
            last = i;
            return kept[i].answers;
        }
    }
    const std::string messageClass = textOf();
    const MessageClassAnswers answers{TypeOf(messageClass), SystemClass(messageClass),
                                      UserClass(messageClass)};
    if (bytes.size() > KeptClass::kMaxLength) return answers;
    KeptClass& entry = kept[next];
    entry.length = static_cast<uint8_t>(bytes.size());
    entry.stored = stored;
    if (!bytes.empty()) std::memcpy(entry.key, bytes.data(), bytes.size());
    entry.answers = answers;
    entry.filled = true;
    last = next;
    next = (next + 1) % kKept;
    return answers;
}

}  // namespace

MessageClassAnswers AnswersForMessageClass(std::string_view messageClass) {
    return KeptAnswers(messageClass, false, [&] { return std::string(messageClass); });
}

MessageClassAnswers AnswersForStoredMessageClass(const CColumnValue* value) {
    if (!value) return AnswersForMessageClass({});
    // The text is the value's bytes read as text, which the bytes alone decide.
    const std::string_view bytes(reinterpret_cast<const char*>(value->Data()), value->Length());
    return KeptAnswers(bytes, true, [value] { return value->AsString(); });
}
