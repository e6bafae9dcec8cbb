/*
 * Serves the bytes a previewed document asks for and decodes its pictures within a shared byte
 * budget. PreviewResources::Load answers cid:, data: and work-folder URLs.
 * PreviewDocument::loadResource calls it once per URL without fragment, turns the bytes into an
 * image, a style sheet string or raw bytes, and caches the answer in one of two tables.
 * AddDecodedPictures can fill the image table with pictures decoded on a worker, so that
 * loadResource finds them and does not decode them again.
 */
#include "ui/preview_resources.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "platform/regular_file.h"

namespace ui {
namespace {

// Works on the encoded URL, so the payload is percent-decoded here. Without a comma there is no
// payload and nothing is returned. For data:text/plain,a%20b the header is text/plain and the
// result is the three bytes a, space, b.
QByteArray DecodeDataUrl(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) return {};
    // Lower-cased so that ;BASE64 is recognised like ;base64.
    const QByteArray header = encoded.mid(5, comma - 5).toLower();  // after "data:"
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

}  // namespace

PreviewResources::PreviewResources(const QString& workFolder,
                                   QHash<QString, QByteArray> contentParts)
    : m_contentParts(std::move(contentParts)) {
    // canonicalFilePath is empty for a folder that does not exist. That leaves m_workFolder empty,
    // which allows no local file.
    if (!workFolder.isEmpty()) m_workFolder = QFileInfo(workFolder).canonicalFilePath();
}

QByteArray PreviewResources::Load(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("cid")) {
        QString id = url.path(QUrl::FullyDecoded);
        // An id written with angle brackets finds the same part as one without. An unknown id
        // gives an empty array.
        if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2);
        return m_contentParts.value(id);
    }
    // data: URLs are answered before the work-folder check, so they load even when no folder is
    // set.
    if (scheme == QLatin1String("data")) return DecodeDataUrl(url);
    // A URL that names a host, such as a file URL for a network share, never reaches the file
    // system.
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
    // A relative reference is taken from the work folder itself.
    if (QDir::isRelativePath(path)) path = m_workFolder + '/' + path;
    // The canonical form resolves symlinks and .. segments, and it is empty for a path that does
    // not exist. The prefix includes the slash, so a sibling folder such as /work2 does not pass
    // for /work.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(m_workFolder + '/')) return {};
    const auto bytes =
        platform::ReadRegularFile(QFile::encodeName(canonical).toStdString(), kMaxFileBytes);
    if (!bytes) return {};
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

PreviewDocument::PreviewDocument(PreviewResources resources, QObject* parent)
    : QTextDocument(parent), m_resources(std::move(resources)) {}

QImage PreviewDocument::DecodePicture(const QByteArray& bytes, qint64& used) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Estimated at four bytes per pixel: a 1000 by 1000 picture counts as 4,000,000 bytes, and it
    // is not decoded at all when that would pass the budget.
    const QSize size = reader.size();  // from the header, before any decoding
    const qint64 estimate = size.isValid() ? qint64{size.width()} * size.height() * 4 : 0;
    QImage image;
    if (!bytes.isEmpty() && used + estimate <= kMaxPictureBytes) image = reader.read();
    // Checked again with the real size, because the header size can be missing or differ from what
    // actually decodes.
    if (!image.isNull() && used + image.sizeInBytes() <= kMaxPictureBytes) {
        used += image.sizeInBytes();
        return image;
    }
    if (estimate > 0 || !image.isNull()) {
        // Past the budget: an empty box in place of the picture.
        QImage box(24, 24, QImage::Format_ARGB32);
        box.fill(Qt::transparent);
        QPainter painter(&box);
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(0, 0, 23, 23);
        return box;
    }
    // A picture that is refused or does not decode stays a transparent pixel,
    // so that the layout has an image for the name and never looks elsewhere.
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
}

// Entries go into table 0, the one loadResource uses for ImageResource. The bytes are added to the
// same budget that DecodePicture draws from.
void PreviewDocument::AddDecodedPictures(const QHash<QUrl, QImage>& pictures, qint64 bytes) {
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it)
        m_loaded[0].insert(it.key(), it.value());
    m_pictureBytes += bytes;
}

QVariant PreviewDocument::loadResource(int type, const QUrl& name) {
    // Without the fragment, a.png#x and a.png share one cache entry and one decode.
    const QUrl url = name.adjusted(QUrl::RemoveFragment);
    QHash<QUrl, QVariant>& loaded = m_loaded[type == ImageResource ? 0 : 1];
    auto known = loaded.constFind(url);
    QVariant result;
    if (known != loaded.constEnd()) {
        result = *known;
    } else {
        const QByteArray bytes = m_resources.Load(url);
        if (type == ImageResource)
            result = DecodePicture(bytes, m_pictureBytes);
        else if (type == StyleSheetResource)
            result = QString::fromUtf8(bytes);
        else
            result = bytes;
        loaded.insert(url, result);
    }
    // Kept, answers that refuse included, so that no repaint asks again.
    addResource(type, name, result);
    return result;
}

}  // namespace ui

// Qt meta-object code of the class declared in the header.
#include "moc_preview_resources.cpp"
