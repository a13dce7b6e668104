// SPDX-License-Identifier: GPL-2.0-or-later
// The program on an X server (run under xvfb-run): where its window opens, "Qor PC/XT" started
// from the menu showing its BIOS banner with the speed in the caption, Pause and Stop, the
// picture of a paused machine in a resized window, the program ended by a signal, and the program
// itself without a display, on a screen it cannot draw on, and on a server it is alone on.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/software_renderer.h"
#include "gui/button.h"
#include "gui/qt/qt_button.h"
#include "main_window_test_support.h"
#include "program_launch.h"

namespace app {
namespace {

using test::ProgramFixture;

class ProgramX11Test : public ProgramFixture {
protected:
    // Runs the event loop until done() holds or ms have passed; whether it held.
    static bool WaitFor(const std::function<bool()>& done, int ms) {
        return test::WaitFor(done, ms, 10);
    }
    QWidget* View() const {
        return dynamic_cast<gui::qt::QtWidget*>(window->screenView)->NativeWindow();
    }
    // The screen view as the user sees it (the renderer's output over it).
    QImage ViewPicture() const {
        QWidget* view = View();
        return view->screen()->grabWindow(view->winId()).toImage();
    }
    // Pixels of the picture that are not black.
    static int LitPixels(const QImage& image) {
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                lit += (image.pixel(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
            }
        }
        return lit;
    }
    std::string Caption() const { return window->GetTitle().CStr(); }
};

TEST_F(ProgramX11Test, TheWindowOpensCentredAt800By600) {
    ASSERT_TRUE(Open({.maximise = false}));
    window->Show(true);
    ASSERT_TRUE(WaitFor([this] { return window->NativeWindow()->isVisible(); }, 5000));
    const QRect frame = window->NativeWindow()->geometry();
    EXPECT_EQ(frame.size(), QSize(800, 600));
    // On the 1280 x 1024 screen of the test's X server.
    EXPECT_EQ(frame.topLeft(), QPoint(240, 212));
}

// "Maximize window on startup" with "Auto-start emulation" and the OpenGL renderer: the machine's
// OpenGL output is made before the window is first shown. Made in the shown window, it made Qt
// create the window anew, which dropped the maximised state before the desktop had applied it
// (the window stayed at 800 x 600).
TEST_F(ProgramX11Test, AutoStartedOpenGlOutputKeepsTheWindowItWasShownIn) {
    ASSERT_TRUE(Open({.maximise = true, .autoStart = true, .renderer = "OpenGL"}));
    ASSERT_TRUE(window->core->running);
    window->Show(true);
    ASSERT_TRUE(WaitFor([this] { return View()->isVisible(); }, 5000));
    const WId shown = window->NativeWindow()->winId();
    // Frames are presented for a while.
    QTest::qWait(1500);
    EXPECT_NE(View()->findChild<QOpenGLWidget*>(), nullptr);
    EXPECT_EQ(window->NativeWindow()->winId(), shown);
    EXPECT_TRUE(window->NativeWindow()->windowState() & Qt::WindowMaximized);
    window->core->Stop();
}

TEST_F(ProgramX11Test, StartShowsTheBiosBannerPauseHoldsStopBlackens) {
    ASSERT_TRUE(Open({.maximise = false}));
    window->Show(true);
    ASSERT_TRUE(WaitFor([this] { return View()->isVisible(); }, 5000));
    menu->startItem->Invoke(-1);
    ASSERT_TRUE(window->core->running);
    EXPECT_FALSE(menu->startItem->enabled);
    EXPECT_TRUE(menu->stopItem->enabled);
    EXPECT_TRUE(menu->pauseItem->enabled);

    // Within about a second the caption carries the status text with the speed.
    ASSERT_TRUE(WaitFor([this] { return Caption().find("Speed=") != std::string::npos; }, 3000))
        << Caption();
    EXPECT_EQ(Caption().rfind("QOR/XT Emulator - Qor PC/XT (", 0), 0u) << Caption();

    // The BIOS writes its banner: text on the screen. The picture is kept for a person.
    ASSERT_TRUE(WaitFor([this] { return LitPixels(ViewPicture()) > 2000; }, 5000));
    QTest::qWait(500);
    const QImage banner = ViewPicture();
    EXPECT_TRUE(banner.save(QDir(QDE_TEST_OUTPUT_DIR).filePath("qor_pc_xt_banner.png")));

    // Pause holds the machine and checks its entry; Pause again resumes.
    auto* pauseButton = dynamic_cast<gui::PushButton*>(window->pauseButton);
    ASSERT_NE(pauseButton, nullptr);
    EXPECT_TRUE(pauseButton->IsEnabled(false));
    menu->pauseItem->Invoke(-1);
    EXPECT_TRUE(window->core->paused);
    EXPECT_TRUE(menu->pauseItem->checked);
    EXPECT_TRUE(pauseButton->IsChecked());
    // The toolbar's button does the same.
    dynamic_cast<gui::qt::QtPushButton*>(pauseButton)->OnClick();
    EXPECT_FALSE(window->core->paused);
    EXPECT_FALSE(menu->pauseItem->checked);
    EXPECT_FALSE(pauseButton->IsChecked());

    // Stop: the machine's screen goes black, the console shows, Start applies again.
    menu->stopItem->Invoke(-1);
    EXPECT_FALSE(window->core->running);
    EXPECT_TRUE(window->core->consoleMode);
    EXPECT_TRUE(menu->startItem->enabled);
    EXPECT_FALSE(menu->stopItem->enabled);
    EXPECT_TRUE(window->startButton->IsEnabled(false));
    EXPECT_FALSE(window->stopButton->IsEnabled(false));
    auto* screen = dynamic_cast<SoftwareRenderer*>(window->core->screenRenderer);
    ASSERT_NE(screen, nullptr);
    if (QWidget* output = screen->OutputWidget()) {
        EXPECT_EQ(LitPixels(output->grab().toImage()), 0);
    }
}

// A paused machine draws no frame, and the screen view under the renderer's output is not asked
// to paint when the window is resized: the timer's presentation alone must lay the picture out
// for the new size, or a window made smaller shows it cut at the right and bottom.
TEST_F(ProgramX11Test, AWindowResizedWhilePausedShowsTheWholePicture) {
    ASSERT_TRUE(Open({.maximise = false}));
    window->Show(true);
    ASSERT_TRUE(WaitFor([this] { return View()->isVisible(); }, 5000));
    QTest::qWait(500);
    menu->startItem->Invoke(-1);
    auto* screen = dynamic_cast<SoftwareRenderer*>(window->core->screenRenderer);
    ASSERT_NE(screen, nullptr);
    // The BIOS banner is shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            return screen->Destination().Width() > 0 && screen->OutputWidget() != nullptr &&
                   LitPixels(screen->OutputWidget()->grab().toImage()) > 2000;
        },
        5000));
    menu->pauseItem->Invoke(-1);
    ASSERT_TRUE(window->core->paused);

    for (const QSize size : {QSize(520, 400), QSize(1000, 700)}) {
        SCOPED_TRACE(size.width());
        window->NativeWindow()->resize(size);
        // The picture as the layout places it in the view's present size.
        const auto wanted = [&] {
            const emu::OutputRect client{0, 0, View()->width(), View()->height()};
            return emu::ComputeWindowLayout(client, screen->width, screen->height,
                                            screen->FrameAspect(), screen->AspectMode())
                .destination;
        };
        EXPECT_TRUE(WaitFor(
            [&] {
                return window->NativeWindow()->size() == size &&
                       screen->Destination() == wanted() && screen->OutputWidget() != nullptr &&
                       screen->OutputWidget()->geometry() == View()->rect();
            },
            2000))
            << "view " << View()->width() << "x" << View()->height() << ", picture "
            << screen->Destination().left << "-" << screen->Destination().right;
    }
    window->core->Stop();
}

