// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/image_view.h"

#include "gui/painter.h"

namespace gui {

// Runs the owner's paint handler at most one call deep, and no longer once the view is being
// destroyed.
ImageViewBase::~ImageViewBase() {
    destroying_ = true;
    SuppressEvents();
}

void ImageViewBase::PaintContent(Painter* painter) {
    if (painting_) {
        return;
    }
    painting_ = true;
    if (paintHandler != nullptr && !destroying_) {
        paintHandler(this, painter);
    }
    painting_ = false;
}

}  // namespace gui
