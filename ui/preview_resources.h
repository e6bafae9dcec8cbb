#pragma once
// What a previewed body may load: the "cid:" parts of the file being shown,
// "data:" URLs, and regular files inside the work folder (by canonical path,
// up to a size cap). Everything else (the network, any other local path, a
// device or a named pipe) loads as empty. Both body views use it, so neither
// ever reaches beyond the message being shown.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <cstddef>

namespace ui {

class PreviewResources {
public:
    // Largest work-folder file an image or style sheet may come from.
    static constexpr size_t kMaxFileBytes = 32u << 20;

    PreviewResources() = default;
    // workFolder: empty allows no local file at all.
    PreviewResources(const QString& workFolder, QHash<QString, QByteArray> contentParts);

    // The bytes the URL stands for; empty when the URL is outside the policy.
    QByteArray Load(const QUrl& url) const;

private:
    QString m_workFolder;  // canonical, without a trailing "/"
    QHash<QString, QByteArray> m_contentParts;
};

// A text document whose images and style sheets come only through the
// policy; links in it are never followed by the views that show it. A small
// file can hold a picture of gigabytes: the pictures of one document share
// a budget of decoded bytes, and those past it show as an empty box. A URL
// is loaded and decoded once, whatever its #fragment.
class PreviewDocument : public QTextDocument {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPictureBytes = qint64{128} << 20;

    explicit PreviewDocument(PreviewResources resources, QObject* parent = nullptr);

    // Bytes of the pictures decoded so far.
    qint64 PictureBytes() const { return m_pictureBytes; }

    // Decodes a picture when the bytes decoded so far (used) leave room for
    // it, and adds its bytes to them; else an empty box, or a transparent
    // pixel for bytes that are no picture. Any thread.
    static QImage DecodePicture(const QByteArray& bytes, qint64& used);
    // Pictures decoded beforehand (on a worker thread), by URL without
    // fragment, with the bytes they used of the budget.
    void AddDecodedPictures(const QHash<QUrl, QImage>& pictures, qint64 bytes);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    PreviewResources m_resources;
    QHash<QUrl, QVariant> m_loaded[2];  // images, everything else; by URL without fragment
    qint64 m_pictureBytes = 0;
};

}  // namespace ui
