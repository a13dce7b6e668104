// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the test programs that need a real X server (an Xvfb with Mesa's OpenGL): GoogleTest
// inside the window toolkit's application instance on the xcb platform, with high-DPI scaling
// off. Without a reachable display Qt falls back to its offscreen platform, and the program skips
// (exit code 77) with a message, or fails under CI=true. HOME and the XDG folders point into a
// temporary folder of the program's own (support/private_home.h).
#include <QApplication>
#include <QtGlobal>
#include <cstdio>
#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

#include <gtest/gtest.h>

#include "gui/qt/qt_application.h"
#include "support/private_home.h"

#ifdef __SANITIZE_ADDRESS__
namespace {

// Keeps every shared library loaded now mapped until the process ends. Mesa's OpenGL driver is
// unloaded with the X connection when the application instance ends; what it still points at
// from its own data would then count as leaked, in frames of a module that can be neither named
// nor suppressed.
void PinLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* list) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(list)->push_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
    const test_support::PrivateHome home;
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
    const int result = RUN_ALL_TESTS();
#ifdef __SANITIZE_ADDRESS__
    PinLoadedLibraries();
#endif
    return result;
}
