/*
 * Draws the preview pane's header and places the body host, the attachment row and the details
 * text beneath it. SetHeader starts each item: it ends the host's pending preparation, lays the
 * panes out without the row and clears the attachment flag, so only a later SetAttachments with
 * names brings the row back. LayoutPanes derives every child rectangle from the margin and the
 * pane size, and resizeEvent repeats it with the remembered flag. paintEvent draws the coloured
 * frame, the separator and the header text at offsets that match those rectangles.
 */
#include "ui/preview_view.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <QTextEdit>

#include "ui/preview_host.h"

namespace {

// Item types whose details take the left half of the body area.
bool HasDetails(int itemType) {
    // For these codes the body starts at the middle of the pane, and the details text fills the
    // left half.
    return itemType == 6 || itemType == 7 || itemType == 8 || itemType == 9 || itemType == 11;
}

QString FromUtf8(const std::string& text) {
    // With the size given, the whole string is converted, including bytes past any zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Single-line text cut with an ellipsis at the end, never read as rich text.
void DrawLine(QPainter& painter, const QRect& rect, const QString& text) {
    // A zero or negative width would leave nothing to draw.
    if (rect.width() <= 0) return;
    QString line = text;
    // Line breaks in a header value become spaces, so a value with breaks still draws on one line.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = painter.fontMetrics().elidedText(line, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

}  // namespace

CZorvaneMailPreviewView::CZorvaneMailPreviewView(QWidget* parent)
    : QWidget(parent),
      m_previewHost(new CMailPreviewHost(this)),
      m_attachmentList(new QListWidget(this)),
      m_details(new QTextEdit(this)) {
    // Qt skips clearing the background before each paint, because paintEvent fills the frame and
    // the white box.
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers the whole pane
    m_previewHost->show();

    // One row of names running to the right, like a small-icon list.
    m_attachmentList->setViewMode(QListView::ListMode);
    m_attachmentList->setFlow(QListView::TopToBottom);
    m_attachmentList->setWrapping(true);
    m_attachmentList->setResizeMode(QListView::Adjust);
    m_attachmentList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_attachmentList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_attachmentList->setContextMenuPolicy(Qt::NoContextMenu);
    m_attachmentList->setIconSize(QSize(16, 16));
    // Provisional rectangles only; the first resizeEvent replaces them through LayoutPanes.
    m_attachmentList->setGeometry(10, 10, 390, 190);

    m_details->setReadOnly(true);
    m_details->setAcceptRichText(false);
    m_details->setLineWrapMode(QTextEdit::NoWrap);
    m_details->setGeometry(10, 10, 90, 90);
}

QColor CZorvaneMailPreviewView::ItemTypeColour(int itemType) {
    switch (itemType) {
        case 6:
            return QColor(0, 128, 0);
        case 7:
            return QColor(255, 85, 85);
        case 8:
            return QColor(80, 80, 255);
        case 9:
            return QColor(255, 191, 128);
        case 10:
            return QColor(255, 255, 128);
        // Any other code, -1 for no item included, gets the grey frame.
        default:
            return QColor(133, 133, 133);
    }
}

void CZorvaneMailPreviewView::SetHeader(const std::string& from, const std::string& subject,
                                        int itemType) {
    // The body still being read is the last item's.
    m_previewHost->EndPreparation();
    m_fromText = FromUtf8(from);
    m_subjectText = FromUtf8(subject);
    m_itemType = itemType;
    // Lays out without the row at once, while the flag is cleared after it, so a resize before
    // SetAttachments also keeps the row hidden.
    LayoutPanes(false, width(), height());
    m_attachmentsPresent = false;
    update();
}

void CZorvaneMailPreviewView::SetToText(const std::string& text) {
    m_toText = FromUtf8(text);
    update();
}

void CZorvaneMailPreviewView::SetDateText(const std::string& text) {
    m_dateText = FromUtf8(text);
    update();
}

void CZorvaneMailPreviewView::SetDetailsText(const std::string& text) {
    m_details->setPlainText(FromUtf8(text));
}

void CZorvaneMailPreviewView::SetAttachments(const std::vector<std::string>& names) {
    // A message can have thousands of attachments: the row is filled in
    // one pass, from the last name to the first, without a layout for each,
    // and the icon of each kind of file is looked up once.
    m_attachmentList->setUpdatesEnabled(false);
    // Updates stay off from here until the last item is added, so the list is not repainted for
    // each name.
    m_attachmentList->clear();
    QFileIconProvider icons;
    const QMimeDatabase kinds;
    QHash<QString, QIcon> iconOfKind;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        QString shown = FromUtf8(*name);
        // The added suffix also decides the icon, since the kind is looked up by extension only.
        if (!shown.contains(QLatin1Char('.'))) shown += QStringLiteral(".msg");
        // The icon goes by the name alone (its kind); the file need not exist.
        const QString kind = kinds.mimeTypeForFile(shown, QMimeDatabase::MatchExtension).name();
        auto known = iconOfKind.constFind(kind);
        if (known == iconOfKind.constEnd()) {
            QIcon icon = icons.icon(QFileInfo(shown));
            // Falls back to the style's generic file icon when the provider has none for the kind.
            if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
            known = iconOfKind.insert(kind, icon);
        }
        m_attachmentList->addItem(new QListWidgetItem(*known, shown));
    }
    m_attachmentList->setUpdatesEnabled(true);
    // An empty list leaves the row hidden and gives the body the full height.
    m_attachmentsPresent = !names.empty();
    LayoutPanes(m_attachmentsPresent, width(), height());
    update();
}

void CZorvaneMailPreviewView::LayoutPanes(bool attachmentRowShown, int cx, int cy) {
    const int m = m_margin;
    // With cx 800 and m 7, x0 is 407 for an item with details and 14 otherwise. With details, the
    // host is then 800 - 14 - 407 = 379 wide.
    const int x0 = HasDetails(m_itemType) ? cx / 2 + m : 2 * m;
    m_rowShown = attachmentRowShown;
    if (attachmentRowShown) {
        // With the row shown and cy 600, the host starts at y 131 and is 455 high. The row sits at
        // x 114, y 75, 672 by 35.
        m_previewHost->setGeometry(x0, 3 * m + 110, cx - 2 * m - x0, cy - 5 * m - 110);
        m_attachmentList->setGeometry(2 * m + 100, 75, cx - 4 * m - 100, 35);
        m_details->setGeometry(2 * m, 3 * m + 110, x0 - 2 * m, cy - 5 * m - 110);
    } else {
        // The body and the details start together, just below the separator.
        m_previewHost->setGeometry(x0, 5 * m + 75, cx - 2 * m - x0, cy - 7 * m - 75);
        m_attachmentList->setGeometry(0, 0, 0, 0);
        m_details->setGeometry(2 * m, 5 * m + 75, x0 - 2 * m, cy - 7 * m - 75);
    }
}

void CZorvaneMailPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutPanes(m_attachmentsPresent, width(), height());
}

