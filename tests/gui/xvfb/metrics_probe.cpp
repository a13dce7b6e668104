// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the screen metrics that a program's first frame window reads on the X display it is
// started on: "metrics <resolution x> <resolution y> <metric x> <metric y>".
#include <QtGlobal>
#include <cstdio>

#include "gui/qt/qt_application.h"
#include "gui/qt/qt_frame_window.h"
#include "gui/units.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    gui::qt::QtInstance application(argc, argv);
    gui::qt::QtFrameWindow frame(0, 0, 0, 0, gui::kShowNormal);
    const gui::ScreenMetrics& metrics = gui::Metrics();
    std::printf("metrics %d %d %d %d\n", metrics.resolutionX, metrics.resolutionY, metrics.metricX,
                metrics.metricY);
    return 0;
}
