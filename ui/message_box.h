#pragma once
// Every modal message box of the program goes through here, so that a test
// can answer it instead of a user.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace ui {

// Shows text (as plain text) in a modal message box titled with the program's
// name and returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(
    QWidget* parent, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::Icon icon = QMessageBox::Information);

// Answers every message box instead of showing it, while set; an empty
// function shows them again. Tests use it.
using MessageBoxResponder =
    std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

}  // namespace ui
