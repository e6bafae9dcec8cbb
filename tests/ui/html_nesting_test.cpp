#include "ui/html_nesting.h"

#include <gtest/gtest.h>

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

    // Long lists and long documents: their text and lines stay, the rest of the markup goes.
    ui::HtmlNestingLimits few;
    few.maxListItems = 3;
    few.maxTags = 12;
    const std::string list = ui::LimitHtmlNesting("<ol><li>a<li>b<li>c<li>d<li>e</ol>", few);
    EXPECT_EQ(list, "<ol><li>a<li>b<li>c<br>d<br>e</ol>");
    const std::string longer =
        ui::LimitHtmlNesting(Repeat("<p><b>x</b>", 6) + "<div>y</div><br><i>z</i>", few);
    EXPECT_EQ(longer, Repeat("<p><b>x</b>", 4) + "<p>x<p>x<p>y<p>z");
}

TEST(HtmlNesting, LongWordsGetBreakOpportunities) {
    const std::string zwsp = "\xE2\x80\x8B";
    const std::string word(ui::kLongWordBytes * 2 + 10, 'x');
    EXPECT_EQ(ui::BreakLongWords(word, false), std::string(ui::kLongWordBytes, 'x') + zwsp +
                                                   std::string(ui::kLongWordBytes, 'x') + zwsp +
                                                   std::string(10, 'x'));
    const std::string words =
        std::string(ui::kLongWordBytes, 'x') + " " + std::string(ui::kLongWordBytes, 'y');
    EXPECT_EQ(ui::BreakLongWords(words, false), words);
    // A UTF-8 sequence and an entity across the break point stay whole.
    const std::string accented = std::string(ui::kLongWordBytes - 1, 'x') + "\xC3\xA9z";
    EXPECT_EQ(ui::BreakLongWords(accented, false),
              std::string(ui::kLongWordBytes - 1, 'x') + "\xC3\xA9" + zwsp + "z");
    const std::string entity = std::string(ui::kLongWordBytes - 2, 'x') + "&amp;z";
    EXPECT_EQ(ui::BreakLongWords(entity, true),
              std::string(ui::kLongWordBytes - 2, 'x') + "&amp;" + zwsp + "z");
    EXPECT_EQ(ui::LimitHtmlNesting("<p title=\"" + word + "\">" + word),
              "<p title=\"" + word + "\">" + ui::BreakLongWords(word, true));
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
    (void)host.Browser()->grab();
    EXPECT_EQ(host.Browser()->toPlainText().count('x'), 1 << 18);
}

}  // namespace
