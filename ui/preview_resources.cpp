#include "ui/preview_resources.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "platform/regular_file.h"

namespace ui {
namespace {

QByteArray DecodeDataUrl(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) return {};
    const QByteArray header = encoded.mid(5, comma - 5).toLower();  // after "data:"
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

}  // namespace

PreviewResources::PreviewResources(const QString& workFolder,
                                   QHash<QString, QByteArray> contentParts)
    : m_contentParts(std::move(contentParts)) {
    if (!workFolder.isEmpty()) m_workFolder = QFileInfo(workFolder).canonicalFilePath();
}

QByteArray PreviewResources::Load(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("cid")) {
        QString id = url.path(QUrl::FullyDecoded);
        if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2);
        return m_contentParts.value(id);
    }
    if (scheme == QLatin1String("data")) return DecodeDataUrl(url);
    if (m_workFolder.isEmpty() || !url.host().isEmpty()) return {};
    QString path;
    if (scheme == QLatin1String("file")) {
        path = url.toLocalFile();
    } else if (scheme.isEmpty()) {
        path = url.path(QUrl::FullyDecoded);
    } else {
        return {};  // http, https, ftp and every other scheme
    }
    if (path.isEmpty()) return {};
    if (QDir::isRelativePath(path)) path = m_workFolder + '/' + path;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(m_workFolder + '/')) return {};
    const auto bytes =
        platform::ReadRegularFile(QFile::encodeName(canonical).toStdString(), kMaxFileBytes);
    if (!bytes) return {};
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

PreviewDocument::PreviewDocument(PreviewResources resources, QObject* parent)
    : QTextDocument(parent), m_resources(std::move(resources)) {}

QVariant PreviewDocument::loadResource(int type, const QUrl& name) {
    const QByteArray bytes = m_resources.Load(name);
    QVariant result;
    if (type == ImageResource) {
        QImage image;
        if (!bytes.isEmpty()) image.loadFromData(bytes);
        // An image that is refused or does not decode stays a transparent pixel,
        // so that the layout has an image for the name and never looks elsewhere.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        result = image;
    } else if (type == StyleSheetResource) {
        result = QString::fromUtf8(bytes);
    } else {
        result = bytes;
    }
    // Kept, answers that refuse included, so that no repaint asks again.
    addResource(type, name, result);
    return result;
}

}  // namespace ui

// Qt meta-object code of the class declared in the header.
#include "moc_preview_resources.cpp"
