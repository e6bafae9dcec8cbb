#include "ui/body_file_reader.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <string>

#include "platform/body_text.h"
#include "platform/charset.h"
#include "platform/mime_body.h"
#include "platform/regular_file.h"
#include "ui/plain_body_view.h"

namespace ui {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsMimeOrHtml(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mht") || suffix == QLatin1String("eml") ||
           suffix == QLatin1String("html") || suffix == QLatin1String("htm");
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

QString ReadPlainHead(const QString& path, size_t maxBytes) {
    if (IsMimeOrHtml(path)) return {};
    const int fd = platform::OpenRegularFile(QFile::encodeName(path).toStdString());
    if (fd < 0) return {};
    std::string head(maxBytes, '\0');
    size_t done = 0;
    while (done < head.size()) {
        const ssize_t got = ::pread(fd, head.data() + done, head.size() - done,
                                    static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    head.resize(done);
    // A character cut at the end goes, and a CR whose LF may follow.
    size_t lead = head.size();
    size_t continuations = 0;
    while (lead > 0 && continuations < 3 && (static_cast<unsigned char>(head[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuations;
    }
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(head[lead - 1]);
        const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (first >= 0xC0 && continuations + 1 < length) head.resize(lead - 1);
    }
    if (!head.empty() && head.back() == '\r') head.pop_back();
    if (head.find('\0') != std::string::npos || !platform::IsValidUtf8(head) ||
        head.rfind("\xEF\xBB\xBF", 0) == 0)
        return {};
    return FromUtf8(head);
}

}  // namespace ui
