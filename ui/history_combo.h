#pragma once
// A drop-down field that remembers its last entries in the program's settings
// and completes the user's typing from them.

#include <QComboBox>
#include <QString>

class QDataStream;

class CHistoryCombo : public QComboBox {
    Q_OBJECT
public:
    // sortStyle: entries restored from the settings (or loaded from a stream)
    // are listed in case-insensitive alphabetical order; an added entry always
    // goes to the top.
    explicit CHistoryCombo(bool sortStyle, QWidget* parent = nullptr);

    // Fills the list from the settings section: the values prefix0, prefix1, ...
    // up to the first missing one (at most the maximum). With keepCurrentText
    // the value named currentKey (else the prefix, else "Last") becomes the
    // selection or the text. Returns the last value read; does nothing and
    // returns an empty text when the section is empty or the prefix null.
    QString RestoreItems(const QString& section, const QString& prefix, bool keepCurrentText = true,
                         const QString& currentKey = QString());
    // Writes the list (with the current text added first when asked) and the
    // current text back to the section of the last RestoreItems.
    void StoreItems(bool addCurrentText = true);
    // Puts the trimmed text at the top of the list, drops an older equal entry
    // (ignoring case) and the entries beyond the maximum, and selects it.
    // Returns the index it went to (0).
    int AddString(const QString& text);
    // Adds the current text; with onlyWhenNotEmpty an empty text is not added.
    void AddCurrentText(bool onlyWhenNotEmpty = true);

    // The list and the current text as a stream: a 16-bit count, the entries,
    // then the current text.
    void Save(QDataStream& out);
    void Load(QDataStream& in);

    int Maximum() const { return m_maximum; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Appends a restored entry: at its alphabetical place with the sort style.
    void AppendEntry(const QString& text);
    // Selects the entry equal to text (ignoring case) or makes text the field's text.
    void SelectOrSetText(const QString& text);
    QString CurrentTextKey() const;
    void OnEditUpdate(const QString& typed);

    QString m_section;
    QString m_prefix;
    QString m_currentKey;
    bool m_keepCurrentText = true;
    bool m_autoComplete = true;
    bool m_completeNow =
        true;  // false after Delete or Backspace, so deleting never completes again
    int m_maximum = 10;
    bool m_sortStyle;
};
