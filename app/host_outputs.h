// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop's renderers and sound outputs in the catalogue of the application settings.
#pragma once

namespace emu {
class AppSettings;
}

namespace app {

// Appends the renderers "Software" and "OpenGL" and, after "No Sound", the sound outputs "ALSA"
// and "Desktop audio" (so "ALSA" is the default output), and asks OpenGL for presentation that
// does not wait for the display. The program calls it once, before AppSettings::Load, so that
// the names stored in the settings file find their entries.
void AddHostOutputs(emu::AppSettings& settings);

}  // namespace app
