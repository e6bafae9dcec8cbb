/*
 * Tests the folder-search dialog through its named child widgets. Each test builds a folder tree
 * in a TempDir, types a folder, clicks Search, and then checks the rows, prompt text, button
 * states and message-box texts. SetUp installs a responder that records each message box's text
 * and answers Ok, and TearDown removes it. Checks that must run while a search is in progress are
 * queued with WhilePumping, so they run from event processing inside the Search call.
 */
#include "ui/db_search_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "file_tree.h"
#include "support/temp_dir.h"
#include "ui/message_box.h"

namespace {

// Both prompts are compared word for word with the label's text.
const QString kFoundPrompt =
    "Please select the path for searching, using the Browse button and click the Search button";
const QString kNothingFoundPrompt =
    "No EDB file found. Please select different location and click the Search button";

// Runs work from inside the search's event pump, again and again until it
// returns true.
void WhilePumping(std::function<bool()> work) {
    // The queued call runs the next time events are processed. When work returns false, it queues
    // itself again, which polls until work returns true.
    QMetaObject::invokeMethod(
        qApp,
        [work]() {
            if (!work()) WhilePumping(work);
        },
        Qt::QueuedConnection);
}

// Saves a picture of the dialog when VALDOR_SHOTS_DIR names a folder.
void SaveShot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VALDOR_SHOTS_DIR");
    // Nothing is saved while the variable is unset or empty.
    if (!dir.isEmpty()) widget.grab().save(QDir(dir).filePath(name));
}

class DbSearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Recording instead of showing keeps the tests from blocking on modal boxes, and lets each
        // test compare the exact texts in the order they appeared.
        ui::SetMessageBoxResponder([this](const QString& text, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
        // The dialog is shown so that the visibility, close and reject checks mean something.
        dialog.show();
    }
    void TearDown() override { ui::SetMessageBoxResponder({}); }

    template <typename T>
    T* Child(const char* name) {
        // A missing child is reported, with its object name, as a failure that does not end the
        // test.
        T* child = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* FolderEdit() { return Child<QLineEdit>("folderEdit"); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
    QTreeWidget* List() { return Child<QTreeWidget>("resultList"); }
    QString Prompt() { return Child<QLabel>("prompt")->text(); }

    // Column 0 of each top-level item, in the order shown.
    QStringList Rows() {
        QStringList rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            rows << List()->topLevelItem(i)->text(0);
        return rows;
    }

    // Clicking Search runs the whole search before returning, and any queued WhilePumping work
    // runs during it.
    void Search(const QString& folder) {
        FolderEdit()->setText(folder);
        Button("searchButton")->click();
    }

    // Sends Escape, Return and Enter, in that order, to the target.
    void PressKeys(QWidget* target) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(target, key);
    }

    QStringList messages;
    ui::CDlgSearchEdb dialog;
};

TEST_F(DbSearchDialogTest, ListsNewestFirstAndReturnsTheChosenFile) {
    TempDir dir;
    const QString r = QString::fromStdString(dir.Path()) + "/";
    // Only files ending in .edb, in any letter case, are expected: priv1.stm and the folder named
    // dir.edb are left out, and the file named just .edb is kept.
    test_tree::Make(dir.Path(), {"Mailbox Database 01/priv1.edb", "Mailbox Database 01/priv1.stm",
                                 "Public/PUB1.EDB", "top.edb", ".edb", "dir.edb/", "logs/"});
    Search(QString::fromStdString(dir.Path()));

    // The files appear in the reverse of the order they were created.
    EXPECT_EQ(Rows(), (QStringList{r + "top.edb", r + ".edb", r + "Public/PUB1.EDB",
                                   r + "Mailbox Database 01/priv1.edb"}));
    EXPECT_EQ(Prompt(), kFoundPrompt);
    EXPECT_FALSE(dialog.IsSearching());

    // OK with no row selected shows one message and leaves the dialog open.
    Button("okButton")->click();  // nothing selected yet
    EXPECT_EQ(messages, QStringList{"Please Select file from list"});
    EXPECT_TRUE(dialog.isVisible());

    // Row 1 is the file named .edb.
    List()->setCurrentItem(List()->topLevelItem(1));
    SaveShot(dialog, "db_search_dialog_results.png");
    Button("okButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectedPath(), r + ".edb");
}

TEST_F(DbSearchDialogTest, ASearchWithoutFindsSaysSoAndEmptiesTheList) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a/x.edb", "empty/"});
    Search(QString::fromStdString(dir.Path()));
    // ASSERT stops here if the first search found nothing, because the emptying check that follows
    // would then prove nothing.
    ASSERT_EQ(Rows().size(), 1);
    Search(QString::fromStdString(dir.Path() + "/empty"));
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Prompt(), kNothingFoundPrompt);
}

