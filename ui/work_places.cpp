/*
 * Reads the wizard's temporary-folder history from the application settings. It keeps keys that
 * are exactly the prefix, or the prefix followed by a number, and drops blank values. The result
 * is in childKeys order, with repeats removed.
 */
#include "ui/work_places.h"

#include <algorithm>

#include "ui/app_settings.h"
#include "ui/path_text.h"

namespace ui {

std::vector<std::string> RememberedTempFolders() {
    const auto settings = OpenAppSettings();
    settings->beginGroup(QString::fromLatin1(kTempFolderHistorySection));
    const QString prefix = QString::fromLatin1(kTempFolderHistoryPrefix);
    std::vector<std::string> folders;
    // The entries prefix0, prefix1, ... and the last text, under the prefix.
    for (const QString& key : settings->childKeys()) {
        bool numbered = false;
        if (!key.startsWith(prefix)) continue;
        if (key != prefix) key.mid(prefix.size()).toUInt(&numbered);
        if (key != prefix && !numbered) continue;
        const QString text = settings->value(key).toString().trimmed();
        if (text.isEmpty()) continue;
        const std::string folder = PathBytes(text);
        // A linear search keeps the first occurrence of each folder after trimming and byte
        // conversion.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

}  // namespace ui
