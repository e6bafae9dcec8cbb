#pragma once
// Classification of a message row by its message class text: the item type
// code, and whether the folder listing shows the row at all.

#include <string_view>

// Item type codes; each is also the index of the item's icon in the item list.
enum ItemType : int {
    kItemMail = 0,  // mail, note, post and every class not named below
    kItemJournal = 6,
    kItemTask = 7,
    kItemCalendar = 8,
    kItemContact = 9,
    kItemStickyNote = 10,
    kItemDistributionList = 11,
};

int ItemTypeFromMessageClass(std::string_view messageClass);

// The answers of ItemTypeFromMessageClass, IsSystemMessageClass and
// IsUserMessageClass (with showAll off) for one class at once: the folder
// listing asks all three for every row.
struct MessageClassAnswers {
    int type = kItemMail;
    bool system = false;
    bool user = false;
};
MessageClassAnswers AnswersForMessageClass(std::string_view messageClass);

class CColumnValue;

// The answers for the class text a stored value reads as (AsString; a null
// value reads as no text), kept by the value's bytes: a row whose class was
// met before needs no text made.
MessageClassAnswers AnswersForStoredMessageClass(const CColumnValue* value);

// Classes the folder listing never shows.
bool IsSystemMessageClass(std::string_view messageClass);

// Classes the folder listing shows while "Show all type of items in folder"
// is off; with showAll every class passes.
bool IsUserMessageClass(std::string_view messageClass, bool showAll);
