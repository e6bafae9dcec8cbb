/*
 * Checks the history combo box against the application settings. Each test clears one settings
 * group before and after it runs, then seeds numbered values (prefix plus index) and an unnumbered
 * current value. It then calls RestoreItems, edits the list and calls StoreItems. The fixture
 * helpers open a fresh settings handle on every call, so they read back exactly what the combo
 * wrote. Further tests cover adding entries, completion while typing, and saving to and loading
 * from a data stream.
 */
#include "ui/history_combo.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QLineEdit>
#include <QTest>

#include "qt_print.h"
#include "ui/app_settings.h"

namespace {

// This group is used only by these tests. SetUp and TearDown both remove it, so no run sees values
// left behind by another.
const QString kSection = QStringLiteral("History Test");
// Numbered entries are stored as this prefix plus an index, and the current text goes under the
// bare prefix, as the expected names below show.
const QString kPrefix = QStringLiteral("Edb File");

class HistoryComboTest : public ::testing::Test {
protected:
    void SetUp() override { ui::OpenAppSettings()->remove(kSection); }
    void TearDown() override { ui::OpenAppSettings()->remove(kSection); }

    // std::map iterates in key order, so the values are written in sorted name order whatever
    // order the caller lists them in.
    static void WriteValues(const std::map<QString, QString>& values) {
        auto settings = ui::OpenAppSettings();
        settings->beginGroup(kSection);
        for (const auto& [name, value] : values) settings->setValue(name, value);
    }
    // The names are sorted so that comparisons do not depend on the order in which childKeys
    // reports them.
    static QStringList StoredNames() {
        auto settings = ui::OpenAppSettings();
        settings->beginGroup(kSection);
        QStringList names = settings->childKeys();
        names.sort();
        return names;
    }
    static QString Stored(const QString& name) {
        auto settings = ui::OpenAppSettings();
        settings->beginGroup(kSection);
        return settings->value(name).toString();
    }
    // Gives the drop-down entries in display order; the edit text is not included.
    static QStringList Entries(const CHistoryCombo& combo) {
        QStringList entries;
        for (int i = 0; i < combo.count(); ++i) entries << combo.itemText(i);
        return entries;
    }
};

// Index 2 is missing, so only File0 and File1 are read and File3 is never reached. The unnumbered
// value becomes the current text and is also the return value.
TEST_F(HistoryComboTest, RestoreStopsAtTheFirstMissingValueAndSortsWithTheSortStyle) {
    WriteValues({{"Edb File0", "/srv/b.edb"},
                 {"Edb File1", "/srv/A.edb"},
                 {"Edb File3", "/srv/c.edb"},
                 {"Edb File", "/SRV/B.EDB"}});
    // The current text /SRV/B.EDB equals /srv/b.edb ignoring case, and that entry sits at index 1
    // of the sorted list.
    CHistoryCombo sorted(true);
    EXPECT_EQ(sorted.RestoreItems(kSection, kPrefix), "/SRV/B.EDB");
    EXPECT_EQ(Entries(sorted), QStringList({"/srv/A.edb", "/srv/b.edb"}));
    // The current text matches an entry ignoring case: that entry is selected.
    EXPECT_EQ(sorted.currentIndex(), 1);

    // Without sorting, the entries keep the order they were read in: File0, then File1.
    CHistoryCombo unsorted(false);
    unsorted.RestoreItems(kSection, kPrefix);
    EXPECT_EQ(Entries(unsorted), QStringList({"/srv/b.edb", "/srv/A.edb"}));

    // A second restore on the same combo picks up a changed current value.
    WriteValues({{"Edb File", "/elsewhere"}});
    unsorted.RestoreItems(kSection, kPrefix);
    EXPECT_EQ(unsorted.currentText(), "/elsewhere");
}

// Twelve numbered values are stored, but only Maximum of them are read. With the third argument
// false and no unnumbered value present, the return is /e9, the last of the ten entries read.
TEST_F(HistoryComboTest, RestoreReadsAtMostTheMaximum) {
    std::map<QString, QString> values;
    for (int i = 0; i < 12; ++i)
        values[kPrefix + QString::number(i)] = QStringLiteral("/e%1").arg(i);
    WriteValues(values);
    CHistoryCombo combo(false);
    EXPECT_EQ(combo.RestoreItems(kSection, kPrefix, false), "/e9");
    EXPECT_EQ(combo.count(), combo.Maximum());
}

// With an empty section or prefix, RestoreItems returns an empty string and reads nothing. The
// combo then has nowhere to store, so StoreItems leaves the seeded File0 as the only name in the
// group.
TEST_F(HistoryComboTest, WithoutSectionOrPrefixNothingIsReadOrWritten) {
    WriteValues({{"Edb File0", "/a"}});
    CHistoryCombo combo(false);
    EXPECT_EQ(combo.RestoreItems(QString(), kPrefix), QString());
    EXPECT_EQ(combo.RestoreItems(kSection, QString()), QString());
    EXPECT_EQ(combo.count(), 0);
    combo.setEditText("/typed");
    combo.StoreItems(true);
    EXPECT_EQ(StoredNames(), QStringList({"Edb File0"}));
}

// c:/temp sits at index 3. AddString trims the blanks, finds that entry equal ignoring case, and
// replaces it with the new spelling at index 0, which it returns and selects.
TEST_F(HistoryComboTest, AddTrimsMovesAnEqualEntryToTheTopAndKeepsTheMaximum) {
    CHistoryCombo combo(false);
    for (const char* text : {"/d", "/c", "/b", "/a"}) combo.addItem(text);
    combo.insertItem(3, "c:/temp");
    EXPECT_EQ(combo.AddString(" C:/Temp "), 0);
    EXPECT_EQ(Entries(combo), QStringList({"C:/Temp", "/d", "/c", "/b", "/a"}));
    EXPECT_EQ(combo.currentIndex(), 0);

    // Maximum is 10 here. Ten more adds push out every earlier entry, leaving the newest, /n9, at
    // the top and /n0 at the bottom.
    for (int i = 0; i < combo.Maximum(); ++i) combo.AddString(QStringLiteral("/n%1").arg(i));
    EXPECT_EQ(combo.count(), combo.Maximum());
    EXPECT_EQ(combo.itemText(0), "/n9");
    EXPECT_EQ(combo.itemText(combo.Maximum() - 1), "/n0");
}

// One store scenario: the numbered indices present before the store and the full set of names
// expected after it.
struct StoreCase {
    const char* name;
    std::vector<int> storedBefore;  // numbered values present before the store
    QStringList namesAfter;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class HistoryStoreTest : public HistoryComboTest,
                         public ::testing::WithParamInterface<StoreCase> {};

// Restoring first gives the combo its section and prefix. The four entries plus the edit text
// /typed make five values, written as indices 0 to 4 with /typed first. Leftover numbered values
// from index 5 upward are then deleted until the first missing index.
TEST_P(HistoryStoreTest, WritesTheListAndDeletesLeftoversUpToTheFirstGap) {
    std::map<QString, QString> values;
    for (int i : GetParam().storedBefore)
        values[kPrefix + QString::number(i)] = QStringLiteral("/old%1").arg(i);
    WriteValues(values);
    CHistoryCombo combo(false);
    combo.RestoreItems(kSection, kPrefix);
    combo.clear();
    for (const char* text : {"/1", "/2", "/3", "/4"}) combo.addItem(text);
    combo.setEditText("/typed");
    combo.StoreItems(true);

    QStringList expected = GetParam().namesAfter;
    expected.sort();
    EXPECT_EQ(StoredNames(), expected);
    EXPECT_EQ(Stored("Edb File0"), "/typed");
    EXPECT_EQ(Stored("Edb File4"), "/4");
    EXPECT_EQ(Stored("Edb File"), "/typed");
}

// These are the names a five-entry store leaves when nothing beyond index 4 survives.
const QStringList kFiveAndCurrent = {"Edb File0", "Edb File1", "Edb File2",
                                     "Edb File3", "Edb File4", "Edb File"};

// ElevenBefore: indices 5 to 10 exist and are all deleted. GapBeforeTen: 5 and 6 are deleted, 7 is
// missing, so deleting stops and 8, 9 and 10 remain. NoneBefore: there is nothing to delete.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryStoreTest,
    ::testing::Values(
        StoreCase{"ElevenBefore", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, kFiveAndCurrent},
        StoreCase{"GapBeforeTen",
                  {0, 1, 2, 3, 4, 5, 6, 8, 9, 10},
                  kFiveAndCurrent + QStringList({"Edb File10", "Edb File8", "Edb File9"})},
        StoreCase{"NoneBefore", {}, kFiveAndCurrent}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// The prefix here is empty but not null, and no key is given. The current text is then stored
// under Last, and no text is stored under the name 0.
TEST_F(HistoryComboTest, CurrentTextGoesUnderLastWhenTheresNeitherKeyNorPrefix) {
    CHistoryCombo combo(false);
    combo.RestoreItems(kSection, QStringLiteral(""));
    combo.setEditText("/now");
    combo.StoreItems(false);
    EXPECT_EQ(Stored("Last"), "/now");
    EXPECT_EQ(Stored("0"), "");

    // The fourth argument names the key for the current text, and StoreItems(false) writes the
    // text there.
    combo.RestoreItems(kSection, kPrefix, true, QStringLiteral("Current"));
    combo.setEditText("/keyed");
    combo.StoreItems(false);
    EXPECT_EQ(Stored("Current"), "/keyed");
}

// Typing a prefix that matches an entry ignoring case replaces the text with that entry and
// selects the untyped rest. Backspace removes only that selection and leaves nothing selected.
// Typing after that adds the character as typed, with nothing completed.
TEST_F(HistoryComboTest, TypingCompletesFromTheListAndDeletingDoesNot) {
    CHistoryCombo combo(false);
    combo.addItem("/srv/Other");
    combo.addItem("C:/Temp");
    combo.setEditText(QString());
    QLineEdit* edit = combo.lineEdit();

    QTest::keyClicks(edit, "c:/te");
    EXPECT_EQ(edit->text(), "C:/Temp");
    EXPECT_EQ(edit->selectedText(), "mp");

    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "C:/Te");
    EXPECT_FALSE(edit->hasSelectedText());

    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), "C:/Tex");  // no entry starts so
}

// Save writes the entries and the current text. Loading into a sorted combo gives /a and /b, with
// /typed added as an entry after them and also set as the current text.
TEST_F(HistoryComboTest, StreamKeepsEntriesAndCurrentText) {
    CHistoryCombo out(false);
    out.addItem("/b");
    out.addItem("/a");
    out.setEditText("/typed");
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        out.Save(stream);
    }
    CHistoryCombo in(true);
    QDataStream stream(bytes);
    in.Load(stream);
    EXPECT_EQ(Entries(in), QStringList({"/a", "/b", "/typed"}));
    EXPECT_EQ(in.currentText(), "/typed");
}

}  // namespace
