// SPDX-License-Identifier: GPL-2.0-or-later
// The toolbar (Start, Pause and Stop, each followed by a separator, and the status panel of the
// drive indicators) and the screen view below it.
#include <cmath>

#include "app/main_window.h"
#include "app/ui_images.h"
#include "common/locale.h"
#include "gui/button.h"
#include "gui/image_view.h"
#include "gui/qt/qt_button.h"
#include "gui/qt/qt_image_view.h"
#include "gui/units.h"

namespace app {

namespace {

// Alignments of the child layout: the left edge, the top edge across the whole width, the rest
// of the client area, and in a row with a minimum and a starting width.
constexpr int32_t kAlignLeft = 1;
constexpr int32_t kAlignTop = 3;
constexpr int32_t kAlignFill = 6;
constexpr int32_t kAlignFlow = 15;
constexpr int32_t kEdgeNone = 0;
constexpr int32_t kEdgeEtched = 3;
// The toolbar strip: 7.2 mm high.
constexpr int32_t kToolbarHeightTenths = 72;
// The status panel's width at 96 dots per inch.
constexpr int32_t kStatusPanelWidth = 460;
// The layout hides Pause and its separator first when the toolbar is too narrow.
constexpr int32_t kHideFirst = 4;

int32_t StatusPanelWidth() {
    const gui::ScreenMetrics& metrics = gui::Metrics();
    if (!metrics.read) {
        return kStatusPanelWidth;
    }
    return static_cast<int32_t>(
        std::lround(kStatusPanelWidth * static_cast<double>(metrics.resolutionX) / 96.0));
}

void PaintScreen(gui::ImageView* view, gui::Painter* painter) {
    MainWindow::OnScreenPaint(view, painter);
}

}  // namespace

bool MainWindow::BuildToolbar() {
    const int32_t barRect[4] = {0, 0, 0, kToolbarHeightTenths};
    auto* bar = new gui::qt::QtFramePanel(barRect, kAlignTop, kEdgeEtched, settings.guiShowToolbar,
                                          gui::kUnitTenthMillimetres);
    if (!AddChild(bar)) {
        delete bar;
        return false;
    }
    toolbar = bar;
    struct ButtonSpec {
        int textId;
        common::Bitmap* (*image)();
        gui::ClickFn click;
        gui::Control* MainWindow::*field;
        bool enabled;
        int32_t hidePriority;
    };
    const ButtonSpec kButtons[] = {
        {7, LoadStartImage, OnStartButton, &MainWindow::startButton, true, 0},
        {9, LoadPauseImage, OnPauseButton, &MainWindow::pauseButton, false, kHideFirst},
        {8, LoadStopImage, OnStopButton, &MainWindow::stopButton, false, 0},
    };
    for (const ButtonSpec& spec : kButtons) {
        // A minimum width of 8 mm, 16 mm to start with.
        const int32_t rect[4] = {8, 0, 16, 0};
        auto* button =
            new gui::qt::QtPushButton(rect, common::CLocale::GetText(spec.textId),
                                      gui::kCommandNone, kAlignFlow, true, gui::kUnitMillimetres);
        button->ClickCallback() = spec.click;
        button->UserData() = reinterpret_cast<uintptr_t>(this);
        button->SetFlat(true);
        button->SetFocusable(false);
        button->SetImage(spec.image());
        button->SetEnabled(spec.enabled);
        button->SetHidePriority(spec.hidePriority);
        if (!toolbar->AddChild(button)) {
            delete button;
            return false;
        }
        this->*spec.field = button;
        auto* separator = new gui::qt::QtFramePanel(0, 0, 2, 0, kAlignLeft, kEdgeEtched, true);
        separator->SetSides(true, false, false, false);
        separator->SetHidePriority(spec.hidePriority);
        if (!toolbar->AddChild(separator)) {
            delete separator;
            return false;
        }
    }
    auto* status =
        new gui::qt::QtFramePanel(0, 0, StatusPanelWidth(), 0, kAlignFlow, kEdgeNone, true);
    if (!toolbar->AddChild(status)) {
        delete status;
        return false;
    }
    statusPanel = status;
    return true;
}

void MainWindow::SetButtonPressed(gui::Control* button, bool pressed) {
    if (auto* push = dynamic_cast<gui::PushButton*>(button); push != nullptr) {
        if (push->IsChecked() != pressed) {
            push->SetChecked(pressed);
        }
    }
}

bool MainWindow::BuildScreenView() {
    auto* view = new gui::qt::QtImageView(0, 0, 0, 0, kAlignFill, true);
    view->paintHandler = PaintScreen;
    view->MouseHandler() = OnScreenMouse;
    if (!AddChild(view)) {
        delete view;
        return false;
    }
    screenView = view;
    return true;
}

}  // namespace app
