/*
 * Shows six checkbox options and keeps them in the application settings as 0 or 1. m_options is
 * the in-memory copy. showEvent copies it into the boxes each time the dialog appears, and accept
 * copies the boxes back, writes every option under Key(n) and syncs before closing. ReadOption
 * reads one option straight from the settings, with no dialog.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "ui/app_settings.h"
#include "ui/dialog_buttons.h"

namespace {
// Both %1 placeholders take n, so option 3 maps to "CZorvaneAdvanceSettingDlg3/Check3".
QString Key(int n) { return QStringLiteral("CZorvaneAdvanceSettingDlg%1/Check%1").arg(n); }
}  // namespace

CDlgSettings::CDlgSettings(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    const char* texts[kCount] = {
        "Ask for EDB database version",
        "Show all type of items in folder",
        "Show all messages in folder without checking the content existence",
        "Consider all Pages of database as badly corrupted",
        "Get \"From\" field from message table",
        "Show duplicate folders"};
    for (int i = 0; i < kCount; ++i)
        m_checks[i] = new QCheckBox(QString::fromLatin1(texts[i]), this);
    // Option 4 is kept but not offered.
    m_checks[3]->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    // The layout order differs from the index order: indices 0, 1 and 4 go at the top, and 2 and 5
    // go in the group; index 3 is never placed, yet accept still writes its value.
    layout->addWidget(m_checks[0]);
    layout->addWidget(m_checks[1]);
    layout->addWidget(m_checks[4]);
    auto* group = new QGroupBox(QStringLiteral("Advance Scan  mode setting"), this);
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(m_checks[2]);
    inGroup->addWidget(m_checks[5]);
    layout->addWidget(group);
    ui::AddDialogButtons(this, layout, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

QCheckBox* CDlgSettings::Check(int n) const {
    // n is 1-based; any value outside 1 to kCount yields nullptr.
    return n >= 1 && n <= kCount ? m_checks[n - 1] : nullptr;
}

bool CDlgSettings::ReadOption(int n) {
    // A missing key defaults to 0, which reads as false.
    return ui::OpenAppSettings()->value(Key(n), 0).toInt() != 0;
}

void CDlgSettings::showEvent(QShowEvent* e) {
    for (int i = 0; i < kCount; ++i) m_checks[i]->setChecked(m_options[i]);
    QDialog::showEvent(e);
}

void CDlgSettings::accept() {
    // The boxes are read back first, so m_options holds the user's choice for a caller that reads
    // it after exec.
    for (int i = 0; i < kCount; ++i) m_options[i] = m_checks[i]->isChecked();
    auto settings = ui::OpenAppSettings();
    for (int i = 0; i < kCount; ++i) settings->setValue(Key(i + 1), m_options[i] ? 1 : 0);
    // Writes the values to permanent storage before the dialog closes.
    settings->sync();
    QDialog::accept();
}
