/*
 * Shows one message body at a time in one of three views stacked under a notice line: a read-only
 * rich editor for RTF, a browser for body files, and a plain view filled in steps. Small bodies
 * are prepared and shown at once. Larger ones are read and converted on a QThread per body, and
 * the result is posted back to the widget's thread, where a generation counter drops anything
 * belonging to a body that has since been replaced or stopped. Plain text moves from m_pending
 * into the plain view one timer step at a time, up to caps on characters and paragraphs. The
 * notice line joins the last failure with the current progress or stop message, and an event
 * filter on every view swallows context menus, double clicks and some keys.
 */
#include "ui/preview_host.h"

#include <malloc.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "platform/regular_file.h"
#include "platform/rtf_reader.h"
#include "ui/body_file_reader.h"
#include "ui/html_nesting.h"
#include "ui/plain_body_view.h"
#include "ui/preview_resources.h"

namespace {

// Largest RTF file the host reads whole.
constexpr size_t kMaxRtfFileBytes = 64u << 20;

// The size is passed explicitly, so the whole string converts even when it holds NUL bytes.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Digits are always grouped the English way, whatever the user's locale: 1234567 becomes
// "1,234,567".
QString Count(qsizetype n) { return QLocale(QLocale::English).toString(static_cast<qlonglong>(n)); }

// Both the view and its viewport are filtered: keys reach the view, while mouse events reach the
// viewport.
void PrepareView(QAbstractScrollArea* view, QObject* filter) {
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->installEventFilter(filter);
    view->viewport()->installEventFilter(filter);
}

void PrepareRichView(QTextEdit* view, QObject* filter) {
    view->setReadOnly(true);
    // Long words break anywhere, so that no stored text needs changing to fit.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    PrepareView(view, filter);
}

}  // namespace

