#include "ui/body_file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/body_text.h"
#include "platform/charset.h"
#include "platform/mime_body.h"
#include "platform/regular_file.h"
#include "ui/html_nesting.h"
#include "ui/plain_body_view.h"

namespace ui {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsHtml(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm");
}

bool IsMime(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mht") || suffix == QLatin1String("eml");
}

// The regular file's bytes, at most maxBytes of them, read in pieces that
// ask stop between them: with `whole`, all of them or nothing (a larger file,
// a failed read, a stop); else as many as could be read.
std::optional<std::string> ReadBytes(const QString& path, size_t maxBytes, bool whole,
                                     const std::stop_token& stop) {
    const int fd = platform::OpenRegularFile(QFile::encodeName(path).toStdString());
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 ||
        (whole && static_cast<unsigned long long>(st.st_size) > maxBytes)) {
        ::close(fd);
        return std::nullopt;
    }
    // The memory is taken as the pieces come, not all at once up front.
    const size_t size = std::min(maxBytes, static_cast<size_t>(st.st_size));
    std::string bytes;
    bytes.reserve(size);
    bool failed = false;
    while (bytes.size() < size) {
        if (stop.stop_requested()) {
            failed = true;
            break;
        }
        const size_t done = bytes.size();
        bytes.resize(done + std::min(size - done, platform::kConversionPieceBytes));
        const ssize_t got =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        bytes.resize(done + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;  // the file may have shrunk meanwhile
    }
    ::close(fd);
    if (failed && whole) return std::nullopt;
    return bytes;
}

// At most maxBytes from the start of the regular file; empty when it cannot be read.
std::string ReadStart(const QString& path, size_t maxBytes, const std::stop_token& stop = {}) {
    return ReadBytes(path, maxBytes, false, stop).value_or(std::string());
}

// The text's lines that end within its first maxBytes.
std::string WholeLines(std::string_view text, size_t maxBytes) {
    const size_t end = text.substr(0, maxBytes).rfind('\n');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace

std::optional<BodyFile> ReadBodyFile(const QString& path, std::stop_token stop) {
    const auto bytes = ReadBytes(path, kMaxBodyFileBytes, true, stop);
    if (!bytes) return std::nullopt;
    BodyFile body;

    if (IsMime(path)) {
        auto mime = platform::ReadMimeBody(*bytes, stop);
        if (!mime) return std::nullopt;
        body.html = mime->html;
        if (body.html)
            body.text = std::move(mime->text);
        else
            body.plain = TextPieces(mime->text, stop);
        for (auto& [id, data] : mime->contentParts) {
            const QString key = FromUtf8(id);
            // The first part of an id wins, as a reader of the HTML would find it first.
            if (!body.contentParts.contains(key))
                body.contentParts.insert(
                    key, QByteArray(data.data(), static_cast<qsizetype>(data.size())));
        }
    } else if (IsHtml(path)) {
        body.html = true;
        body.text = platform::HtmlBytesToUtf8(*bytes, stop);
    } else {
        std::string converted;
        body.plain = TextPieces(platform::PlainBytesAsUtf8(*bytes, converted, stop), stop);
    }
    if (stop.stop_requested()) return std::nullopt;
    return body;
}

QString ReadPlainHead(const QString& path, size_t maxBytes) {
    if (IsMime(path) || IsHtml(path)) return {};
    std::string head = ReadStart(path, maxBytes);
    // A character cut at the end goes, and a CR whose LF may follow.
    size_t lead = head.size();
    size_t continuations = 0;
    while (lead > 0 && continuations < 3 &&
           (static_cast<unsigned char>(head[lead - 1]) & 0xC0) == 0x80) {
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

QString ReadRichHead(const QString& path, size_t scanBytes, size_t maxBytes, std::stop_token stop) {
    if (!IsMime(path) && !IsHtml(path)) return {};
    std::string start = ReadStart(path, scanBytes + 1, stop);
    // A file read whole within the scan needs no start of its own.
    if (start.size() <= scanBytes) return {};
    start.resize(scanBytes);
    bool html = true;
    std::string text;
    if (IsMime(path)) {
        auto mime = platform::ReadMimeBody(start, stop);
        if (!mime) return {};
        html = mime->html;
        text = std::move(mime->text);
    } else {
        text = platform::HtmlBytesToUtf8(start, stop);
    }
    if (stop.stop_requested() || (html && !LimitHtml(text, {}, stop).overBudget)) return {};
    // The last line may be cut short with the file's start: only lines well
    // before it are taken.
    text = WholeLines(text, std::min(maxBytes, text.size() / 2));
    if (text.find('\0') != std::string::npos) return {};
    return FromUtf8(text);
}

}  // namespace ui
