/*
 * Plays a strip of square frames as a looping busy indicator. The frame count is the strip's width
 * divided by its height, a 90 ms timer steps the current frame, and the paint event copies that
 * frame to the widget's centre.
 */
#include "ui/busy_animation.h"

#include <QPainter>
#include <QTimerEvent>

CBusyAnimation::CBusyAnimation(QWidget* parent)
    : QWidget(parent), m_strip(QStringLiteral(":/busy.png")) {}

// A 160 by 16 strip gives 10 frames. A strip that failed to load has height 0 and gives none, so
// Play starts no timer.
int CBusyAnimation::FrameCount() const {
    const int side = m_strip.height();
    return side > 0 ? m_strip.width() / side : 0;
}

void CBusyAnimation::Play() {
    if (FrameCount() > 0) m_timer.start(90, this);
}

void CBusyAnimation::Stop() { m_timer.stop(); }

void CBusyAnimation::Advance() {
    const int count = FrameCount();
    m_frame = count > 0 ? (m_frame + 1) % count : 0;
    update();
}

QSize CBusyAnimation::sizeHint() const {
    const int side = m_strip.height();
    return side > 0 ? QSize(side, side) : QSize(16, 16);
}

void CBusyAnimation::paintEvent(QPaintEvent*) {
    const int side = m_strip.height();
    if (side <= 0) return;
    QPainter p(this);
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    p.drawPixmap(target, m_strip, QRect(m_frame * side, 0, side, side));
}

void CBusyAnimation::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId())
        Advance();
    else
        QWidget::timerEvent(e);
}