CMailPreviewHost::CMailPreviewHost(QWidget* parent)
    : QWidget(parent),
      m_richEdit(new QTextEdit(this)),
      m_browser(new QTextBrowser(this)),
      m_plainView(new ui::PlainBodyView(this)),
      m_noticeBar(new QWidget(this)),
      m_notice(new QLabel(m_noticeBar)),
      m_stop(new QToolButton(m_noticeBar)) {
    setContextMenuPolicy(Qt::NoContextMenu);
    PrepareRichView(m_richEdit, this);
    PrepareRichView(m_browser, this);
    PrepareView(m_plainView, this);
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    NewDocument(m_richEdit);
    NewDocument(m_browser);
    // The rich editor is the view shown first; ShowView picks a view for each body after that.
    m_browser->hide();
    m_plainView->hide();

    // Plain text format, so a failure or folder name containing markup characters shows exactly as
    // written.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_stop->setText(tr("Stop"));
    m_stop->setFocusPolicy(Qt::NoFocus);
    auto* bar = new QHBoxLayout(m_noticeBar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->addWidget(m_notice, 1);
    bar->addWidget(m_stop);
    m_noticeBar->hide();
    connect(m_stop, &QToolButton::clicked, this, &CMailPreviewHost::Stop);

    // With a zero interval the timer fires whenever the event loop is idle, so each FillStep runs
    // between other events.
    m_fill.setInterval(0);
    connect(&m_fill, &QTimer::timeout, this, &CMailPreviewHost::FillStep);
}

CMailPreviewHost::~CMailPreviewHost() {
    // A worker posts its result to the host: it ends first.
    m_preparation.request_stop();
    for (auto& worker : m_workers) worker->wait();
}

// Each body gets a fresh document whose resources use the work folder as it stands now and the
// body's own content parts.
QTextDocument* CMailPreviewHost::NewDocument(QTextEdit* view,
                                             QHash<QString, QByteArray> contentParts) {
    auto* document =
        new ui::PreviewDocument(ui::PreviewResources(m_workFolder, std::move(contentParts)), view);
    document->setUndoRedoEnabled(false);
    view->setDocument(document);  // deletes the previous document, which the view owned
    return document;
}

// The folder is read only when a document is made or a file is shown, so a change applies to the
// next body, not the one already shown.
void CMailPreviewHost::SetWorkFolder(const std::string& folder) {
    m_workFolder = QString::fromStdString(folder);
}

void CMailPreviewHost::ShowView(QWidget* view) {
    // A new body ends the filling of the last one, and what it held goes.
    m_preparation.request_stop();
    // Bumping the generation makes the posted head and result of any worker still running fail its
    // check, so they are dropped.
    ++m_generation;
    m_preparing = false;
    m_head.clear();
    m_fill.stop();
    m_pending.clear();
    m_plainView->Clear();
    SetNotice({}, false);
    SwitchView(view);
}

void CMailPreviewHost::SwitchView(QWidget* view) {
    // The body moving to another view takes the keyboard focus with it:
    // hiding the view that had it would hand it to another pane.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // The new view is shown and focused before the others are hidden; hiding first would let the
    // focus leave the host.
    view->setVisible(true);
    if (hadFocus) view->setFocus(Qt::OtherFocusReason);
    m_browser->setVisible(view == m_browser);
    m_richEdit->setVisible(view == m_richEdit);
    m_plainView->setVisible(view == m_plainView);
}

void CMailPreviewHost::ShowText(const std::string& text) {
    // A new body drops the failure reported about the previous one.
    m_failure.clear();
    ShowView(m_plainView);
    ShowPlain(ui::TextPieces(text), false);
}

namespace {

// The src of every <img> tag of the HTML, as written.
std::vector<std::string> PictureSources(const std::string& html) {
    std::vector<std::string> sources;
    // Matches "<img" and "src=" exactly as written, with the value in single or double quotes:
    // <img alt="" src="a.png"> gives a.png. An src found after the tag's end, or one with an
    // unquoted value, is skipped, and a quote that never closes ends the scan.
    for (size_t at = html.find("<img"); at != std::string::npos; at = html.find("<img", at + 4)) {
        const size_t end = html.find('>', at);
        const size_t src = html.find("src=", at);
        if (src == std::string::npos || src > end) continue;
        const char quote = src + 4 < html.size() ? html[src + 4] : 0;
        if (quote != '"' && quote != '\'') continue;
        const size_t close = html.find(quote, src + 5);
        if (close == std::string::npos) break;
        sources.push_back(html.substr(src + 5, close - src - 5));
    }
    return sources;
}

}  // namespace

// Uses only its arguments, so the worker lambda needs no this. A file that cannot be read, or a
// stop request, gives readable false, and ShowBody then leaves the view empty.
CMailPreviewHost::PreparedBody CMailPreviewHost::PrepareFile(const QString& path,
                                                             const QString& workFolder,
                                                             std::stop_token stop) {
    PreparedBody prepared;
    auto body = ui::ReadBodyFile(path, stop);
    if (!body) return prepared;
    prepared.readable = true;
    if (!body->html) {
        prepared.plain = std::move(body->plain);
        return prepared;
    }
    ui::LimitedHtml limited = ui::LimitHtml(body->text, {}, stop);
    // HTML over the budget is not laid out: its source goes to the plain view as text, and
    // asRichText makes the notice say why.
    prepared.asRichText = limited.overBudget;
    prepared.html = !limited.overBudget;
    if (limited.overBudget)
        prepared.plain = ui::TextPieces(body->text, stop);
    else
        prepared.text = FromUtf8(limited.html);
    prepared.contentParts = std::move(body->contentParts);
    if (prepared.html) {
        // Pictures decode here rather than in the layout, on the thread that shows them.
        const ui::PreviewResources resources(workFolder, prepared.contentParts);
        // Each distinct URL, with its fragment removed, is decoded once; the same pictureBytes
        // goes along with every decode.
        for (const std::string& source : PictureSources(limited.html)) {
            if (stop.stop_requested()) break;
            const QUrl url = QUrl(FromUtf8(source)).adjusted(QUrl::RemoveFragment);
            if (prepared.pictures.contains(url)) continue;
            prepared.pictures.insert(url, ui::PreviewDocument::DecodePicture(
                                              resources.Load(url), prepared.pictureBytes));
        }
    }
    // A stopped preparation gives an empty, unreadable body, never a partial one.
    return stop.stop_requested() ? PreparedBody() : prepared;
}

CMailPreviewHost::PreparedBody CMailPreviewHost::PrepareRtf(const std::string& bytes,
                                                            std::stop_token stop) {
    PreparedBody prepared;
    prepared.readable = true;
    // The HTML has to fit both the converter's budget and LimitHtml's; exceeding either one falls
    // through to plain text.
    platform::RtfHtml rtf = platform::RtfToHtml(bytes, {}, stop);
    if (stop.stop_requested()) return {};
    if (!rtf.overBudget) {
        ui::LimitedHtml limited = ui::LimitHtml(rtf.html, {}, stop);
        if (!limited.overBudget) {
            prepared.html = true;
            prepared.text = FromUtf8(limited.html);
            return prepared;
        }
    }
    // Past the budget: the text of plain RTF, the source of the HTML it carries.
    prepared.asRichText = true;
    // RTF that carries HTML shows that HTML source; any other RTF shows its extracted text.
    prepared.plain = ui::TextPieces(rtf.encapsulated ? rtf.html : rtf.text, stop);
    return stop.stop_requested() ? PreparedBody() : prepared;
}

void CMailPreviewHost::ShowHead(QString head) {
    // A head that arrives after the body, or after the preparation has ended, is ignored because
    // m_preparing is false by then.
    if (!m_preparing || head.isEmpty()) return;
    SwitchView(m_plainView);
    m_plainView->Clear();
    ShowPlain({head}, false);
    // The head is kept so that ShowBody can tell whether the full text begins with what is already
    // on screen.
    m_head = std::move(head);
}

template <typename Prepare>
void CMailPreviewHost::ShowPrepared(QTextEdit* view, bool atOnce, Prepare prepare) {
    if (atOnce) {
        // With atOnce the body is prepared on this thread before the call returns; the head
        // callback does nothing, and the default stop token can never be stopped.
        ShowBody(view, prepare([](QString) {}, std::stop_token()));
        return;
    }
    // A large body is decoded and converted on a worker thread; until it is
    // ready the line above the body says so, with Stop. A later body (or
    // Stop) drops its result.
    m_preparing = true;
    SetNotice(tr("Reading the body..."), true);
    // The generation identifies this body's results: ShowView and EndPreparation bump it, and a
    // posted call carrying an older value does nothing.
    const unsigned generation = m_generation;
    // Finished threads are freed only here or when the host is destroyed; running ones stay in the
    // list until they end.
    std::erase_if(m_workers,
                  [](const std::unique_ptr<QThread>& worker) { return worker->isFinished(); });
    // The QPointer lets the posted result see that the view was deleted in the meantime.
    QPointer<QTextEdit> target(view);
    // A fresh stop source for this body; ShowView has already asked the previous one to stop.
    m_preparation = std::stop_source();
    const std::stop_token stop = m_preparation.get_token();
    m_workers.emplace_back(QThread::create([this, generation, target, prepare, stop] {
        // This runs on the worker and only posts the head; ShowHead itself runs on the widget's
        // thread.
        const auto showHead = [this, generation](QString head) {
            if (head.isEmpty()) return;
            QMetaObject::invokeMethod(
                this,
                [this, generation, head = std::move(head)]() mutable {
                    if (generation == m_generation) ShowHead(std::move(head));
                },
                Qt::QueuedConnection);
        };
        // The result is held by a shared pointer so the posted call carries only a pointer, and
        // the call moves the body out when it runs.
        auto prepared = std::make_shared<PreparedBody>(prepare(showHead, stop));
        QMetaObject::invokeMethod(
            this,
            [this, generation, target, prepared] {
                // A result from a replaced or stopped body, or one meant for a deleted view, is
                // dropped here.
                if (generation != m_generation || !target) return;
                m_preparing = false;
                ShowBody(target, std::move(*prepared));
            },
            Qt::QueuedConnection);
    }));
    m_workers.back()->start();
}

void CMailPreviewHost::ShowBody(QTextEdit* view, PreparedBody body) {
    // The head is taken and cleared whichever path the body then takes.
    const QString head = std::exchange(m_head, QString());
    // The text continues in place only when it is plain, its first piece starts with the head, and
    // the plain view is still shown. For example, with 4,000 characters shown, m_pendingAt is
    // 4,000 and Append resumes at that offset in the first piece.
    if (body.readable && !body.html && !head.isEmpty() && !body.plain.empty() &&
        body.plain.front().startsWith(head) && m_plainView->isVisibleTo(this)) {
        // The view holds the start of this text: the rest follows it.
        const qsizetype shown = m_plainView->ShownChars();
        m_pending = std::move(body.plain);
        m_pendingPiece = 0;
        m_pendingAt = shown;
        m_pendingChars = 0;
        for (const QString& piece : m_pending) m_pendingChars += piece.size();
        m_asRichText = body.asRichText;
        FillStep();
        // If the first step reached a cap it has already cleared m_pending, so the timer is not
        // started.
        if (m_pendingPiece < m_pending.size()) m_fill.start();
        return;
    }
    if (!body.readable) {
        ShowView(view);
        NewDocument(view);  // a file that cannot be shown leaves the view empty
        return;
    }
    // Pictures decoded by the worker go into the document before setHtml, so the layout finds them
    // ready.
    if (body.html) {
        ShowView(view);
        auto* document =
            static_cast<ui::PreviewDocument*>(NewDocument(view, std::move(body.contentParts)));
        document->AddDecodedPictures(body.pictures, body.pictureBytes);
        document->setHtml(body.text);
        return;
    }
    // Plain bodies, and rich ones over their budget, go to the plain view.
    ShowView(m_plainView);
    ShowPlain(std::move(body.plain), body.asRichText);
}

void CMailPreviewHost::ShowFile(const std::string& path) {
    m_failure.clear();
    ShowView(m_browser);
    NewDocument(m_browser);
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    const QString folder = m_workFolder;
    // A file whose size reads as zero, such as a missing one, counts as small and is read on this
    // thread.
    const bool atOnce = QFileInfo(name).size() <= kAtOnceBytes;
    // The start of a large plain-text body shows while the whole is read,
    // and so does the start of a large rich body that is shown as plain
    // text, once the worker has read it; the whole goes on from where it
    // stands when it begins with that start.
    QString head = atOnce ? QString() : ui::ReadPlainHead(name, kHeadBytes);
    const bool plainHead = !head.isEmpty();
    if (plainHead) {
        ShowView(m_plainView);
        ShowPlain({head}, false);
        m_head = std::move(head);
    }
    // m_browser is the target only for HTML results, since ShowBody picks the plain view for plain
    // ones. The rich head is read on the worker only when no plain head was found.
    ShowPrepared(m_browser, atOnce, [name, folder, plainHead](auto showHead, std::stop_token stop) {
        if (!plainHead) showHead(ui::ReadRichHead(name, kRichScanBytes, kHeadBytes, stop));
        return PrepareFile(name, folder, stop);
    });
}

bool CMailPreviewHost::LoadRtfFile(const std::string& path) {
    m_failure.clear();
    ShowView(m_richEdit);
    // The file is read on this thread, up to kMaxRtfFileBytes.
    auto bytes = platform::ReadRegularFile(path, kMaxRtfFileBytes);
    // The document is replaced whether or not the read worked.
    NewDocument(m_richEdit);
    // An unreadable file leaves the view empty, never with the previous message's body.
    if (!bytes) return false;
    const bool atOnce = bytes->size() <= static_cast<size_t>(kAtOnceBytes);
    // A single copy of the bytes is shared by every copy of the prepare lambda and by the worker.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    ShowPrepared(m_richEdit, atOnce,
                 [shared](auto, std::stop_token stop) { return PrepareRtf(*shared, stop); });
    // true means the file was read; its conversion may still be running.
    return true;
}

