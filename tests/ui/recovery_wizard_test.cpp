/*
 * Drives the recovery wizard sheet with its source page and recovery-mode page, checking window
 * titles, the help topics sent to the parent window, the work folder the source page makes on each
 * Next, the mode recorded on Finish, and where the help link sits. The fixture builds a sheet
 * parented to a recorder widget that stands in as the main window and adds the two pages. It
 * points the database and temp fields at a real file and folder in a temporary directory, and
 * installs a message box responder that answers OK so no dialog blocks. Tests call restart before
 * next or back so the sheet enters its first page.
 */
#include "ui/recovery_wizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "qt_print.h"
#include "support/temp_dir.h"
#include "ui/app_events.h"
#include "ui/history_combo.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/source_page.h"

namespace {

// Stands in for the main window: records the help topics it is sent.
class HelpRecorder : public QWidget {
public:
    // Help topics arrive as a custom application event whose wParam carries the topic number.
    // Every event, recorded or not, still goes on to the base handler so the widget keeps behaving
    // normally.
    bool event(QEvent* event) override {
        if (event->type() == WM_APP_SHOW_HELP_TOPIC)
            topics.push_back(static_cast<int>(static_cast<AppMessageEvent*>(event)->wParam));
        return QWidget::event(event);
    }
    std::vector<int> topics;
};

// The pages are allocated by the member initializers before the constructor body adds them to the
// sheet. Members are destroyed in reverse order, so the sheet goes before dir, and whatever the
// pages remove on teardown still exists then.
class WizardTest : public ::testing::Test {
protected:
    WizardTest() : sheet("Recovery selection Wizard", &mainWindow) {
        sheet.AddPage(source);
        sheet.AddPage(mode);
        // Write returns the full path of the file it made, kept for tests that refill the database
        // field.
        db = dir.Write("mail.edb", "db");
        std::filesystem::create_directory(dir.Path() + "/temp");
        source->DatabaseField()->setEditText(QString::fromStdString(db));
        source->TempFolderField()->setEditText(QString::fromStdString(dir.Path() + "/temp"));
        // Every message box the pages raise is answered OK without showing, so a failed check
        // returns instead of waiting for a user. The destructor clears the responder so other
        // tests get the default behaviour back.
        ui::SetMessageBoxResponder(
            [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    }
    ~WizardTest() override { ui::SetMessageBoxResponder({}); }

    // Emitting linkActivated directly runs the same slots a click on the label's link would,
    // without the widget having to be shown or laid out.
    void ClickHelp(QLabel* link) { emit link->linkActivated(QStringLiteral("#help")); }

    TempDir dir;
    std::string db;
    HelpRecorder mainWindow;
    CTarnoPropSheet sheet;
    CDlgSelectSource* source = new CDlgSelectSource;
    CDlgFirstPageSelection* mode = new CDlgFirstPageSelection;
};

// Before restart the title is the one given to the sheet; after restart it follows the current
// page's title.
TEST_F(WizardTest, TitleAndHelpTopicFollowThePageGoingForwardAndBack) {
    EXPECT_EQ(sheet.windowTitle(), "Recovery selection Wizard");
    EXPECT_EQ(sheet.HelpTopic(), kHelpTopicSourcePage);
    sheet.restart();
    EXPECT_EQ(sheet.windowTitle(), "Select Source Exchange Database");
    ClickHelp(sheet.HelpLink());

    sheet.next();
    ASSERT_EQ(sheet.currentPage(), mode);
    EXPECT_EQ(sheet.windowTitle(), "Select Recovery Mode");
    ClickHelp(sheet.HelpLink());
    ClickHelp(mode->AutomaticHelpLink());
    ClickHelp(mode->AdvanceHelpLink());

    sheet.back();
    EXPECT_EQ(sheet.windowTitle(), "Select Source Exchange Database");
    ClickHelp(sheet.HelpLink());
    // Five clicks give five topics in click order. The first and last clicks are both on the
    // source page's help link, so those two entries match.
    EXPECT_EQ(mainWindow.topics, std::vector<int>({204, 203, 205, 200, 204}));
}

// With no TempBkp yet, the first Next is expected to make TempBkp itself the work folder; after
// Back, the second Next gets the numbered ((0)) folder inside it.
TEST_F(WizardTest, NextAfterBackMakesTheNextWorkFolder) {
    sheet.restart();
    sheet.next();
    EXPECT_EQ(source->GetTempFolderPath().toStdString(), dir.Path() + "/temp/TempBkp/");
    sheet.back();
    sheet.next();
    EXPECT_EQ(source->GetTempFolderPath().toStdString(), dir.Path() + "/temp/TempBkp/((0))/");
}

// Going back and on again replaces the folder the page made, and a wizard
// left without Finish removes its own: no empty numbered folder stays.
TEST_F(WizardTest, FoldersMadeByEarlierNextsAreRemoved) {
    // TempBkp is made beforehand, so every Next is expected to yield ((0)). The previous ((0)) is
    // given up before a new one is taken, so the number never climbs to ((1)).
    const std::string backup = dir.Path() + "/temp/TempBkp/";
    std::filesystem::create_directory(backup);
    {
        // The page lives on the stack outside any sheet, so its destructor runs at the closing
        // brace, and the checks after it see only what that leaves behind.
        CDlgSelectSource page;
        page.DatabaseField()->setEditText(QString::fromStdString(db));
        page.TempFolderField()->setEditText(QString::fromStdString(dir.Path() + "/temp"));
        for (int next = 0; next < 3; ++next) {
            ASSERT_TRUE(page.validatePage());
            EXPECT_EQ(page.GetTempFolderPath().toStdString(), backup + "((0))/");
        }
        EXPECT_TRUE(std::filesystem::is_directory(backup + "((0))"));
        EXPECT_FALSE(std::filesystem::exists(backup + "((1))"));
    }
    // Leaving the scope without Finish removes ((0)) but keeps TempBkp, which the test made and
    // the page did not.
    EXPECT_FALSE(std::filesystem::exists(backup + "((0))"));
    EXPECT_TRUE(std::filesystem::is_directory(backup));
}

TEST_F(WizardTest, AFailedCheckKeepsTheSourcePage) {
    // A database path that does not exist makes validatePage fail, so next leaves the sheet on the
    // source page. The fixture's responder answers the resulting message box.
    source->DatabaseField()->setEditText("/nowhere/mail.edb");
    sheet.restart();
    sheet.next();
    EXPECT_EQ(sheet.currentPage(), source);
}

// One Finish scenario: whether the advanced choice is clicked, whether the automatic label is
// clicked after it, and the mode RecoveryMode is expected to report.
struct ModeCase {
    const char* name;
    bool chooseAdvance;
    bool thenClickRedLabel;
    int mode;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WizardModeTest : public WizardTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WizardModeTest, FinishRecordsTheChosenMode) {
    sheet.show();
    sheet.restart();
    sheet.next();
    if (GetParam().chooseAdvance) mode->AdvanceChoice()->click();
    // The click lands on the label, not on its radio button. RedLabelAfterAdvance expects that to
    // switch the choice back to automatic.
    if (GetParam().thenClickRedLabel) QTest::mouseClick(mode->AutomaticLabel(), Qt::LeftButton);
    sheet.button(QWizard::FinishButton)->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(mode->RecoveryMode(), GetParam().mode);
    // The radio button's check state must agree with the recorded mode, so the label click has to
    // move the check mark too.
    EXPECT_EQ(mode->AutomaticChoice()->isChecked(), GetParam().mode == kModeAutomatic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WizardModeTest,
    ::testing::Values(ModeCase{"Untouched", false, false, kModeAutomatic},
                      ModeCase{"Advance", true, false, kModeAdvanceScan},
                      ModeCase{"RedLabelAfterAdvance", true, true, kModeAutomatic}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(WizardTest, CancelEndsWithoutFinish) {
    sheet.show();
    sheet.restart();
    // Cancel on the first page rejects the dialog, so result reports Rejected and not Accepted.
    sheet.button(QWizard::CancelButton)->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(WizardTest, TheHelpLinkKeepsItsPlaceBelowThePages) {
    // Two sizes check that the link is anchored to the bottom edge. At 720 by 420, if the sheet
    // keeps that height, the top-left must be (20, 390), and it moves with the height rather than
    // staying at one y.
    for (const QSize size : {QSize(720, 420), QSize(900, 600)}) {
        sheet.resize(size);
        sheet.show();
        // processEvents lets the show and the resize be laid out before the geometry is read.
        QCoreApplication::processEvents();
        const QRect link = sheet.HelpLink()->geometry();
        EXPECT_EQ(link.topLeft(), QPoint(20, sheet.height() - 30));
        EXPECT_EQ(link.height(), 30);
        // 280 wide, or wider when the font needs it: the text is never cut.
        EXPECT_GE(link.width(), 280);
        EXPECT_GE(link.width(), sheet.HelpLink()->sizeHint().width());
    }
}

// Pictures for the people who look at the program: written only when asked.
TEST_F(WizardTest, Screenshots) {
    // Screenshots are opt-in through an environment variable, so normal runs write no files.
    const QString folder = qEnvironmentVariable("VALDOR_SHOTS_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VALDOR_SHOTS_DIR not set";
    sheet.resize(720, 420);
    sheet.show();
    sheet.restart();
    // FillFromDatabasePath also fills the log and stream fields from the database's folder, so the
    // picture shows a complete source page.
    source->FillFromDatabasePath(QString::fromStdString(db));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.grab().save(folder + "/wizard_source_page.png"));
    sheet.next();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.grab().save(folder + "/wizard_mode_page.png"));
}

}  // namespace
