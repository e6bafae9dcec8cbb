/*
 * Builds the wizard page on which the user picks the recovery mode, automatic or advance scan. The
 * two radio buttons sit in one exclusive group, each followed by a help link and an indented
 * description, and automatic starts checked. A click on the red automatic caption selects that
 * choice through the event filter. On activation the page sets the sheet's title and help topic,
 * and validatePage turns the checked button into m_recoveryMode. Every use of sheet is guarded, so
 * the page still works when it has none.
 */
#include "ui/mode_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>

#include "ui/wizard_widgets.h"

namespace {

const QString kPageTitle = QStringLiteral("Select Recovery Mode");

// The description lines start under the choice's text, not under its button.
constexpr int kDescriptionIndent = 24;

}  // namespace

CDlgFirstPageSelection::CDlgFirstPageSelection(QWidget* parent) : CWizardPage(parent) {
    ui::MakeWhitePage(this);

    auto* headline = ui::BoldLabel(
        QStringLiteral(
            "Select a recovery mode to recover user mailbox from corrupted .EDB database."),
        this);

    // This button has no text of its own: its caption is the separate label below, so the label
    // can be red and needs its own click handling.
    m_automatic = new QRadioButton(this);
    m_automaticLabel =
        ui::BoldLabel(QStringLiteral("1. Automatic analyze and recover (Recommended) "), this);
    QPalette red = m_automaticLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_automaticLabel->setPalette(red);
    m_automaticLabel->setCursor(Qt::PointingHandCursor);
    m_automaticLabel->installEventFilter(this);
    m_automaticHelp = ui::HelpLinkLabel(QStringLiteral("Help"), this);
    auto* automaticText = ui::HintLabel(
        QStringLiteral(
            "Select this mode to extract user mailboxes from corrupted .EDB database and "
            "save the recovered items to Outlook .PST file. This mode is fast than other "
            "modes."),
        this);

    // Unlike the automatic choice, this button carries its own text, made bold by hand to match
    // the bold caption of the first choice.
    m_advance = new QRadioButton(QStringLiteral("2. Advance Scan (This mode is slow)  "), this);
    QFont bold = m_advance->font();
    bold.setBold(true);
    m_advance->setFont(bold);
    m_advanceHelp = ui::HelpLinkLabel(QStringLiteral("Help"), this);
    auto* advanceText = ui::HintLabel(
        QStringLiteral("Select this mode to extract user mailboxes from severely corrupt .EDB "
                       "database and save the items in Outlook .PST file. Use this mode if "
                       "Automatic analyze and recover fails to extract the required user mailboxes "
                       "from the corrupted exchange .EDB database."),
        this);

    auto* group = new QButtonGroup(this);
    group->addButton(m_automatic);
    group->addButton(m_advance);
    m_advance->setChecked(false);
    // Automatic is the preselected choice, so a user who just presses Next gets it.
    m_automatic->setChecked(true);

    auto* automaticRow = new QHBoxLayout;
    automaticRow->setSpacing(4);
    automaticRow->addWidget(m_automatic);
    automaticRow->addWidget(m_automaticLabel);
    automaticRow->addSpacing(8);
    automaticRow->addWidget(m_automaticHelp);
    automaticRow->addStretch();

    auto* advanceRow = new QHBoxLayout;
    advanceRow->addWidget(m_advance);
    advanceRow->addSpacing(8);
    advanceRow->addWidget(m_advanceHelp);
    advanceRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->addWidget(headline);
    layout->addSpacing(16);
    layout->addLayout(automaticRow);
    // The description is moved right by kDescriptionIndent (24 pixels), so it lines up under the
    // caption rather than under the radio button.
    auto* automaticIndent = new QHBoxLayout;
    automaticIndent->addSpacing(kDescriptionIndent);
    automaticIndent->addWidget(automaticText);
    layout->addLayout(automaticIndent);
    layout->addSpacing(12);
    layout->addLayout(advanceRow);
    auto* advanceIndent = new QHBoxLayout;
    advanceIndent->addSpacing(kDescriptionIndent);
    advanceIndent->addWidget(advanceText);
    layout->addLayout(advanceIndent);
    layout->addStretch();

    // A help link does nothing while the page has no sheet.
    connect(m_automaticHelp, &QLabel::linkActivated, this, [this] {
        if (sheet) sheet->SendHelpTopic(kHelpTopicAutomaticScan);
    });
    connect(m_advanceHelp, &QLabel::linkActivated, this, [this] {
        if (sheet) sheet->SendHelpTopic(kHelpTopicAdvanceScan);
    });
}

void CDlgFirstPageSelection::OnSetActive() {
    if (!sheet) return;
    sheet->setWindowTitle(kPageTitle);
    sheet->SetHelpTopic(kHelpTopicModePage);
}

// If neither button were checked, m_recoveryMode would keep its earlier value. The page always
// returns true, so it never blocks moving on.
bool CDlgFirstPageSelection::validatePage() {
    if (m_automatic->isChecked())
        m_recoveryMode = kModeAutomatic;
    else if (m_advance->isChecked())
        m_recoveryMode = kModeAdvanceScan;
    return true;
}

// Returning true consumes the left-button release on the caption. Every other event goes to the
// base class filter.
bool CDlgFirstPageSelection::eventFilter(QObject* watched, QEvent* event) {
    // The red caption stands for the automatic choice: a click on it chooses it.
    if (watched == m_automaticLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_automatic->setChecked(true);
        return true;
    }
    return CWizardPage::eventFilter(watched, event);
}
