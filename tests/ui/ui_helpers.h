#pragma once
// Small helpers the widget tests share.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/app_events.h"

// Records the events of chosen types that reach an object, and swallows them
// when asked.
class EventRecorder : public QObject {
public:
    EventRecorder(QObject* target, std::vector<int> types, bool swallow = false)
        : m_target(target), m_types(std::move(types)), m_swallow(swallow) {
        target->installEventFilter(this);
    }
    ~EventRecorder() override {
        if (m_target) m_target->removeEventFilter(this);
    }

    struct Seen {
        int type;
        quintptr wParam;
    };
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        const int type = static_cast<int>(e->type());
        for (int t : m_types) {
            if (t != type) continue;
            quintptr wParam = 0;
            if (type >= QEvent::User) wParam = static_cast<AppMessageEvent*>(e)->wParam;
            seen.push_back({type, wParam});
            return m_swallow;
        }
        return false;
    }

private:
    QPointer<QObject> m_target;  // the target may go first
    std::vector<int> m_types;
    bool m_swallow;
};

// Acts on the next modal dialog once its own event loop runs (the dialog
// would otherwise wait for a user).
inline void AnswerNextDialog(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) act(dialog);
    });
}

// Where the tests put the screenshots a person looks at: VALDOR_SHOTS_DIR,
// when it is set; empty otherwise (no screenshot is written).
inline QString ShotsDir() { return qEnvironmentVariable("VALDOR_SHOTS_DIR"); }
