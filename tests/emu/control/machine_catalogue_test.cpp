// SPDX-License-Identifier: GPL-2.0-or-later
// The machine catalogue and the controllers made from it: the list with its separators, the
// default machine by model id, the renderer of a host without a window, machine switch and
// removal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/xt_models.h"
#include "support/temporary_name.h"

namespace emu {
namespace {

using test::InstalledProgram;

// A window renderer as the host's window layer would list it.
class WindowRenderer : public OffscreenRenderer {
public:
    // Available unless told otherwise. With false, AddRenderer does not list it, so one class
    // covers both the listed and the left-out case.
    explicit WindowRenderer(bool available = true) : available_(available) {}
    bool IsAvailable() const override { return available_; }
    // The copy takes the availability along and is a separate object, which lets a test tell the
    // listed renderer from the one a controller draws with by comparing addresses.
    std::unique_ptr<VideoRenderer> Clone() const override {
        return std::make_unique<WindowRenderer>(available_);
    }
    const char* GetName() const override { return "Window"; }

private:
    bool available_;
};

class MachineCatalogue : public ::testing::Test {
protected:
    // Declared before the settings, so it is built first and destroyed last. Its D() is the prefix
    // of the paths at which the machines' settings files are expected.
    InstalledProgram program;
    AppSettings settings;
};

// A null id marks a separator, at 1, 3 and 6. The separators take up indexes of their own, so the
// index of a model counts them too: "mk88" is the eighth model but has index 9.
TEST_F(MachineCatalogue, ListsTheNineModelsInMenuOrderWithThreeSeparators) {
    const char* const ids[] = {"qor_xt", nullptr,   "pcxt_etc", nullptr, "pc_5150", "pc_5160",
                               nullptr,  "es_184x", "isk_103x", "mk88",  "poisk_1", "poisk_2"};
    const char* const names[] = {"Qor PC/XT",
                                 "",
                                 "PC/XT Clones",
                                 "",
                                 "IBM PC 5150",
                                 "IBM PC/XT 5160",
                                 "",
                                 "ES-1840/41/45",
                                 "ISKRA-1030/31",
                                 "MK-88",
                                 "POISK-1",
                                 "POISK-2"};
    ASSERT_EQ(settings.MachineCount(), 12);
    for (int i = 0; i < 12; ++i) {
        PcMachine* machine = settings.GetMachine(i);
        // The empty name beside a null id is never compared; it only keeps both tables in step
        // with the index.
        if (ids[i] == nullptr) {
            EXPECT_EQ(machine, nullptr) << i;
        } else {
            ASSERT_NE(machine, nullptr) << i;
            EXPECT_STREQ(machine->GetModelId(), ids[i]);
            EXPECT_STREQ(machine->name.CStr(), names[i]);
        }
    }
    // One past the end and a negative index give null just as a separator does, so null alone does
    // not tell a caller which of them it was.
    EXPECT_EQ(settings.GetMachine(12), nullptr);
    EXPECT_EQ(settings.GetMachine(-1), nullptr);
    EXPECT_STREQ(settings.titleSuffix.CStr(), "/XT");
    EXPECT_STREQ(settings.GetSoundOutput(0)->GetName(), "No Sound");
}

TEST_F(MachineCatalogue, CreateCoreResolvesTheDefaultMachine) {
    struct Case {
        int index;
        const char* storedId;
        int expectedIndex;
        const char* expectedName;
        const char* expectedId;
    };
    // Index -1 leaves the choice to the stored id, and an id that names no model falls back to
    // index 0. Any other index here outranks the stored id: with {1, "pc_5150"} the separator
    // leads to index 0, not to the stored model at 4.
    const Case cases[] = {
        {-1, "mk88", 9, "MK-88", "mk88"},
        {-1, "", 0, "Qor PC/XT", "qor_xt"},
        // Model ids match exactly: another letter case names no model.
        {-1, "MK88", 0, "Qor PC/XT", "qor_xt"},
        {-1, "removed_model", 0, "Qor PC/XT", "qor_xt"},
        // A separator gives the first machine.
        {1, "pc_5150", 0, "Qor PC/XT", "qor_xt"},
        {5, "", 5, "IBM PC/XT 5160", "pc_5160"},
    };
    for (const Case& c : cases) {
        // Set anew in each case because CreateCore writes the id of the machine it settled on back
        // into this setting.
        settings.EmuDefaultConfig.Assign(c.storedId, -1);
        EmulationControl* core = settings.CreateCore(c.index);
        ASSERT_NE(core, nullptr) << c.index << " " << c.storedId;
        EXPECT_EQ(core->machineIndex, c.expectedIndex);
        EXPECT_STREQ(core->machine->name.CStr(), c.expectedName);
        EXPECT_STREQ(settings.EmuDefaultConfig.CStr(), c.expectedId);
        // The emulation thread lives as soon as the controller is made, but the guest does not run
        // until Start.
        EXPECT_TRUE(core->threadLive);
        EXPECT_FALSE(core->running);
        settings.RemoveCore(core);
        EXPECT_TRUE(settings.cores.empty());
    }
    // An index past the end gets no fallback, unlike a separator or an unknown id: no controller
    // is made.
    EXPECT_EQ(settings.CreateCore(12), nullptr);
}

// The error of a settings file that could not be read is told on the first controller's
// console, before the machine's title, and only there.
TEST_F(MachineCatalogue, TheFirstControllerTellsTheSettingsFileError) {
    const char line[] =
        "[ERROR] Settings file \"emu.ini\" is damaged: the settings after the "
        "damage are not read!";
    settings.loadFailures.emplace_back(line);
    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    const std::vector<test::ConsoleLine> lines = test::ConsoleLines(core->console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (test::ConsoleLine{line, test::kErrorColour}));
    // Telling the error empties the list, which is why the second controller has nothing left to
    // tell.
    EXPECT_TRUE(settings.loadFailures.empty());

    EmulationControl* second = settings.CreateCore(0);
    ASSERT_NE(second, nullptr);
    for (const test::ConsoleLine& shown : test::ConsoleLines(second->console)) {
        EXPECT_NE(shown.text, line);
    }
    settings.RemoveCore(second);
    settings.RemoveCore(core);
}

// The machine's settings are written when it is let go (a switch to another machine, and when
// the emulation thread ends); a file that could not be written stays named by the controller.
TEST_F(MachineCatalogue, TheControllerKeepsTheMachineSettingsFileThatCouldNotBeWritten) {
    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    const std::string first = program.D() + "settings/qor_xt.ini";
    // A directory standing at the temporary file's name keeps the settings from being written
    // there, without any change to access rights.
    std::filesystem::create_directories(test_support::TemporaryFor(first, ".new"));
    // The failed write does not hold up the switch: it succeeds, and the controller names the file
    // of the machine it let go, not that of the new one.
    ASSERT_TRUE(settings.SelectMachine(&core, 4));
    EXPECT_STREQ(core->settingsFile.CStr(), first.c_str());
    EXPECT_FALSE(core->settingsFailure.IsEmpty());
    std::filesystem::remove(test_support::TemporaryFor(first, ".new"));

    const std::string second = program.D() + "settings/pc_5150.ini";
    std::filesystem::create_directories(test_support::TemporaryFor(second, ".new"));
    // Shutdown lets the second machine go while the controller itself still exists, so its fields
    // can be read before RemoveCore deletes it. RemoveCore therefore has to accept a controller
    // that is already shut down.
    core->Shutdown();
    EXPECT_STREQ(core->settingsFile.CStr(), second.c_str());
    EXPECT_FALSE(core->settingsFailure.IsEmpty());
    settings.RemoveCore(core);
    std::filesystem::remove(test_support::TemporaryFor(second, ".new"));
}

TEST_F(MachineCatalogue, WithoutAWindowRendererTheControllerDrawsIntoANullRenderer) {
    ASSERT_EQ(settings.RendererCount(), 0);
    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->screenRenderer, nullptr);
    EXPECT_STREQ(core->screenRenderer->GetName(), NullRenderer().GetName());
    // The prototype points to the listed renderer that was cloned; the fallback comes from no list
    // entry, so it stays null.
    EXPECT_EQ(core->rendererPrototype, nullptr);
    // The fallback is the controller's own: the video menu still lists nothing.
    EXPECT_EQ(settings.RendererCount(), 0);
    EXPECT_EQ(settings.GetRenderer(0), nullptr);
    EXPECT_EQ(settings.NewRenderer(0), nullptr);
    EXPECT_STREQ(settings.EmuDefaultScreen.CStr(), "");
    settings.RemoveCore(core);
}

TEST_F(MachineCatalogue, ListedRenderersAreClonedForEveryController) {
    settings.AddRenderer(std::make_unique<WindowRenderer>(false));
    // The unavailable renderer takes no index, so the next one added becomes index 0.
    EXPECT_EQ(settings.RendererCount(), 0);
    settings.AddRenderer(std::make_unique<WindowRenderer>());
    ASSERT_EQ(settings.RendererCount(), 1);
    settings.SetDefaultRenderer(0);
    EXPECT_STREQ(settings.EmuDefaultScreen.CStr(), "Window");

    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->screenRenderer->GetName(), "Window");
    // The controller draws with its own clone and only refers to the listed renderer as its
    // prototype.
    EXPECT_NE(core->screenRenderer, settings.GetRenderer(0));
    EXPECT_EQ(core->rendererPrototype, settings.GetRenderer(0));
    settings.RemoveCore(core);
}