void CMailPreviewHost::ShowPlain(std::vector<QString> pieces, bool asRichText) {
    m_pending = std::move(pieces);
    m_pendingPiece = 0;
    m_pendingAt = 0;
    m_pendingChars = 0;
    // m_pendingChars is the total of all pieces, the "of" figure in the notice: pieces of 1,000
    // and 500 characters give 1,500.
    for (const QString& piece : m_pending) m_pendingChars += piece.size();
    m_asRichText = asRichText;
    // The first screen at once, the rest in steps.
    FillStep();
    // The timer starts only if pieces remain and the first step left room under both caps.
    if (m_pendingPiece < m_pending.size() && m_plainView->ShownChars() < kMaxShownChars &&
        m_plainView->Paragraphs() < kMaxShownParagraphs)
        m_fill.start();
}

void CMailPreviewHost::FillStep() {
    const bool capped = m_plainView->ShownChars() >= kMaxShownChars ||
                        m_plainView->Paragraphs() >= kMaxShownParagraphs;
    if (!capped && m_pendingPiece < m_pending.size()) {
        QString& piece = m_pending[m_pendingPiece];
        // Each step appends at most kStepChars and kStepParagraphs, and less once a cap is near;
        // Append returns the offset in the piece where it stopped, which is where the next step
        // begins.
        const qsizetype chars = std::min(kStepChars, kMaxShownChars - m_plainView->ShownChars());
        const size_t paragraphs =
            std::min(kStepParagraphs, kMaxShownParagraphs - m_plainView->Paragraphs());
        m_pendingAt = m_plainView->Append(piece, m_pendingAt, chars, paragraphs);
        if (m_pendingAt >= piece.size()) {
            // A finished piece is released at once, and the fill moves on to offset 0 of the next
            // piece.
            piece = QString();
            // The worker's allocator keeps what this thread frees of its memory
            // unless asked: the document grows on this thread's.
            malloc_trim(0);
            ++m_pendingPiece;
            m_pendingAt = 0;
        }
    }
    // kind is empty for a body that was plain text to begin with; for one that was rich it says
    // why it is shown as plain text.
    const QString kind = m_asRichText ? tr("Shown as plain text: too large or too complex to lay "
                                           "out as rich text.")
                                      : QString();
    if (m_pendingPiece >= m_pending.size()) {
        m_fill.stop();
        m_pending.clear();
        // Only the start is shown while the whole is still being read.
        if (m_preparing)
            SetNotice(tr("Reading the body..."), true);
        else
            SetNotice(kind, false);
        return;
    }
    // With room left under both caps, more steps follow under a progress notice with Stop.
    // Otherwise this is the last step and the notice gives the share shown, e.g. "Only the first
    // 1,000 of 1,500 characters are shown."
    const bool more = m_plainView->ShownChars() < kMaxShownChars &&
                      m_plainView->Paragraphs() < kMaxShownParagraphs;
    const QString shown =
        tr("%1 of %2 characters").arg(Count(m_plainView->ShownChars()), Count(m_pendingChars));
    if (more) {
        SetNotice((kind.isEmpty() ? QString() : kind + ' ') +
                      tr("Showing the body: %1 so far.").arg(shown),
                  true);
        return;
    }
    m_fill.stop();
    m_pending.clear();
    SetNotice(
        (kind.isEmpty() ? QString() : kind + ' ') + tr("Only the first %1 are shown.").arg(shown),
        false);
}

