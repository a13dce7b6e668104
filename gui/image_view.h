// SPDX-License-Identifier: GPL-2.0-or-later
// The image view: a child control with a window of its own whose content its owner draws. On
// every paint it binds its own painter to its window, or to an off-screen buffer of its size
// when double buffering is on, and calls the owner's paint handler with that painter, already
// begun. The main window's screen view is one.
#pragma once

#include <memory>
#include <utility>

#include "gui/painter.h"
#include "gui/widget_base.h"

namespace gui {

class ImageView;

using ImagePaintFn = void (*)(ImageView* view, Painter* painter);

class ImageView : public virtual Control {
public:
    // Off by default; owners set it directly. When on, the view draws into an off-screen buffer
    // and copies it to the window in one step.
    virtual bool& DoubleBuffered() = 0;
};

class ImageViewBase : public virtual ImageView, public virtual ControlBase {
public:
    ImageViewBase() = default;
    // Sets the destroying flag first: no handler runs from then on.
    ~ImageViewBase() override;

    bool& DoubleBuffered() override { return doubleBuffered_; }

    // Calls the paint handler with the painter, unless a call is running already or the view is
    // being destroyed.
    void PaintContent(Painter* painter);

    // Assigned by the owner; null draws nothing.
    ImagePaintFn paintHandler = nullptr;

protected:
    bool Destroying() const { return destroying_; }
    void SetDestroying() { destroying_ = true; }
    Painter* ViewPainter() const { return painter_.get(); }
    // The platform's painter for the view's window; owned from then on.
    void SetViewPainter(std::unique_ptr<Painter> painter) { painter_ = std::move(painter); }

private:
    bool destroying_ = false;
    bool doubleBuffered_ = false;
    bool painting_ = false;
    std::unique_ptr<Painter> painter_;
};

}  // namespace gui
