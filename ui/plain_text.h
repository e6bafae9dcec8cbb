#pragma once
// Texts from a database or the file system are shown as they are. Labels
// and items take them as plain text; a tool tip would guess rich text from a
// name like "<b>Inbox</b>" (and load what an <img> names), so it gets the
// text escaped.

#include <QString>

namespace ui {

// A tool tip that shows text exactly; none for an empty text.
inline QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace ui
