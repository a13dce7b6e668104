// SPDX-License-Identifier: GPL-2.0-or-later
// The application settings file: "QORINI" and the eleven values, read beside the program into a
// fresh catalogue and settled.
#include <cstdlib>
#include <cstring>

#include "emu/control/app_settings.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"

namespace {

// The program lies in a folder of its own, which is then also its data folder.
const std::filesystem::path& ProgramFolder() {
    static const std::filesystem::path folder = fuzz::MakeProgramFolder("app");
    return folder;
}

std::filesystem::path SettingsFile() {
    return ProgramFolder() / "qde.ini";
}

fuzz::Bytes Saved(int32_t syncFreq, const char* config, const char* sound, bool toolbar) {
    ProgramFolder();
    emu::AppSettings settings;
    settings.EmuSyncFreq = syncFreq;
    settings.EmuDefaultConfig.Assign(config, -1);
    settings.EmuDefaultSound.Assign(sound, -1);
    settings.guiShowToolbar = toolbar;
    std::filesystem::remove(SettingsFile());
    settings.Save();
    return fuzz::ReadFile(SettingsFile());
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0, "", "", true), Saved(4, "mk88", "No Sound", false),
            Saved(-1, "pc_5160", "WaveSound", true)};
}

void Run(const uint8_t* data, size_t size) {
    ProgramFolder();
    fuzz::WriteFile(SettingsFile(), data, size);
    // A damaged input is kept under this name: every input takes the same way.
    std::filesystem::remove(SettingsFile().string() + ".bad");
    emu::AppSettings settings;
    settings.Load();
    // Whatever was read is settled into the ranges and names of the catalogue.
    if (settings.EmuSyncFreq < 0 || settings.EmuSyncFreq > 4 || settings.guiLanguadge < 0 ||
        settings.guiLanguadge > 1 ||
        settings.GetSoundOutput(settings.soundOutputIndex) == nullptr ||
        std::strcmp(settings.EmuDefaultSound.CStr(),
                    settings.GetSoundOutput(settings.soundOutputIndex)->GetName()) != 0) {
        std::abort();
    }
}

}  // namespace

QDE_FUZZ_TARGET(app_settings, Seeds, Run);