void CMailPreviewHost::EndPreparation() {
    // The stop is requested in every case, but only a running preparation is also dropped and has
    // its notice cleared.
    m_preparation.request_stop();
    if (!m_preparing) return;
    ++m_generation;  // the worker's result is dropped
    m_preparing = false;
    m_head.clear();
    SetNotice({}, false);
}

// True while any worker thread has not finished, including one whose result was dropped.
bool CMailPreviewHost::WorkerRunning() const {
    return std::any_of(
        m_workers.begin(), m_workers.end(),
        [](const std::unique_ptr<QThread>& worker) { return !worker->isFinished(); });
}

void CMailPreviewHost::Stop() {
    // Stopping during a preparation drops the worker's result and keeps whatever head is shown,
    // e.g. "Stopped: only the first 4,096 characters are shown."
    if (m_preparing) {
        EndPreparation();
        m_fill.stop();
        m_pending.clear();
        SetNotice(m_plainView->ShownChars() > 0
                      ? tr("Stopped: only the first %1 characters are shown.")
                            .arg(Count(m_plainView->ShownChars()))
                      : tr("Stopped: the body is not shown."),
                  false);
        return;
    }
    // Outside a preparation, Stop only ends a fill still in progress and does nothing without an
    // active timer.
    if (!m_fill.isActive()) return;
    m_fill.stop();
    const QString shown =
        tr("%1 of %2 characters").arg(Count(m_plainView->ShownChars()), Count(m_pendingChars));
    m_pending.clear();
    SetNotice(tr("Stopped: only the first %1 are shown.").arg(shown), false);
}

