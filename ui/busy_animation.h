#pragma once
// The small busy indicator shown while long work runs: the frames of
// ":/busy.png" (square frames side by side) played in a loop.

#include <QBasicTimer>
#include <QPixmap>
#include <QWidget>

class CBusyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit CBusyAnimation(QWidget* parent = nullptr);

    void Play();
    void Stop();
    bool IsPlaying() const { return m_timer.isActive(); }
    int FrameCount() const;
    int Frame() const { return m_frame; }
    // Shows the next frame (the timer calls it).
    void Advance();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QPixmap m_strip;
    int m_frame = 0;
    QBasicTimer m_timer;
};
