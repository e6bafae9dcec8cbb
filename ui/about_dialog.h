#pragma once
// The About box: the program's banner and logo, its name and version, and
// links to the maker's web site and mail addresses.

#include <QDialog>

class CLinkLabel;
class QLabel;

class CValdorAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CValdorAboutDlg(QWidget* parent = nullptr);

    CLinkLabel* WebLink() const { return m_web; }
    CLinkLabel* SalesLink() const { return m_sales; }
    CLinkLabel* SupportLink() const { return m_support; }

private:
    CLinkLabel* m_support;
    CLinkLabel* m_sales;
    CLinkLabel* m_web;
};