QString CMailPreviewHost::ShownText() const {
    // The text comes from the view the host shows, or from the rich editor when neither of the
    // others is shown.
    if (m_plainView->isVisibleTo(this)) return m_plainView->StoredText();
    if (m_browser->isVisibleTo(this)) return m_browser->toPlainText();
    return m_richEdit->toPlainText();
}

void CMailPreviewHost::ShowFailure(const std::string& text) {
    // The failure stays at the top of the notice until the next body clears it, and the current
    // notice is redrawn below it.
    m_failure = FromUtf8(text);
    SetNotice(m_noticeText, m_noticeStoppable);
}

void CMailPreviewHost::SetNotice(const QString& text, bool stoppable) {
    m_noticeText = text;
    m_noticeStoppable = stoppable;
    QString line = m_failure;
    // The failure comes first and the notice text follows on the next line; either may be empty,
    // and the bar is hidden when both are.
    if (!text.isEmpty()) line += (line.isEmpty() ? QString() : QStringLiteral("\n")) + text;
    m_notice->setText(line);
    m_stop->setVisible(stoppable);
    const bool shown = !line.isEmpty();
    m_noticeBar->setVisible(shown);
    // A failure with a long folder takes more than one line.
    LayoutViews();
}

void CMailPreviewHost::LayoutViews() {
    int top = 0;
    if (m_noticeBar->isVisibleTo(this)) {
        QLayout* bar = m_noticeBar->layout();
        // The label wraps, so the bar's height follows the width whenever its layout supports
        // height for width.
        top = bar->hasHeightForWidth() ? bar->heightForWidth(width())
                                       : m_noticeBar->sizeHint().height();
        m_noticeBar->setGeometry(0, 0, width(), top);
    }
    // All three views get the same rectangle under the bar; only the visible one is seen.
    for (QWidget* view : {static_cast<QWidget*>(m_browser), static_cast<QWidget*>(m_richEdit),
                          static_cast<QWidget*>(m_plainView)})
        view->setGeometry(0, top, width(), height() - top);
}

