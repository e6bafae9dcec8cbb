/*
 * Tests the source selection page: the checks its Next runs, how its fields fill from a chosen
 * database, its lock test and the path histories it saves. It also tests the platform layer's
 * private work folder creation and the open-file dialog's filter. Fixtures build real files on
 * disk. SourceFolder lays out one example of each kind of path the checks tell apart, including a
 * named pipe and a file held open by a separate CDbFile, and MessageBoxes captures every message
 * text while answering OK. Parameterised suites pair each input set with the single message
 * expected, or none when Next passes. The page's dialog hooks chooseFile, chooseFolder and
 * searchDatabase are replaced by lambdas, so no real dialog opens.
 */
#include "ui/source_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ese/db_file.h"
#include "platform/temp_folder.h"
#include "platform/work_folders.h"
#include "qt_print.h"
#include "support/temp_dir.h"
#include "ui/app_settings.h"
#include "ui/db_search_dialog.h"
#include "ui/history_combo.h"
#include "ui/message_box.h"
#include "ui/path_text.h"

namespace {

namespace fs = std::filesystem;

// Records the message boxes a test causes and answers them with OK.
class MessageBoxes {
public:
    // The responder is installed for the object's lifetime and cleared in its destructor. Create
    // one before the page acts, and keep it alive while the collected texts are checked.
    MessageBoxes() {
        ui::SetMessageBoxResponder([this](const QString& text, QMessageBox::StandardButtons) {
            texts << text;
            return QMessageBox::Ok;
        });
    }
    ~MessageBoxes() { ui::SetMessageBoxResponder({}); }
    QStringList texts;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A folder with one of everything the checks tell apart.
class SourceFolder {
public:
    SourceFolder() {
        // The name checks look at the whole path: a random folder name that
        // happens to hold "edb" or "stm" would pass them.
        while (QString::fromStdString(dir->Path()).toUpper().contains(QStringLiteral("EDB")) ||
               QString::fromStdString(dir->Path()).toUpper().contains(QStringLiteral("STM")))
            dir = std::make_unique<TempDir>();
        // Each entry serves a case below: mail.edb passes, priv1.dat lacks the edb extension,
        // Edb/x.dat has it only in its folder name, and notes.txt is a file where a folder or a
        // stream file is wanted. box.edb is a folder, pipe.edb a FIFO and locked.edb a file held
        // open.
        dir->Write("mail.edb", "db");
        dir->Write("priv1.dat", "db");
        fs::create_directory(Path("Edb"));
        dir->Write("Edb/x.dat", "db");
        dir->Write("notes.stm", "stm");
        dir->Write("notes.txt", "stm");
        dir->Write("locked.edb", "db");
        fs::create_directory(Path("box.edb"));
        fs::create_directory(Path("temp"));
        ::mkfifo(Path("pipe.edb").c_str(), 0600);
        // Another reader holds this one.
        holder.Open(Path("locked.edb"));
    }
    std::string Path(const std::string& name) const { return dir->Path() + "/" + name; }
    // "@/" stands for the folder.
    QString Expand(const char* text) const {
        // replace changes s in place and returns it. Only the marker with its slash is replaced,
        // so "@/temp" becomes the folder's path plus "/temp", and the empty strings in the cases
        // stay empty.
        QString s = QString::fromUtf8(text);
        return s.replace(QStringLiteral("@/"), Q(dir->Path() + "/"));
    }

