#pragma once
// A line of text drawn as a link: blue, red under the mouse, purple once
// clicked, with the hand cursor. A click only tells the dialog that holds it;
// the dialog decides what to open.

#include <QLabel>

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit CLinkLabel(QWidget* parent = nullptr);
    explicit CLinkLabel(const QString& text, QWidget* parent = nullptr);

    bool IsVisited() const { return m_visited; }
    bool IsHot() const { return m_hot; }
    // The colour the text is drawn in now.
    QColor LinkColour() const;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void UpdateColour();

    bool m_hot = false;
    bool m_visited = false;
};
