// SPDX-License-Identifier: GPL-2.0-or-later
// FreeDOS through the whole emulation control, headless: a controller made from the catalogue,
// the floppy mounted with the debugger's MOUNT command, the boot run unpaced to the prompt, a
// snapshot saved with SAVE and loaded with LOAD into a fresh controller, where the prompt still
// answers VER typed through the host-input queue. Machine switches while running: each model
// picked next boots and reloads its own state, and the menus are the new model's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/control/console_command.h"
#include "emu/control/emulation_control.h"
#include "emu/control/run_control_support.h"
#include "emu/control/screen_text.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/cpu/cpu_device.h"
#include "emu/machines/boot/writable_copy.h"
#include "emu/machines/pc_xt_machine.h"
#include "support/shared_material.h"

namespace emu::test {
namespace {

bool WaitForScreen(EmulationControl& control, const std::string& text, int limitMs) {
    for (int t = 0; t < limitMs; t += 20) {
        if (ScreenText(control).find(text) != std::string::npos) {
            return true;
        }
        common::SleepMs(20);
    }
    return false;
}

// AUTOEXEC.BAT has cleared the screen and the A:\> prompt stands alone on the top line.
bool WaitForPrompt(EmulationControl& control, int limitMs) {
    for (int t = 0; t < limitMs; t += 20) {
        if (ScreenText(control).rfind("A:\\>\n", 0) == 0) {
            return true;
        }
        common::SleepMs(20);
    }
    return false;
}

// Keys of the keyboard device through the host-input queue, with time for the guest.
void Type(EmulationControl& control, const std::string& keys) {
    for (char k : keys) {
        control.PostKey(static_cast<uint8_t>(k), true);
        common::SleepMs(40);
        control.PostKey(static_cast<uint8_t>(k), false);
        common::SleepMs(40);
    }
}

// A controller for the catalogue's first machine that runs unpaced.
EmulationControl* CreateUnpaced(AppSettings& settings) {
    EmulationControl* core = settings.CreateCore(0);
    if (core != nullptr) {
        core->sync = false;
    }
    return core;
}

TEST(FreeDosControllerTest, BootsFromAMountedFloppyAndAnswersAfterASnapshotLoad) {
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    InstalledProgram folders;
    // A copy of its own, which the guest may write to.
    WritableCopy(floppy, "dos.img");
    AppSettings settings;

    EmulationControl* first = CreateUnpaced(settings);
    ASSERT_NE(first, nullptr);
    ASSERT_STREQ(first->machine->name.CStr(), "Qor PC/XT");
    EXPECT_EQ(RunLine(*first, "MOUNT dos.img"),
              std::vector<std::string>{
                  "Done: File \"dos.img\" successfully mounted to drive FirstDrive"});
    ASSERT_NE(first->GetDrive(0), nullptr);
    EXPECT_FALSE(first->GetDrive(0)->IsReadOnly());
    RunLine(*first, "START");
    ASSERT_TRUE(first->running);
    ASSERT_FALSE(first->consoleMode);
    ASSERT_TRUE(WaitForPrompt(*first, 120000)) << ScreenText(*first);

    const std::vector<std::string> saved = RunLine(*first, "SAVE");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().rfind("State saved to file", 0), 0u) << saved.back();
    settings.RemoveCore(first);

    EmulationControl* second = CreateUnpaced(settings);
    ASSERT_NE(second, nullptr);
    const std::vector<std::string> loaded = RunLine(*second, "LOAD");
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back().rfind("State loaded from file", 0), 0u) << loaded.back();
    ASSERT_TRUE(second->running);
    if (second->paused) {
        RunLine(*second, "START");
    }
    if (second->consoleMode) {
        RunLine(*second, "START");
    }
    ASSERT_FALSE(second->consoleMode);
    ASSERT_TRUE(WaitForPrompt(*second, 10000)) << ScreenText(*second);
    // Keys are typed in host time: paced, a key is held as long as a user would hold it
    // (unpaced, the guest would see it held for seconds and repeat it).
    second->sync = true;
    second->pacing = true;
    Type(*second, "VER\r");
    EXPECT_TRUE(WaitForScreen(*second, "FreeCom version", 20000)) << ScreenText(*second);
    settings.RemoveCore(second);
}