    // Held by pointer so the constructor loop can swap in fresh directories until the path is free
    // of both names. dir is declared before holder, so holder is destroyed first and closes
    // locked.edb before the directory is removed.
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    CDbFile holder;
};

void SetFields(CDlgSelectSource& page, const QString& log, const QString& db, const QString& stm,
               const QString& temp) {
    page.LogField()->setEditText(log);
    page.DatabaseField()->setEditText(db);
    page.StreamField()->setEditText(stm);
    page.TempFolderField()->setEditText(temp);
}

// The expected text for DatabaseLocked, where holder keeps locked.edb open; its "@/" is expanded
// like the other cases' texts.
const char* const kInUse =
    "Unable to open file \"@/locked.edb\": another program is using it. Please close that "
    "program and try again.";

// Each path field is a template whose "@/" is expanded by SourceFolder, and message is the one box
// text expected.
struct NextCase {
    const char* name;
    const char* log;
    const char* db;
    const char* stm;
    const char* temp;
    const char* message;  // empty: Next passes
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class SourcePageNextTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(SourcePageNextTest, ChecksThePathsInOrder) {
    const NextCase& c = GetParam();
    SourceFolder folder;
    MessageBoxes boxes;
    CDlgSelectSource page;
    SetFields(page, folder.Expand(c.log), folder.Expand(c.db), folder.Expand(c.stm),
              folder.Expand(c.temp));
    const bool passed = page.validatePage();
    // A passing Next must raise no box at all and leave the work folder at temp/TempBkp/, the
    // first one made in a fresh temp folder.
    if (*c.message == '\0') {
        EXPECT_TRUE(passed);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();
        EXPECT_EQ(page.GetTempFolderPath(), folder.Expand("@/temp/TempBkp/"));
    } else {
        EXPECT_FALSE(passed);
        // Exactly one box is expected, so checking stops at the first failure, and the cases below
        // pin down which check runs first.
        EXPECT_EQ(boxes.texts, QStringList({folder.Expand(c.message)}));
    }
    // Whether Next passes or fails, GetEdbPath reports the field's text as typed, so a failed
    // check does not rewrite the database field.
    EXPECT_EQ(page.GetEdbPath(), folder.Expand(c.db));
}

// DatabaseAndItsFolderMissing has both a missing log folder and a missing database yet expects
// only the database message, while LogMissing with a good database expects the log message. This
// shows the database's existence is checked before the log folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourcePageNextTest,
    ::testing::Values(NextCase{"AllGood", "@/", "@/mail.edb", "@/notes.stm", "@/temp", ""},
                      NextCase{"EmptyLogAndStream", "", "@/mail.edb", "", "@/temp", ""},
                      NextCase{"EdbInTheFolderName", "", "@/Edb/x.dat", "", "@/temp", ""},
                      NextCase{"LogMissing", "@/nolog", "@/mail.edb", "", "@/temp",
                               "Please provide a valid path for log files..."},
                      NextCase{"DatabaseEmpty", "", "", "", "@/temp",
                               "Please provide a valid path for edb file..."},
                      NextCase{"DatabaseMissing", "", "@/gone.edb", "", "@/temp",
                               "Unable to open file \"@/gone.edb\": it does not exist."},
                      NextCase{"DatabaseAndItsFolderMissing", "@/gone", "@/gone/mail.edb", "",
                               "@/temp",
                               "Unable to open file \"@/gone/mail.edb\": it does not exist."},
                      NextCase{"DatabaseBelowAFile", "", "@/notes.txt/mail.edb", "", "@/temp",
                               "Unable to open file \"@/notes.txt/mail.edb\": it does not "
                               "exist."},
                      NextCase{"TempEmpty", "", "@/mail.edb", "", "",
                               "Please provide a valid path for temporary folder..."},
                      NextCase{"TempMissing", "", "@/mail.edb", "", "@/notemp",
                               "Please provide a valid path for temporary folder..."},
                      NextCase{"DatabaseWithoutEdb", "", "@/priv1.dat", "", "@/temp",
                               "Please provide a valid EDB file path..."},
                      NextCase{"StreamWithoutStm", "", "@/mail.edb", "@/notes.txt", "@/temp",
                               "Please provide a valid STM file path..."},
                      NextCase{"TempIsAFile", "", "@/mail.edb", "", "@/mail.edb",
                               "Please provide a valid Temp path..."},
                      NextCase{"LogIsAFile", "@/notes.txt", "@/mail.edb", "", "@/temp",
                               "Please provide a valid Log path..."},
                      NextCase{"DatabaseLocked", "", "@/locked.edb", "", "@/temp", kInUse},
                      NextCase{"DatabaseIsAFolder", "", "@/box.edb", "", "@/temp",
                               "Unable to open file \"@/box.edb\": it is a folder, not a file."},
                      NextCase{"DatabaseIsANamedPipe", "", "@/pipe.edb", "", "@/temp",
                               "Unable to open file \"@/pipe.edb\": it is not a regular file."},
                      NextCase{"StreamMissing", "", "@/mail.edb", "@/missing.stm", "@/temp",
                               "Unable to open file \"@/missing.stm\": it does not exist."}),
    [](const ::testing::TestParamInfo<NextCase>& info) { return std::string(info.param.name); });

// locked.edb is held by folder.holder, so it reports locked until SetOpenFiles names it as one of
// this recovery's own files. The spellings through temp/.. and ./ resolve to that same file and
// pass too, and an empty path reports unlocked.
TEST(SourcePage, TheFilesOfTheCurrentRecoveryPassTheOpenTestUnderAnySpelling) {
    SourceFolder folder;
    CDlgSelectSource page;
    EXPECT_TRUE(page.IsFileLocked(Q(folder.Path("locked.edb"))));
    page.SetOpenFiles(Q(folder.Path("temp/../locked.edb")), QString());
    EXPECT_FALSE(page.IsFileLocked(Q(folder.Path("locked.edb"))));
    EXPECT_FALSE(page.IsFileLocked(Q(folder.Path("./locked.edb"))));
    // Paths are case-sensitive here: another spelling is another file.
    EXPECT_TRUE(page.IsFileLocked(Q(folder.Path("LOCKED.EDB"))));
    EXPECT_FALSE(page.IsFileLocked(QString()));
}

TEST(SourcePage, NextSavesTheHistoriesWithTheTempFolderAsTyped) {
    SourceFolder folder;
    MessageBoxes boxes;
    {
        CDlgSelectSource page;
        SetFields(page, Q(folder.dir->Path()), Q(folder.Path("mail.edb")), QString(),
                  Q(folder.Path("temp")));
        ASSERT_TRUE(page.validatePage());
    }
    auto settings = ui::OpenAppSettings();
    EXPECT_EQ(settings->value("Zorvane Info 4/Temp Path0").toString(), Q(folder.Path("mail.edb")));
    EXPECT_EQ(settings->value("Zorvane Info 4/Temp Path").toString(), Q(folder.Path("mail.edb")));
    EXPECT_EQ(settings->value("Zorvane Info 1/Edb File0").toString(), Q(folder.Path("temp")));
    EXPECT_EQ(settings->value("Zorvane Info 3/Stm File0").toString(), Q(folder.dir->Path()));
    // The log history section is expected to have no first entry after this Next.
    EXPECT_FALSE(settings->contains("Zorvane Info 2/Log File0"));

    // The next page starts with empty fields, the entries in the lists.
    CDlgSelectSource again;
    EXPECT_EQ(again.DatabaseField()->currentText(), QString());
    EXPECT_GE(again.DatabaseField()->findText(Q(folder.Path("mail.edb"))), 0);
    EXPECT_FALSE(again.TempFolderField()->currentText().isEmpty());
    // The four sections are removed so the shared settings store does not carry these entries into
    // other tests.
    for (const char* section :
         {"Zorvane Info 1", "Zorvane Info 2", "Zorvane Info 3", "Zorvane Info 4"})
        settings->remove(section);
}

TEST(WorkFolder, TakesTheFirstFreeNumberedFolderWithPrivateModes) {
    TempDir dir;
    const std::string temp = dir.Path() + "/T";
    fs::create_directory(temp);
    // The first call makes TempBkp itself and returns it as the work folder.
    EXPECT_EQ(platform::CreateWorkFolder(temp), temp + "/TempBkp/");
    struct stat st {};
    ASSERT_EQ(::stat((temp + "/TempBkp").c_str(), &st), 0);
    // Only the permission bits are compared, since st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A live run's folder, whatever the mode it was made with.
    fs::create_directory(temp + "/TempBkp/((0))");
    ::chmod((temp + "/TempBkp/((0))").c_str(), 0700);
    // HoldFolder marks ((0)) as in use, so CreateWorkFolder must pass over it.
    ASSERT_TRUE(platform::HoldFolder(temp + "/TempBkp/((0))"));
    // A trailing slash on the temp path gives the same layout as none. Numbers count up past held
    // folders: ((1)) here, then ((2)), made with mode 0700 like TempBkp.
    EXPECT_EQ(platform::CreateWorkFolder(temp + "/"), temp + "/TempBkp/((1))/");
    EXPECT_EQ(platform::CreateWorkFolder(temp), temp + "/TempBkp/((2))/");
    ASSERT_EQ(::stat((temp + "/TempBkp/((2))").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Each of the four folders made or held is released, the empty suffix being TempBkp itself.
    for (const char* made : {"", "/((0))", "/((1))", "/((2))"})
        platform::ReleaseFolder(temp + "/TempBkp" + made);
}

// Each case plants something at temp/TempBkp before the checks run. elsewhere is a separate folder
// that must still be empty afterwards.
struct HostileCase {
    const char* name;
    // False when this user cannot make the case.
    bool (*plant)(const std::string& temp, const std::string& elsewhere);
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileWorkFolderTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileWorkFolderTest, IsRefusedAndThePageStays) {
    TempDir dir;
    const std::string temp = dir.Path() + "/shared";
    const std::string elsewhere = dir.Path() + "/theirs";
    fs::create_directory(temp);
    fs::create_directory(elsewhere);
    // A case this user cannot plant, such as a chown without superuser rights, is skipped rather
    // than failed.
    if (!GetParam().plant(temp, elsewhere)) GTEST_SKIP() << "this user cannot plant it";
    // CreateWorkFolder must refuse what was planted instead of using it. Nothing may be written
    // through a link into elsewhere.
    EXPECT_EQ(platform::CreateWorkFolder(temp), std::nullopt);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    const std::string db = dir.Write("mail.edb", "db");
    MessageBoxes boxes;
    CDlgSelectSource page;
    SetFields(page, QString(), Q(db), QString(), Q(temp));
    // The page must then fail Next with a single box whose text starts with the private folder
    // message.
    EXPECT_FALSE(page.validatePage());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("Unable to create a private folder"))
        << boxes.texts[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileWorkFolderTest,
    ::testing::Values(HostileCase{"LinkToAnotherFolder",
                                  [](const std::string& temp, const std::string& elsewhere) {
                                      // A symbolic link named TempBkp points at elsewhere, so
                                      // following it would put the work folder in a place the page
                                      // did not make.
                                      fs::create_directory_symlink(elsewhere, temp + "/TempBkp");
                                      return true;
                                  }},
                      HostileCase{"WritableByOthers",
                                  [](const std::string& temp, const std::string&) {
                                      fs::create_directory(temp + "/TempBkp");
                                      // Mode 0777 lets every user write there. The chmod result
                                      // decides whether the case runs.
                                      return ::chmod((temp + "/TempBkp").c_str(), 0777) == 0;
                                  }},
                      HostileCase{"WritableByTheGroup",
                                  [](const std::string& temp, const std::string&) {
                                      fs::create_directory(temp + "/TempBkp");
                                      // Mode 0770 lets the folder's group write there.
                                      return ::chmod((temp + "/TempBkp").c_str(), 0770) == 0;
                                  }},
                      HostileCase{"AFile",
                                  [](const std::string& temp, const std::string&) {
                                      // A regular file takes the name, so no folder can be made
                                      // under it.
                                      std::ofstream(temp + "/TempBkp") << "x";
                                      return true;
                                  }},
                      HostileCase{"OwnedByAnotherUser",
                                  [](const std::string& temp, const std::string&) {
                                      // Only the superuser can give a folder away.
                                      fs::create_directory(temp + "/TempBkp");
                                      // The folder gets private modes but is handed to fixed user
                                      // and group ids. chown fails without superuser rights, and
                                      // the case is then skipped.
                                      return ::chmod((temp + "/TempBkp").c_str(), 0700) == 0 &&
                                             ::chown((temp + "/TempBkp").c_str(), 65534, 65534) ==
                                                 0;
                                  }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(SourcePage, ChoosingADatabaseFillsTheLogFolderAndItsStreamingFile) {
    TempDir dir;
    const std::string db = dir.Write("priv.edb", "db");
    dir.Write("PRIV.STM", "stm");
    CDlgSelectSource page;
    QStringList filters;
    // chooseFile stands in for the file dialog, recording each filter it is asked with and
    // returning the database path.
    page.chooseFile = [&](const QString& filter) {
        filters << filter;
        return Q(db);
    };
    page.OnBrowseDatabase();
    EXPECT_EQ(page.DatabaseField()->currentText(), Q(db));
    // Browsing to priv.edb fills the log field with its folder and finds PRIV.STM, even though the
    // letter case of the name differs.
    EXPECT_EQ(page.LogField()->currentText(), Q(dir.Path()));
    EXPECT_EQ(page.StreamField()->currentText(), Q(dir.Path() + "/PRIV.STM"));

    // Once PRIV.STM is gone, refilling from the same path clears the stream field instead of
    // keeping the old match.
    fs::remove(dir.Path() + "/PRIV.STM");
    page.FillFromDatabasePath(Q(db));
    EXPECT_EQ(page.StreamField()->currentText(), QString());

    // Without a folder part only the database field changes.
    page.StreamField()->setEditText("/kept.stm");
    page.FillFromDatabasePath("mail.edb");
    EXPECT_EQ(page.DatabaseField()->currentText(), "mail.edb");
    EXPECT_EQ(page.LogField()->currentText(), Q(dir.Path()));
    EXPECT_EQ(page.StreamField()->currentText(), "/kept.stm");
    // A database in the root folder refreshes both like any other.
    page.FillFromDatabasePath("/mail.edb");
    EXPECT_EQ(page.DatabaseField()->currentText(), "/mail.edb");
    EXPECT_EQ(page.LogField()->currentText(), "/");
    // The expected text comes from MatchingStreamFile itself, because what the root folder holds
    // depends on the machine. The firm check is that the kept text was replaced.
    EXPECT_EQ(page.StreamField()->currentText(),
              QString::fromStdString(ui::MatchingStreamFile("/mail.edb")));
    EXPECT_NE(page.StreamField()->currentText(), "/kept.stm");
    page.StreamField()->setEditText("/kept.stm");

    // An empty answer stands for a cancelled dialog, so neither field changes. The recorded
    // filters show both database browses used the EDB filter and the stream browse used the stm
    // one.
    page.chooseFile = [&](const QString& filter) {
        filters << filter;
        return QString();
    };
    page.OnBrowseDatabase();
    page.OnBrowseStream();
    EXPECT_EQ(page.DatabaseField()->currentText(), "/mail.edb");
    EXPECT_EQ(page.StreamField()->currentText(), "/kept.stm");
    EXPECT_EQ(filters, QStringList({"EDB File(*.EDB)", "EDB File(*.EDB)", "Stm File(*.stm)"}));
}

struct StreamCase {
    const char* name;
    std::vector<const char*> files;  // a trailing "/" makes a folder
    const char* database;
    const char* stream;  // expected; empty: none
};

[[maybe_unused]] static void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamFileTest : public ::testing::TestWithParam<StreamCase> {};

// The streaming file of another database would bring that database's bodies
// into this one's preview: only the database's own, or the only one there is.
TEST_P(StreamFileTest, TheDatabasesOwnStreamingFileOrTheOnlyOne) {
    // Both ways of setting the database, browsing and picking from the history list, must give the
    // same stream file. The stream field starts as /earlier.stm, so a case expecting none shows
    // that the field was cleared.
    const StreamCase& c = GetParam();
    TempDir dir;
    for (const char* file : c.files) {
        const std::string name = file;
        if (name.back() == '/')
            fs::create_directory(dir.Path() + "/" + name);
        else
            dir.Write(name, "x");
    }
    const QString db = Q(dir.Path() + "/" + c.database);
    // An empty expected stream becomes an empty QString, which is the cleared field.
    const QString expected = *c.stream ? Q(dir.Path() + "/" + c.stream) : QString();

    CDlgSelectSource page;
    page.StreamField()->setEditText("/earlier.stm");
    page.chooseFile = [&](const QString&) { return db; };
    page.OnBrowseDatabase();
    EXPECT_EQ(page.StreamField()->currentText(), expected) << "browsed";

    // Picked from the history list: the same streaming file.
    CDlgSelectSource fromHistory;
    // The page is shown so the key press reaches the combo box as a user's would.
    fromHistory.show();
    fromHistory.StreamField()->setEditText("/earlier.stm");
    fromHistory.DatabaseField()->clear();
    fromHistory.DatabaseField()->addItem(db);
    // The list holds only db and nothing is current, so a Down key press selects it, as a pick
    // from the history list does.
    fromHistory.DatabaseField()->setCurrentIndex(-1);
    fromHistory.DatabaseField()->setEditText(QString());
    QTest::keyClick(fromHistory.DatabaseField(), Qt::Key_Down);
    EXPECT_EQ(fromHistory.DatabaseField()->currentText(), db);
    EXPECT_EQ(fromHistory.LogField()->currentText(), Q(dir.Path()));
    EXPECT_EQ(fromHistory.StreamField()->currentText(), expected) << "from the history";
}

// In OwnNameListedLater the match follows the database's base name, not the order the files were
// made. In AFolderIsNoStreamingFile the folder mail.stm is skipped, leaving other.stm as the only
// stream file, and that one is taken. TwoOthers has two non-matching stream files, so none is
// chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFileTest,
    ::testing::Values(
        StreamCase{"OwnNameBesideAnother",
                   {"priv2.edb", "priv2.stm", "pub2.edb", "pub2.stm"},
                   "priv2.edb",
                   "priv2.stm"},
        StreamCase{"OwnNameListedLater",
                   {"private-32k.edb", "private-8k.edb", "private-8k.stm", "private-32k.stm"},
                   "private-32k.edb",
                   "private-32k.stm"},
        StreamCase{"OwnNameInAnotherCase",
                   {"Priv1.edb", "PRIV1.STM", "pub1.stm"},
                   "Priv1.edb",
                   "PRIV1.STM"},
        StreamCase{"TheOnlyOne", {"mail.edb", "mail-stream.stm"}, "mail.edb", "mail-stream.stm"},
        StreamCase{"TwoOthers", {"mail.edb", "a.stm", "b.stm"}, "mail.edb", ""},
        StreamCase{"None", {"mail.edb", "mail.log"}, "mail.edb", ""},
        StreamCase{"AFolderIsNoStreamingFile",
                   {"mail.edb", "mail.stm/", "other.stm"},
                   "mail.edb",
                   "other.stm"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A name that is not valid UTF-8 goes through the search list and the fields
// and still names the same file.
TEST(SourcePage, ADatabaseWhoseNameIsNotUtf8OpensAsTheSameFile) {
    MessageBoxes boxes;
    TempDir dir;
    const std::string db = dir.Path() + "/caf\xe9 \xff.edb";
    const std::string stm = dir.Path() + "/caf\xe9 \xff.stm";
    // TempDir writes the same name, so the files on disk carry exactly the bytes in the strings
    // above.
    dir.Write("caf\xe9 \xff.edb", "db");
    dir.Write("caf\xe9 \xff.stm", "stm");
    // other.stm adds a second stream file, so the page must pick the one named like the database
    // rather than the only one.
    dir.Write("other.stm", "stm");
    fs::create_directory(dir.Path() + "/temp");

    // The search dialog is driven through its child widgets by object name: search the folder,
    // expect exactly one database, select it and accept.
    ui::CDlgSearchEdb search;
    search.show();
    search.findChild<QLineEdit*>("folderEdit")->setText(Q(dir.Path()));
    search.findChild<QPushButton*>("searchButton")->click();
    auto* list = search.findChild<QTreeWidget*>("resultList");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->setCurrentItem(list->topLevelItem(0));
    search.findChild<QPushButton*>("okButton")->click();
    ASSERT_EQ(search.result(), QDialog::Accepted);

    CDlgSelectSource page;
    // searchDatabase returns the accepted dialog's selection, so OnSearch fills the page from that
    // path as a browse would.
    page.searchDatabase = [&]() -> std::optional<QString> { return search.GetSelectedPath(); };
    page.OnSearch();
    page.TempFolderField()->setEditText(Q(dir.Path() + "/temp"));
    EXPECT_TRUE(page.validatePage()) << boxes.texts.join("; ").toStdString();
    // PathBytes turns the field text back into file system bytes. Equality with the original
    // strings shows that no byte was lost on the way through QString.
    EXPECT_EQ(ui::PathBytes(page.GetEdbPath()), db);
    EXPECT_EQ(ui::PathBytes(page.GetStmPath()), stm);
}

TEST(SourcePage, AFileTheUserMayNotReadIsNamedAsSuch) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may read every file";
    MessageBoxes boxes;
    SourceFolder folder;
    ::chmod(folder.Path("mail.edb").c_str(), 0);
    CDlgSelectSource page;
    SetFields(page, "", Q(folder.Path("mail.edb")), "", Q(folder.Path("temp")));
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(boxes.texts, QStringList({folder.Expand("Unable to open file \"@/mail.edb\": you "
                                                      "do not have permission to read it.")}));
}

TEST(SourcePage, FolderDialogsStartAtTheFieldAndACancelKeepsIt) {
    CDlgSelectSource page;
    QStringList starts;
    QString answer = "/chosen";
    // chooseFolder records each start folder and returns answer, with an empty answer acting as a
    // cancel.
    page.chooseFolder = [&](const QString& start) {
        starts << start;
        return answer;
    };
    page.TempFolderField()->setEditText("/start");
    page.OnBrowseTempFolder();
    EXPECT_EQ(page.TempFolderField()->currentText(), "/chosen");
    answer.clear();
    page.OnBrowseTempFolder();
    page.OnBrowseLogFolder();
    EXPECT_EQ(page.TempFolderField()->currentText(), "/chosen");
    EXPECT_EQ(page.LogField()->currentText(), QString());
    // Each dialog opens at its field's current text: /start, then /chosen after the first pick,
    // and empty for the untouched log field.
    EXPECT_EQ(starts, QStringList({"/start", "/chosen", ""}));
}

TEST(SourcePage, SearchResultFillsLikeBrowsing) {
    CDlgSelectSource page;
    EXPECT_TRUE(page.searchDatabase);  // the search dialog by default
    page.searchDatabase = [] { return std::optional<QString>("/srv/db/priv.edb"); };
    page.OnSearch();
    EXPECT_EQ(page.DatabaseField()->currentText(), "/srv/db/priv.edb");
    EXPECT_EQ(page.LogField()->currentText(), "/srv/db");
    // An empty optional is a cancelled search and leaves the fields as they were.
    page.searchDatabase = [] { return std::optional<QString>(); };
    page.OnSearch();
    EXPECT_EQ(page.DatabaseField()->currentText(), "/srv/db/priv.edb");
}

TEST(FileDialog, TheFilterMatchesBothCasesAndKeepsItsLabel) {
    TempDir dir;
    for (const char* name : {"lower.edb", "UPPER.EDB", "Mixed.Edb", "other.txt"})
        dir.Write(name, "x");
    // The filter is given in upper case only, yet all three spellings of the extension must be
    // shown, and nameFilters reports the label unchanged.
    auto dialog = ui::MakeOpenFileDialog(nullptr, "EDB File(*.EDB)");
    EXPECT_EQ(dialog->nameFilters(), QStringList({"EDB File(*.EDB)"}));
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // QFileSystemModel loads folders asynchronously. The spy waits, up to ten seconds each time,
    // until directoryLoaded has named this folder, and only then are rows read.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(Q(dir.Path()));
    auto folderLoaded = [&] {
        for (const auto& args : loaded)
            if (args.value(0).toString() == Q(dir.Path())) return true;
        return false;
    };
    while (!folderLoaded()) ASSERT_TRUE(loaded.wait(10000));
    const QModelIndex folder = model->index(Q(dir.Path()));
    QStringList shown;
    for (int i = 0; i < model->rowCount(folder); ++i) {
        const QModelIndex item = model->index(i, 0, folder);
        // Rows the filter rejects may stay in the model disabled, so only enabled rows count as
        // shown, and other.txt is expected to be left out.
        if (model->flags(item) & Qt::ItemIsEnabled) shown << model->fileName(item);
    }
    shown.sort();
    EXPECT_EQ(shown, QStringList({"Mixed.Edb", "UPPER.EDB", "lower.edb"}));
}

}  // namespace
