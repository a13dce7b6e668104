// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/gl_frame_view.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>

#include "app/opengl_renderer.h"

#ifndef GL_BGRA
// OpenGL headers limited to version 1.1 lack this name, as the BGRA pixel order became core only
// in version 1.2.
#define GL_BGRA 0x80E1
#endif

namespace app {

// Keeps the frame in a texture between paints and draws it as one quad. initializeGL resolves the
// OpenGL 1.1 functions and makes an empty texture for the current context; paintGL loads the
// picture only while textureStale_ is set, then draws it. The texture, its remembered size and the
// stale flag therefore belong to one context and start afresh with the next. ReleaseTexture runs
// when that context goes or when the widget is destroyed, whichever comes first.
GlFrameView::GlFrameView(QWidget* view) : QOpenGLWidget(view) {
    // The format must be set before the widget gets its context, and MakeOutputWidget already
    // shows the widget.
    setFormat(OpenGlRenderer::RequestedFormat());
    MakeOutputWidget(this);
}

GlFrameView::~GlFrameView() {
    QObject::disconnect(contextGone_);
    ReleaseTexture();
}

void GlFrameView::ReleaseTexture() {
    if (texture_ == 0 || gl_ == nullptr || context() == nullptr) {
        return;
    }
    // Neither caller can count on this context being current, and the texture can be deleted only
    // in the context it belongs to.
    makeCurrent();
    gl_->glDeleteTextures(1, &texture_);
    doneCurrent();
    texture_ = 0;
}

void GlFrameView::initializeGL() {
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(context());
    // Without the 1.1 functions gl_ stays null, and paintGL then draws nothing.
    if (gl_ == nullptr) {
        return;
    }
    // The texture dies with the context; a view moved to another window gets a new one.
    QObject::disconnect(contextGone_);
    contextGone_ =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseTexture(); });
    gl_->glGenTextures(1, &texture_);
    gl_->glBindTexture(GL_TEXTURE_2D, texture_);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // No picture has zero size, so the first paint takes the glTexImage2D path, which gives the
    // new texture its storage.
    textureWidth_ = 0;
    textureHeight_ = 0;
    textureStale_ = true;
}

void GlFrameView::paintGL() {
    if (gl_ == nullptr) {
        return;
    }
    const uint32_t border = shown_.border;
    gl_->glClearColor(static_cast<float>((border >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((border >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(border & 0xFF) / 255.0f, 1.0f);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    const QImage& image = shown_.image;
    if (image.isNull() || texture_ == 0) {
        return;
    }
    gl_->glBindTexture(GL_TEXTURE_2D, texture_);
    if (textureStale_) {
        // The frame's rows are packed 32-bit pixels, B, G, R, A in memory.
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (image.width() != textureWidth_ || image.height() != textureHeight_) {
            // Allocates storage for a new size; frames of the same size take the cheaper path
            // below, which only overwrites the pixels.
            gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_BGRA,
                              GL_UNSIGNED_BYTE, image.constBits());
            textureWidth_ = image.width();
            textureHeight_ = image.height();
        } else {
            gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_BGRA,
                                 GL_UNSIGNED_BYTE, image.constBits());
        }
        textureStale_ = false;
    }
    // Window pixels, y downwards, with the view's own size.
    gl_->glMatrixMode(GL_PROJECTION);
    gl_->glLoadIdentity();
    gl_->glOrtho(0, width(), height(), 0, -1, 1);
    gl_->glMatrixMode(GL_MODELVIEW);
    gl_->glLoadIdentity();
    gl_->glEnable(GL_TEXTURE_2D);
    // Texels replace the current colour instead of being multiplied by it.
    gl_->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const emu::OutputRect& d = shown_.destination;
    gl_->glBegin(GL_QUADS);
    // The first row loaded lies at t = 0 and is drawn at d.top, so the picture needs no flip.
    gl_->glTexCoord2f(0.0f, 0.0f);
    gl_->glVertex2i(d.left, d.top);
    gl_->glTexCoord2f(1.0f, 0.0f);
    gl_->glVertex2i(d.right, d.top);
    gl_->glTexCoord2f(1.0f, 1.0f);
    gl_->glVertex2i(d.right, d.bottom);
    gl_->glTexCoord2f(0.0f, 1.0f);
    gl_->glVertex2i(d.left, d.bottom);
    gl_->glEnd();
    gl_->glDisable(GL_TEXTURE_2D);
}

}  // namespace app