void CZorvaneMailPreviewView::paintEvent(QPaintEvent*) {
    // Reset on every paint. LayoutPanes reads m_margin too, so changing it here also changes the
    // layout.
    m_margin = 7;
    m_headerHeight = 100;
    const int m = m_margin;
    const int h = m_headerHeight;
    const QRect rc = rect();
    QPainter painter(this);

    const QColor frame = ItemTypeColour(m_itemType);
    // QRect's right and bottom are inclusive, hence the +1 when placing the right and bottom
    // strips of width m.
    painter.fillRect(rc.left(), rc.top(), m, rc.height(), frame);
    painter.fillRect(rc.left(), rc.top(), rc.width(), m, frame);
    painter.fillRect(rc.right() + 1 - m, rc.top(), m, rc.height(), frame);
    painter.fillRect(rc.left(), rc.bottom() + 1 - m, rc.width(), m, frame);

    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(
        QRect(QPoint(rc.left() + m, rc.top() + m), QPoint(rc.right() - m, rc.bottom() - m)));

    painter.setPen(QPen(QColor(192, 192, 192), 1));
    // With a header height of 100, the separator is at y 115 when the attachment row is shown and
    // at y 95 when it is not, just above the body at 131 or 110.
    const int separatorY = m_rowShown ? h + 15 : h - 5;
    painter.drawLine(rc.left() + 2 * m, separatorY, rc.right() + 1 - 2 * m, separatorY);

    const QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);
    const int left = rc.left() + 3 * m;
    const int right = rc.right() + 1 - 3 * m;
    const int top = rc.top() + 3 * m;
    // Each text box runs from its top to the pane's bottom; DrawLine draws a single line at the
    // top of it.
    auto box = [&](int x, int y, int r) { return QRect(QPoint(x, y), QPoint(r - 1, rc.bottom())); };

    painter.setFont(bold);
    painter.setPen(Qt::black);
    DrawLine(painter, box(left, top, right), m_subjectText);

    painter.setPen(QColor(130, 130, 130));
    if (m_rowShown) DrawLine(painter, box(left, top + 55, right), QStringLiteral("Attachments:"));
    // Without an item the header stays empty, its label included.
    const bool anyItem = !m_subjectText.isEmpty() || !m_fromText.isEmpty() || !m_toText.isEmpty() ||
                         !m_dateText.isEmpty();
    if (anyItem) DrawLine(painter, box(left, top + 39, right), QStringLiteral("To:"));

    painter.setFont(regular);
    painter.setPen(Qt::black);
    // The recipients start 30 pixels right of the To: label, on the same line.
    DrawLine(painter, box(left + 30, top + 39, right), m_toText);
    // The sender ends 200 pixels short of the right edge, and the date takes those last 200
    // pixels.
    DrawLine(painter, box(left, top + 20, right - 200), m_fromText);
    DrawLine(painter, box(right - 200, top + 20, right), m_dateText);
}

// Qt meta-object code of the class declared in the header.
#include "moc_preview_view.cpp"
