#pragma once
// The logo child of the main frame. It shows the program's logo while the
// frame is being built; the frame shrinks it to nothing once it has its size.

#include <QWidget>

class CDlgLogo : public QWidget {
    Q_OBJECT
public:
    explicit CDlgLogo(QWidget* parent);
};
