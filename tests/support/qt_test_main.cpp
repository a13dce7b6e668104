// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the widget test programs: GoogleTest inside a QApplication. Without a platform
// chosen in the environment the tests run on Qt's offscreen platform, where QWidget::grab is
// pixel-exact; high-DPI scaling is off, as in the program, so a widget pixel is a screen pixel.
#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
