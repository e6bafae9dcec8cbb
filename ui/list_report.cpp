/*
 * Builds the item list's HTML report and writes it to a folder. Each row becomes a table row
 * through ListReportRow, which calls AppendReportCell for each of six columns. Grid texts go
 * through AppendText and AppendCodePoint, and markup goes through AppendMarkup, so every line ends
 * in CR LF. WriteRows takes the first free file name and streams the head, rows and end through a
 * buffer written in 64 KiB chunks. It deletes the file if a write or the close fails.
 * WriteListReport and WriteGridReport differ only in where the rows come from.
 */
#include "ui/list_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ui {
namespace {

// Rows collect in memory until the buffer reaches this size, and then the whole buffer goes out in
// one WriteAll.
constexpr size_t kWriteChunk = 64 * 1024;

// Appends markup (ours, ASCII) with every line feed as CR LF.
void AppendMarkup(std::string& out, const char* markup) {
    for (const char* c = markup; *c; ++c) {
        // A CR goes before each LF. The markup is ASCII, so copying byte by byte is enough.
        if (*c == '\n') out += '\r';
        out += *c;
    }
}

// Writes one code point. The five markup characters become entities, LF becomes CR LF, and tab and
// CR stay as they are. Other controls are dropped and ASCII stays as itself. Everything else
// becomes a decimal reference, so U+00E9 becomes "&#233;".
void AppendCodePoint(std::string& out, char32_t c) {
    switch (c) {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '"':
            out += "&quot;";
            return;
        case '\'':
            out += "&#39;";
            return;
        case '\n':
            out += "\r\n";
            return;
        case '\t':
        case '\r':
            out += static_cast<char>(c);
            return;
        default:
            break;
    }
    // Drops every code point below 0x20 apart from tab, LF and CR, and every code point from 0x7F
    // through 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return;  // control characters
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // For example, a lone U+D800 is written as "&#65533;".
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate names no character
    out += "&#";
    out += std::to_string(static_cast<uint32_t>(c));
    out += ';';
}

// Appends a text of the grid (UTF-8) escaped, in 7-bit form.
void AppendText(std::string& out, std::string_view text) {
    // A text with no byte of 0x80 or above is handled byte by byte and skips the conversion to
    // UCS-4.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (unsigned char c : text) AppendCodePoint(out, c);
        return;
    }
    // Malformed sequences become U+FFFD on the way.
    for (char32_t c : Utf8(text).toUcs4()) AppendCodePoint(out, c);
}

