/*
 * Shows three radio choices with the first checked at the start. On OK, the checked one becomes
 * Choice's value 1, 2 or 3.
 */
#include "ui/edb_version_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialog_buttons.h"

CDlgEdbVersion::CDlgEdbVersion(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select EDB File Version"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    auto* prompt = new QLabel(
        QStringLiteral("Please select the Exchange Server version with which EDB file is created"),
        this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    layout->addSpacing(6);
    const char* texts[3] = {"Exchange Server 2003 or lower version", "Exchange Server 2007 ",
                            "Exchange Server 2010 or upper version"};
    for (int i = 0; i < 3; ++i) {
        // Radio buttons sharing a parent are exclusive by default, so exactly one of the three
        // stays checked.
        m_options[i] = new QRadioButton(QString::fromLatin1(texts[i]), this);
        auto* row = new QHBoxLayout;
        row->addSpacing(80);
        row->addWidget(m_options[i]);
        layout->addLayout(row);
    }
    m_options[0]->setChecked(true);
    layout->addSpacing(8);
    ui::AddDialogButtons(this, layout, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

QRadioButton* CDlgEdbVersion::Option(int choice) const {
    // Choices are one-based: 2 gives the second button, and 0, 4 or any other value gives null.
    return choice >= 1 && choice <= 3 ? m_options[choice - 1] : nullptr;
}

void CDlgEdbVersion::accept() {
    // When neither of the first two buttons is checked, the result is the last choice.
    if (m_options[0]->isChecked())
        m_choice = kExchange2003;
    else if (m_options[1]->isChecked())
        m_choice = kExchange2007;
    else
        m_choice = kExchange2010;
    QDialog::accept();
}
