// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger's command lines, as typed or pasted into the console: tokenised, looked up and
// answered by a live controller whose machine has no processor and no media slots, so that no
// line starts a run or opens a host file.
#include <string>

#include "common/files.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"

namespace {

emu::EmulationControl& Controller() {
    static emu::AppSettings* settings = [] {
        const std::filesystem::path program = fuzz::TempFolder() / "cmd";
        std::filesystem::create_directories(program);
        common::Folders::OverrideHostPaths((program / "qde").string().c_str(),
                                           (fuzz::TempFolder() / "appdata").string().c_str());
        common::Folders::Init();
        return new emu::AppSettings;
    }();
    static emu::EmulationControl* control = [] {
        auto* made = new emu::EmulationControl(settings, new emu::PcMachine, nullptr,
                                               new emu::SoundOutput, nullptr);
        fuzz::Check(made->RunThread());
        return made;
    }();
    return *control;
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const char* line : {"HELP", "step 1", "MOUNT fdd \"a b.img\"", "M C:\\x.img", "LOAD",
                             "info a b", "\"x", "GO", "BREAK", "cls"}) {
        const std::string text(line);
        seeds.emplace_back(text.begin(), text.end());
    }
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    emu::EmulationControl& control = Controller();
    common::NarrowString line;
    line.Assign(reinterpret_cast<const char*>(data), static_cast<int>(size));
    control.ExecuteCommand(line);
    // Nothing a line does may leave a run going: the machine cannot run.
    fuzz::Check(!control.running && control.threadLive);
    control.console.Clear();
}

}  // namespace

QDE_FUZZ_TARGET(command_line, Seeds, Run);