// The processor's object block with "_ENBL" 0: a machine that took it would run a processor
// that missed its start (its memory links gone at the next stop and start). The load is refused
// with a line naming the processor, and a stop and start afterwards boots the floppy again.
TEST(FreeDosControllerTest, ASnapshotThatSwitchesOffTheProcessorIsRefused) {
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    InstalledProgram folders;
    WritableCopy(floppy, "dos.img");
    AppSettings settings;
    EmulationControl* control = CreateUnpaced(settings);
    ASSERT_NE(control, nullptr);
    RunLine(*control, "MOUNT dos.img");
    RunLine(*control, "START");
    ASSERT_TRUE(WaitForPrompt(*control, 120000)) << ScreenText(*control);
    ASSERT_EQ(RunLine(*control, "SAVE").back().rfind("State saved to file", 0), 0u);

    const std::string file = folders.D() + "states/qor_xt.sav";
    std::vector<uint8_t> bytes = test_support::ReadFileBytes(file);
    const std::vector<uint8_t> head = BlockMarker(0xF0, "CPU 8086/88");
    const size_t at = FindBytes(bytes, head);
    ASSERT_NE(at, std::string::npos);
    // "_VER" (11 bytes), then "_ENBL": F8h, a name record of 5 characters, 40h, the value.
    const size_t enable = at + head.size() + 11;
    ASSERT_EQ(bytes[enable], 0xF8);
    ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(enable) + 5,
                          bytes.begin() + static_cast<long>(enable) + 10),
              "_ENBL");
    ASSERT_EQ(bytes[enable + 11], 1);
    bytes[enable + 11] = 0;
    test_support::WriteFileBytes(file, bytes);

    const std::vector<std::string> loaded = RunLine(*control, "LOAD");
    EXPECT_NE(std::find(loaded.begin(), loaded.end(),
                        "[ERROR] CPU 8086/88: saved state switches off this part of the machine"),
              loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(),
                        "[ERROR] Error while loading state from file \"qor_xt.sav\" (incorrect "
                        "version or format)"),
              loaded.end())
        << testing::PrintToString(loaded);
    EXPECT_FALSE(control->running);
    CpuDevice* processor = control->machine->GetCpu(0);
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->enabled);

    RunLine(*control, "START");
    ASSERT_TRUE(control->running);
    EXPECT_TRUE(WaitForPrompt(*control, 120000)) << ScreenText(*control);
    settings.RemoveCore(control);
}


// The captions of a menu and its submenus, one a line, indented by depth; "-" for a separator.
std::string MenuTree(common::ObjectNode* node, const std::string& indent = "") {
    std::string out;
    for (int i = 0; node != nullptr && i < node->ChildCount(); ++i) {
        common::ObjectNode* child = node->Child(i);
        out += indent + (child->IsSeparator() ? "-" : child->Caption().CStr()) + "\n";
        out += MenuTree(child, indent + "  ");
    }
    return out;
}

// Every menu the controller offers, by kind.
std::string AllMenus(EmulationControl& control) {
    std::string out;
    for (int kind : {1, 3, 4, 5, 7, 10, 11}) {
        out += "[" + std::to_string(kind) + "]\n" + MenuTree(control.GetMenu(kind));
    }
    return out;
}

// A switch from a running machine to another model leaves the new model's menus exactly as a
// controller made for it shows them: no entry of the old model (its sub-models, RAM sizes, sync
// rates) stays behind.
TEST(FreeDosControllerTest, MenusAfterAMachineSwitchAreTheNewModelsAlone) {
    InstalledProgram folders;
    AppSettings settings;
    std::vector<int> models;
    for (int i = 0; i < settings.MachineCount(); ++i) {
        if (settings.GetMachine(i) != nullptr) {
            models.push_back(i);
        }
    }
    std::vector<std::string> fresh(static_cast<size_t>(settings.MachineCount()));
    for (int i : models) {
        EmulationControl* c = settings.CreateCore(i);
        ASSERT_NE(c, nullptr);
        fresh[static_cast<size_t>(i)] = AllMenus(*c);
        settings.RemoveCore(c);
    }
    for (int from : models) {
        for (int to : models) {
            EmulationControl* c = settings.CreateCore(from);
            ASSERT_NE(c, nullptr);
            c->sync = false;
            c->Start(false, true);
            ASSERT_TRUE(settings.SelectMachine(&c, to));
            EXPECT_EQ(AllMenus(*c), fresh[static_cast<size_t>(to)]) << from << " -> " << to;
            settings.RemoveCore(c);
        }
    }
}

