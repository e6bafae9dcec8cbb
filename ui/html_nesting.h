#pragma once
// Qt's rich-text layout takes time that grows steeply with nesting: each
// level of nested tables multiplies the layout work, and every element
// resolves its style through all of its ancestors, and long lists and long
// runs of blocks cost more than their length. A message body is
// untrusted, so before it reaches a text document its nesting is bounded:
// element tags beyond the limits are left out and their text stays, flowing
// into the enclosing element. Every element is read as Qt's parser reads it
// (the content of <textarea> and <xmp> is markup to Qt, unlike to browsers).
//
// What nesting limits cannot bound is the size itself: Qt parses and lays
// out the whole document on the thread that shows it, and one paragraph as
// a whole. HTML with too many tags, too much text or too long a paragraph is
// over budget, and is better shown as plain text.

#include <cstdint>
#include <stop_token>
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
    // The budget: tags in all, bytes of text in all, and bytes of text in
    // one paragraph (a line break does not end one: Qt keeps it in the paragraph).
    int maxTags = 50000;
    size_t maxTextBytes = 1u << 20;
    size_t maxParagraphBytes = 16u << 10;
};

struct LimitedHtml {
    std::string html;         // empty when over budget
    bool overBudget = false;  // see above; the limiter stops at the first excess
};

// Reads the HTML in pieces, asking `stop` between them; stopped, it returns at
// once, over budget.
LimitedHtml LimitHtml(std::string_view html, const HtmlNestingLimits& limits = {},
                      std::stop_token stop = {});

// The HTML of LimitHtml; empty when over budget.
std::string LimitHtmlNesting(std::string_view html, const HtmlNestingLimits& limits = {});

}  // namespace ui
