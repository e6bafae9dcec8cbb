#include "ui/html_nesting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextBrowser>
#include <string>

#include "support/temp_dir.h"
#include "ui/preview_host.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

TEST(HtmlNesting, OrdinaryMailPassesUnchanged) {
    const std::string mail =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>a <b> title</title>"
        "<style>td > p { margin:0 }</style><script>if (a < b) document.write('<table>')</script>"
        "</head><body><!-- <div> in a comment --><p>One<p>Two<br>"
        "<table><tr><td><table><tbody><tr><td title=\"x > y\">Cell<img src=\"cid:a\"/></table>"
        "</td><td>B</td></tr></table><ul><li>a<li>b</ul><div><span>x</span></div></DIV>"
        "stray </b> 3 < 4 and <3</body></html>";
    EXPECT_EQ(ui::LimitHtmlNesting(mail), mail);
}

TEST(HtmlNesting, DeepElementsAndTablesAreCut) {
    const std::string bold =
        ui::LimitHtmlNesting(Repeat("<b>", 1000) + "deep" + Repeat("</b>", 1000) + "after");
    EXPECT_EQ(Count(bold, "<b>"), 100u);
    EXPECT_EQ(Count(bold, "</b>"), 100u);
    EXPECT_EQ(bold.substr(bold.size() - 9), "</b>after");
    EXPECT_NE(bold.find(">deep<"), std::string::npos);

    const std::string tables = ui::LimitHtmlNesting(Repeat("<table><tr><td>", 40) + "deep" +
                                                    Repeat("</td></tr></table>", 40));
    EXPECT_EQ(Count(tables, "<table>"), 10u);
    EXPECT_EQ(Count(tables, "</table>"), 10u);
    EXPECT_EQ(Count(tables, "<td>"), 10u);
    EXPECT_NE(tables.find("deep"), std::string::npos);

    // Many shallow tables that add up to too much work: the later ones go flat.
    ui::HtmlNestingLimits small;
    small.tableBudget = 4 * 20;
    const std::string siblings =
        ui::LimitHtmlNesting(Repeat("<table><tr><td>x</td></tr></table>", 30), small);
    EXPECT_EQ(Count(siblings, "<table>"), 20u);
    EXPECT_EQ(Count(siblings, "x"), 30u);

    // Long lists: their text and lines stay, the rest of the markup goes.
    ui::HtmlNestingLimits few;
    few.maxListItems = 3;
    const std::string list = ui::LimitHtmlNesting("<ol><li>a<li>b<li>c<li>d<li>e</ol>", few);
    EXPECT_EQ(list, "<ol><li>a<li>b<li>c<br>d<br>e</ol>");
}

// Beyond the budget the HTML is not for the layout at all, however it nests.
TEST(HtmlNesting, BudgetOfTagsTextAndParagraphs) {
    ui::HtmlNestingLimits small;
    small.maxTags = 12;
    small.maxTextBytes = 100;
    small.maxParagraphBytes = 20;
    const struct {
        std::string html;
        bool over;
    } cases[] = {
        {Repeat("<p><b>x</b>", 4), false},
        {Repeat("<p><b>x</b>", 5), true},  // 15 tags
        {Repeat("<p>" + std::string(19, 'x'), 5), false},
        {Repeat("<p>" + std::string(19, 'x'), 6), true},  // 114 bytes of text
        {Repeat("x<br>", 4) + "x", false},
        {Repeat("x<br>", 21), true},  // a line break stays in its paragraph
        {"<div>" + std::string(21, 'x') + "</div>", true},
        {"<b>" + std::string(10, 'y') + "</b>" + std::string(10, 'z') + "<p>", false},
        {"<b>" + std::string(10, 'y') + "</b>" + std::string(11, 'z') + "<p>", true},
        {"<script>" + std::string(500, 'x') + "</script>", false},  // Qt shows no script
        {"<!--" + std::string(500, 'x') + "-->", false},
    };
    for (const auto& c : cases) {
        const ui::LimitedHtml limited = ui::LimitHtml(c.html, small);
        EXPECT_EQ(limited.overBudget, c.over) << c.html;
        EXPECT_EQ(limited.html, c.over ? "" : c.html) << c.html;
    }
}

// Qt parses the content of <textarea> and <xmp> as markup: the limits hold there too.
TEST(HtmlNesting, TextareaAndXmpAreMarkup) {
    for (const std::string element : {"textarea", "xmp", "TEXTAREA"}) {
        const std::string tables =
            ui::LimitHtmlNesting("<" + element + ">" + Repeat("<table><tr><td>", 40) + "deep" +
                                 Repeat("</td></tr></table>", 40) + "</" + element + ">");
        EXPECT_EQ(Count(tables, "<table>"), 10u) << element;
        EXPECT_NE(tables.find("deep"), std::string::npos);
    }
}

// Words are never changed: the views break lines anywhere instead.
TEST(HtmlNesting, LongWordsPassUnchanged) {
    const std::string word(5000, 'x');
    for (const std::string& html :
         {word, "<p>" + word, "<p>&" + word, "<p>" + Repeat("<b>x</b>y", 500)})
        EXPECT_EQ(ui::LimitHtmlNesting(html), html);
}

// With the limits in place, bodies built to keep the layout busy show at once.
TEST(HtmlNesting, HostShowsHostileNestingPromptly) {
    TempDir work;
    CMailPreviewHost host;
    host.resize(400, 300);
    host.show();
    host.ShowFile(work.Write("tables.html", Repeat("<table><tr><td>", 60) + "deep tables"));
    (void)host.Browser()->grab();
    EXPECT_TRUE(host.Browser()->toPlainText().contains("deep tables"));
    host.ShowFile(work.Write("lists.html", Repeat("<ul><li><b><i>", 5000) + "deep lists"));
    (void)host.Browser()->grab();
    EXPECT_TRUE(host.Browser()->toPlainText().contains("deep lists"));
    host.ShowFile(work.Write("word.txt", std::string(1 << 18, 'x')));
    while (host.Filling()) QCoreApplication::processEvents();
    (void)host.grab();
    EXPECT_EQ(host.ShownText(), QString(1 << 18, 'x'));
}

}  // namespace
