// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the test programs that need a real X server (an Xvfb with Mesa's OpenGL): GoogleTest
// inside the window toolkit's application instance on the xcb platform, with high-DPI scaling
// off. Without a reachable display Qt falls back to its offscreen platform, and the program skips
// (exit code 77) with a message, or fails under CI=true.
#include <QApplication>
#include <QtGlobal>
#include <cstdio>

#include <gtest/gtest.h>

#include "gui/qt/qt_application.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ::testing::InitGoogleTest(&argc, argv);
    gui::qt::QtInstance application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        const bool ci = qgetenv("CI") == "true";
        std::printf("No X display could be had (run the program under xvfb-run): %s\n",
                    ci ? "failed, as CI=true" : "skipped");
        return ci ? 1 : 77;
    }
    return RUN_ALL_TESTS();
}
