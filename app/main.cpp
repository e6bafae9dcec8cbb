// Valdor for Exchange Server: recovers the mailboxes of damaged Exchange
// databases.

#include <QApplication>

#include "app/termination_signals.h"
#include "app/valdor_app.h"

int main(int argc, char** argv) {
    // A logout or shutdown ends the program through its normal exit, which
    // removes the recovered mail it wrote.
    CatchTerminationSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Valdor for Exchange Server"));
    CValdorExchengeMigrationApp app;
    if (!app.InitInstance()) return 1;
    const int result = QApplication::exec();
    const int ending = app.ExitInstance();
    return ending != 0 ? ending : result;
}
