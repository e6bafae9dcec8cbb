/*
 * Bounds the nesting and size of HTML in one forward pass, copying it to a new string and dropping
 * or replacing the tags beyond the limits. Run splits the input at each '<' into text, comments,
 * declarations, raw-text elements and tags. Text counts bytes toward the whole-document and
 * per-paragraph budgets. Tag keeps a stack of open elements, per-name counts of left-out start
 * tags, the table depth and the table cost spent so far, and flattens tables it cannot afford. The
 * stop token is polled once per mebibyte scanned; a stop or the first excess makes the result
 * empty and over budget.
 */
#include "ui/html_nesting.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace ui {
namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

template <size_t N>
bool OneOf(const std::string& name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content.
constexpr std::array<std::string_view, 16> kVoid = {
    "br",   "img", "hr",    "meta",   "link",  "input", "col",      "area",
    "base", "wbr", "param", "source", "embed", "track", "basefont", "frame"};
// Elements whose end tag may be left out: never counted as open.
constexpr std::array<std::string_view, 15> kOptionalEnd = {
    "p",        "li",    "dt",    "dd",    "tr",       "td",   "th",  "option",
    "optgroup", "tbody", "thead", "tfoot", "colgroup", "html", "body"};
// Parts of a table, left out with a table that is.
constexpr std::array<std::string_view, 9> kTableParts = {
    "tr", "td", "th", "tbody", "thead", "tfoot", "caption", "colgroup", "col"};
// Elements whose content Qt's parser does not read as markup (it shows none
// of it). Browsers also keep <textarea> and <xmp> as text; Qt does not.
constexpr std::array<std::string_view, 3> kRawText = {"script", "style", "title"};

// Elements that end one paragraph of the document and start another.
constexpr std::array<std::string_view, 26> kParagraphBreaking = {
    "p",  "div", "li",     "td",         "th",      "tr",      "table", "h1",  "h2",
    "h3", "h4",  "h5",     "h6",         "pre",     "ul",      "ol",    "dl",  "dt",
    "dd", "hr",  "center", "blockquote", "address", "caption", "body",  "html"};

// The bytes read between two looks at the stop request.
constexpr size_t kStopCheckBytes = 1u << 20;

// Whether to end a scan that has reached `at`, having started at `from`.
bool StopAt(const std::stop_token& stop, size_t from, size_t at) {
    // True once every kStopCheckBytes positions counted from `from`: with from = 0 it looks at the
    // stop request at 1048575, 2097151 and so on, keeping the atomic read out of the per-byte
    // path.
    return (at - from) % kStopCheckBytes == kStopCheckBytes - 1 && stop.stop_requested();
}

size_t FindTagEnd(std::string_view html, size_t from, const std::stop_token& stop) {
    // Tracks an open quote so that a '>' inside an attribute value such as title="a>b" does not
    // end the tag.
    char quote = 0;
    for (size_t i = from; i < html.size(); ++i) {
        if (StopAt(stop, from, i)) return std::string_view::npos;
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    // Both a stop and input ending inside the tag give npos; callers then take the rest of the
    // input as the tag.
    return std::string_view::npos;
}

// Position after the end tag of a raw-text element, searched case-insensitively.
size_t SkipRawText(std::string_view html, size_t from, const std::string& name,
                   const std::stop_token& stop) {
    // name is already lower case, so comparing it against the lowered input makes "</SCRIPT" and
    // "</script" match alike.
    const std::string closing = "</" + name;
    for (size_t i = from; i + closing.size() <= html.size(); ++i) {
        if (StopAt(stop, from, i)) return html.size();
        if (html[i] != '<' || Lower(html.substr(i, closing.size())) != closing) continue;
        const size_t end = FindTagEnd(html, i, stop);
        // The end tag's own '>' is found quote-aware; an end tag or raw-text element that never
        // closes swallows the rest of the input.
        return end == std::string_view::npos ? html.size() : end + 1;
    }
    return html.size();
}

class NestingLimiter {
public:
    NestingLimiter(const HtmlNestingLimits& limits, std::stop_token stop)
        : m_limits(limits), m_stop(std::move(stop)) {}

    LimitedHtml Run(std::string_view html) {
        std::string out;
        out.reserve(html.size());
        size_t i = 0;
        // Run polls the stop request itself between pieces, because Text and Tag do not look at
        // it.
        size_t nextCheck = kStopCheckBytes;
        while (i < html.size() && !m_overBudget) {
            if (i >= nextCheck) {
                if (m_stop.stop_requested()) break;
                nextCheck = i + kStopCheckBytes;
            }
            const size_t lt = html.find('<', i);
            if (lt == std::string_view::npos) {
                Text(out, html.substr(i));
                break;
            }
            Text(out, html.substr(i, lt - i));
            // A comment is copied as is up to and including "-->", or to the end when
            // unterminated, and counts toward no budget.
            if (html.substr(lt, 4) == "<!--") {
                const size_t end = html.find("-->", lt + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                out.append(html.substr(lt, i - lt));
                continue;
            }
            const bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
            size_t nameEnd = lt + 1 + (closing ? 1 : 0);
            const size_t nameStart = nameEnd;
            while (nameEnd < html.size() && IsNameChar(html[nameEnd])) ++nameEnd;
            // For a bare '<' end is lt, so only that one character is copied: "a < b" gives "<"
            // here and " b" as the next text. "<!" and "<?" run to their '>'.
            if (nameEnd == nameStart) {  // "<" as text, "<!DOCTYPE", "<?xml"
                const size_t end =
                    (lt + 1 < html.size() && (html[lt + 1] == '!' || html[lt + 1] == '?'))
                        ? FindTagEnd(html, lt, m_stop)
                        : lt;
                i = end == std::string_view::npos ? html.size() : end + 1;
                out.append(html.substr(lt, i - lt));
                continue;
            }
            // The tag end is searched from after the name, so the name itself is never read as a
            // quote.
            const size_t end = FindTagEnd(html, nameEnd, m_stop);
            i = end == std::string_view::npos ? html.size() : end + 1;
            const std::string_view tag = html.substr(lt, i - lt);
            const std::string name = Lower(html.substr(nameStart, nameEnd - nameStart));
            // The character before '>' decides: "<br/>" and "<div />" are self-closing, and so is
            // an unterminated tag whose last two bytes happen to be "/" and anything.
            const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
            // A raw-text element is copied whole, start tag to end tag, without passing through
            // Text or Tag, so its content is neither counted nor parsed as markup.
            if (!closing && OneOf(name, kRawText)) {
                const size_t after = SkipRawText(html, i, name, m_stop);
                out.append(tag);
                out.append(html.substr(i, after - i));
                i = after;
                continue;
            }
            Tag(out, tag, name, closing, selfClosing);
        }
        // Over budget the partial output is dropped rather than returned.
        if (m_overBudget || m_stop.stop_requested()) return {{}, true};
        return {std::move(out), false};
    }

private:
    void Text(std::string& out, std::string_view text) {
        m_textBytes += text.size();
        m_paragraphBytes += text.size();
        // Text is still appended past the limit, but Run's loop ends at once and discards the
        // output.
        if (m_textBytes > m_limits.maxTextBytes || m_paragraphBytes > m_limits.maxParagraphBytes)
            m_overBudget = true;
        out.append(text);
    }

    void Tag(std::string& out, std::string_view tag, const std::string& name, bool closing,
             bool selfClosing) {
        // Every tag reaching here counts, end tags and dropped ones included; the one that crosses
        // maxTags is not emitted.
        if (++m_tags > m_limits.maxTags) {
            m_overBudget = true;
            return;
        }
        // Any breaking tag, start or end, restarts the paragraph count, so "</p>" also ends one.
        if (OneOf(name, kParagraphBreaking)) m_paragraphBytes = 0;
        // List items past the limit become line breaks: their start tags go, their text stays.
        // Their end tags are optional-end and pass through below.
        if (name == "li" && !closing && ++m_listItems > m_limits.maxListItems) {
            out += "<br>";
            return;
        }
        // While any table is flattened, every table part inside it is dropped, whichever table it
        // belongs to.
        if (m_flattenedTables > 0 && OneOf(name, kTableParts)) {
            // The text of a left-out table stays readable: rows on lines of their own.
            if (!closing && name == "tr") out += "<br>";
            if (!closing && (name == "td" || name == "th")) out += " ";
            return;
        }
        // TakeTable is asked only for an outermost candidate; a table inside a flattened one is
        // flattened too and counted, so its end tag can decrement the count below.
        if (name == "table" && !closing && !selfClosing &&
            (m_flattenedTables > 0 || !TakeTable())) {
            ++m_flattenedTables;
            out += "<br>";
            return;
        }
        if (name == "table" && closing && m_flattenedTables > 0) {
            --m_flattenedTables;
            out += "<br>";
            return;
        }
        // These are emitted but never pushed on m_open, so they take no part in the depth limit or
        // in matching end tags.
        if (selfClosing || OneOf(name, kVoid) || OneOf(name, kOptionalEnd)) {
            out.append(tag);
            return;
        }
        if (!closing) {
            // Past maxDepth the start tag is left out and remembered by name, so that its end tag
            // is swallowed too.
            if (m_open.size() >= static_cast<size_t>(m_limits.maxDepth)) {
                ++m_leftOut[name];
                // The table was charged in TakeTable at this same depth, so the same TableCost is
                // given back.
                if (name == "table") m_tableCost -= TableCost();  // not laid out after all
                return;
            }
            m_open.push_back(name);
            if (name == "table") ++m_tableDepth;
            out.append(tag);
            return;
        }
        // Left-out start tags take their end tags first. With maxDepth 2,
        // "<div><div><div>x</div></div></div>" leaves out the third div, and the first "</div>" is
        // swallowed here.
        if (auto left = m_leftOut.find(name); left != m_leftOut.end() && left->second > 0) {
            --left->second;
            return;
        }
        const auto match = std::find(m_open.rbegin(), m_open.rend(), name);
        if (match != m_open.rend()) {
            // keep is the index of the innermost matching element; it and everything opened after
            // it are closed together. With m_open = [div, table, span] and "</table>", keep is 1,
            // two elements are popped and one table leaves the depth.
            const size_t keep = static_cast<size_t>(m_open.rend() - match) - 1;
            m_tableDepth -=
                static_cast<int>(std::count(m_open.begin() + keep, m_open.end(), "table"));
            m_open.resize(keep);
        }
        // An end tag matching nothing open is still emitted unchanged.
        out.append(tag);
    }

    // A table opened at the current depth costs 4^(depth+1): the outermost costs 4 and a third
    // nested one costs 64. The min keeps the shift within 64 bits.
    uint64_t TableCost() const { return uint64_t{1} << (2 * std::min(m_tableDepth + 1, 30)); }

    bool TakeTable() {
        // Refuses a table past the nesting limit or past the budget; only a table taken here is
        // charged.
        if (m_tableDepth >= m_limits.maxTableDepth) return false;
        const uint64_t cost = TableCost();
        if (m_tableCost + cost > m_limits.tableBudget) return false;
        m_tableCost += cost;
        return true;
    }

    const HtmlNestingLimits m_limits;
    const std::stop_token m_stop;
    // Only elements that need an end tag are kept; the depth limit is its size.
    std::vector<std::string> m_open;          // elements that must be closed, outermost first
    std::map<std::string, size_t> m_leftOut;  // left-out start tags whose end tags go too
    // The number of "table" entries in m_open.
    int m_tableDepth = 0;
    // Tables being flattened, the outer one and any inside it.
    int m_flattenedTables = 0;
    uint64_t m_tableCost = 0;
    int m_tags = 0;
    int m_listItems = 0;
    size_t m_textBytes = 0;
    size_t m_paragraphBytes = 0;
    bool m_overBudget = false;
};

}  // namespace

LimitedHtml LimitHtml(std::string_view html, const HtmlNestingLimits& limits,
                      std::stop_token stop) {
    // Each call builds a fresh limiter, so no counts or open elements carry over between
    // documents.
    return NestingLimiter(limits, std::move(stop)).Run(html);
}

std::string LimitHtmlNesting(std::string_view html, const HtmlNestingLimits& limits) {
    // A default stop token never reports a stop, so this always reads the whole input.
    return LimitHtml(html, limits).html;
}

}  // namespace ui
