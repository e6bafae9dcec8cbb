#pragma once
// The six options of the Settings command, kept in the settings file as
// "CZorvaneAdvanceSettingDlg<n>/Check<n>" for n = 1 to 6.

#include <QDialog>
#include <array>

class QCheckBox;

class CDlgSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCount = 6;

    explicit CDlgSettings(QWidget* parent = nullptr);

    // The caller seeds them before the dialog runs; OK writes them back and
    // into the settings file.
    std::array<bool, kCount> m_options{};

    // Check box of option n (1 to 6).
    QCheckBox* Check(int n) const;

    // Option n as the settings file holds it (false when absent).
    static bool ReadOption(int n);

    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::array<QCheckBox*, kCount> m_checks{};
};
