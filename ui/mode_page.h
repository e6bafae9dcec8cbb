#pragma once
// The recovery wizard's second page: automatic recovery or the advance scan.

#include "ui/recovery_wizard.h"

class QLabel;
class QRadioButton;

// The recovery modes the engine knows.
constexpr int kModeAutomatic = 0;
constexpr int kModeAdvanceScan = 2;

class CDlgFirstPageSelection : public CWizardPage {
    Q_OBJECT
public:
    explicit CDlgFirstPageSelection(QWidget* parent = nullptr);

    void OnSetActive() override;
    // Finish: records the chosen mode.
    bool validatePage() override;

    int RecoveryMode() const { return m_recoveryMode; }

    QRadioButton* AutomaticChoice() const { return m_automatic; }
    QRadioButton* AdvanceChoice() const { return m_advance; }
    QLabel* AutomaticLabel() const { return m_automaticLabel; }
    QLabel* AutomaticHelpLink() const { return m_automaticHelp; }
    QLabel* AdvanceHelpLink() const { return m_advanceHelp; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRadioButton* m_automatic;
    QLabel* m_automaticLabel;
    QLabel* m_automaticHelp;
    QRadioButton* m_advance;
    QLabel* m_advanceHelp;
    int m_recoveryMode = kModeAutomatic;
};
