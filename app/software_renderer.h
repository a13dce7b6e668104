// SPDX-License-Identifier: GPL-2.0-or-later
// "Software": the window renderer that draws with the CPU. Its output is a FrameView over the
// screen view; each presentation copies the frame into it, with its place and the border
// colour, and the view paints it scaled nearest-neighbour. Everything runs on the GUI thread
// except Resize, CommitFrame and Reset, which touch no widget off it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/frame_view.h"
#include "emu/host/window_renderer.h"

namespace app {

class SoftwareRenderer : public emu::WindowRenderer {
public:
    SoftwareRenderer() = default;
    ~SoftwareRenderer() override;

    std::unique_ptr<emu::VideoRenderer> Clone() const override;
    const char* GetName() const override;
    // A FrameView over the attached view; false without a view.
    bool InitOutput() override;
    void ReleaseOutput() override;
    bool ClearOutput(const uint32_t* colour) override;

    // The widget that shows the output (tests grab it); null without one.
    virtual QWidget* OutputWidget() const;

protected:
    bool IsWindowAlive() const override;
    bool ReadClientRect(emu::OutputRect* rect) const override;
    bool HasOutput() const override;
    bool ShowFrame() override;
    bool OnWindowThread() const override;

    // The attached view while it exists.
    QWidget* View() const;
    // Copies the frame, its place and the border colour into shown.
    void FillShown(ShownFrame& shown) const;
    // Deletes an output widget (later, when called off the GUI thread).
    static void DropWidget(QWidget* widget);

private:
    mutable QPointer<QWidget> view_;
    QPointer<FrameView> output_;
};

}  // namespace app
