// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of presenting on the GUI thread: an emulation-like thread draws 640x200 CGA frames (at
// the CGA's aspect, every line changed) into the software renderer and commits 50 of them per
// second, waking the GUI thread at each frame end as the run loop does; the GUI thread runs a
// frame window with the main window's timer and presents at each wake into a view where the
// whole-multiple layout magnifies the picture twice (1280x800). Prints the GUI thread's CPU
// time as a share of one core, first with the timer alone and then presenting.
// Needs an X server: run it under xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96".
//
// Usage: present_bench [seconds per phase, default 5] [opengl]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "app/main_window.h"
#include "app/opengl_renderer.h"
#include "app/software_renderer.h"
#include "app/window_handle.h"
#include "gui/qt/qt_application.h"
#include "gui/qt/qt_frame_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 200;
// The CGA's default aspect: 640x200 becomes 640x451, twice 640x200 in whole multiples.
constexpr float kAspect = 1.4166666f;
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;
constexpr auto kFramePeriod = std::chrono::milliseconds(20);

const uint32_t kPalette[16] = {0xFF000000u, 0xFF0000AAu, 0xFF00AA00u, 0xFF00AAAAu,
                               0xFFAA0000u, 0xFFAA00AAu, 0xFFAA5500u, 0xFFAAAAAAu,
                               0xFF555555u, 0xFF5555FFu, 0xFF55FF55u, 0xFF55FFFFu,
                               0xFFFF5555u, 0xFFFF55FFu, 0xFFFFFF55u, 0xFFFFFFFFu};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Draws frame number n: 8-pixel cells of the palette moving one cell per frame, as scrolling
// text would, and marks every line drawn.
void DrawFrame(emu::VideoRenderer& renderer, int n) {
    for (int y = 0; y < kHeight; ++y) {
        uint32_t* row = renderer.rows[y];
        for (int x = 0; x < kWidth; ++x) {
            row[x] = kPalette[((x >> 3) + (y >> 3) + n) & 15];
        }
        renderer.MarkLineRendered(y);
    }
    renderer.CommitFrame(true, kAspect);
    renderer.InvalidateLines();
}

struct Phase {
    double cpuMs = 0;
    double wallMs = 0;
    int presented = 0;
    int committed = 0;
    uint64_t ticks = 0;
};

// A frame window (never shown) with the main window's timer, presenting at each wake.
class BenchWindow : public gui::qt::QtFrameWindow {
public:
    explicit BenchWindow(emu::VideoRenderer* renderer)
        : QtFrameWindow(0, 0, 320, 200, gui::kShowDefault), renderer_(renderer) {}

    bool OnCreate() override {
        AddTimer(app::MainWindow::kTimerPeriodMs, &OnTimer, 0);
        return true;
    }
    void OnWake() override {
        if (renderer_->Present(false)) {
            ++presented;
        }
    }
    static bool OnTimer(gui::Widget* window, uintptr_t, uintptr_t, uint64_t*) {
        auto* self = dynamic_cast<BenchWindow*>(window);
        ++self->ticks;
        // Nothing changed on the GUI thread: the timer's present finds nothing to do.
        self->OnWake();
        return true;
    }

    int presented = 0;
    uint64_t ticks = 0;

private:
    emu::VideoRenderer* renderer_;
};

// Runs the event loop for seconds with the window's timer; with draw, a thread commits frames
// at 50 per second meanwhile and wakes the window after each.
Phase RunPhase(BenchWindow& window, emu::VideoRenderer& renderer, double seconds, bool draw) {
    Phase phase;
    std::atomic<bool> stop = false;
    std::atomic<int> committed = 0;
    std::thread emulation;
    const int presentedBefore = window.presented;
    const uint64_t ticksBefore = window.ticks;
    if (draw) {
        emulation = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            for (int n = 0; !stop; ++n) {
                DrawFrame(renderer, n);
                ++committed;
                window.Wake();
                next += kFramePeriod;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // A loop of its own: quitting the application's loop would close the view.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpuStart = ThreadCpuMs();
    const auto wallStart = std::chrono::steady_clock::now();
    loop.exec();
    phase.cpuMs = ThreadCpuMs() - cpuStart;
    phase.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
            .count();
    stop = true;
    if (emulation.joinable()) {
        emulation.join();
    }
    phase.committed = committed;
    phase.presented = window.presented - presentedBefore;
    phase.ticks = window.ticks - ticksBefore;
    return phase;
}

void Report(const char* name, const Phase& phase) {
    std::printf(
        "%-22s %6.0f ms wall  %7.1f ms GUI CPU  %5.2f %% of a core  %4d committed  %4d "
        "presented  %4llu timer calls\n",
        name, phase.wallMs, phase.cpuMs, 100.0 * phase.cpuMs / phase.wallMs, phase.committed,
        phase.presented, static_cast<unsigned long long>(phase.ticks));
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    bool opengl = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "opengl") == 0) {
            opengl = true;
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: present_bench [seconds per phase] [opengl]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (opengl) {
        app::OpenGlRenderer::RequestDefaultFormat();
    }
    gui::qt::QtInstance application(argc, argv);

    QWidget view;
    view.setFixedSize(kViewWidth, kViewHeight);
    view.show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (view.windowHandle() == nullptr || !view.windowHandle()->isExposed()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "present_bench: the view was never shown\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    std::unique_ptr<app::SoftwareRenderer> renderer;
    if (opengl) {
        renderer = std::make_unique<app::OpenGlRenderer>();
    } else {
        renderer = std::make_unique<app::SoftwareRenderer>();
    }
    const int64_t handle = app::HandleOfWidget(&view);
    if (!renderer->AttachWindow(&handle) || !renderer->Resize(kWidth, kHeight, false)) {
        std::fprintf(stderr, "present_bench: the renderer did not attach\n");
        return 1;
    }
    renderer->SetAspectMode(1);
    DrawFrame(*renderer, 0);
    renderer->Present(true);
    const emu::OutputRect& d = renderer->Destination();
    std::printf("%s renderer%s, %dx%d frames in a %dx%d view at (%d,%d)-(%d,%d)\n",
                renderer->GetName(),
                opengl && !static_cast<app::OpenGlRenderer&>(*renderer).DrawsWithOpenGl()
                    ? " (drawing in software)"
                    : "",
                kWidth, kHeight, kViewWidth, kViewHeight, d.left, d.top, d.right, d.bottom);

    BenchWindow window(renderer.get());
    if (!window.CreateForInstance(&application)) {
        std::fprintf(stderr, "present_bench: the frame window was not created\n");
        return 1;
    }
    Report("timer alone", RunPhase(window, *renderer, seconds, false));
    Report("presenting 50 frames/s", RunPhase(window, *renderer, seconds, true));
    window.Destroy();
    return 0;
}
