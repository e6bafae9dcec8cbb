#include "ui/preview_host.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QTextEdit>

#include "platform/regular_file.h"
#include "platform/rtf_reader.h"
#include "ui/body_file_reader.h"
#include "ui/html_nesting.h"
#include "ui/preview_resources.h"

namespace {

// Largest RTF file the host reads whole.
constexpr size_t kMaxRtfFileBytes = 64u << 20;

// Hands HTML to the view's document with its nesting bounded, so that no
// body can keep the layout busy for minutes.
void SetBoundedHtml(QTextDocument* document, const std::string& html) {
    document->setHtml(QString::fromStdString(ui::LimitHtmlNesting(html)));
}

void PrepareView(QTextEdit* view, QObject* filter) {
    view->setReadOnly(true);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->installEventFilter(filter);
    view->viewport()->installEventFilter(filter);
}

}  // namespace

CMailPreviewHost::CMailPreviewHost(QWidget* parent)
    : QWidget(parent), m_richEdit(new QTextEdit(this)), m_browser(new QTextBrowser(this)) {
    setContextMenuPolicy(Qt::NoContextMenu);
    PrepareView(m_richEdit, this);
    PrepareView(m_browser, this);
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    NewDocument(m_richEdit);
    NewDocument(m_browser);
    m_browser->hide();
}

QTextDocument* CMailPreviewHost::NewDocument(QTextEdit* view,
                                             QHash<QString, QByteArray> contentParts) {
    auto* document =
        new ui::PreviewDocument(ui::PreviewResources(m_workFolder, std::move(contentParts)), view);
    view->setDocument(document);  // deletes the previous document, which the view owned
    return document;
}

void CMailPreviewHost::SetWorkFolder(const std::string& folder) {
    m_workFolder = QString::fromStdString(folder);
}

void CMailPreviewHost::ShowBrowser(bool browser) {
    m_browser->setVisible(browser);
    m_richEdit->setVisible(!browser);
}

void CMailPreviewHost::ShowText(const std::string& text) {
    ShowBrowser(false);
    NewDocument(m_richEdit)->setPlainText(QString::fromStdString(ui::BreakLongWords(text, false)));
}

void CMailPreviewHost::ShowFile(const std::string& path) {
    ShowBrowser(true);
    auto body = ui::ReadBodyFile(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!body) {
        NewDocument(m_browser);  // a file that cannot be shown leaves the view empty
        return;
    }
    QTextDocument* document = NewDocument(m_browser, std::move(body->contentParts));
    if (body->html) {
        SetBoundedHtml(document, body->text.toStdString());
    } else {
        document->setPlainText(
            QString::fromStdString(ui::BreakLongWords(body->text.toStdString(), false)));
    }
}

bool CMailPreviewHost::LoadRtfFile(const std::string& path) {
    ShowBrowser(false);
    const auto bytes = platform::ReadRegularFile(path, kMaxRtfFileBytes);
    QTextDocument* document = NewDocument(m_richEdit);
    // An unreadable file leaves the view empty, never with the previous message's body.
    if (!bytes) return false;
    SetBoundedHtml(document, platform::RtfToHtml(*bytes).html);
    return true;
}

void CMailPreviewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_browser->setGeometry(0, 0, width(), height());
    m_richEdit->setGeometry(0, 0, width(), height());
}

bool CMailPreviewHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
                key == Qt::Key_Backspace) {
                // Accepting the override keeps the key from any shortcut of the
                // window around; the key itself then goes nowhere.
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
            break;
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// Qt meta-object code of the class declared in the header.
#include "moc_preview_host.cpp"
