#include "ui/body_file_reader.h"

#include <QFile>
#include <QFileInfo>

#include "platform/body_text.h"
#include "platform/mime_body.h"
#include "platform/regular_file.h"
#include "ui/plain_body_view.h"

namespace ui {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::optional<BodyFile> ReadBodyFile(const QString& path) {
    const auto bytes =
        platform::ReadRegularFile(QFile::encodeName(path).toStdString(), kMaxBodyFileBytes);
    if (!bytes) return std::nullopt;
    const QString suffix = QFileInfo(path).suffix().toLower();
    BodyFile body;
    if (suffix == QLatin1String("mht") || suffix == QLatin1String("eml")) {
        auto mime = platform::ReadMimeBody(*bytes);
        if (!mime) return std::nullopt;
        body.html = mime->html;
        if (body.html)
            body.text = FromUtf8(mime->text);
        else
            body.plain = TextPieces(mime->text);
        for (auto& [id, data] : mime->contentParts) {
            const QString key = FromUtf8(id);
            // The first part of an id wins, as a reader of the HTML would find it first.
            if (!body.contentParts.contains(key))
                body.contentParts.insert(
                    key, QByteArray(data.data(), static_cast<qsizetype>(data.size())));
        }
    } else if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
        body.html = true;
        body.text = FromUtf8(platform::HtmlBytesToUtf8(*bytes));
    } else {
        std::string converted;
        body.plain = TextPieces(platform::PlainBytesAsUtf8(*bytes, converted));
    }
    return body;
}

}  // namespace ui
