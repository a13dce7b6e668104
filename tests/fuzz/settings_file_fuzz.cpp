// SPDX-License-Identifier: GPL-2.0-or-later
// The machine settings file: "QORINI" and the settings stream of the device tree, read from the
// data folder into a built machine.
#include "fuzz_machine.h"
#include "fuzz_support.h"

namespace {

// The program lies in a folder of its own, which is then also its data folder.
const std::filesystem::path& ProgramFolder() {
    static const std::filesystem::path folder = fuzz::MakeProgramFolder("program", "settings");
    return folder;
}

std::filesystem::path SettingsFile() {
    return ProgramFolder() / "settings" / "pc_fuzz.ini";
}

fuzz::Bytes Saved(uint32_t memorySize, int32_t selected, const char* image) {
    fuzz::FuzzMachine machine;
    machine.CreateSubsystems();
    machine.main->memorySize = memorySize;
    machine.main->image.Assign(image, -1);
    machine.selector->SelectedIndex = selected;
    machine.StretchScreen = false;
    std::filesystem::remove(SettingsFile());
    machine.SaveSettings();
    return fuzz::ReadFile(SettingsFile());
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(640, 0, "A.IMG"), Saved(256, 1, ""), Saved(1000, 5, "C:\\DOS\\BOOT.IMG")};
}

void Run(const uint8_t* data, size_t size) {
    fuzz::WriteFile(SettingsFile(), data, size);
    // A damaged input is kept under this name: every input takes the same way.
    std::filesystem::remove(SettingsFile().string() + ".bad");
    fuzz::FuzzMachine machine;
    machine.CreateSubsystems();
    machine.LoadSettings();
    // Whatever was read must leave a machine that starts.
    int32_t rate = 22050;
    fuzz::Check(machine.Start(&rate));
    machine.Stop();
}

}  // namespace

QDE_FUZZ_TARGET(settings_file, Seeds, Run);
