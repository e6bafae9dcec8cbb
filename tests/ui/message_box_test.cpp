/*
 * Checks that a responder set with SetMessageBoxResponder answers ShowMessageBox in place of the
 * user, seeing its text and buttons, and that OpenAppSettings keeps its file under
 * XDG_CONFIG_HOME.
 */
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include "ui/app_settings.h"

TEST(MessageBox, ResponderAnswersInsteadOfTheUser) {
    QString seen;
    ui::SetMessageBoxResponder([&](const QString& text, QMessageBox::StandardButtons buttons) {
        seen = text;
        EXPECT_TRUE(buttons & QMessageBox::No);
        return QMessageBox::No;
    });
    EXPECT_EQ(ui::ShowMessageBox(nullptr, "Stop?", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(seen, "Stop?");
    // Clearing the responder with an empty function stops later tests from being answered by this
    // lambda, which holds a reference to seen.
    ui::SetMessageBoxResponder({});
}

TEST(AppSettings, LiveInThePrivateConfigurationFolder) {
    auto settings = ui::OpenAppSettings();
    EXPECT_TRUE(settings->fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_TRUE(settings->fileName().endsWith(
        "Valdor for Exchange Server last14/Valdor for Exchange Server.ini"));
}
