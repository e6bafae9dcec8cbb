// Valdor for Exchange Server: recovers the mailboxes of damaged Exchange
// databases.

#include <QApplication>

#include "app/valdor_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Valdor for Exchange Server"));
    CValdorExchengeMigrationApp app;
    if (!app.InitInstance()) return 1;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
