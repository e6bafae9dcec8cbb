/*
 * Drives the application's dialogs and link label through Qt and checks what each reports back,
 * what it writes to the settings store and which events it posts to its owner. Message boxes and
 * desktop openings go through responders set with ui::SetMessageBoxResponder and
 * ui::SetDesktopOpener, so no real box or browser appears. Each test that sets one passes an empty
 * function afterwards to put the default back. SaveShot pictures a dialog only when a shots folder
 * is configured.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "ui/about_dialog.h"
#include "ui/app_events.h"
#include "ui/app_settings.h"
#include "ui/busy_animation.h"
#include "ui/desktop_open.h"
#include "ui/edb_version_dialog.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/progress_dialog.h"
#include "ui/settings_dialog.h"
#include "ui_helpers.h"

namespace {

// With an empty ShotsDir() nothing is grabbed, so pictures are taken only on request; otherwise
// the widget is saved under that folder, and the file name's extension picks the image format.
void SaveShot(QWidget& w, const QString& name) {
    if (ShotsDir().isEmpty()) return;
    w.grab().save(ShotsDir() + "/" + name);
}

// Each row gives the option button to click (0 for none), whether to accept, and the choice
// expected. With no click the dialog reports 1, so 1 is the default. Cancelling after a click on 3
// reports 0, so a rejected dialog gives no choice whatever was checked.
TEST(VersionDialog, OkGivesTheCheckedChoiceAndCancelNone) {
    const struct {
        int check;  // 0: leave the buttons alone
        bool ok;
        int choice;
    } table[] = {{0, true, 1}, {2, true, 2}, {3, true, 3}, {1, true, 1}, {3, false, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.check);
        // A fresh dialog per row, so a click from an earlier row cannot carry over.
        CDlgEdbVersion dialog;
        dialog.show();
        if (row.check) dialog.Option(row.check)->click();
        if (row.ok)
            dialog.accept();
        else
            dialog.reject();
        EXPECT_EQ(dialog.Choice(), row.choice);
        EXPECT_EQ(dialog.result(), row.ok ? QDialog::Accepted : QDialog::Rejected);
        // Only the row that checked option 2 is pictured, so the screenshot shows a choice other
        // than the default.
        if (row.check == 2) SaveShot(dialog, "version_dialog.png");
    }
}

// The dialog hands out interfaces the engine writes to (IStatusText, IProgressBar); the test
// writes through them and reads back through the concrete accessors, checking that both reach the
// same widgets.
TEST(ProgressDialog, TheEngineWritesItsLinesAndBarThroughThePorts) {
    QWidget owner;
    CDlgProgress dialog(&owner);
    IStatusText* name = dialog.NameText();
    IStatusText* step = dialog.StepText();
    IStatusText* counter = dialog.CounterText();
    IProgressBar* bar = dialog.ProgressBar();
    dialog.show();
    // Size taken right after show, so a later change caused by long text can be seen.
    const QSize size = dialog.size();
    // More than 400 characters: FullText must keep all of it while the shown text stays under 200.
    const std::string longPath = "Mailbox: " + std::string(400, 'x') + "/Inbox";
    name->SetText(longPath);
    step->SetText("Reading folders");
    // Markup here must not be rendered, so the counter label stays Qt::PlainText.
    counter->SetText("<b>12</b> of 40 pages");
    EXPECT_EQ(dialog.NameText()->FullText().toStdString(), longPath);
    EXPECT_EQ(dialog.CounterText()->textFormat(), Qt::PlainText);
    // The engine may set a text per page read: the label takes the last one
    // when events run.
    for (int page = 1; page <= 1000; ++page)
        step->SetText("Reading folders " + std::to_string(page));
    QApplication::processEvents();
    EXPECT_EQ(dialog.StepText()->text(), "Reading folders 1000");
    EXPECT_EQ(dialog.size(), size) << "a long line does not widen the window";
    EXPECT_LT(dialog.NameText()->text().size(), 200);
    // The bar clamps its position: 50 shows 50, 150 shows 100 and -3 shows 0.
    for (auto [pos, shown] : {std::pair{50, 50}, {150, 100}, {-3, 0}}) {
        bar->SetPos(pos);
        EXPECT_EQ(dialog.ProgressBar()->value(), shown);
    }
    // Sample texts and a bar at 30 for the screenshot only; nothing is checked after them.
    dialog.NameText()->SetText("Alice Adams");
    dialog.StepText()->SetText("Step 3 of 6: reading the folder tree");
    dialog.CounterText()->SetText("Page 1200 of 4096");
    bar->SetPos(30);
    QApplication::processEvents();
    SaveShot(dialog, "progress_dialog.png");
}

// Each of the three ways asks the same single question. Only a Yes posts one WM_APP_STOP_REQUEST
// to the owner, and the dialog stays open with either answer.
TEST(ProgressDialog, CancelEscAndCloseAskBeforeTheyStopTheWork) {
    QWidget owner;
    // Records stop requests posted to the owner, the window the dialog reports to.
    EventRecorder stops(&owner, {WM_APP_STOP_REQUEST});
    CDlgProgress dialog(&owner);
    // Set as while a recovery runs, so that closing cannot simply hide the dialog.
    dialog.m_visibleFlag = true;
    dialog.show();
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"button", [&] { dialog.CancelButton()->click(); }},
        {"Esc", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close", [&] { dialog.close(); }},
    };
    for (const auto& [way, act] : ways) {
        for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(testing::Message() << way << " " << (answer == QMessageBox::Yes));
            std::vector<QString> asked;
            // Stands in for the modal box: it records the question and answers at once, so act()
            // returns without user input.
            ui::SetMessageBoxResponder([&](const QString& text, QMessageBox::StandardButtons) {
                asked.push_back(text);
                return answer;
            });
            // Cleared before each act, so the count checked belongs to this answer only.
            stops.seen.clear();
            act();
            ui::SetMessageBoxResponder({});
            EXPECT_EQ(asked, std::vector<QString>{"Do you really want to stop current process?"});
            EXPECT_EQ(stops.seen.size(), answer == QMessageBox::Yes ? 1u : 0u);
            EXPECT_TRUE(dialog.isVisible()) << "it closes when the work has wound down";
        }
    }
}

// OnTimer is the periodic tick. While m_visibleFlag is set it leaves the dialog shown. Once the
// flag is cleared, the next tick hides the dialog and stops the busy animation.
TEST(ProgressDialog, ATickHidesItWhenNoRecoveryRuns) {
    CDlgProgress dialog(nullptr);
    dialog.m_visibleFlag = true;
    dialog.show();
    EXPECT_TRUE(dialog.Animation()->IsPlaying());
    dialog.OnTimer();
    EXPECT_TRUE(dialog.isVisible());
    dialog.m_visibleFlag = false;
    dialog.OnTimer();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Animation()->IsPlaying());
    // Advancing a full cycle returns to frame 0, so the animation wraps; the ASSERT makes sure
    // there is more than one frame to wrap through.
    const int frames = dialog.Animation()->FrameCount();
    ASSERT_GT(frames, 1);
    for (int i = 0; i < frames; ++i) dialog.Animation()->Advance();
    EXPECT_EQ(dialog.Animation()->Frame(), 0);
}

TEST(SettingsDialog, OkWritesAllSixAndCancelNothing) {
    // Starts from an empty store, so ReadOption only sees what this dialog writes.
    ui::OpenAppSettings()->clear();
    {
        CDlgSettings dialog;
        // Seeds the six boxes before show. Check(n) counts from 1, so the true at index 1 shows as
        // Check(2) checked.
        dialog.m_options = {false, true, false, true, false, false};
        dialog.show();
        EXPECT_TRUE(dialog.Check(2)->isChecked());
        EXPECT_FALSE(dialog.Check(4)->isVisible()) << "option 4 is kept but not offered";
        dialog.Check(1)->setChecked(true);
        dialog.Check(2)->setChecked(false);
        SaveShot(dialog, "settings_dialog.png");
        // Cancelling writes nothing: option 1, checked just before, still reads false from the
        // cleared store.
        dialog.reject();
        EXPECT_FALSE(CDlgSettings::ReadOption(1));
        // The edits made before cancelling do not survive: option 2, unchecked then, is still
        // written as true below.
        dialog.show();
        dialog.Check(1)->setChecked(true);
        dialog.Check(6)->setChecked(true);
        dialog.accept();
    }
    // The seeds {F,T,F,T,F,F} with options 1 and 6 checked after reshowing.
    const bool expected[6] = {true, true, false, true, false, true};
    auto ini = ui::OpenAppSettings();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // Each option is stored as 1 or 0 under a group and key that both carry n.
        EXPECT_EQ(ini->value(QString("CZorvaneAdvanceSettingDlg%1/Check%1").arg(n)),
                  expected[n - 1] ? 1 : 0);
        EXPECT_EQ(CDlgSettings::ReadOption(n), expected[n - 1]);
    }
}

// The label colours itself: blue at rest, red under the mouse, purple once clicked and left. A
// click only emits clicked.
TEST(LinkLabel, BlueRedUnderTheMouseAndPurpleOnceClicked) {
    std::vector<QUrl> opened;
    ui::SetDesktopOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    // The markup stays literal text, since the label uses Qt::PlainText.
    CLinkLabel link("<i>www.example.com</i>");
    int clicks = 0;
    QObject::connect(&link, &CLinkLabel::clicked, [&] { ++clicks; });
    link.resize(200, 20);
    link.show();
    EXPECT_EQ(link.LinkColour(), QColor(0, 0, 255));
    EXPECT_EQ(link.textFormat(), Qt::PlainText);
    // An enter event sent straight to the label, so hovering does not depend on where the real
    // cursor is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(link.LinkColour(), QColor(255, 0, 0));
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_EQ(link.LinkColour(), QColor(128, 0, 128));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(opened.empty()) << "the label itself opens nothing";
    ui::SetDesktopOpener({});
}

// The three links each open one URL through the desktop opener, in this order: the site, then
// mailto: addresses for sales and for support.
TEST(AboutBox, LinksOpenTheSiteAndMailAddresses) {
    std::vector<QUrl> opened;
    ui::SetDesktopOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    CValdorAboutDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "About Valdor for Exchange Server - Version 10.10.01");
    SaveShot(dialog, "about_dialog.png");
    // clicked is emitted directly, so what is checked is the dialog's handling of it, not mouse
    // hit testing.
    for (CLinkLabel* link : {dialog.WebLink(), dialog.SalesLink(), dialog.SupportLink()})
        emit link->clicked();
    // ASSERT, so the indexing below stays in range.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl(ui::MakerWebSite()));
    EXPECT_EQ(opened[1], QUrl("mailto:" + ui::MakerSalesMail()));
    EXPECT_EQ(opened[2], QUrl("mailto:" + ui::MakerSupportMail()));
    ui::SetDesktopOpener({});
}

}  // namespace
