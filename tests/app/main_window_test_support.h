// SPDX-License-Identifier: GPL-2.0-or-later
// The program's application and main window in a test: a data folder of its own with the
// settings the test asks for, the window created as the program creates it, and helpers to find
// menu entries and to read the controller's input queue.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/emulator_application.h"
#include "app/host_outputs.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "gui/menu.h"

namespace app::test {

// Settings written to the data folder before the window reads them.
struct StartSettings {
    bool maximise = false;
    bool toolbar = true;
    bool autoStart = false;
    // The sound output: "No Sound" by default, so that no host device is opened.
    const char* sound = "No Sound";
    // The renderer by name; null keeps the catalogue's default.
    const char* renderer = nullptr;
};

class ProgramFixture : public ::testing::Test {
protected:
    void TearDown() override {
        // A run that was only pretended has no loop to stop.
        if (window != nullptr && window->core != nullptr && pretended_) {
            PretendStopped();
        }
        CloseWindow();
    }

    // Deletes the window as the program's end does.
    void CloseWindow() {
        application.Done();
        window = nullptr;
        menu = nullptr;
    }

    // Writes the settings and creates the main window; false when it was not created.
    bool Open(const StartSettings& start = {}) {
        {
            emu::AppSettings settings;
            AddHostOutputs(settings);
            settings.guiMaximizeOnStartup = start.maximise;
            settings.guiShowToolbar = start.toolbar;
            settings.guiAutoStartEmulation = start.autoStart;
            for (int i = 0; i < settings.SoundOutputCount(); ++i) {
                if (std::string(settings.GetSoundOutput(i)->GetName()) == start.sound) {
                    settings.SetDefaultSoundOutput(i);
                }
            }
            for (int i = 0; start.renderer != nullptr && i < settings.RendererCount(); ++i) {
                const emu::VideoRenderer* renderer = settings.GetRenderer(i);
                if (renderer != nullptr && std::string(renderer->GetName()) == start.renderer) {
                    settings.SetDefaultRenderer(i);
                }
            }
            if (!settings.Save()) {
                return false;
            }
        }
        return Reopen();
    }

    // Creates the main window with the settings on file: those Open wrote, or those the last
    // window saved; false when it was not created.
    bool Reopen() {
        int stale = 0;
        gui::qt::QtInstance::Get()->TakePendingQuit(&stale);
        int exitCode = 1;
        if (!application.Init(&exitCode, gui::qt::QtInstance::Get()) || exitCode != 0) {
            return false;
        }
        window = dynamic_cast<MainWindow*>(application.GetMainWindow());
        menu = window != nullptr ? window->Menu() : nullptr;
        return window != nullptr && menu != nullptr && window->core != nullptr;
    }

    // Makes the controller take host input as while a run shows the emulation screen, without
    // running the machine (the queue then keeps what was posted).
    void PretendRunning() {
        pretended_ = true;
        window->core->running = true;
        window->core->paused = false;
        window->core->consoleMode = false;
    }
    void PretendStopped() {
        window->core->running = false;
        window->core->paused = false;
        window->core->consoleMode = true;
    }
    // The entries posted since the buffer was last emptied.
    std::vector<uint16_t> Queued() const {
        const emu::InputBuffer& buffer = window->core->inputBuffer[window->core->inputIndex & 1];
        return std::vector<uint16_t>(buffer.entries, buffer.entries + buffer.count);
    }
    void ClearQueue() { window->core->inputBuffer[window->core->inputIndex & 1].count = 0; }

    emu::test::InstalledProgram program;
    EmulatorApplication application;
    MainWindow* window = nullptr;
    MainMenu* menu = nullptr;

private:
    bool pretended_ = false;
};

// The entry of a menu whose text id is textId, or null.
inline gui::MenuItem* EntryWithText(gui::MenuItem* menu, int textId) {
    for (int i = 0; menu != nullptr && i < menu->Count(); ++i) {
        if (menu->GetChild(i)->textId == textId) {
            return menu->GetChild(i);
        }
    }
    return nullptr;
}

// The entry of a menu whose caption is text, or null.
inline gui::MenuItem* EntryNamed(gui::MenuItem* menu, const char* text) {
    for (int i = 0; menu != nullptr && i < menu->Count(); ++i) {
        if (menu->GetChild(i)->text.CompareC(text) == 0) {
            return menu->GetChild(i);
        }
    }
    return nullptr;
}

// The menu's entries up to the model-built part, as text ids with -2 for a separator.
inline std::vector<int> OwnTextIds(gui::MenuItem* menu) {
    std::vector<int> ids;
    for (int i = 0; i < menu->Count(); ++i) {
        const gui::MenuItem* entry = menu->GetChild(i);
        if (entry->tag != 0) {
            break;
        }
        ids.push_back(entry->separator ? -2 : entry->textId);
    }
    return ids;
}

}  // namespace app::test
