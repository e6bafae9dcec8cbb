#pragma once
// The window shown while a recovery runs: a busy animation, three status
// lines and a progress bar that the engine writes through its status and
// progress ports, and Cancel, which asks before it stops the work.

#include <QBasicTimer>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <string>

#include "engine/ports.h"

class CBusyAnimation;
class QPushButton;

// One status line. Long texts (paths, folder names) are shortened in the
// middle to fit; the line never widens its window. The engine may set a new
// text for every page it reads, far more often than the window is painted,
// so the label takes the last text only when events next run.
class CStatusLine : public QLabel, public IStatusText {
    Q_OBJECT
public:
    explicit CStatusLine(QWidget* parent = nullptr);
    void SetText(const std::string& text) override;
    // The whole text last set.
    QString FullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Elide();
    QString m_full;
    bool m_refreshQueued = false;
};

class CProgressBarCtrl : public QProgressBar, public IProgressBar {
    Q_OBJECT
public:
    explicit CProgressBarCtrl(QWidget* parent = nullptr);
    // A percentage; values outside 0 to 100 are held at the nearer end.
    void SetPos(int position) override;
};

class CDlgProgress : public QDialog {
    Q_OBJECT
public:
    // owner receives WM_APP_STOP_REQUEST; it is also the parent.
    explicit CDlgProgress(QWidget* owner);

    // The three lines from the top: the name (mailbox or folder being
    // read), the step, and the counters.
    CStatusLine* NameText() const { return m_nameText; }
    CStatusLine* StepText() const { return m_stepText; }
    CStatusLine* CounterText() const { return m_counterText; }
    CProgressBarCtrl* ProgressBar() const { return m_progress; }
    CBusyAnimation* Animation() const { return m_animation; }
    QPushButton* CancelButton() const { return m_cancel; }

    // The Cancel question; on Yes the owner gets WM_APP_STOP_REQUEST. The
    // dialog stays open either way: it closes when the work has wound down.
    void OnCancel();
    // The once-a-second tick: a dialog shown while no recovery runs hides.
    void OnTimer();

    // Set by the owner while a recovery runs.
    bool m_visibleFlag = false;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QPointer<QWidget> m_owner;
    CBusyAnimation* m_animation;
    CStatusLine* m_nameText;
    CStatusLine* m_stepText;
    CStatusLine* m_counterText;
    CProgressBarCtrl* m_progress;
    QPushButton* m_cancel;
    QBasicTimer m_timer;
};
