#pragma once
// A reader of RTF mail bodies that turns them into HTML for the preview.
//
// Most RTF bodies of Exchange mail are HTML wrapped in RTF (\fromhtml1 with
// \*\htmltag groups and \htmlrtf fragments): those come back as the HTML they
// carry. Other RTF becomes simple HTML: paragraphs, tables, bold, italic,
// underline, strike-through, fonts, sizes and colours. Destinations it does
// not show (pictures, objects, style sheets, document information, unknown
// \* destinations) and \bin data are skipped.
//
// The input is untrusted: the reader keeps its own stack of groups (so nesting
// depth costs no call stack), checks every read against the end of the input,
// and clamps every numeric parameter.

#include <stop_token>
#include <string>
#include <string_view>

namespace platform {

struct RtfHtml {
    std::string html;           // UTF-8; empty when over budget
    bool encapsulated = false;  // the RTF carried HTML, and `html` is that HTML
    // Plain RTF: the text as it reads, paragraphs and rows ending in "\n",
    // cells and tabs as "\t"; for RTF that is not RTF, the input itself.
    std::string text;
    // The HTML of plain RTF would hold more tags, text or text in one
    // paragraph than a text layout can take at once (it is left unfinished;
    // `text` is whole).
    bool overBudget = false;
};

// What the HTML of plain RTF may hold before it is over budget.
struct RtfBudget {
    size_t maxTags = 50000;
    size_t maxTextBytes = 1u << 20;
    size_t maxParagraphBytes = 16u << 10;
};

// Reads an RTF text. Input that does not start with "{\rtf" is treated as
// plain text (UTF-8 when well-formed, else Windows-1252) and comes back
// escaped in a preformatted paragraph. The input is read in pieces, asking
// `stop` between them; stopped, the call returns at once with an unfinished
// result, which the caller drops.
RtfHtml RtfToHtml(std::string_view rtf, const RtfBudget& budget = {}, std::stop_token stop = {});

// Escapes the five characters that HTML gives a meaning: & < > " '.
std::string HtmlEscape(std::string_view text);

}  // namespace platform
