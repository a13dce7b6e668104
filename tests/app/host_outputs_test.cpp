// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/host_outputs.h"

#include <gtest/gtest.h>

#include <QSurfaceFormat>

#include "emu/control/app_settings.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace app {
namespace {

// The first settings object checks the catalogue and saves a choice; a second, fresh one has to
// read that choice back.
TEST(HostOutputsTest, TheCatalogueListsTheDesktopsOutputsAndFindsTheStoredOnes) {
    emu::test::InstalledProgram program;
    {
        emu::AppSettings settings;
        AddHostOutputs(settings);
        ASSERT_EQ(settings.RendererCount(), 2);
        EXPECT_STREQ(settings.GetRenderer(0)->GetName(), "Software");
        EXPECT_STREQ(settings.GetRenderer(1)->GetName(), "OpenGL");
        ASSERT_EQ(settings.SoundOutputCount(), 3);
        EXPECT_STREQ(settings.GetSoundOutput(0)->GetName(), "No Sound");
        EXPECT_STREQ(settings.GetSoundOutput(1)->GetName(), "ALSA");
        EXPECT_STREQ(settings.GetSoundOutput(2)->GetName(), "Desktop audio");
        // Nothing has been loaded yet, so this is the default choice, ALSA.
        EXPECT_EQ(settings.soundOutputIndex, 1);
        // With interval 0 a buffer swap does not wait for the screen's refresh; Qt's own default
        // is 1.
        EXPECT_EQ(QSurfaceFormat::defaultFormat().swapInterval(), 0);
        settings.SetDefaultRenderer(1);
        // Differs from the default of 1, so a load that restored nothing would be noticed below.
        settings.SetDefaultSoundOutput(2);
        ASSERT_TRUE(settings.Save());
    }
    emu::AppSettings settings;
    // The catalogue belongs to each settings object, so it is filled again, before Load() brings
    // in the stored choices.
    AddHostOutputs(settings);
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.rendererIndex, 1);
    EXPECT_EQ(settings.soundOutputIndex, 2);
    std::unique_ptr<emu::VideoRenderer> renderer = settings.NewRenderer(settings.rendererIndex);
    EXPECT_STREQ(renderer->GetName(), "OpenGL");
}

}  // namespace
}  // namespace app
