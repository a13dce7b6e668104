// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_application.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <thread>

#include "common/system.h"
#include "gui/menu.h"
#include "gui/qt/qt_frame_window.h"

namespace gui::qt {
namespace {

// Before the application exists: one widget pixel is one screen pixel at any resolution.
int& WithoutHighDpiScaling(int& argc) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    return argc;
}

QMetaObject::Connection aboutToBlock;

}  // namespace

// QtInstance

QtInstance::QtInstance(int& argc, char** argv) : QApplication(WithoutHighDpiScaling(argc), argv) {
    // The loop ends when the main window is destroyed, not when the last window closes.
    setQuitOnLastWindowClosed(false);
    SetMenuMirror(&menus_);
}

QtInstance::~QtInstance() {
    SetIdleTarget(nullptr, nullptr);
    if (GetMenuMirror() == &menus_) {
        SetMenuMirror(nullptr);
    }
}

QtInstance* QtInstance::Get() {
    return dynamic_cast<QtInstance*>(QCoreApplication::instance());
}

bool QtInstance::notify(QObject* receiver, QEvent* event) {
    // Other threads' event loops (the audio thread's) deliver here too; only the GUI thread may
    // read the idle target, which the GUI thread alone sets.
    if (QThread::currentThread() == thread() && idle_ != nullptr) {
        idle_->Reset();
        drainCount_->fetch_add(1, std::memory_order_relaxed);
    }
    return QApplication::notify(receiver, event);
}

void QtInstance::SetIdleTarget(common::ManualResetEvent* idle, std::atomic<int>* drainCount) {
    QObject::disconnect(aboutToBlock);
    idle_ = idle;
    drainCount_ = drainCount;
    if (idle == nullptr) {
        return;
    }
    // Set when the loop is about to wait for events; every delivered event resets it.
    aboutToBlock = QObject::connect(QAbstractEventDispatcher::instance(thread()),
                                    &QAbstractEventDispatcher::aboutToBlock, [this] {
                                        if (idle_ != nullptr) {
                                            idle_->Set();
                                        }
                                    });
}

void QtInstance::PostQuit(int code) {
    if (QThread::currentThread()->loopLevel() > 0) {
        exit(code);
        return;
    }
    quitPending_ = true;
    quitCode_ = code;
}

bool QtInstance::TakePendingQuit(int* code) {
    if (!quitPending_) {
        return false;
    }
    quitPending_ = false;
    *code = quitCode_;
    return true;
}

void PostQuit(int code) {
    if (QtInstance* instance = QtInstance::Get()) {
        instance->PostQuit(code);
    } else {
        QCoreApplication::exit(code);
    }
}

// QtApplication

QtApplication::QtApplication(FrameWindow* mainWindow)
    : mainWindow_(dynamic_cast<QtFrameWindow*>(mainWindow)) {
    common::PlatformInit();
}

bool QtApplication::Init(int* exitCode, QtInstance* instance) {
    instance_ = instance;
    return CreateMainWindow(exitCode);
}

bool QtApplication::CreateMainWindow(int* exitCode) {
    *exitCode = -1;
    if (instance_ == nullptr) {
        return false;
    }
    if (mainWindow_ == nullptr) {
        mainWindow_ = new QtFrameWindow(0, 0, 320, 200, kShowDefault);
    }
    if (mainWindow_->GetMenuBar() == nullptr) {
        auto* bar = new MenuBar(mainWindow_);
        if (!mainWindow_->SetMenuBar(bar)) {
            delete bar;
            Done();
            return false;
        }
    }
    if (!mainWindow_->CreateForInstance(instance_)) {
        Done();
        return false;
    }
    *exitCode = 0;
    return true;
}

int QtApplication::Run() {
    QtInstance* instance = instance_ != nullptr ? instance_ : QtInstance::Get();
    if (mainWindow_ == nullptr || instance == nullptr) {
        return -1;
    }
    mainWindow_->Show(true);
    idle_.Set();
    instance->SetIdleTarget(&idle_, &drainCount_);
    idleLive_.store(true);
    int code = 0;
    if (!instance->TakePendingQuit(&code)) {
        code = instance->exec();
    }
    idleLive_.store(false);
    instance->SetIdleTarget(nullptr, nullptr);
    idle_.Set();
    return code;
}

void QtApplication::Done() {
    // A thread waiting for the idle GUI is released first.
    idle_.Set();
    idleLive_.store(false);
    delete mainWindow_;
    mainWindow_ = nullptr;
}

void QtApplication::Quit() {
    if (mainWindow_ != nullptr) {
        mainWindow_->Destroy();
    }
}

FrameWindow* QtApplication::GetMainWindow() {
    return mainWindow_;
}

bool QtApplication::WaitIdle(int polls) {
    if (polls == 0) {
        return true;
    }
    // No loop that runs for a moment after four quick looks: nothing to wait for.
    int absentReads = 0;
    while (!idleLive_.load()) {
        if (++absentReads >= 4) {
            if (!idleLive_.load()) {
                return true;
            }
            // The loop has just started: wait while it still handles events.
            while (true) {
                if (!idleLive_.load()) {
                    return true;
                }
                drainCount_.store(0);
                std::this_thread::yield();
                if (idle_.WaitFor(1) || drainCount_.load() == 0) {
                    return true;
                }
                if (polls != -1 && --polls < 1) {
                    return false;
                }
            }
        }
    }
    while (idleLive_.load()) {
        std::this_thread::yield();
        if (idle_.WaitFor(1)) {
            return true;
        }
        if (polls != -1 && --polls < 1) {
            return false;
        }
    }
    return true;
}

}  // namespace gui::qt
