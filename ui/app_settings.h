#pragma once
// Where the program keeps its settings: an INI file in the user's
// configuration folder, with the sections and entry names it has always used.

#include <QSettings>
#include <QString>

#include <memory>

namespace ui {

inline const QString kOrganisationName = QStringLiteral("Valdor for Exchange Server last14");
inline const QString kApplicationName = QStringLiteral("Valdor for Exchange Server");

// A new handle on the program's settings file.
std::unique_ptr<QSettings> OpenAppSettings();

}  // namespace ui
