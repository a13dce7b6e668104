// SPDX-License-Identifier: GPL-2.0-or-later
// The application-wide settings that an emulation controller reads. One instance lives in the
// main window; the controllers keep a pointer to it and never own it.
#pragma once

#include <cstdint>

namespace emu {

class AppSettings {
public:
    AppSettings() = default;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;
    virtual ~AppSettings() = default;

    // Bus rate of the next run: 0..4 select 4900, 11050, 14700, 22050 and 44100 Hz; any other
    // value counts as 0. The menu changes it only while no run is prepared.
    int32_t EmuSyncFreq = 0;
    // Pacing starts only when the guest first reads a disk or gets a key.
    bool EmuFastInit = false;
    // The debugger console drops a line equal to the line before it.
    bool dbgIgnoreConsoleDupStr = false;
};

}  // namespace emu
