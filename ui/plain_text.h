#pragma once
// Texts from a database or the file system are shown as they are. Labels
// and items take them as plain text; a tool tip would guess rich text from a
// name like "<b>Inbox</b>", so it gets the text escaped.

#include <QString>

namespace ui {

inline QString PlainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace ui
