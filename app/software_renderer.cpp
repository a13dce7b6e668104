// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/software_renderer.h"

#include "app/window_handle.h"

namespace app {

// For an OpenGlRenderer this is the second Teardown, after the one in the derived destructor, so
// Teardown must tolerate being called again.
SoftwareRenderer::~SoftwareRenderer() {
    Teardown();
}

std::unique_ptr<emu::VideoRenderer> SoftwareRenderer::Clone() const {
    return std::make_unique<SoftwareRenderer>();
}

const char* SoftwareRenderer::GetName() const {
    return "Software";
}

// The widget is looked up again when the QPointer was cleared by its destruction or when window_
// now names another one; otherwise the cached one serves.
QWidget* SoftwareRenderer::View() const {
    const int64_t handle = window_;
    if (view_ == nullptr || HandleOfWidget(view_) != handle) {
        view_ = WidgetOfHandle(handle);
    }
    return view_;
}

bool SoftwareRenderer::IsWindowAlive() const {
    return View() != nullptr;
}

bool SoftwareRenderer::ReadClientRect(emu::OutputRect* rect) const {
    const QWidget* view = View();
    if (view == nullptr) {
        // On failure rect is left untouched.
        return false;
    }
    *rect = emu::OutputRect{0, 0, view->width(), view->height()};
    return true;
}

bool SoftwareRenderer::OnWindowThread() const {
    return OnGuiThread();
}

bool SoftwareRenderer::InitOutput() {
    QWidget* view = View();
    if (view == nullptr) {
        return false;
    }
    // A repeated call replaces the earlier output instead of stacking a second view over it.
    DropWidget(output_);
    output_ = new FrameView(view);
    clearOutput_ = true;
    return true;
}

void SoftwareRenderer::DropWidget(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    // Qt widgets may be destroyed only on the GUI thread; elsewhere deleteLater leaves that to the
    // widget's event loop, so the widget can outlive this call.
    if (OnGuiThread()) {
        delete widget;
    } else {
        widget->deleteLater();
    }
}

void SoftwareRenderer::ReleaseOutput() {
    DropWidget(output_);
    output_ = nullptr;
}

bool SoftwareRenderer::HasOutput() const {
    return output_ != nullptr;
}

QWidget* SoftwareRenderer::OutputWidget() const {
    return output_;
}

bool SoftwareRenderer::ClearOutput(const uint32_t* colour) {
    if (output_ == nullptr) {
        return false;
    }
    ShownFrame& shown = output_->Shown();
    const ShownFrame::Layout before = shown.GetLayout();
    shown.image = QImage();
    shown.border = *colour;
    RepaintOutput(output_, client_, before, shown);
    return true;
}

void SoftwareRenderer::FillShown(ShownFrame& shown) const {
    // The frame is taken at its own size; where it appears is carried separately by destination_.
    // OpenGlRenderer::ShowFrame fills its view through here too, so both outputs get the same
    // data.
    shown.Take(pixels_.get(), width, height);
    shown.destination = destination_;
    shown.border = borderColour_;
}

bool SoftwareRenderer::ShowFrame() {
    // Needs an output: output_ is used without the null test that ClearOutput makes.
    ShownFrame& shown = output_->Shown();
    const ShownFrame::Layout before = shown.GetLayout();
    FillShown(shown);
    RepaintOutput(output_, client_, before, shown);
    return true;
}

}  // namespace app
