// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the tests of the drives menu, the media and state commands, the language entries
// and the About box: an answer for the next modal dialog (Qt's file dialog, message box or a
// toolkit dialog) and what a message box showed, a machine with the drive slots a test asks for,
// and a program window whose machine the test runs, stopped again before the window goes.
#pragma once

// The emulator's headers go first: Qt defines "slots" as a word of its own.
#include "emu/control/control_test_support.h"
#include "main_window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace app::test {

// Calls answer with the first modal window that opens while the object lives (the check runs
// on the GUI thread every few milliseconds, inside the dialog's own loop).
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                return;
            }
            timer_.stop();
            answered_ = true;
            answer_(modal);
        });
        timer_.start(5);
    }
    bool Answered() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// What a message box showed.
struct BoxSeen {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Notes in seen what the message box modal shows, then clicks its button; the test fails where
// modal is not a message box.
inline void NoteAndClick(QWidget* modal, QMessageBox::StandardButton button, BoxSeen* seen) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen->text = box->text().toStdString();
    seen->caption = box->windowTitle().toStdString();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    box->button(button)->click();
}

// A test machine with the drive slots of each class that the test gives, and with or without
// entries in its own drive menu (kind 11).
class SlotMachine : public emu::test::ControlMachine {
public:
    SlotMachine(int floppies, int hardDisks, int carts, int cds, bool driveEntries)
        : floppies_(floppies),
          hardDisks_(hardDisks),
          carts_(carts),
          cds_(cds),
          driveEntries_(driveEntries) {}

    bool CreateSubsystems() override {
        if (!ControlMachine::CreateSubsystems()) {
            return false;
        }
        drives->SetFloppyCount(floppies_);
        drives->SetHardDiskCount(hardDisks_);
        drives->SetCartCount(carts_);
        drives->SetCdCount(cds_);
        return true;
    }
    void BuildMenu(emu::EmuObjectNode* menu, int kind) override {
        if (kind != 11 || driveEntries_) {
            ControlMachine::BuildMenu(menu, kind);
        }
    }

private:
    int floppies_;
    int hardDisks_;
    int carts_;
    int cds_;
    bool driveEntries_;
};

// A text of the program as UTF-8.
inline std::string Utf8(const common::WideString& text) {
    return QString::fromUtf16(text.WStr(), text.Length()).toStdString();
}

// Waits, handling events, until done() holds or the time runs out; whether it held.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A program window whose machine the test runs: Start starts it, and a run still going is
// stopped before the window goes.
class RunningProgramFixture : public ProgramFixture {
protected:
    void TearDown() override {
        if (window != nullptr && window->core != nullptr && window->core->running) {
            window->core->Stop();
        }
        ProgramFixture::TearDown();
    }
    // Starts the machine; whether its run loop came up.
    bool Start() {
        window->core->Start(false, false);
        return WaitFor([&] { return window->core->loopActive.load(); });
    }
};

}  // namespace app::test
