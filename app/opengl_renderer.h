// SPDX-License-Identifier: GPL-2.0-or-later
// "OpenGL": the window renderer that draws the frame as one textured quad (a BGRA texture with
// nearest filtering) in a QOpenGLWidget over the screen view, placed by the same layout as the
// software renderer. It needs a context with textures of at least 2048 pixels, the extensions
// "GL_ARB_texture_non_power_of_two" and "GL_EXT_bgra", a swap interval of 0 and a screen of at
// least 24 bits per pixel; whenever one of these is missing (or no context can be made at all) it
// draws through the software renderer it derives from, on the same view, and still calls itself
// "OpenGL". Every attachment decides afresh. The context is made and used on the GUI thread only.
//
// On Qt's offscreen platform a QOpenGLWidget cannot be made (it crashes in the backing store's
// flush), so the platform's name and a bare context decide before any widget is created.
#pragma once

#include <QPointer>
#include <QSurfaceFormat>
#include <cstdint>
#include <memory>

#include "app/gl_frame_view.h"
#include "app/software_renderer.h"

namespace app {

// What the renderer needs to know of the OpenGL of the host.
struct GlCapabilities {
    // A context could be made current (with the OpenGL 1.1 functions).
    bool context = false;
    int32_t maxTextureSize = 0;
    bool nonPowerOfTwo = false;
    bool bgra = false;
    // As read back from the context; 0 = presentation does not wait for the display.
    int32_t swapInterval = -1;
    // Bits per pixel of the screen that the view is on.
    int32_t screenDepth = 0;
};

class OpenGlRenderer : public SoftwareRenderer {
public:
    // The smallest texture size that holds every frame of the emulated adapters.
    static constexpr int32_t kMinTextureSize = 2048;
    // The fewest bits per pixel of a screen that Qt's OpenGL widget shows on: on a screen of 16
    // it draws into its framebuffer, but what reaches the screen stays black.
    static constexpr int32_t kMinScreenDepth = 24;

    OpenGlRenderer() = default;
    ~OpenGlRenderer() override;

    std::unique_ptr<emu::VideoRenderer> Clone() const override;
    const char* GetName() const override;
    // An OpenGL view over the attached view, or the software output when OpenGL cannot be used.
    bool InitOutput() override;
    // Drops either output; the next attachment tries OpenGL again.
    void ReleaseOutput() override;
    bool ClearOutput(const uint32_t* colour) override;
    QWidget* OutputWidget() const override;

    // OpenGL is in use (not the software fallback).
    bool DrawsWithOpenGl() const { return glView_ != nullptr; }

    // The surface format that the renderer asks for: the default one with swap interval 0.
    static QSurfaceFormat RequestedFormat();
    // Makes RequestedFormat the default, so that the windows that compose the OpenGL view do
    // not wait for the display either. The program calls it before it shows a window.
    static void RequestDefaultFormat();

protected:
    bool HasOutput() const override;
    bool ShowFrame() override;
    // The layout; while OpenGL draws, mouse movements are passed on unscaled.
    void ComputeLayout() override;
    // Asks the host's OpenGL (a bare context on an offscreen surface) what it offers; tests
    // replace the answers.
    virtual GlCapabilities ProbeOpenGl();

private:
    QPointer<GlFrameView> glView_;
    // OpenGL cannot be used on the attached view: the software output is in force.
    bool fallback_ = false;
};

}  // namespace app
