/*
 * Shows every modal message box titled with the program's name, or hands its text and buttons to a
 * stored responder function when one is set.
 */
#include "ui/message_box.h"

#include "ui/app_settings.h"

namespace ui {
namespace {
// A function-local static, built on first use and shared by both functions below.
MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}
}  // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon) {
    if (Responder()) return Responder()(text, buttons);
    QMessageBox box(icon, kApplicationName, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxResponder(MessageBoxResponder responder) { Responder() = std::move(responder); }

}  // namespace ui
