/*
 * Adds a centred standard button box to a dialog's layout, wires its accepted and rejected signals
 * to the dialog's accept and reject, and returns the box.
 */
#include "ui/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>

namespace ui {

QDialogButtonBox* AddDialogButtons(QDialog* dialog, QBoxLayout* layout,
                                   QDialogButtonBox::StandardButtons buttons) {
    auto* box = new QDialogButtonBox(buttons, dialog);
    box->setCenterButtons(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    return box;
}

}  // namespace ui
