/*
 * Opens the per-user INI settings file named by the organisation and application constants.
 */
#include "ui/app_settings.h"

namespace ui {

std::unique_ptr<QSettings> OpenAppSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisationName,
                                       kApplicationName);
}

}  // namespace ui
