/*
 * Makes a QLabel act as a link: enter and leave events set the hot state, and a left-button
 * release inside the label sets the visited state and emits clicked. Each change recolours the
 * text through UpdateColour.
 */
#include "ui/link_label.h"

#include <QMouseEvent>

CLinkLabel::CLinkLabel(QWidget* parent) : CLinkLabel(QString(), parent) {}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Plain text, so a caller's text is never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    UpdateColour();
}

QColor CLinkLabel::LinkColour() const {
    // Hot is checked before visited, so a visited link still turns red under the mouse.
    if (m_hot) return QColor(255, 0, 0);
    if (m_visited) return QColor(128, 0, 128);
    return QColor(0, 0, 255);
}

void CLinkLabel::UpdateColour() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, LinkColour());
    setPalette(pal);
}

void CLinkLabel::enterEvent(QEnterEvent* e) {
    m_hot = true;
    UpdateColour();
    QLabel::enterEvent(e);
}

void CLinkLabel::leaveEvent(QEvent* e) {
    m_hot = false;
    UpdateColour();
    QLabel::leaveEvent(e);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // The base handler runs first. A press dragged out of the label before release does not count
    // as a click.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    m_visited = true;
    UpdateColour();
    emit clicked();
}
