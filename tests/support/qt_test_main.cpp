// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the widget test programs: GoogleTest inside the toolkit's application instance.
// Without a platform chosen in the environment the tests run on Qt's offscreen platform, where
// QWidget::grab is pixel-exact; high-DPI scaling is off, as in the program, so a widget pixel is
// a screen pixel. HOME and the XDG folders point into a temporary folder of the program's own
// (support/private_home.h).
#include <QtGlobal>

#include <gtest/gtest.h>

#include "gui/qt/qt_application.h"
#include "support/private_home.h"

int main(int argc, char** argv) {
    const test_support::PrivateHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    gui::qt::QtInstance application(argc, argv);
    return RUN_ALL_TESTS();
}
