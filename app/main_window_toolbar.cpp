// SPDX-License-Identifier: GPL-2.0-or-later
// The toolbar (Start, Pause and Stop, with separators, and the status panel of the drive
// indicators) and the screen view below it.
#include <cmath>

#include "app/main_window.h"
#include "gui/qt/qt_window.h"
#include "gui/units.h"

namespace app {

namespace {

// Alignments of the child layout: the top edge across the whole width, the rest of the client
// area, and in a row with a minimum and a starting width.
constexpr int32_t kAlignTop = 3;
constexpr int32_t kAlignFill = 6;
constexpr int32_t kAlignFlow = 15;
// The toolbar strip: 7.2 mm high.
constexpr int32_t kToolbarHeightTenths = 72;
// The status panel's width at 96 dots per inch.
constexpr int32_t kStatusPanelWidth = 460;

// The view the renderers present into; its paint goes to the main window.
class ScreenView : public gui::qt::QtControl {
public:
    ScreenView() : gui::qt::QtControl(0, 0, 0, 0, kAlignFill, true) {}

    bool OnPaint(gui::Painter* painter, const gui::Rect*, const gui::Rect*,
                 gui::Rect* measure) override {
        return measure == nullptr && MainWindow::OnScreenPaint(this, painter);
    }
};

int32_t StatusPanelWidth() {
    const gui::ScreenMetrics& metrics = gui::Metrics();
    if (!metrics.read) {
        return kStatusPanelWidth;
    }
    return static_cast<int32_t>(
        std::lround(kStatusPanelWidth * static_cast<double>(metrics.resolutionX) / 96.0));
}

}  // namespace

bool MainWindow::BuildToolbar() {
    int32_t width = 0;
    int32_t height = kToolbarHeightTenths;
    gui::MetricToPixels(&width, &height, gui::kUnitTenthMillimetres);
    auto* bar = new gui::qt::QtPanel(0, 0, 0, height, kAlignTop, settings.guiShowToolbar);
    if (!AddChild(bar)) {
        delete bar;
        return false;
    }
    toolbar = bar;
    auto* status = new gui::qt::QtPanel(0, 0, StatusPanelWidth(), 0, kAlignFlow, true);
    if (!toolbar->AddChild(status)) {
        delete status;
        return false;
    }
    statusPanel = status;
    return true;
}

void MainWindow::SetButtonPressed(gui::Control*, bool) {}

bool MainWindow::BuildScreenView() {
    auto* view = new ScreenView;
    if (!AddChild(view)) {
        delete view;
        return false;
    }
    view->SetEraseBackground(false);
    view->MouseHandler() = OnScreenMouse;
    screenView = view;
    return true;
}

}  // namespace app
