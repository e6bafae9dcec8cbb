#pragma once
// The view of plain-text bodies: any size, shown exactly as stored.
//
// Qt lays out a paragraph as a whole, and only the paragraphs that are
// shown (QPlainTextEdit). A stored line can be megabytes without a blank,
// so lines longer than kMaxShownLine characters are shown as several
// paragraphs. The view remembers how every paragraph ended in the stored
// text ("\n", "\r\n", "\r", another separator, or nothing where a long line
// was divided), and what it copies is the stored text, byte for byte.
//
// The text goes into the document in steps (Fill), so that a large body
// never holds the event loop for long.

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

namespace ui {

// UTF-8 text decoded in pieces of about a mebibyte, none ending inside a
// character or between the halves of a CRLF: the view takes them one after
// another and each can go once it is shown, so that a large body is never
// held whole beside the view's own copy. Stopped, the pieces end early.
std::vector<QString> TextPieces(std::string_view utf8, std::stop_token stop = {});

class PlainBodyView : public QPlainTextEdit {
public:
    static constexpr int kMaxShownLine = 4096;

    explicit PlainBodyView(QWidget* parent = nullptr);

    // Empties the view.
    void Clear();
    // Appends the characters of text from position from, up to maxChars of
    // them (one more where that would end inside a CRLF or a surrogate pair)
    // and up to maxParagraphs new paragraphs; returns the position after them.
    qsizetype Append(const QString& text, qsizetype from, qsizetype maxChars, size_t maxParagraphs);
    // Characters and paragraphs shown so far.
    qsizetype ShownChars() const { return m_shownChars; }
    size_t Paragraphs() const { return m_ends.size() + 1; }

    // The stored text of document positions [from, to).
    QString StoredText(int from, int to) const;
    QString StoredText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    enum End : uint8_t { kDivided, kLf, kCrLf, kCr, kParagraphSeparator, kFrameStart, kFrameEnd };

    // How each paragraph but the last ended.
    std::vector<uint8_t> m_ends;
    int m_lastLineLength = 0;  // characters of the last paragraph so far
    qsizetype m_shownChars = 0;
};

}  // namespace ui
