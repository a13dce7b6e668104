// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/emulator_application.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/opengl_renderer.h"
#include "app/test_geometry.h"
#include "app/ui_images.h"
#include "common/locale.h"

namespace app {

namespace {

// Written on the GUI thread after the main window was created and cleared when that application
// goes; read by the emulation thread, whose machine the application's window owns.
std::atomic<EmulatorApplication*> applicationInstance{nullptr};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The connection that found the X display open, kept until the Qt application has its own. An
// X server whose last client leaves resets itself (an Xvfb that xvfb-run started for the program
// alone does), and for that moment it refuses connections: Qt's, right after, failed and the
// program aborted.
xcb_connection_t* probeConnection = nullptr;

void ReleaseDisplayProbe() {
    if (probeConnection != nullptr) {
        xcb_disconnect(probeConnection);
        probeConnection = nullptr;
    }
}

bool XDisplayOpens() {
    if (!IsSet("DISPLAY")) {
        return false;
    }
    ReleaseDisplayProbe();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    if (opened) {
        probeConnection = connection;
    } else {
        xcb_disconnect(connection);
    }
    return opened;
}

// A compositor listens on the socket that WAYLAND_DISPLAY names: a path, or a name in
// XDG_RUNTIME_DIR. When it is not set at all, the Wayland client library connects to
// unsetName ("wayland-0"), and with a null unsetName nothing is tried.
bool WaylandDisplayOpens(const char* unsetName) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr) {
        name = unsetName;
    }
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    std::string path = name;
    if (path.front() != '/') {
        if (!IsSet("XDG_RUNTIME_DIR")) {
            return false;
        }
        path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return false;
    }
    const bool opened =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return opened;
}

// The signals that ask the program to end (kill's default, Ctrl+C in the terminal, the terminal
// closing). The handler only writes a byte into the pipe; the GUI thread then closes the main
// window as Exit does, so that the settings, the machine's settings and the drive list are saved.
// The handler is reset as it runs: the same signal again ends the program at once. A signal that the
// program was started to ignore (nohup, a background job) stays ignored.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kQuitSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];
int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    const ssize_t written = ::write(quitPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

// Closes a modal window as its own close button would: a dialog is rejected.
void CloseModal(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

// Once a quit signal has come nobody may be there to answer a box (the session ending, a service
// stopped): a box that the close opens (a settings file that could not be saved, say) is put on
// the standard error and dismissed, so that the program still ends.
void DismissBoxWhileQuitting() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        std::fprintf(stderr, "%s\n", box->text().toLocal8Bit().constData());
    }
    CloseModal(modal);
}

