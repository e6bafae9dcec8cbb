/*
 * Keeps an editable combo box's list of past entries and saves it either to the app settings, as
 * numbered values under a section, or to a data stream. RestoreItems sets the section and prefix,
 * and StoreItems does nothing while no section is set. AddString moves a text to the top, drops
 * one entry that differs from it only in case, and cuts the list to the maximum. While the user
 * types, the event filter notes whether the key was a deletion, and OnEditUpdate then completes
 * the text from the first entry that starts with what was typed.
 */
#include "ui/history_combo.h"

#include <QDataStream>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include "ui/app_settings.h"

namespace {

// Past this many numbered values a leftover history is not ours to clean up.
constexpr int kLastDeletableValue = 999;

// Prefix "File" and index 3 give "File3".
QString ValueName(const QString& prefix, int index) { return prefix + QString::number(index); }

}  // namespace

CHistoryCombo::CHistoryCombo(bool sortStyle, QWidget* parent)
    : QComboBox(parent), m_sortStyle(sortStyle) {
    setEditable(true);
    // With NoInsert, pressing Enter adds nothing to the list; entries arrive only through
    // AddString, AppendEntry and loading.
    setInsertPolicy(QComboBox::NoInsert);
    // Completion is ours: from the list, ignoring case, the tail selected.
    setCompleter(nullptr);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &CHistoryCombo::OnEditUpdate);
}

// The prefix alone is never one of the numbered names, so it can hold the current text.
QString CHistoryCombo::CurrentTextKey() const {
    if (!m_currentKey.isEmpty()) return m_currentKey;
    if (!m_prefix.isEmpty()) return m_prefix;
    return QStringLiteral("Last");
}

// In sort style the text goes before the first entry that sorts after it, ignoring case, so equal
// entries keep their loading order. With "apple" and "Cherry", "banana" goes in at 1.
void CHistoryCombo::AppendEntry(const QString& text) {
    int at = count();
    if (m_sortStyle) {
        for (int i = 0; i < count(); ++i) {
            if (QString::compare(itemText(i), text, Qt::CaseInsensitive) > 0) {
                at = i;
                break;
            }
        }
    }
    insertItem(at, text);
}

void CHistoryCombo::SelectOrSetText(const QString& text) {
    const int found = findText(text, Qt::MatchFixedString);  // whole text, ignoring case
    if (found >= 0) {
        setCurrentIndex(found);
    } else {
        // Clearing the index first keeps a text that is not in the list from staying tied to the
        // previous entry.
        setCurrentIndex(-1);
        setEditText(text);
    }
}

QString CHistoryCombo::RestoreItems(const QString& section, const QString& prefix,
                                    bool keepCurrentText, const QString& currentKey) {
    // An empty prefix is accepted; its values are then named "0", "1" and so on.
    if (section.isEmpty() || prefix.isNull()) return {};
    clear();
    m_section = section;
    m_prefix = prefix;
    m_currentKey = currentKey;
    m_keepCurrentText = keepCurrentText;

    auto settings = ui::OpenAppSettings();
    settings->beginGroup(m_section);
    QString value;
    // Reads prefix0, prefix1 and onward until a value is empty or missing, or m_maximum entries
    // have been read.
    for (int i = 0;; ++i) {
        value = settings->value(ValueName(m_prefix, i)).toString();
        if (value.isEmpty()) break;
        AppendEntry(value);
        if (i + 1 >= m_maximum) break;
    }
    if (m_keepCurrentText) {
        value = settings->value(CurrentTextKey()).toString();
        if (!value.isEmpty()) SelectOrSetText(value);
    }
    // Without a kept current text, this is empty when a missing value ended the loop, or the last
    // entry read when the maximum did.
    return value;
}

void CHistoryCombo::StoreItems(bool addCurrentText) {
    if (m_section.isEmpty()) return;
    if (addCurrentText) AddCurrentText(true);

    auto settings = ui::OpenAppSettings();
    settings->beginGroup(m_section);
    const int n = std::min(count(), m_maximum + 1);
    for (int i = 0; i < n; ++i) settings->setValue(ValueName(m_prefix, i), itemText(i));
    // Removes the numbered values left over from a longer earlier list. If five were stored before
    // and three are stored now, prefix3 and prefix4 go, and the loop stops at the empty prefix5.
    for (int i = n; i <= kLastDeletableValue; ++i) {
        const QString name = ValueName(m_prefix, i);
        if (settings->value(name).toString().isEmpty()) break;
        settings->remove(name);
    }
    if (m_keepCurrentText) settings->setValue(CurrentTextKey(), currentText());
}

int CHistoryCombo::AddString(const QString& text) {
    const QString trimmed = text.trimmed();
    insertItem(0, trimmed);
    // The search starts at 1 so the new top entry does not match itself. Adding "b" to "a","B"
    // gives "b","a".
    for (int i = 1; i < count(); ++i) {
        if (QString::compare(itemText(i), trimmed, Qt::CaseInsensitive) == 0) {
            removeItem(i);
            break;
        }
    }
    while (count() > m_maximum) removeItem(m_maximum);
    setCurrentIndex(0);
    return 0;
}

void CHistoryCombo::AddCurrentText(bool onlyWhenNotEmpty) {
    const QString text = currentText();
    if (onlyWhenNotEmpty && text.isEmpty()) return;
    AddString(text);
}

void CHistoryCombo::Save(QDataStream& out) {
    AddCurrentText(true);
    // Load reads back the same layout: a 16-bit count, the entries, then the current text.
    out << static_cast<quint16>(count());
    for (int i = 0; i < count(); ++i) out << itemText(i);
    out << currentText();
}

void CHistoryCombo::Load(QDataStream& in) {
    clear();
    quint16 entries = 0;
    in >> entries;
    for (int i = 0; i < entries && in.status() == QDataStream::Ok; ++i) {
        QString entry;
        in >> entry;
        AppendEntry(entry);
    }
    QString current;
    in >> current;
    SelectOrSetText(current);
}

bool CHistoryCombo::eventFilter(QObject* watched, QEvent* event) {
    if (m_autoComplete && watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Delete and Backspace turn completion off for the edit they cause, so a deleted tail is
        // not filled in again.
        m_completeNow = key != Qt::Key_Delete && key != Qt::Key_Backspace;
    }
    return QComboBox::eventFilter(watched, event);
}

void CHistoryCombo::OnEditUpdate(const QString& typed) {
    // An emptied field (a cut, say) is left empty rather than filled with the
    // first entry.
    if (!m_autoComplete || !m_completeNow || typed.isEmpty()) return;
    QLineEdit* edit = lineEdit();
    const int length = typed.size();
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int selEnd = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();

    int match = -1;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(typed, Qt::CaseInsensitive)) {
            match = i;
            break;
        }
    }
    if (match >= 0) {
        {
            const QSignalBlocker block(this);
            setCurrentIndex(match);
        }
        edit->setText(itemText(match));
    } else {
        edit->setText(typed);
        edit->setSelection(selStart, selEnd - selStart);
    }
    // Typing "ab" with the caret at 2 against the entry "Abcde" shows "Abcde" with "cde" selected.
    if (selEnd < length) {
        // The caret is inside the text: completion must not move it.
        edit->setCursorPosition(selStart);
        if (selEnd > selStart) edit->setSelection(selStart, selEnd - selStart);
    } else {
        edit->setSelection(length, edit->text().size() - length);
    }
}