TEST_F(MachineCatalogue, DefaultsOutsideTheListClearTheNameButKeepTheIndex) {
    settings.SetDefaultSoundOutput(0);
    EXPECT_STREQ(settings.EmuDefaultSound.CStr(), "No Sound");
    // Index 7 is outside the list: the stored name is emptied, while the index keeps the 0 of the
    // last valid choice.
    settings.SetDefaultSoundOutput(7);
    EXPECT_STREQ(settings.EmuDefaultSound.CStr(), "");
    EXPECT_EQ(settings.soundOutputIndex, 0);

    settings.SetDefaultMachine(9);
    EXPECT_STREQ(settings.EmuDefaultConfig.CStr(), "mk88");
    // Index 3 is a separator and clears the stored id as an index outside the list would.
    settings.SetDefaultMachine(3);
    EXPECT_STREQ(settings.EmuDefaultConfig.CStr(), "");
}

TEST_F(MachineCatalogue, SelectMachineStopsTheRunAndReplacesTheMachine) {
    EmulationControl* core = nullptr;
    // With a null controller SelectMachine makes one and hands it back through the pointer; later
    // calls change the machine of that same controller.
    ASSERT_TRUE(settings.SelectMachine(&core, 0));
    ASSERT_NE(core, nullptr);
    // Started so that the following switch meets a running machine. The new machine is not started
    // by the switch.
    ASSERT_TRUE(core->Start(false, true));
    EXPECT_TRUE(core->running);

    EXPECT_TRUE(settings.SelectMachine(&core, 5));
    EXPECT_FALSE(core->running);
    EXPECT_EQ(core->machineIndex, 5);
    EXPECT_STREQ(core->machine->GetModelId(), "pc_5160");
    // Separators and indexes outside the list are refused; the machine stays.
    EXPECT_FALSE(settings.SelectMachine(&core, 6));
    EXPECT_FALSE(settings.SelectMachine(&core, 40));
    EXPECT_STREQ(core->machine->GetModelId(), "pc_5160");
    settings.RemoveCore(core);
}

TEST_F(MachineCatalogue, RemoveCoreDeletesAnUnlistedController) {
    PcMachine* machine = settings.GetMachine(0)->Clone();
    // Made directly rather than by CreateCore, so it knows the settings but is missing from their
    // list of controllers.
    auto* core = new EmulationControl(&settings, machine, nullptr, new SoundOutput, nullptr);
    // CreateCore would have started the thread; here the test must, so that the removal has a live
    // thread to end.
    ASSERT_TRUE(core->RunThread());
    EmulationControl* listed = settings.CreateCore(0);
    ASSERT_EQ(settings.cores.size(), 1u);
    // Would leak or crash under the sanitizers if it were not shut down and deleted.
    settings.RemoveCore(core);
    EXPECT_EQ(settings.cores.size(), 1u);
    EXPECT_EQ(settings.cores[0], listed);
    // Null is accepted; the test passes if the call simply returns.
    settings.RemoveCore(nullptr);
}

}  // namespace
}  // namespace emu
