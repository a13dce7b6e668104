// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/opengl_renderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QScreen>
#include <QWidget>

#include "app/gl_frame_view.h"

namespace app {

namespace {

// Platforms on which no OpenGL widget can be made.
bool PlatformHasNoOpenGl() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

// Teardown is called here as well as in the base destructor because virtual calls made now still
// reach this class's ReleaseOutput; once the base destructor runs, they resolve to the
// SoftwareRenderer versions, which do not touch glView_.
OpenGlRenderer::~OpenGlRenderer() {
    Teardown();
}

std::unique_ptr<emu::VideoRenderer> OpenGlRenderer::Clone() const {
    return std::make_unique<OpenGlRenderer>();
}

const char* OpenGlRenderer::GetName() const {
    return "OpenGL";
}

QSurfaceFormat OpenGlRenderer::RequestedFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    return format;
}

void OpenGlRenderer::RequestDefaultFormat() {
    QSurfaceFormat::setDefaultFormat(RequestedFormat());
}

GlCapabilities OpenGlRenderer::ProbeOpenGl() {
    GlCapabilities caps;
    // The early returns hand back the defaults, whose context of false is enough to send
    // InitOutput to the software output.
    if (QGuiApplication::instance() == nullptr || PlatformHasNoOpenGl()) {
        return caps;
    }
    QOpenGLContext context;
    context.setFormat(RequestedFormat());
    if (!context.create()) {
        return caps;
    }
    QOffscreenSurface surface;
    // The surface takes the format the context really got, which may differ from the requested
    // one, so that the two match for makeCurrent.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return caps;
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(&context);
    // Without the 1.1 functions the defaults stay, but control still reaches doneCurrent.
    if (gl != nullptr) {
        caps.context = true;
        GLint size = 0;
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        caps.maxTextureSize = size;
        caps.nonPowerOfTwo = context.hasExtension("GL_ARB_texture_non_power_of_two");
        caps.bgra = context.hasExtension("GL_EXT_bgra");
        caps.swapInterval = context.format().swapInterval();
        // No screen at all gives a depth of 0, which fails the kMinScreenDepth test in InitOutput.
        const QScreen* screen =
            View() != nullptr ? View()->screen() : QGuiApplication::primaryScreen();
        caps.screenDepth = screen != nullptr ? screen->depth() : 0;
    }
    context.doneCurrent();
    return caps;
}

bool OpenGlRenderer::InitOutput() {
    if (!fallback_ && View() != nullptr) {
        const GlCapabilities caps = ProbeOpenGl();
        // One miss is enough: textures of 16384 and both extensions on a 16-bit screen still fail,
        // as 16 < 24, and the software output is used.
        if (caps.context && caps.maxTextureSize >= kMinTextureSize && caps.nonPowerOfTwo &&
            caps.bgra && caps.screenDepth >= kMinScreenDepth) {
            // A context that waits for the display would pace the presentation: the status
            // line reports it, also while the software output draws.
            SetVsync(caps.swapInterval != 0);
            if (!GetVsync(false)) {
                glView_ = new GlFrameView(View());
                clearOutput_ = true;
                return true;
            }
        }
    }
    // The result doubles as the mode: when the software output cannot start either, fallback_ is
    // false and HasOutput goes by glView_ alone.
    fallback_ = SoftwareRenderer::InitOutput();
    clearOutput_ = true;
    return fallback_;
}

void OpenGlRenderer::ReleaseOutput() {
    DropWidget(glView_);
    // Off the GUI thread DropWidget only schedules the deletion, so the QPointer would not be null
    // yet and has to be cleared by hand.
    glView_ = nullptr;
    SoftwareRenderer::ReleaseOutput();
    fallback_ = false;
}

bool OpenGlRenderer::HasOutput() const {
    return fallback_ ? SoftwareRenderer::HasOutput() : glView_ != nullptr;
}

QWidget* OpenGlRenderer::OutputWidget() const {
    return fallback_ ? SoftwareRenderer::OutputWidget() : glView_.data();
}

bool OpenGlRenderer::ClearOutput(const uint32_t* colour) {
    if (fallback_) {
        return SoftwareRenderer::ClearOutput(colour);
    }
    if (glView_ == nullptr) {
        return false;
    }
    ShownFrame& shown = glView_->Shown();
    // Taken before the changes below, because shown refers to the view's own frame and is altered
    // in place.
    const ShownFrame::Layout before = shown.GetLayout();
    shown.image = QImage();
    shown.border = *colour;
    RepaintOutput(glView_, client_, before, shown);
    return true;
}

bool OpenGlRenderer::ShowFrame() {
    if (fallback_) {
        return SoftwareRenderer::ShowFrame();
    }
    // Outside the fallback glView_ must exist here; unlike ClearOutput, this method does not test
    // it.
    ShownFrame& shown = glView_->Shown();
    const ShownFrame::Layout before = shown.GetLayout();
    FillShown(shown);
    glView_->MarkChanged();
    RepaintOutput(glView_, client_, before, shown);
    return true;
}

void OpenGlRenderer::ComputeLayout() {
    // The base layout runs first so that the factors of 1.0 have the last word; in the fallback
    // its own factors stand.
    SoftwareRenderer::ComputeLayout();
    if (!fallback_) {
        scaleX_ = 1.0;
        scaleY_ = 1.0;
    }
}

}  // namespace app
