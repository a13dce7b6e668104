// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of the main menu on the window's controller: the synchronisation switches, the
// renderer and sound choices, the machine and sub-model choices and the entries built from the
// controller's menu models.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/object_node.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "desktop_test_support.h"
#include "main_window_test_support.h"

namespace app {
namespace {

using test::EntryNamed;
using test::EntryWithText;
using test::ProgramFixture;

class RunCommandsTest : public ProgramFixture {};

// Every node of the controller's seven model trees.
void CollectNodes(common::ObjectNode* node, std::set<uintptr_t>& out) {
    for (int i = 0; node != nullptr && i < node->ChildCount(); ++i) {
        common::ObjectNode* child = node->Child(i);
        out.insert(reinterpret_cast<uintptr_t>(child));
        CollectNodes(child, out);
    }
}

// The tags of the model-built entries of a menu tree.
void CollectTags(gui::MenuItem* menu, std::vector<uintptr_t>& out) {
    for (int i = 0; menu != nullptr && i < menu->Count(); ++i) {
        gui::MenuItem* entry = menu->GetChild(i);
        if (entry->tag != 0) {
            out.push_back(entry->tag);
        }
        CollectTags(entry, out);
    }
}

TEST_F(RunCommandsTest, TheSynchronisationSwitchesSetPacing) {
    ASSERT_TRUE(Open());
    emu::EmulationControl* core = window->core;
    gui::MenuItem* sync = EntryWithText(menu->emulationMenu, 10);
    gui::MenuItem* fastInit = EntryWithText(menu->emulationMenu, 11);
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(fastInit, nullptr);
    EXPECT_TRUE(sync->checked);

    sync->Invoke(-1);
    EXPECT_FALSE(core->sync);
    EXPECT_FALSE(core->pacing);
    EXPECT_FALSE(sync->checked);
    sync->Invoke(-1);
    EXPECT_TRUE(core->sync);
    EXPECT_TRUE(core->pacing);

    // Fast initialisation on: pacing waits for the guest (the run loop switches it on).
    window->settings.EmuFastInit = false;
    fastInit->Invoke(-1);
    EXPECT_TRUE(window->settings.EmuFastInit);
    EXPECT_TRUE(core->fastInit);
    EXPECT_TRUE(fastInit->checked);
    core->pacing = false;
    // Off again while synchronised: pacing starts at once.
    fastInit->Invoke(-1);
    EXPECT_FALSE(core->fastInit);
    EXPECT_TRUE(core->pacing);
    // Off while not synchronised leaves pacing off.
    fastInit->Invoke(-1);
    sync->Invoke(-1);
    fastInit->Invoke(-1);
    EXPECT_FALSE(core->pacing);
}

TEST_F(RunCommandsTest, RendererAndSoundChoicesApplyOnlyWhileStopped) {
    ASSERT_TRUE(Open());
    emu::EmulationControl* core = window->core;
    ASSERT_EQ(window->settings.rendererIndex, 0);
    gui::MenuItem* opengl = menu->videoMenu->GetChild(1);
    gui::MenuItem* alsa = menu->soundMenu->GetChild(1);

    // Refused while running.
    core->running = true;
    menu->RefreshAll();
    EXPECT_FALSE(opengl->enabled);
    opengl->Invoke(-1);
    alsa->Invoke(-1);
    EXPECT_EQ(window->settings.rendererIndex, 0);
    EXPECT_EQ(window->settings.soundOutputIndex, 0);
    EXPECT_STREQ(core->screenRenderer->GetName(), "Software");
    core->running = false;
    menu->RefreshAll();

    // Stopped: applied; Start stays disabled until the next refresh.
    opengl->Invoke(-1);
    EXPECT_EQ(window->settings.rendererIndex, 1);
    EXPECT_STREQ(core->screenRenderer->GetName(), "OpenGL");
    EXPECT_STREQ(window->settings.EmuDefaultScreen.CStr(), "OpenGL");
    EXPECT_TRUE(opengl->checked);
    EXPECT_FALSE(menu->videoMenu->GetChild(0)->checked);
    // The entry follows at the command's end; the button waits for the next status refresh.
    EXPECT_TRUE(menu->startItem->enabled);
    EXPECT_FALSE(window->startButton->IsEnabled(false));
    window->UpdateCommandStates();
    EXPECT_TRUE(window->startButton->IsEnabled(false));

    alsa->Invoke(-1);
    EXPECT_EQ(window->settings.soundOutputIndex, 1);
    ASSERT_TRUE(core->soundOutput);
    EXPECT_STREQ(core->soundOutput->GetName(), "ALSA");
    auto* host = dynamic_cast<emu::HostSoundOutput*>(core->soundOutput.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->OwnerWindow() != 0, !host->NeedsNoWindow());
}

TEST_F(RunCommandsTest, AnotherSubModelOfTheCurrentMachineChangesOnlyTheSubModel) {
    ASSERT_TRUE(Open());
    gui::MenuItem* clones = menu->computerMenu->GetChild(2);
    ASSERT_EQ(clones->Count(), 7);
    clones->GetChild(0)->Invoke(-1);
    ASSERT_EQ(window->currentMachine, 2);
    ASSERT_TRUE(window->core->machine);
    EXPECT_TRUE(clones->checked);
    EXPECT_TRUE(clones->GetChild(0)->checked);
    std::vector<uintptr_t> before;
    CollectTags(menu, before);
    gui::MenuItem* firstModelEntry = nullptr;
    for (int i = 0; i < menu->computerMenu->Count(); ++i) {
        if (menu->computerMenu->GetChild(i)->tag != 0) {
            firstModelEntry = menu->computerMenu->GetChild(i);
            break;
        }
    }
    emu::PcMachine* machine = window->core->machine.get();

    clones->GetChild(4)->Invoke(-1);
    EXPECT_EQ(window->core->machine.get(), machine);
    EXPECT_EQ(machine->SetSubmodel(-1), 2);
    EXPECT_TRUE(clones->GetChild(4)->checked);
    EXPECT_FALSE(clones->GetChild(0)->checked);
    std::vector<uintptr_t> after;
    CollectTags(menu, after);
    EXPECT_EQ(after, before);
    if (firstModelEntry != nullptr) {
        EXPECT_EQ(firstModelEntry->tag, before.front());
    }
}

TEST_F(RunCommandsTest, AMachineSwitchRebuildsOnlyTheModelEntries) {
    ASSERT_TRUE(Open());
    std::vector<gui::MenuItem*> own;
    for (gui::PopupMenu* m : menu->ModelMenus()) {
        for (int i = 0; i < m->Count(); ++i) {
            if (m->GetChild(i)->tag == 0) {
                own.push_back(m->GetChild(i));
            }
        }
    }
    std::vector<uintptr_t> before;
    CollectTags(menu, before);
    ASSERT_FALSE(before.empty());

    EntryNamed(menu->computerMenu, "IBM PC/XT 5160")->Invoke(-1);
    ASSERT_EQ(window->currentMachine, 5);
    EXPECT_TRUE(EntryNamed(menu->computerMenu, "IBM PC/XT 5160")->checked);
    EXPECT_FALSE(EntryNamed(menu->computerMenu, "Qor PC/XT")->checked);

    // Every model entry now belongs to the new machine's trees...
    std::set<uintptr_t> nodes;
    for (int kind : {1, 3, 4, 5, 7, 10, 11}) {
        CollectNodes(window->core->GetMenu(kind), nodes);
    }
    std::vector<uintptr_t> after;
    CollectTags(menu, after);
    EXPECT_FALSE(after.empty());
    for (uintptr_t tag : after) {
        EXPECT_TRUE(nodes.count(tag) == 1);
    }
    // ... while the window's own entries are the same objects as before (but the drives menu,
    // which is built anew for the new machine's slots).
    std::vector<gui::MenuItem*> ownAfter;
    for (gui::PopupMenu* m : menu->ModelMenus()) {
        for (int i = 0; m != menu->drivesMenu && i < m->Count(); ++i) {
            if (m->GetChild(i)->tag == 0 && !m->GetChild(i)->separator) {
                ownAfter.push_back(m->GetChild(i));
            }
        }
    }
    for (gui::MenuItem* entry : ownAfter) {
        EXPECT_TRUE(std::find(own.begin(), own.end(), entry) != own.end());
    }
    EXPECT_EQ(menu->computerMenu->GetChild(0)->text.CompareC("Qor PC/XT"), 0);
    EXPECT_EQ(menu->videoMenu->GetChild(0)->value, 0);

    // Refused while running: nothing changes.
    window->core->running = true;
    EntryNamed(menu->computerMenu, "Qor PC/XT")->Invoke(-1);
    EXPECT_EQ(window->currentMachine, 5);
    window->core->running = false;
}

TEST_F(RunCommandsTest, AModelEntryActivatesItsNodeAndFollowsItsState) {
    ASSERT_TRUE(Open());
    // The "Ignore equal console strings" entry of the Settings menu is a check node bound to
    // the setting.
    gui::MenuItem* entry = nullptr;
    for (int i = 0; i < menu->settingsMenu->Count(); ++i) {
        if (menu->settingsMenu->GetChild(i)->textId == 39) {
            entry = menu->settingsMenu->GetChild(i);
        }
    }
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->tag, 0u);
    EXPECT_EQ(entry->handler, &MainWindow::OnModelNodeCommand);
    const bool before = window->settings.dbgIgnoreConsoleDupStr;
    EXPECT_EQ(entry->checked, before);
    entry->Invoke(-1);
    EXPECT_NE(window->settings.dbgIgnoreConsoleDupStr, before);
    EXPECT_EQ(entry->checked, !before);
    // A separator stands between the window's own entries and the model part.
    gui::MenuItem* languages = menu->settingsMenu->GetChild(3);
    EXPECT_EQ(languages->textId, 0);
    EXPECT_TRUE(menu->settingsMenu->GetChild(4)->separator);
}

// A model entry's actions reach into the machine's devices (the ES-184x keyboard's RUS and LAT
// items type a key): they run while the emulation thread is parked, and the machine runs on.
TEST_F(RunCommandsTest, AModelEntryActsWhileTheRunningMachineIsParked) {
    ASSERT_TRUE(Open());
    emu::EmulationControl* core = window->core;
    gui::MenuItem* entry = EntryWithText(menu->settingsMenu, 39);
    ASSERT_NE(entry, nullptr);
    auto* node = reinterpret_cast<common::ObjectNode*>(entry->tag);
    ASSERT_NE(node, nullptr);
    struct Probe {
        emu::EmulationControl* core;
        int calls = 0;
        int parked = 0;
    } probe{core};
    ASSERT_TRUE(node->AddCallAction(
        [](void* argument) -> uint8_t {
            auto* p = static_cast<Probe*>(argument);
            ++p->calls;
            p->parked += p->core->atSafePoint.load() ? 1 : 0;
            return 1;
        },
        &probe));

    core->Start(false, false);
    ASSERT_TRUE(test::WaitFor([&] { return core->loopActive.load() && !core->consoleMode; }));
    constexpr int kClicks = 20;
    for (int i = 0; i < kClicks; ++i) {
        entry->Invoke(-1);
    }
    EXPECT_EQ(probe.calls, kClicks);
    EXPECT_EQ(probe.parked, kClicks);
    EXPECT_EQ(core->holdCount.load(), 0);
    EXPECT_TRUE(test::WaitFor([&] { return !core->atSafePoint.load(); }));
    EXPECT_TRUE(core->running && !core->paused);

    // Paused and stopped, the command is carried out at once.
    core->Pause(false);
    entry->Invoke(-1);
    EXPECT_EQ(probe.calls, kClicks + 1);
    core->Resume();
    core->Stop();
    ASSERT_TRUE(test::WaitFor([&] { return !core->running.load(); }));
    entry->Invoke(-1);
    EXPECT_EQ(probe.calls, kClicks + 2);

    // Stopped at a break before the first instruction, the command is carried out too.
    core->Start(true, true);
    ASSERT_TRUE(test::WaitFor([&] { return core->loopActive.load(); }));
    entry->Invoke(-1);
    EXPECT_EQ(probe.calls, kClicks + 3);
    EXPECT_EQ(core->holdCount.load(), 0);
    core->Stop();
    EXPECT_TRUE(test::WaitFor([&] { return !core->running.load(); }));
}

}  // namespace
}  // namespace app
