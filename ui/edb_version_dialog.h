#pragma once
// Asks which Exchange Server version wrote the database, when its header
// cannot tell or the user wants to be asked.

#include <QDialog>

class QRadioButton;

class CDlgEdbVersion : public QDialog {
    Q_OBJECT
public:
    static constexpr int kExchange2003 = 1;
    static constexpr int kExchange2007 = 2;
    static constexpr int kExchange2010 = 3;

    explicit CDlgEdbVersion(QWidget* parent = nullptr);

    // 1, 2 or 3 after OK; 0 before.
    int Choice() const { return m_choice; }
    QRadioButton* Option(int choice) const;

    void accept() override;

private:
    QRadioButton* m_options[3];
    int m_choice = 0;
};
