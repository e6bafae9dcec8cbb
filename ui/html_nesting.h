#pragma once
// Qt's rich-text layout takes time that grows steeply with nesting: each
// level of nested tables multiplies the layout work, and every element
// resolves its style through all of its ancestors, and long lists and long
// runs of blocks cost more than their length. A message body is
// untrusted, so before it reaches a text document its nesting is bounded:
// element tags beyond the limits are left out and their text stays, flowing
// into the enclosing element.

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

struct HtmlNestingLimits {
    int maxDepth = 100;      // open elements that must be closed (div, span, b, ul, table...)
    int maxTableDepth = 10;  // tables inside tables
    // Layout work allowed for all tables together, a table at depth d costing 4^d.
    uint64_t tableBudget = 50'000'000;
    // List items in all lists together (numbering them costs each list's length).
    int maxListItems = 2000;
    // Tags in all; beyond them the text goes on with its line breaks only (as paragraphs).
    int maxTags = 50000;
};

// Also breaks overlong words in the text between tags (BreakLongWords).
std::string LimitHtmlNesting(std::string_view html, const HtmlNestingLimits& limits = {});

// Line breaking slows with the square of a word's length, and damaged bodies
// can hold megabytes without a blank: a zero-width space after every
// kLongWordBytes bytes of a word lets the layout break it there. Never inside
// a UTF-8 sequence or, in HTML text, an entity.
constexpr size_t kLongWordBytes = 1000;
std::string BreakLongWords(std::string_view text, bool html);

}  // namespace ui
