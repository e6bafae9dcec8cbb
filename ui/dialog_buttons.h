#pragma once
// The row of standard buttons centred under a dialog, bound to its accept
// and reject.

#include <QDialogButtonBox>

class QBoxLayout;
class QDialog;

namespace ui {

QDialogButtonBox* AddDialogButtons(QDialog* dialog, QBoxLayout* layout,
                                   QDialogButtonBox::StandardButtons buttons);

}  // namespace ui
