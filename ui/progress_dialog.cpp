/*
 * Implements the progress window and the two controls the engine writes into. Each status line
 * keeps the full text and shows a copy shortened in the middle to fit its width. Many SetText
 * calls before events run queue a single refresh, which shows only the latest text. The progress
 * bar holds positions to 0–100. Cancel, Esc and the title-bar close button all ask before sending
 * a stop request to the owner. A one-second timer hides the dialog whenever m_visibleFlag is
 * false, and the animation plays only while the dialog is shown.
 */
#include "ui/progress_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/app_events.h"
#include "ui/busy_animation.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // With the Ignored horizontal policy the line can shrink below its text, so a long path never
    // widens the fixed-size dialog.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(fontMetrics().height() + 4);
}

void CStatusLine::SetText(const std::string& text) {
    m_full = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A queued refresh reads m_full when it runs: three calls before events run give one Elide,
    // which shows the third text.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before Elide, so a SetText that arrives after this point queues a fresh
            // refresh instead of being lost.
            m_refreshQueued = false;
            Elide();
        },
        Qt::QueuedConnection);
}

void CStatusLine::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // Elides again from m_full, so text that was cut at a narrow width comes back when the line
    // widens.
    Elide();
}

void CStatusLine::Elide() {
    // std::max keeps the width passed to elidedText non-negative. The tooltip always carries the
    // full text.
    setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, contentsRect().width())));
    setToolTip(ui::PlainToolTip(m_full));
}

CProgressBarCtrl::CProgressBarCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void CProgressBarCtrl::SetPos(int position) { setValue(std::clamp(position, 0, 100)); }

CDlgProgress::CDlgProgress(QWidget* owner)
    : QDialog(owner),
      m_owner(owner),
      m_animation(new CBusyAnimation(this)),
      m_nameText(new CStatusLine(this)),
      m_stepText(new CStatusLine(this)),
      m_counterText(new CStatusLine(this)),
      m_progress(new CProgressBarCtrl(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("progressDialog"));
    setWindowTitle(QStringLiteral("Please wait while current process finishes..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("progressBanner"));
    banner->setPixmap(QPixmap(QStringLiteral(":/progress_banner.png")));
    banner->setScaledContents(true);
    banner->setFixedHeight(40);
    m_animation->setFixedHeight(64);
    for (CStatusLine* line : {m_nameText, m_stepText, m_counterText}) line->SetText("Static");
    m_progress->setFixedHeight(16);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(11, 6, 11, 11);
    body->setSpacing(8);
    body->addWidget(m_nameText);
    body->addWidget(m_stepText);
    body->addWidget(m_counterText);
    body->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    body->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner);
    layout->addWidget(m_animation);
    layout->addLayout(body);
    setFixedSize(400, 296);

    connect(m_cancel, &QPushButton::clicked, this, &CDlgProgress::OnCancel);
    m_timer.start(1000, this);
}

void CDlgProgress::OnCancel() {
    if (ui::ShowMessageBox(this, QStringLiteral("Do you really want to stop current process?"),
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Question) != QMessageBox::Yes)
        return;
    // m_owner is a QPointer, so a destroyed owner reads as null and the stop request is dropped.
    if (!m_owner) return;
    AppMessageEvent stop(WM_APP_STOP_REQUEST);
    // sendEvent runs the owner's handler before OnCancel returns; the dialog itself stays shown.
    QCoreApplication::sendEvent(m_owner, &stop);
}

// Esc and the window's close button ask the same question as Cancel instead
// of hiding the dialog behind the running work.
void CDlgProgress::reject() { OnCancel(); }

void CDlgProgress::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps the window open; only a hide by the owner or by OnTimer removes it.
    e->ignore();
    OnCancel();
}

void CDlgProgress::OnTimer() {
    // A dialog left showing with no recovery marked as running disappears within one tick, at most
    // a second later.
    if (!m_visibleFlag && isVisible()) hide();
}

void CDlgProgress::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    m_animation->Play();
}

void CDlgProgress::hideEvent(QHideEvent* e) {
    m_animation->Stop();
    QDialog::hideEvent(e);
}

void CDlgProgress::timerEvent(QTimerEvent* e) {
    // Only m_timer's tick is handled here; any other timer goes on to QDialog.
    if (e->timerId() == m_timer.timerId())
        OnTimer();
    else
        QDialog::timerEvent(e);
}