void CMailPreviewHost::resizeEvent(QResizeEvent* event) {
    // The wrapped notice may need a different height at the new width.
    QWidget::resizeEvent(event);
    LayoutViews();
}

bool CMailPreviewHost::ScrollByKey(QObject* watched, const QKeyEvent& key) {
    // The views are read-only without a keyboard cursor, so the keys that
    // move a cursor to the start or the end of the text would do nothing.
    if (key.modifiers() != Qt::ControlModifier &&
        key.modifiers() != (Qt::ControlModifier | Qt::KeypadModifier))
        return false;
    if (key.key() != Qt::Key_Home && key.key() != Qt::Key_End) return false;
    for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(m_browser),
                                      static_cast<QAbstractScrollArea*>(m_richEdit),
                                      static_cast<QAbstractScrollArea*>(m_plainView)}) {
        // Only the view whose widget or viewport received the key scrolls.
        if (watched != view && watched != view->viewport()) continue;
        view->verticalScrollBar()->triggerAction(key.key() == Qt::Key_Home
                                                     ? QAbstractSlider::SliderToMinimum
                                                     : QAbstractSlider::SliderToMaximum);
        return true;
    }
    return false;
}

bool CMailPreviewHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Ctrl+Home and Ctrl+End act on the key press only.
            if (event->type() == QEvent::KeyPress &&
                ScrollByKey(watched, *static_cast<QKeyEvent*>(event)))
                return true;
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
            // The right button is swallowed on both press and release, so no view reacts to it.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
            break;
        // Double clicks and context-menu events never reach the views.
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