// The program started in a folder of its own with an empty home, on the test's X server; it
// keeps its settings beside itself (outside /usr and /opt).
class ProgramSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        dir = QDir(root.path());
        ASSERT_TRUE(dir.mkpath("home") && dir.mkpath("data"));
        geometry = dir.filePath("geometry.txt");
        programCopy = test::CopyProgram(dir);
        ASSERT_FALSE(programCopy.isEmpty());
    }
    void TearDown() override { test::StopProgram(program); }
    // What the program inherits from the process that starts it.
    enum class Inherited {
        kDefaults,
        kHangUpIgnored,       // as nohup starts it
        kQuitSignalsBlocked,  // as a starter that takes its signals through signalfd leaves them
    };
    // Starts it and waits for its window.
    void Start(Inherited inherited) {
        ASSERT_NO_FATAL_FAILURE(Launch(inherited));
        // The window is up once it has reported its menu bar.
        ASSERT_TRUE(test::WaitFor([&] { return QFile(geometry).size() > 0; }, 60000, 50))
            << "no window";
        QTest::qWait(500);
    }
    // Starts it without waiting.
    void Launch(Inherited inherited) {
        // A first start: no settings files yet.
        for (const char* file : {"geometry.txt", "bin/qordorvaemu.ini", "bin/settings/qor_xt.ini",
                                 "bin/settings/pc_xt.drv"}) {
            QFile::remove(dir.filePath(file));
        }
        program.setProcessEnvironment(test::ProgramEnvironment(dir, geometry));
        program.setWorkingDirectory(root.path());
        if (inherited == Inherited::kHangUpIgnored) {
            program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        } else if (inherited == Inherited::kQuitSignalsBlocked) {
            program.setChildProcessModifier([] {
                sigset_t quit;
                sigemptyset(&quit);
                for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
                    sigaddset(&quit, signal);
                }
                ::sigprocmask(SIG_BLOCK, &quit, nullptr);
            });
        }
        program.start(programCopy, {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // Signals the program while it runs (never a process id of 0, which names the whole group).
    bool Signal(int signal) {
        const auto pid = static_cast<pid_t>(program.processId());
        return program.state() == QProcess::Running && pid > 0 && ::kill(pid, signal) == 0;
    }
    // Whether it ended by itself, as Exit ends it, and wrote its three settings files.
    void ExpectClosedAndSaved(int signal) {
        ASSERT_TRUE(program.waitForFinished(60000)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_TRUE(QFile::exists(dir.filePath("bin/qordorvaemu.ini"))) << signal;
        EXPECT_TRUE(QFile::exists(dir.filePath("bin/settings/qor_xt.ini"))) << signal;
        EXPECT_TRUE(QFile::exists(dir.filePath("bin/settings/pc_xt.drv"))) << signal;
    }

    QTemporaryDir root;
    QDir dir;
    QString geometry;
    QString programCopy;
    QProcess program;
};

// A signal that asks the program to end (kill's default, Ctrl+C, the terminal closing) closes
// the window as Exit does: the settings, the machine's settings and the drive list are written,
// here for the first time. Without that the choices of the whole session were lost.
TEST_F(ProgramSignalTest, AQuitSignalClosesTheWindowAndSavesTheSettings) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Start(Inherited::kDefaults);
        ASSERT_TRUE(Signal(signal));
        ExpectClosedAndSaved(signal);
    }
}

