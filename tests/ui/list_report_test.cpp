/*
 * Tests the HTML list report. WriteListReport takes a folder path ending in a slash and ItemRow
 * copies of grid rows, chooses a file name that is not taken, and writes a bordered table with CR
 * LF line ends. It returns ok, the path or an error text. AppendReportCell is tested on its own
 * for the item-type words and for escaping text into seven-bit HTML. Further tests cover the CD
 * and DVD file-system check and the list pane's save command, whose folder chooser, report opener
 * and message box are replaced by recording callbacks.
 */
#include "ui/list_report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <string>

#include "support/temp_dir.h"
#include "tests/ui/grid_rows.h"
#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/message_box.h"

namespace {

using ui::ReportCellKind;

// Returns a marker instead of failing, so a missing report shows up as a plain mismatch in
// EXPECT_EQ.
std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

// The trailing slash matches the form WriteListReport is given, so expected paths are built by
// appending a file name.
QString Folder(const TempDir& dir) { return QString::fromStdString(dir.Path()) + "/"; }

// Row 1: type 0 reads as Email, and its attachment sets image 5, so that cell says Yes. Row 2:
// type 8 is Calendar, and deleted puts " DELETED" in the Stat cell. Row 3: type 11 is Contact.
// Empty texts become &nbsp;, and serial numbers start at 1.
TEST(ListReport, ThreeRowsGiveExactlyTheseBytes) {
    TempDir dir;
    const std::vector<ui::ItemRow> rows = {
        ui::ItemRow(MakeGridRow({.type = 0,
                                 .from = "Ann",
                                 .subject = "Hello",
                                 .date = "Tue 03/04/2008 13:05 PM",
                                 .attachment = true})),
        ui::ItemRow(MakeGridRow({.type = 8, .from = "Bob", .subject = "Meeting", .deleted = true})),
        ui::ItemRow(MakeGridRow({.type = 11, .subject = "Team list"})),
    };
    const ui::ListReportResult result = ui::WriteListReport(Folder(dir), rows);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The first report in an empty folder takes the bare name.
    EXPECT_EQ(result.path, Folder(dir) + "ZorvaneValdorReport.html");
    EXPECT_EQ(
        ReadFile(result.path),
        "<TABLE BORDER=1>\r\n<TR>\r\n<TH>S.No</TH>\r\n<TH>Item Type</TH>\r\n"
        "<TH>Attachment</TH>\r\n<TH>From</TH>\r\n<TH>Subject</TH>\r\n<TH>Date/Time</TH>\r\n"
        "<TH>Stat</TH>\r\n</TR>\r\n"
        "<TR><TD>1</TD>\r\n<TD>Email</TD>\r\n<TD>Yes</TD>\r\n<TD>Ann</TD>\r\n<TD>Hello</TD>\r\n"
        "<TD>Tue 03/04/2008 13:05 PM</TD>\r\n<TD>&nbsp;</TD>\r\n</TR>\r\n"
        "<TR><TD>2</TD>\r\n<TD>Calendar</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>Bob</TD>\r\n"
        "<TD>Meeting</TD>\r\n<TD>&nbsp;</TD>\r\n<TD> DELETED</TD>\r\n</TR>\r\n"
        "<TR><TD>3</TD>\r\n<TD>Contact</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>&nbsp;</TD>\r\n"
        "<TD>Team list</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>&nbsp;</TD>\r\n</TR>\r\n"
        "</TABLE BORDER=1>\r\n");
}

// An empty list still gives a complete table: only the head and the end.
TEST(ListReport, NoRowsGiveHeadAndEndOnly) {
    TempDir dir;
    const ui::ListReportResult result = ui::WriteListReport(Folder(dir), {});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(ReadFile(result.path), ui::ListReportHead() + ui::ListReportEnd());
}

// Image values missing from the word table read as Email, including -1 and values above 11. A null
// row gives an &nbsp; cell.
TEST(ListReport, ItemTypeWordsFollowTheIcon) {
    const std::pair<int, const char*> cases[] = {
        {0, "Email"},    {1, "Email"},    {5, "Email"},   {6, "Journal"},
        {7, "Task"},     {8, "Calendar"}, {9, "Contact"}, {10, "Email"},
        {11, "Contact"}, {-1, "Email"},   {12, "Email"},  {300, "Email"},
    };
    for (const auto& [image, word] : cases) {
        GridRow row;
        row.images[1] = image;
        const ui::ItemRow kept(row);
        std::string html;
        ui::AppendReportCell(html, &kept, 1, ReportCellKind::ItemType);
        EXPECT_EQ(html, std::string("<TD>") + word + "</TD>\r\n") << image;
    }
    std::string missing;
    ui::AppendReportCell(missing, nullptr, 1, ReportCellKind::ItemType);
    EXPECT_EQ(missing, "<TD>&nbsp;</TD>\r\n");
}

// One escaping scenario: the subject text in, and the whole expected cell out.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string cell;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class ListReportEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Every output byte must also be below 0x80, so any non-ASCII text has to come out as numeric
// character references.
TEST_P(ListReportEscapeTest, SubjectIsEscapedAndSevenBit) {
    GridRow row;
    row.texts[4] = GetParam().text;
    const ui::ItemRow kept(row);
    std::string html;
    ui::AppendReportCell(html, &kept, 4, ReportCellKind::Subject);
    EXPECT_EQ(html, GetParam().cell);
    for (unsigned char c : html) EXPECT_LT(c, 0x80);
}

// Markup characters become named entities, and the apostrophe becomes &#39;. Non-ASCII text
// becomes one decimal code point per character, even beyond the basic plane. A cut-off UTF-8
// sequence becomes 65533. Control bytes other than tab, CR and LF are dropped, and LF is written
// as CR LF. The Controls literal is split after \x7F so that c is not read as another hex digit. A
// cell left empty becomes &nbsp;.
INSTANTIATE_TEST_SUITE_P(
    Texts, ListReportEscapeTest,
    ::testing::Values(
        EscapeCase{
            "Markup", "<script>alert('x')</script> & \"y\"",
            "<TD>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;y&quot;</TD>\r\n"},
        EscapeCase{"Cyrillic", "Привет", "<TD>&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;</TD>\r\n"},
        EscapeCase{"Latin1", "Café", "<TD>Caf&#233;</TD>\r\n"},
        EscapeCase{"BeyondTheBasicPlane", "\xF0\x9F\x98\x80", "<TD>&#128512;</TD>\r\n"},
        EscapeCase{"MalformedUtf8", "a\xC3", "<TD>a&#65533;</TD>\r\n"},
        EscapeCase{"Controls",
                   std::string("a\tb\x01\x1B\x7F"
                               "c\r\nd",
                               10),
                   "<TD>a\tbc\r\r\nd</TD>\r\n"},
        EscapeCase{"OnlyControls", "\x02\x03", "<TD>&nbsp;</TD>\r\n"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Names are tried bare, then (0), (1) and so on. Both taken files keep their content, so the
// report goes to (1).
TEST(ListReport, NewReportTakesTheFirstFreeNumberAndLeavesOldOnes) {
    TempDir dir;
    dir.Write("ZorvaneValdorReport.html", "old");
    dir.Write("ZorvaneValdorReport(0).html", "older");
    const ui::ListReportResult result = ui::WriteListReport(Folder(dir), {});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.path, Folder(dir) + "ZorvaneValdorReport(1).html");
    EXPECT_EQ(ReadFile(Folder(dir) + "ZorvaneValdorReport.html"), "old");
    EXPECT_EQ(ReadFile(Folder(dir) + "ZorvaneValdorReport(0).html"), "older");
}

// A link whose target does not exist still counts as taken. The report goes to (0), and the target
// file is never created.
TEST(ListReport, DanglingLinkIsNotFollowed) {
    TempDir dir;
    const std::string target = dir.Path() + "/elsewhere.html";
    ASSERT_EQ(::symlink(target.c_str(), (dir.Path() + "/ZorvaneValdorReport.html").c_str()), 0);
    const ui::ListReportResult result = ui::WriteListReport(Folder(dir), {});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.path, Folder(dir) + "ZorvaneValdorReport(0).html");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

// A missing folder and a path through a plain file both fail at creation, and no path is returned.
TEST(ListReport, FolderWhereNothingCanBeCreatedIsReported) {
    TempDir dir;
    dir.Write("plain-file", "x");
    for (const QString& folder : {Folder(dir) + "missing/", Folder(dir) + "plain-file/"}) {
        const ui::ListReportResult result = ui::WriteListReport(folder, {});
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_TRUE(result.error.contains("could not be created")) << result.error.toStdString();
    }
}

// 2000 rows with 100-byte subjects go well past the 4096-byte limit set below, so the writes fail
// part way through.
TEST(ListReport, FailedWriteLeavesNoPartialFile) {
    TempDir dir;
    const std::vector<ui::ItemRow> rows(
        2000, ui::ItemRow(MakeGridRow({.subject = std::string(100, 's')})));
    // A file size limit makes the writes fail part way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead
    // of ending the process.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ui::ListReportResult result = ui::WriteListReport(Folder(dir), rows);
    // The old limit and handler are restored before the checks, so the rest of the run writes
    // files normally.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("could not be written")) << result.error.toStdString();
    // Both files and system entries are listed, so an empty list means nothing was left behind.
    EXPECT_TRUE(QDir(Folder(dir)).entryList(QDir::Files | QDir::System).isEmpty());
}

// udf is matched ignoring case, and an empty type name is not a CD file system.
TEST(ListReport, CdAndDvdFileSystemsAreRefused) {
    for (const char* type : {"iso9660", "udf", "UDF"})
        EXPECT_TRUE(ui::IsCdRomFileSystem(type)) << type;
    for (const char* type : {"ext4", "nfs", "cifs", "tmpfs", ""})
        EXPECT_FALSE(ui::IsCdRomFileSystem(type)) << type;
}

// Each test gets a pane with one row, an opener that records the path and returns openerWorks, and
// a message responder that records the text and answers Ok. The destructor clears the responder so
// it does not outlive the recorded vectors.
class ListReportCommandTest : public ::testing::Test {
protected:
    ListReportCommandTest() {
        pane.SetReportOpener([this](const QString& path) {
            opened.push_back(path);
            return openerWorks;
        });
        ui::SetMessageBoxResponder([this](const QString& text, QMessageBox::StandardButtons) {
            messages.push_back(text);
            return QMessageBox::Ok;
        });
        pane.Grid()->AddRow(MakeGridRow({.subject = "one"}));
    }
    ~ListReportCommandTest() override { ui::SetMessageBoxResponder({}); }

    ui::CZorvaneListView pane;
    std::vector<QString> opened;
    std::vector<QString> messages;
    bool openerWorks = true;
};

// The chooser returns the folder without a trailing slash, yet the opened path has a single
// separator, so the command adds it.
TEST_F(ListReportCommandTest, WrittenReportIsOpened) {
    TempDir dir;
    pane.SetReportFolderChooser([&](QWidget*) { return QString::fromStdString(dir.Path()); });
    pane.OnSaveListReport();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Folder(dir) + "ZorvaneValdorReport.html");
    EXPECT_NE(ReadFile(opened[0]).find("<TD>one</TD>"), std::string::npos);
    EXPECT_EQ(messages, std::vector<QString>{"The HTML report was written to \"" + opened[0] +
                                             "\" and opened."});
}

// Without a program for HTML files the user still learns where the report is.
TEST_F(ListReportCommandTest, AReportThatCannotBeOpenedIsNamed) {
    TempDir dir;
    // The opener is still called once; only the message changes.
    openerWorks = false;
    pane.SetReportFolderChooser([&](QWidget*) { return QString::fromStdString(dir.Path()); });
    pane.OnSaveListReport();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(messages, std::vector<QString>{"The HTML report was written to \"" + opened[0] +
                                             "\", but no program could be found to open it. "
                                             "Open the file with a web browser."});
}

// An empty choice acts as a cancel: no report, no opener call and no message.
TEST_F(ListReportCommandTest, NoFolderChosenDoesNothing) {
    pane.SetReportFolderChooser([](QWidget*) { return QString(); });
    pane.OnSaveListReport();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(messages.empty());
}

// The chosen folder does not exist, so the creation error is shown once and nothing is opened.
TEST_F(ListReportCommandTest, FailureIsShownAndNothingOpened) {
    TempDir dir;
    pane.SetReportFolderChooser([&](QWidget*) { return Folder(dir) + "gone"; });
    pane.OnSaveListReport();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("could not be created"));
}

}  // namespace