TEST_F(DbSearchDialogTest, RefusesAnEmptyOrMissingFolderWithoutSearching) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a.edb"});
    Search(QString::fromStdString(dir.Path()));
    const QStringList before = Rows();
    // An empty path and a path that does not exist each give their own message. The rows and
    // prompt from the earlier search stay unchanged.
    const std::pair<QString, QString> cases[] = {
        {"", "Please select path using Browse button"},
        {QString::fromStdString(dir.Path() + "/gone"),
         "Please select valid path using Browse button"},
    };
    for (const auto& [folder, message] : cases) {
        messages.clear();
        Search(folder);
        EXPECT_EQ(messages, QStringList{message}) << folder.toStdString();
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(Prompt(), kFoundPrompt);
    }
}

TEST_F(DbSearchDialogTest, CannotBeLeftWhileSearchingAndStopKeepsTheFinds) {
    TempDir dir;
    const QString r = QString::fromStdString(dir.Path()) + "/";
    // "<" sorts first, so the search starts in the folder whose name looks
    // like markup.
    test_tree::Make(dir.Path(), {"<b>bold</b>/1.edb", "a/2.edb", "b/3.edb"});
    bool checked = false;
    // Runs once, inside the search. Only Stop is enabled, the progress bar and animation are
    // visible, and the prompt shows the current folder as plain text, so the markup-like name is
    // not rendered.
    WhilePumping([&] {
        checked = true;
        EXPECT_TRUE(dialog.IsSearching());
        EXPECT_EQ(Button("searchButton")->text(), "Stop");
        EXPECT_TRUE(Button("searchButton")->isEnabled());
        for (const char* name : {"browseButton", "okButton", "cancelButton"})
            EXPECT_FALSE(Button(name)->isEnabled()) << name;
        EXPECT_FALSE(FolderEdit()->isEnabled());
        EXPECT_TRUE(Child<QProgressBar>("progress")->isVisible());
        EXPECT_TRUE(Child<QWidget>("animation")->isVisible());
        // Shown as typed (a long path loses its middle, never its end).
        EXPECT_TRUE(Prompt().endsWith("/<b>bold</b>/")) << Prompt().toStdString();
        EXPECT_EQ(Child<QLabel>("prompt")->textFormat(), Qt::PlainText);
        SaveShot(dialog, "db_search_dialog_searching.png");

        // During a search, keys, close and reject must not close the dialog or end the search.
        PressKeys(Button("searchButton"));
        EXPECT_FALSE(dialog.close());
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.IsSearching());
        return true;
    });
    // Polls until the first row appears and then clicks Stop, so only 1.edb, from the folder
    // searched first, is listed.
    WhilePumping([&] {
        if (List()->topLevelItemCount() == 0) return false;
        Button("searchButton")->click();  // Stop
        return true;
    });
    // Both queued lambdas were queued before this call and run during it.
    Search(QString::fromStdString(dir.Path()));

    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsSearching());
    EXPECT_EQ(Rows(), QStringList{r + "<b>bold</b>/1.edb"});
    EXPECT_EQ(Prompt(), kFoundPrompt);
    // After Stop, the Search label comes back with its mnemonic ampersand.
    EXPECT_EQ(Button("searchButton")->text(), "&Search");
    for (const char* name : {"browseButton", "okButton", "cancelButton"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QProgressBar>("progress")->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DbSearchDialogTest, IdleKeysDoNothingAndCloseIsCancel) {
    TempDir dir;
    test_tree::Make(dir.Path(), {"a.edb"});
    Search(QString::fromStdString(dir.Path()));
    List()->setCurrentItem(List()->topLevelItem(0));

    // Escape, Return and Enter go to four widgets in turn while no search is running.
    for (QWidget* target :
         {static_cast<QWidget*>(FolderEdit()), static_cast<QWidget*>(List()),
          static_cast<QWidget*>(Button("okButton")), static_cast<QWidget*>(&dialog)})
        PressKeys(target);
    EXPECT_TRUE(dialog.isVisible());
    // A result of 0 means the dialog has been neither accepted nor rejected.
    EXPECT_EQ(dialog.result(), 0);

    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // After a reject, GetSelectedPath gives the searched folder rather than the selected row.
    EXPECT_EQ(dialog.GetSelectedPath(), QString::fromStdString(dir.Path()));
}

TEST_F(DbSearchDialogTest, BrowseFillsTheFolderFieldWithAChosenFolder) {
    QString answer = "/srv/exchange";
    // The picker captures answer by reference, so changing answer changes what the next Browse
    // click returns.
    dialog.SetFolderPicker([&](QWidget*) { return answer; });
    Button("browseButton")->click();
    EXPECT_EQ(FolderEdit()->text(), "/srv/exchange");
    answer.clear();  // the picker was cancelled
    Button("browseButton")->click();
    // An empty answer leaves the field as it was.
    EXPECT_EQ(FolderEdit()->text(), "/srv/exchange");
}

}  // namespace