// A close that cannot save (a file in the place of the settings folder) opens a box; after a
// quit signal nobody answers it, so it goes to the standard error and the program still ends,
// where it waited for SIGKILL.
TEST_F(ProgramSignalTest, AQuitSignalEndsTheProgramWhenTheSettingsCannotBeSaved) {
    QFile blocker(dir.filePath("bin/settings"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start(Inherited::kDefaults);
    ASSERT_TRUE(Signal(SIGTERM));
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program waits for a box to be answered";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(program.readAllStandardError().contains("could not be saved"));
}

// The X server held by another client (a grab): a client that connects meanwhile waits for its
// connection to be set up until the server is released, as a program on a slow or distant
// display waits while it starts.
class HeldServer {
public:
    HeldServer() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_grab_server(connection_);
        // The grab has been served once a reply sent after it came.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        held_ = xcb_connection_has_error(connection_) == 0;
    }
    ~HeldServer() { xcb_disconnect(connection_); }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    bool Held() const { return held_; }
    void Release() {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    bool held_ = false;
};

// Whether the process holds a socket (its connection to the X server; its other files are the
// standard pipes).
bool HoldsSocket(pid_t pid) {
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) {
            return true;
        }
    }
    return false;
}

// A quit signal that comes while the program is still starting, here while it waits for the X
// server to take its first connection, ends it once it has started, as one that comes later
// does: the settings are written. It was killed by the signal and wrote nothing.
TEST_F(ProgramSignalTest, AQuitSignalWhileStartingEndsTheProgramOnceStarted) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        HeldServer server;
        ASSERT_TRUE(server.Held());
        ASSERT_NO_FATAL_FAILURE(Launch(Inherited::kDefaults));
        const auto pid = static_cast<pid_t>(program.processId());
        // No Qt event loop here while the server is held: the test's own connection waits too.
        for (int i = 0; i < 400 && program.state() == QProcess::Running && !HoldsSocket(pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(HoldsSocket(pid)) << "the program never connected";
        ASSERT_TRUE(Signal(signal));
        server.Release();
        ASSERT_NO_FATAL_FAILURE(ExpectClosedAndSaved(signal));
    }
}

