#pragma once
// A body part file read for the preview by its kind: ".mht" and ".eml" as
// MIME, ".html" and ".htm" as HTML, any other file as plain text.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ui {

struct BodyFile {
    bool html = false;           // text is HTML; otherwise the body is plain text, in `plain`
    std::string text;            // UTF-8
    std::vector<QString> plain;  // in pieces (ui/plain_body_view.h)
    QHash<QString, QByteArray> contentParts;  // "cid:" parts of a MIME file by Content-ID
};

// Largest body file the preview reads.
constexpr size_t kMaxBodyFileBytes = 64u << 20;

// Empty when the file cannot be read (missing, not a regular file, too large)
// or, for a MIME file, holds nothing that can be shown, and when `stop` was
// requested: the file is read, decoded and converted in pieces, asking it
// between them.
std::optional<BodyFile> ReadBodyFile(const QString& path, std::stop_token stop = {});

// The text at the start of a plain-text body file, read at once while the
// whole is read on a worker: at most maxBytes of it, ending on a whole
// character and never between CR and LF. Empty unless the file is plain text
// and its start is UTF-8 without a byte-order mark or a zero byte (the whole
// may still be read otherwise: the caller keeps it only when the whole
// begins with it).
QString ReadPlainHead(const QString& path, size_t maxBytes);

// The text at the start of a large MIME or HTML body file that is shown as
// plain text, read on the worker before the whole: from the file's first
// scanBytes, at most maxBytes of the body's text ending after a line feed.
// Empty unless the file is larger than scanBytes and its start already shows
// how the whole is shown: a plain-text body, or HTML that is over the
// budget within its start (the budget only grows with the text, so the
// whole is over it too; see ui/html_nesting.h). Empty when `stop` was requested.
QString ReadRichHead(const QString& path, size_t scanBytes, size_t maxBytes,
                     std::stop_token stop = {});

}  // namespace ui
