// SPDX-License-Identifier: GPL-2.0-or-later
// The output widget of the OpenGL renderer: a QOpenGLWidget over the screen view that clears to
// the border colour and draws the last frame handed to it as one quad, textured with the frame
// in its own BGRA byte order and filtered nearest, so that each pixel of a whole-multiple layout
// becomes an s x s block as in the software output. Like that output it covers the view and
// takes no mouse and no focus.
#pragma once

#include <QOpenGLWidget>

#include "app/frame_view.h"

class QOpenGLFunctions_1_1;

namespace app {

class GlFrameView : public QOpenGLWidget {
public:
    explicit GlFrameView(QWidget* view);
    ~GlFrameView() override;

    // The shown frame; after a change, MarkChanged has the texture loaded again.
    ShownFrame& Shown() { return shown_; }
    void MarkChanged() { textureStale_ = true; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void ReleaseTexture();

    ShownFrame shown_;
    // The context's notice that it goes, which releases the texture; cut by the destructor,
    // as the base class destroys the context after this class is gone.
    QMetaObject::Connection contextGone_;
    QOpenGLFunctions_1_1* gl_ = nullptr;
    unsigned int texture_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool textureStale_ = true;
};

}  // namespace app