// Maps the image of the item-type column to its word in the report. Any image other than 6, 7, 8,
// 9 and 11 reads as "Email".
const char* ItemTypeWord(int image) {
    switch (image) {
        case 6:
            return "Journal";
        case 7:
            return "Task";
        case 8:
            return "Calendar";
        case 9:
        case 11:
            return "Contact";
        default:
            return "Email";
    }
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried. Any other
// error returns false and leaves errno for the caller to read.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

void AppendReportCell(std::string& html, const ItemRow* row, int column, ReportCellKind kind) {
    // A null row, or a column outside 0 to kColumns - 1, gives an empty cell.
    if (!row || column < 0 || column >= GridRow::kColumns) {
        AppendMarkup(html, "<TD>&nbsp;</TD>\n");
        return;
    }
    std::string text;
    // The type word and "Yes" are fixed ASCII and go in unescaped. An attachment column without
    // the attachment image falls through to its escaped text.
    if (kind == ReportCellKind::ItemType)
        text = ItemTypeWord(row->Image(column));
    else if (kind == ReportCellKind::Attachment && row->Image(column) == kAttachmentImage)
        text = "Yes";
    else
        AppendText(text, row->Text(column));
    // An empty text is written the same way as a missing cell, as a non-breaking space.
    if (text.empty()) {
        AppendMarkup(html, "<TD>&nbsp;</TD>\n");
        return;
    }
    // text already holds the escaped characters, so it is appended as it is. Only the closing tag
    // goes through AppendMarkup, to get its CR LF.
    html += "<TD>";
    html += text;
    AppendMarkup(html, "</TD>\n");
}

std::string ListReportHead() {
    std::string head;
    AppendMarkup(head,
                 "<TABLE BORDER=1>\n<TR>\n<TH>S.No</TH>\n<TH>Item Type</TH>\n"
                 "<TH>Attachment</TH>\n<TH>From</TH>\n<TH>Subject</TH>\n"
                 "<TH>Date/Time</TH>\n<TH>Stat</TH>\n</TR>\n");
    return head;
}

std::string ListReportRow(const ItemRow& row, int serial) {
    // For example, serial 3 starts the line with "<TR><TD>3", followed by "</TD>", the six cells
    // and "</TR>", each tag line ending in CR LF.
    std::string line = "<TR><TD>" + std::to_string(serial);
    AppendMarkup(line, "</TD>\n");
    AppendReportCell(line, &row, kColIcon, ReportCellKind::ItemType);
    AppendReportCell(line, &row, kColAttachment, ReportCellKind::Attachment);
    AppendReportCell(line, &row, kColFrom, ReportCellKind::From);
    AppendReportCell(line, &row, kColSubject, ReportCellKind::Subject);
    AppendReportCell(line, &row, kColDateTime, ReportCellKind::Date);
    AppendReportCell(line, &row, kColStatus, ReportCellKind::Stat);
    AppendMarkup(line, "</TR>\n");
    return line;
}

std::string ListReportEnd() {
    std::string end;
    AppendMarkup(end, "</TABLE BORDER=1>\n");
    return end;
}

// -1 gives the name without a number. 2 gives the same name with "(2)" before ".html".
QString ListReportFileName(int number) {
    return number < 0 ? QStringLiteral("ZorvaneValdorReport.html")
                      : QStringLiteral("ZorvaneValdorReport(%1).html").arg(number);
}

bool IsCdRomFileSystem(const QByteArray& fileSystemType) {
    // Compared in lower case, so "ISO9660" and "UDF" also match.
    const QByteArray type = fileSystemType.toLower();
    return type == "iso9660" || type == "udf";
}

bool IsCdRomFolder(const QString& folder) {
    // A folder that QStorageInfo cannot resolve is not taken for a CD.
    const QStorageInfo storage(folder);
    return storage.isValid() && IsCdRomFileSystem(storage.fileSystemType());
}

QString ListReportDoneMessage(const QString& path, bool opened) {
    const QString written =
        QStringLiteral("The HTML report was written to \"%1\"").arg(QDir::toNativeSeparators(path));
    return opened ? written + QStringLiteral(" and opened.")
                  : written + QStringLiteral(
                                  ", but no program could be found to open it. Open the file "
                                  "with a web browser.");
}

namespace {

// The report of count rows, rowAt(i) giving the i-th.
template <typename RowAt>
ListReportResult WriteRows(const QString& folder, size_t count, RowAt rowAt) {
    ListReportResult result;
    // Ensures exactly one trailing slash, so the file name can be appended directly.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

    // Exclusive create: an existing name, a dangling link included, is
    // passed over for the next number instead of being written through.
    int fd = -1;
    // Tries the name without a number first, then (0), (1) and so on. The loop ends at the first
    // create that succeeds.
    for (int number = -1; fd < 0; ++number) {
        result.path = base + ListReportFileName(number);
        fd = ::open(QFile::encodeName(result.path).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        // An error other than an existing name, or running out of numbers, gives up with no file
        // made and an empty path.
        if (errno != EEXIST || number == INT_MAX) {
            result.error = QStringLiteral("The HTML report could not be created in \"%1\": %2")
                               .arg(QDir::toNativeSeparators(folder), SystemError(errno));
            result.path.clear();
            return result;
        }
    }

    std::string buffer = ListReportHead();
    bool written = true;
    int serial = 0;
    // The serial starts at 1 and follows the order in which rowAt gives the rows.
    for (size_t i = 0; i < count; ++i) {
        buffer += ListReportRow(rowAt(i), ++serial);
        if (buffer.size() >= kWriteChunk) {
            written = WriteAll(fd, buffer);
            buffer.clear();
            // After a failed chunk, the remaining rows are not built.
            if (!written) break;
        }
    }
    // The end of the table is added only if every chunk was written. The rest of the buffer then
    // goes out with it.
    if (written) {
        buffer += ListReportEnd();
        written = WriteAll(fd, buffer);
    }
    // errno is read now, before close can overwrite it.
    int error = written ? 0 : errno;
    // A failing close also fails the report. Its errno is reported only if writing itself
    // succeeded.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(QFile::encodeName(result.path).constData());
        result.error = QStringLiteral("The HTML report \"%1\" could not be written: %2")
                           .arg(QDir::toNativeSeparators(result.path), SystemError(error));
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

ListReportResult WriteListReport(const QString& folder, const std::vector<ItemRow>& rows) {
    // The rows are read by reference from the vector, in index order.
    return WriteRows(folder, rows.size(), [&](size_t i) -> const ItemRow& { return rows[i]; });
}

ListReportResult WriteGridReport(const QString& folder, const ItemGridModel& model) {
    // The lambda's deduced return type is ItemRow, so each row is fetched by value, for every
    // index below RowCount.
    return WriteRows(folder, static_cast<size_t>(model.RowCount()),
                     [&](size_t i) { return model.Row(static_cast<int>(i)); });
}

}  // namespace ui