// The machine menu's switch while FreeDOS runs: each model the user picks next (the own model,
// three with the open XT BIOS as their ROM set, the Poisk-1 without its ROM) comes up alone and
// boots the floppy mounted again, the one without firmware says so and stays stopped, and the
// own model afterwards boots as before.
TEST(FreeDosControllerTest, MachineSwitchesWhileRunningLeaveABootingMachine) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    QDE_SHARED_PATH(floppy, test_support::kFreeDos144);
    InstalledProgram folders;
    const std::vector<uint8_t> image = test_support::ReadFileBytes(bios);
    std::vector<uint8_t> even;
    std::vector<uint8_t> odd;
    for (size_t i = 0; i < image.size(); ++i) {
        (i % 2 == 0 ? even : odd).push_back(image[i]);
    }
    const std::string family = InstalledProgram::P() + "configs/pc_xt/";
    InstalledProgram::WriteFile(family + "b_p2_24l.rf4", even);
    InstalledProgram::WriteFile(family + "b_p2_24h.rf4", odd);
    InstalledProgram::WriteFile(family + "olivetti-m24-1.43.rom", image);
    const std::vector<uint8_t> low(image.begin(), image.begin() + 0x2000);
    const std::vector<uint8_t> high(image.begin() + 0x2000, image.end());
    InstalledProgram::WriteFile(family + "mkm.bin", low);
    InstalledProgram::WriteFile(family + "mkb.bin", high);
    WritableCopy(floppy, "dos.img");

    struct Step {
        const char* modelId;
        // -1: the model's default.
        int32_t subModel;
        bool boots;
    };
    const Step steps[] = {{"qor_xt", -1, true},  {"poisk_2", -1, true}, {"mk88", 0x39, true},
                          {"pcxt_etc", 0x23, true}, {"poisk_1", -1, false}, {"qor_xt", -1, true}};
    AppSettings settings;
    EmulationControl* control = CreateUnpaced(settings);
    ASSERT_NE(control, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.modelId);
        int index = -1;
        for (int i = 0; i < settings.MachineCount(); ++i) {
            PcMachine* model = settings.GetMachine(i);
            if (model != nullptr && std::string(model->GetModelId()) == step.modelId) {
                index = i;
            }
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(settings.SelectMachine(&control, index));
        ASSERT_FALSE(control->running);
        control->sync = false;
        auto* machine = dynamic_cast<PcXtMachine*>(control->machine.get());
        ASSERT_NE(machine, nullptr);
        ASSERT_STREQ(machine->GetModelId(), step.modelId);
        if (step.subModel >= 0) {
            machine->subModel = step.subModel;
        }
        RunLine(*control, "MOUNT dos.img");
        const std::vector<std::string> started = RunLine(*control, "START");
        if (!step.boots) {
            EXPECT_FALSE(control->running);
            EXPECT_NE(std::find(started.begin(), started.end(),
                                "[ERROR] File \"biosp1s.rf4\" (Main BIOS) not found!"),
                      started.end())
                << testing::PrintToString(started);
            continue;
        }
        ASSERT_TRUE(control->running);
        ASSERT_TRUE(WaitForPrompt(*control, 120000)) << ScreenText(*control);
        // Typed unpaced, a key held for host milliseconds repeats: one key is enough.
        control->sync = true;
        control->pacing = true;
        Type(*control, "VER\r");
        EXPECT_TRUE(WaitForScreen(*control, "FreeCom version", 20000)) << ScreenText(*control);
        // A state saved here loads into a fresh machine of the same choice, made by switching
        // away and back, and the prompt answers again.
        const std::vector<std::string> saved = RunLine(*control, "SAVE");
        ASSERT_FALSE(saved.empty());
        ASSERT_EQ(saved.back().rfind("State saved to file", 0), 0u) << saved.back();
        ASSERT_TRUE(settings.SelectMachine(&control, 0));
        ASSERT_TRUE(settings.SelectMachine(&control, index));
        const std::vector<std::string> loaded = RunLine(*control, "LOAD");
        ASSERT_FALSE(loaded.empty());
        EXPECT_EQ(loaded.back().rfind("State loaded from file", 0), 0u)
            << testing::PrintToString(loaded);
        ASSERT_TRUE(control->running);
        if (control->paused || control->consoleMode) {
            RunLine(*control, "START");
        }
        Type(*control, "VOL\r");
        EXPECT_TRUE(WaitForScreen(*control, "Volume in drive A", 20000)) << ScreenText(*control);
    }
    settings.RemoveCore(control);
}

}  // namespace
}  // namespace emu::test
