// SPDX-License-Identifier: GPL-2.0-or-later
// FreeDOS through the whole emulation control, headless: a controller made from the catalogue,
// the floppy mounted with the debugger's MOUNT command, the boot run unpaced to the prompt, a
// snapshot saved with SAVE and loaded with LOAD into a fresh controller, where the prompt still
// answers VER typed through the host-input queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/control/screen_text.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/cpu/cpu_device.h"

namespace emu::test {
namespace {

const std::filesystem::path kFloppy =
    std::filesystem::path(QDE_SHARED_DIR) / "ext/freedos-bootdisks/freedos.boot.disk.360K.img";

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

std::vector<std::string> Command(EmulationControl& control, const char* text) {
    control.console.Clear();
    common::NarrowString line(text);
    control.ExecuteCommand(line);
    std::vector<std::string> out;
    for (const ConsoleLine& printed : ConsoleLines(control.console)) {
        out.push_back(printed.text);
    }
    return out;
}

// A controller for the catalogue's first machine that runs unpaced.
EmulationControl* CreateUnpaced(AppSettings& settings) {
    EmulationControl* core = settings.CreateCore(0);
    if (core != nullptr) {
        core->sync = false;
    }
    return core;
}

bool FloppyMissing() {
    if (std::filesystem::exists(kFloppy)) {
        return false;
    }
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
        ADD_FAILURE() << "missing " << kFloppy;
    }
    return true;
}

TEST(FreeDosControllerTest, BootsFromAMountedFloppyAndAnswersAfterASnapshotLoad) {
    if (FloppyMissing()) {
        GTEST_SKIP() << "FreeDOS floppy missing: " << kFloppy;
    }
    InstalledProgram folders;
    // A copy: the guest may write to its floppy.
    std::filesystem::copy_file(kFloppy, "dos.img");
    AppSettings settings;

    EmulationControl* first = CreateUnpaced(settings);
    ASSERT_NE(first, nullptr);
    ASSERT_STREQ(first->machine->name.CStr(), "Qor PC/XT");
    EXPECT_EQ(Command(*first, "MOUNT dos.img"),
              std::vector<std::string>{
                  "Done: File \"dos.img\" successfully mounted to drive FirstDrive"});
    Command(*first, "START");
    ASSERT_TRUE(first->running);
    ASSERT_FALSE(first->consoleMode);
    ASSERT_TRUE(WaitForPrompt(*first, 120000)) << ScreenText(*first);

    const std::vector<std::string> saved = Command(*first, "SAVE");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().rfind("State saved to file", 0), 0u) << saved.back();
    settings.RemoveCore(first);

    EmulationControl* second = CreateUnpaced(settings);
    ASSERT_NE(second, nullptr);
    const std::vector<std::string> loaded = Command(*second, "LOAD");
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back().rfind("State loaded from file", 0), 0u) << loaded.back();
    ASSERT_TRUE(second->running);
    if (second->paused) {
        Command(*second, "START");
    }
    if (second->consoleMode) {
        Command(*second, "START");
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
    if (FloppyMissing()) {
        GTEST_SKIP() << "FreeDOS floppy missing: " << kFloppy;
    }
    InstalledProgram folders;
    std::filesystem::copy_file(kFloppy, "dos.img");
    AppSettings settings;
    EmulationControl* control = CreateUnpaced(settings);
    ASSERT_NE(control, nullptr);
    Command(*control, "MOUNT dos.img");
    Command(*control, "START");
    ASSERT_TRUE(WaitForPrompt(*control, 120000)) << ScreenText(*control);
    ASSERT_EQ(Command(*control, "SAVE").back().rfind("State saved to file", 0), 0u);

    const std::string file = folders.D() + "states/qor_xt.sav";
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cpu = "CPU 8086/88";
    std::vector<uint8_t> head = {0xF0, 0x81, static_cast<uint8_t>(0x81 ^ cpu.size()),
                                 static_cast<uint8_t>(cpu.size()), 0x00};
    head.insert(head.end(), cpu.begin(), cpu.end());
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    ASSERT_NE(at, bytes.end());
    // "_VER" (11 bytes), then "_ENBL": F8h, a name record of 5 characters, 40h, the value.
    const size_t enable = static_cast<size_t>(at - bytes.begin()) + head.size() + 11;
    ASSERT_EQ(bytes[enable], 0xF8);
    ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(enable) + 5,
                          bytes.begin() + static_cast<long>(enable) + 10),
              "_ENBL");
    ASSERT_EQ(bytes[enable + 11], 1);
    bytes[enable + 11] = 0;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const std::vector<std::string> loaded = Command(*control, "LOAD");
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

    Command(*control, "START");
    ASSERT_TRUE(control->running);
    EXPECT_TRUE(WaitForPrompt(*control, 120000)) << ScreenText(*control);
    settings.RemoveCore(control);
}

}  // namespace
}  // namespace emu::test
