// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/host_outputs.h"

#include <memory>

#include "app/alsa_sound_output.h"
#include "app/desktop_audio_output.h"
#include "app/opengl_renderer.h"
#include "app/software_renderer.h"
#include "emu/control/app_settings.h"

namespace app {

// Requests the default OpenGL format before a renderer is made, then passes ownership of each
// renderer and sound output to settings, where the order of these calls is the order of the
// entries.
void AddHostOutputs(emu::AppSettings& settings) {
    OpenGlRenderer::RequestDefaultFormat();
    settings.AddRenderer(std::make_unique<SoftwareRenderer>());
    settings.AddRenderer(std::make_unique<OpenGlRenderer>());
    settings.AddSoundOutput(std::make_unique<AlsaSoundOutput>());
    settings.AddSoundOutput(std::make_unique<DesktopAudioOutput>());
}

}  // namespace app
