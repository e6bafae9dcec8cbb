/*
 * Shows plain text in a read-only QPlainTextEdit while keeping how each line ended. Append turns
 * each stored line end, and each cut in an over-long line, into a paragraph break and records its
 * kind in m_ends, one entry per break in document order. StoredText walks the document's blocks
 * beside m_ends to give back the stored characters, and that is what copying yields. TextPieces
 * supplies decoded pieces that a caller feeds through Append in steps.
 */
#include "ui/plain_body_view.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "platform/body_text.h"

namespace ui {
namespace {

// Gives back what stood in the stored text for an End code; kDivided (0) gives nothing, because a
// divided line had no break there.
QString EndText(uint8_t end) {
    switch (end) {
        case 1:
            return QStringLiteral("\n");
        case 2:
            return QStringLiteral("\r\n");
        case 3:
            return QStringLiteral("\r");
        case 4:
            return QString(QChar::ParagraphSeparator);
        case 5:
            return QString(QChar(0xFDD0));
        case 6:
            return QString(QChar(0xFDD1));
        default:
            return {};
    }
}

}  // namespace

std::vector<QString> TextPieces(std::string_view utf8, std::stop_token stop) {
    std::vector<QString> pieces;
    pieces.reserve(utf8.size() / platform::kConversionPieceBytes + 1);
    for (size_t at = 0; at < utf8.size() && !stop.stop_requested();) {
        size_t end = platform::Utf8PieceEnd(utf8, at, platform::kConversionPieceBytes);
        // When the piece would end on a '\r' whose '\n' comes next, the end steps back one, so the
        // pair starts the next piece together.
        if (end < utf8.size() && utf8[end] == '\n' && utf8[end - 1] == '\r') --end;
        pieces.push_back(QString::fromUtf8(utf8.data() + at, static_cast<qsizetype>(end - at)));
        at = end;
    }
    return pieces;
}

PlainBodyView::PlainBodyView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Long words break anywhere, so that no stored text needs changing to fit.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setUndoRedoEnabled(false);
}

void PlainBodyView::Clear() {
    document()->clear();
    m_ends.clear();
    m_ends.shrink_to_fit();
    m_lastLineLength = 0;
    m_shownChars = 0;
}

qsizetype PlainBodyView::Append(const QString& text, qsizetype from, qsizetype maxChars,
                                size_t maxParagraphs) {
    // Zero limits count as one, so each call with text left makes progress; the paragraph limit
    // counts on from the breaks already made.
    const size_t paragraphLimit = m_ends.size() + std::max<size_t>(maxParagraphs, 1);
    qsizetype to = std::min(text.size(), from + std::max<qsizetype>(maxChars, 1));
    // Never between the halves of "\r\n" or of a surrogate pair.
    if (to < text.size() && to > from &&
        ((text[to - 1] == u'\r' && text[to] == u'\n') || text[to].isLowSurrogate()))
        ++to;
    QString chunk;
    chunk.reserve(to - from + (to - from) / kMaxShownLine + 1);
    qsizetype i = from;
    for (; i < to && m_ends.size() < paragraphLimit; ++i) {
        const QChar c = text[i];
        uint8_t end = kDivided;
        switch (c.unicode()) {
            case u'\n':
                end = kLf;
                break;
            case u'\r':
                end = i + 1 < to && text[i + 1] == u'\n' ? kCrLf : kCr;
                // Both characters are consumed, one here and one by the loop, but the document
                // gets a single break.
                if (end == kCrLf) ++i;
                break;
            case QChar::ParagraphSeparator:
                end = kParagraphSeparator;
                break;
            case 0xFDD0:
                end = kFrameStart;
                break;
            case 0xFDD1:
                end = kFrameEnd;
                break;
            default:
                // m_lastLineLength carries over from one call to the next, so a line spread over
                // two Append calls is still divided every 4096 characters; a low surrogate never
                // starts a new paragraph.
                if (m_lastLineLength >= kMaxShownLine && !c.isLowSurrogate()) {
                    m_ends.push_back(kDivided);
                    chunk += u'\n';
                    m_lastLineLength = 0;
                }
                chunk += c;
                ++m_lastLineLength;
                continue;
        }
        m_ends.push_back(end);
        chunk += u'\n';
        m_lastLineLength = 0;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(chunk);
    // This counts stored characters, so a CRLF counts as two although it shows as a single break.
    m_shownChars += i - from;
    return i;
}

QString PlainBodyView::StoredText(int from, int to) const {
    QString out;
    QTextBlock block = document()->findBlock(from);
    size_t number = block.isValid() ? static_cast<size_t>(block.blockNumber()) : 0;
    // Block n ends with break n, whose kind is m_ends[n], and separator is that break's position.
    // With the document ab, break, cd and m_ends {kCrLf}, the range [0, 5) gives ab, CRLF, cd. The
    // last block's break has no entry, so nothing is added for it.
    for (; block.isValid() && block.position() <= to; block = block.next(), ++number) {
        const int start = std::max(from, block.position());
        const int separator = block.position() + block.length() - 1;
        const int end = std::min(to, separator);
        if (end > start) out += block.text().mid(start - block.position(), end - start);
        if (separator >= from && separator < to && number < m_ends.size())
            out += EndText(m_ends[number]);
    }
    return out;
}

QString PlainBodyView::StoredText() const { return StoredText(0, document()->characterCount()); }

QMimeData* PlainBodyView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    const QTextCursor selection = textCursor();
    data->setText(StoredText(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

}  // namespace ui