// Closes an open dialog first (its own event loop runs inside a command of the window), then the
// main window; without a main window the event loop ends.
void CloseForQuitSignal() {
    static QTimer* dismisser = nullptr;
    if (dismisser == nullptr) {
        dismisser = new QTimer(QCoreApplication::instance());
        QObject::connect(dismisser, &QTimer::timeout, &DismissBoxWhileQuitting);
        dismisser->start(100);
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        CloseModal(modal);
        QTimer::singleShot(50, &CloseForQuitSignal);
        return;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    EmulatorApplication* application = EmulatorApplication::Instance();
    gui::FrameWindow* window = application != nullptr ? application->GetMainWindow() : nullptr;
    if (window != nullptr && window->IsCreated()) {
        window->Close();
    } else {
        QCoreApplication::quit();
    }
}

// Catches the quit signals while it lives; the default handling comes back when it goes. It is
// made first of all, so that a signal that comes while the program starts (the display checked,
// the Qt application and the main window made) waits in the pipe until the event loop runs, and
// then closes the window as any other does.
class QuitSignals {
public:
    QuitSignals() {
        if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            quitPipe[0] = quitPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = &OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        // A signal that the starter left blocked (its children inherit that) would stay pending
        // for good; one it left ignored stays ignored.
        sigset_t caught;
        sigemptyset(&caught);
        for (size_t i = 0; i < kQuitSignalCount; ++i) {
            installed_[i] = ::sigaction(kQuitSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN &&
                            ::sigaction(kQuitSignals[i], &action, nullptr) == 0;
            if (installed_[i]) {
                sigaddset(&caught, kQuitSignals[i]);
            }
        }
        ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;
    ~QuitSignals() {
        if (quitPipe[0] < 0) {
            return;
        }
        for (size_t i = 0; i < kQuitSignalCount; ++i) {
            if (installed_[i]) {
                ::sigaction(kQuitSignals[i], &previous_[i], nullptr);
            }
        }
        ::close(quitPipe[0]);
        ::close(quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

private:
    struct sigaction previous_[kQuitSignalCount] = {};
    bool installed_[kQuitSignalCount] = {};
};

// Reads the quit pipe in the Qt application's event loops while it lives (it needs the
// application, which is made after the signals are caught).
class QuitSignalWatch {
public:
    QuitSignalWatch() {
        if (quitPipe[0] < 0) {
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            while (::read(quitPipe[0], &byte, 1) == 1) {
            }
            CloseForQuitSignal();
        });
    }
    QuitSignalWatch(const QuitSignalWatch&) = delete;
    QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;
    ~QuitSignalWatch() = default;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

EmulatorApplication::~EmulatorApplication() {
    EmulatorApplication* self = this;
    applicationInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

bool EmulatorApplication::CreateMainWindow(int* exitCode) {
    // The registry keeps the tables for the whole run.
    static const common::CLocale_Eng english;
    static const common::CLocale_Rus russian;
    common::CLocale::Register(0, &english);
    common::CLocale::Register(1, &russian);
    if (mainWindow_ == nullptr) {
        mainWindow_ = new MainWindow(0, 0, 800, 600, gui::kShowDefault);
        const std::unique_ptr<common::Bitmap> icon(LoadProgramIcon());
        mainWindow_->SetIcon(icon.get());
    }
    if (mainWindow_->GetMenuBar() == nullptr) {
        auto* menu = new MainMenu(GetMainWindow());
        if (!mainWindow_->SetMenuBar(menu)) {
            delete menu;
        }
    }
    const bool created = QtApplication::CreateMainWindow(exitCode);
    if (created) {
        applicationInstance.store(this, std::memory_order_release);
    }
    return created;
}

EmulatorApplication* EmulatorApplication::Instance() {
    return applicationInstance.load(std::memory_order_acquire);
}

bool WaitGuiIdle(int32_t polls) {
    EmulatorApplication* application = EmulatorApplication::Instance();
    return application == nullptr || application->WaitIdle(polls);
}

bool HasDisplay() {
    if (IsSet("QT_QPA_PLATFORM")) {
        // "name[:options]" entries separated by ';', tried in order.
        std::stringstream platforms(std::getenv("QT_QPA_PLATFORM"));
        std::string entry;
        while (std::getline(platforms, entry, ';')) {
            // Qt finds the platform plugin by its name in any case.
            std::string name = entry.substr(0, entry.find(':'));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "xcb") {
                if (XDisplayOpens()) {
                    return true;
                }
            } else if (name.rfind("wayland", 0) == 0) {
                if (WaylandDisplayOpens("wayland-0")) {
                    return true;
                }
            } else if (!name.empty()) {
                return true;
            }
        }
        return false;
    }
    return IsSet("DISPLAY") ? XDisplayOpens() : WaylandDisplayOpens(nullptr);
}

int RunProgram(int argc, char** argv) {
    const QuitSignals quitSignals;
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    // Before the Qt application exists; the arguments are not read by the program.
    OpenGlRenderer::RequestDefaultFormat();
    gui::qt::QtInstance instance(argc, argv);
    ReleaseDisplayProbe();
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && screen->depth() < kLeastScreenDepth) {
        std::fprintf(stderr, kScreenDepthMessage, screen->depth());
        return 1;
    }
    StartGeometryReport();
    int exitCode = -1;
    const QuitSignalWatch quitSignalWatch;
    EmulatorApplication application;
    if (application.Init(&exitCode, &instance)) {
        exitCode = application.Run();
        application.Done();
    }
    return exitCode;
}

}  // namespace app