// Started with the quit signals blocked (a starter that takes its own through signalfd blocks
// them, and its children inherit that), the program still answers them. They stayed pending,
// and the program ran on until it was killed.
TEST_F(ProgramSignalTest, AQuitSignalIsAnsweredWhenTheStarterBlockedIt) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Start(Inherited::kQuitSignalsBlocked);
        ASSERT_TRUE(Signal(signal));
        ASSERT_NO_FATAL_FAILURE(ExpectClosedAndSaved(signal));
    }
}

// Started to ignore the terminal's hang-up (nohup), the program goes on when it comes.
TEST_F(ProgramSignalTest, AnIgnoredHangUpStaysIgnored) {
    Start(Inherited::kHangUpIgnored);
    ASSERT_TRUE(Signal(SIGHUP));
    EXPECT_FALSE(program.waitForFinished(1500));
    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(Signal(SIGTERM));
    ExpectClosedAndSaved(SIGTERM);
}

TEST(ProgramWithoutDisplayTest, SaysSoAndEndsWithOne) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(environment);
    program.start(QDE_PROGRAM, {"--any", "arguments"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(), std::string(kNoDisplayMessage) + "\n");
}

// The display check's connection stays open until the Qt application has its own. An X server
// whose last client leaves resets itself, refusing connections meanwhile: on an Xvfb started for
// the program alone the check's own disconnect did that, and Qt's connection right after failed
// (the program aborted in about one start of six). The server gives a new client the lowest free
// client slot: a connection made after the check finds the slot that the check took still taken.
TEST(ProgramDisplayCheckTest, KeepsTheServersClientSlotTakenAfterward) {
    const auto slotOfNewClient = [] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const uint32_t base = xcb_connection_has_error(connection) == 0
                                  ? xcb_get_setup(connection)->resource_id_base
                                  : 0;
        xcb_disconnect(connection);
        return base;
    };
    const QProcessEnvironment keep = QProcessEnvironment::systemEnvironment();
    qunsetenv("QT_QPA_PLATFORM");
    const uint32_t freeSlot = slotOfNewClient();
    ASSERT_NE(freeSlot, 0u);
    ASSERT_TRUE(HasDisplay());
    EXPECT_NE(slotOfNewClient(), freeSlot);
    if (keep.contains("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", keep.value("QT_QPA_PLATFORM").toLocal8Bit());
    }
}

// On a screen of 8 bits a pixel Qt draws nothing: the program says so and ends with 1, where it
// crashed in its first paint.
TEST(ProgramDisplayCheckTest, AnEightBitScreenIsRefusedWithAMessage) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.start("xvfb-run", {"-a", "-s", "-screen 0 640x480x8", QDE_PROGRAM});
    ASSERT_TRUE(program.waitForStarted(10000)) << "xvfb-run";
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program is still running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(
        program.readAllStandardError().contains("QORDorvaEmu: the screen has 8 bits per pixel"));
}

}  // namespace
}  // namespace app
