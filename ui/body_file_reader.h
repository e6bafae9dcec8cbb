#pragma once
// A body part file read for the preview by its kind: ".mht" and ".eml" as
// MIME, ".html" and ".htm" as HTML, any other file as plain text.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace ui {

struct BodyFile {
    bool html = false;  // text is HTML; otherwise the body is plain text, in `plain`
    QString text;
    std::vector<QString> plain;               // in pieces (ui/plain_body_view.h)
    QHash<QString, QByteArray> contentParts;  // "cid:" parts of a MIME file by Content-ID
};

// Largest body file the preview reads.
constexpr size_t kMaxBodyFileBytes = 64u << 20;

// Empty when the file cannot be read (missing, not a regular file, too large)
// or, for a MIME file, holds nothing that can be shown.
std::optional<BodyFile> ReadBodyFile(const QString& path);

}  // namespace ui
