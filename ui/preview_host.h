#pragma once
// The body view of the preview pane: a read-only text view for RTF files, a
// browser view for HTML and MIME HTML part files, and a plain-text view for
// text parts and for bodies too large or too complex to lay out as rich text,
// one shown at a time. None runs script, follows a link or loads anything
// beyond the message's own parts and the work folder (ui/preview_resources.h),
// and none lets the user edit or navigate: Enter, Escape and Backspace,
// right clicks and double clicks do nothing, and there is no context menu.
//
// A body is untrusted: rich text goes to the layout only within a budget
// (ui/html_nesting.h), else it is shown as plain text; plain text goes into
// its view in steps, up to a cap, with Stop. One line above the body says
// when it is not shown whole or not as rich text.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/ports.h"

class QKeyEvent;
class QLabel;
class QTextBrowser;
class QTextDocument;
class QTextEdit;
class QThread;
class QToolButton;

namespace ui {
class PlainBodyView;
}

class CMailPreviewHost : public QWidget, public IPreviewHost {
    Q_OBJECT
public:
    // Caps of a plain-text body: characters and paragraphs (lines) shown.
    static constexpr qsizetype kMaxShownChars = 32 << 20;
    static constexpr size_t kMaxShownParagraphs = 1 << 20;
    // What one step of filling the plain-text view may add.
    static constexpr qsizetype kStepChars = 64 << 10;
    static constexpr size_t kStepParagraphs = 1000;
    // Larger body files are decoded and converted on a worker thread.
    static constexpr qint64 kAtOnceBytes = 256 << 10;
    // Of a larger plain-text body, this much of its start is shown at once.
    static constexpr size_t kHeadBytes = 64 << 10;
    // Of a MIME or HTML body file larger than this, the worker reads the
    // start first, and where it shows that the body is shown as plain
    // text, shows kHeadBytes of it while the whole is read.
    static constexpr size_t kRichScanBytes = 4 << 20;

    explicit CMailPreviewHost(QWidget* parent = nullptr);
    ~CMailPreviewHost() override;

    void ShowText(const std::string& text) override;
    void ShowFile(const std::string& path) override;
    bool LoadRtfFile(const std::string& path) override;
    // The failure stays above the body, with whatever else the line says,
    // until the next body is given.
    void ShowFailure(const std::string& text) override;

    // The folder whose files a shown body may refer to (the extraction's work
    // folder); empty allows none.
    void SetWorkFolder(const std::string& folder);

    // The text of the shown body as a copy of all of it gives it.
    QString ShownText() const;
    // The body is still being read on the worker thread or put into its view.
    bool Filling() const { return m_fill.isActive() || m_preparing; }
    // Ends the filling: what is shown so far stays.
    void Stop();
    // Ends the reading of a body not shown yet (another item was chosen): its
    // worker stops at its next check and its result is dropped.
    void EndPreparation();
    // A worker is still running, also one whose result is to be dropped.
    bool WorkerRunning() const;

    // A body file decoded and, for rich text, converted and checked against
    // the budget, ready for its view.
    struct PreparedBody {
        bool readable = false;
        bool html = false;           // `text` is HTML within the budget
        bool asRichText = false;     // rich text over the budget, shown as plain text
        QString text;                // the HTML
        std::vector<QString> plain;  // the plain text shown, in pieces (ui/plain_body_view.h)
        QHash<QString, QByteArray> contentParts;
        QHash<QUrl, QImage> pictures;  // decoded, by URL without fragment
        qint64 pictureBytes = 0;
    };
    // Both return at once, unreadable, once stop is requested.
    static PreparedBody PrepareFile(const QString& path, const QString& workFolder,
                                    std::stop_token stop = {});
    static PreparedBody PrepareRtf(const std::string& bytes, std::stop_token stop = {});

    QTextEdit* RichEdit() const { return m_richEdit; }
    QTextBrowser* Browser() const { return m_browser; }
    ui::PlainBodyView* PlainView() const { return m_plainView; }
    QLabel* Notice() const { return m_notice; }
    QToolButton* StopButton() const { return m_stop; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A new body in the view: what was shown or being read goes.
    void ShowView(QWidget* view);
    // Only the view changes.
    void SwitchView(QWidget* view);
    // The start of the body being read, shown as plain text until the whole comes.
    void ShowHead(QString head);
    // Puts a fresh document on the view (the previous one and what it loaded go with it).
    QTextDocument* NewDocument(QTextEdit* view, QHash<QString, QByteArray> contentParts = {});
    // Runs prepare at once or, for a large body, on a worker thread, then
    // shows its result in view. prepare is given a function that shows the
    // start of the body meanwhile (ShowHead), from the worker, and the
    // request to stop that a newer body, Stop or the host's end makes.
    template <typename Prepare>
    void ShowPrepared(QTextEdit* view, bool atOnce, Prepare prepare);
    void ShowBody(QTextEdit* view, PreparedBody body);
    // asRichText: the body is rich text shown as plain text.
    void ShowPlain(std::vector<QString> pieces, bool asRichText);
    void FillStep();
    void SetNotice(const QString& text, bool stoppable);
    void LayoutViews();
    // Ctrl+Home and Ctrl+End in a view: scrolls it to the start or the end.
    bool ScrollByKey(QObject* watched, const QKeyEvent& key);

    QTextEdit* m_richEdit;
    QTextBrowser* m_browser;
    ui::PlainBodyView* m_plainView;
    QWidget* m_noticeBar;
    QLabel* m_notice;
    QToolButton* m_stop;
    QString m_workFolder;
    QString m_failure;     // said above the body given last
    QString m_noticeText;  // the rest of the line above the body
    bool m_noticeStoppable = false;

    QTimer m_fill;
    unsigned m_generation = 0;  // of the body shown last: results for another one are dropped
    bool m_preparing = false;
    std::stop_source m_preparation;  // of the worker preparing the body shown last
    std::vector<std::unique_ptr<QThread>> m_workers;
    // The plain text being shown: each piece goes once it is in the view.
    std::vector<QString> m_pending;
    size_t m_pendingPiece = 0;
    qsizetype m_pendingAt = 0;     // in that piece
    qsizetype m_pendingChars = 0;  // of all pieces
    bool m_asRichText = false;
    QString m_head;  // the start of the body being read, shown meanwhile
};
