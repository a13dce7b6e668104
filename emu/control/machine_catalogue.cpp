// SPDX-License-Identifier: GPL-2.0-or-later
// The catalogue of machines, sound outputs and renderers, and the creation, machine switch and
// removal of emulation controllers.
#include <algorithm>
#include <cstring>

#include "common/locale.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/xt_models.h"

namespace emu {

namespace {

// The menu's groups: a separator follows each of these entries.
bool SeparatorAfter(int kind) {
    // The test is on the model's own kind, not its position in the list, so inserted separators do
    // not shift it.
    return kind == 0 || kind == 3 || kind == 2;
}

// Null means either an index outside the list or a separator's entry, so callers need one test for
// both. A negative index is caught before the cast, which would turn it into a huge position.
template <typename T>
T* At(const std::vector<T*>& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return nullptr;
    }
    return list[static_cast<size_t>(index)];
}

}  // namespace

AppSettings::AppSettings() {
    for (std::unique_ptr<PcXtMachine>& model : CreateXtModelTemplates()) {
        // Read before release() empties the pointer; AddMachine may also delete the prototype.
        const int32_t kind = model->kind;
        AddMachine(model.release());
        if (SeparatorAfter(kind)) {
            // Separators take up an index of their own. Models of kinds 0, 1 and 2 in that order
            // give model, null, model, model, null, which puts kind 1 at index 2.
            AddMachine(nullptr);
        }
    }
    titleSuffix.Assign("/XT", -1);
    // Only the silent output exists on this host; a host output is appended by the window layer.
    AddSoundOutput(std::make_unique<SoundOutput>());
    // No window renderer exists without a window layer: controllers then draw into a null
    // renderer of their own (CreateCore).
    guiLanguadge = common::CLocale::Current();
    soundOutputIndex = DefaultSoundOutputIndex();
    rendererIndex = 0;
    loaded = false;
}

AppSettings::~AppSettings() {
    // Controllers go first: each was given a pointer to these settings and to the first renderer
    // prototype, so both must outlive its shutdown.
    for (EmulationControl* core : cores) {
        if (core != nullptr) {
            core->Shutdown();
            delete core;
        }
    }
    cores.clear();
    for (PcMachine* machine : machines) {
        delete machine;
    }
    for (SoundOutput* output : soundOutputs) {
        delete output;
    }
    for (VideoRenderer* renderer : renderers) {
        delete renderer;
    }
}

// Takes ownership of the prototype. One trial clone decides whether it can be offered: if that
// fails the prototype is deleted and takes no index, so a caller must not use its pointer
// afterwards.
void AppSettings::AddMachine(PcMachine* prototype) {
    if (prototype == nullptr) {
        machines.push_back(nullptr);
        return;
    }
    PcMachine* instance = prototype->Clone();
    if (instance == nullptr) {
        delete prototype;
        return;
    }
    delete instance;
    machines.push_back(prototype);
}

void AppSettings::AddSoundOutput(std::unique_ptr<SoundOutput> prototype) {
    if (prototype) {
        soundOutputs.push_back(prototype.release());
        // Until a name chooses one, the second output is the default once there are two.
        if (EmuDefaultSound.IsEmpty()) {
            soundOutputIndex = DefaultSoundOutputIndex();
        }
    }
}

void AppSettings::AddRenderer(std::unique_ptr<VideoRenderer> prototype) {
    // A renderer that is not available is destroyed on return and leaves no entry, so the list can
    // stay empty.
    if (prototype && prototype->IsAvailable()) {
        renderers.push_back(prototype.release());
    }
}

PcMachine* AppSettings::GetMachine(int index) const {
    return At(machines, index);
}

SoundOutput* AppSettings::GetSoundOutput(int index) const {
    return At(soundOutputs, index);
}

VideoRenderer* AppSettings::GetRenderer(int index) const {
    return At(renderers, index);
}

std::unique_ptr<SoundOutput> AppSettings::NewSoundOutput(int index) const {
    SoundOutput* prototype = GetSoundOutput(index);
    return prototype != nullptr ? prototype->Clone() : nullptr;
}

std::unique_ptr<VideoRenderer> AppSettings::NewRenderer(int index) const {
    VideoRenderer* prototype = GetRenderer(index);
    return prototype != nullptr ? prototype->Clone() : nullptr;
}

// The choice is kept as a model id, not an index, so it still fits if the list's order changes. A
// separator or a bad index clears it, and CreateCore with a negative index then takes entry 0.
void AppSettings::SetDefaultMachine(int index) {
    if (PcMachine* machine = GetMachine(index)) {
        const char* id = machine->GetModelId();
        EmuDefaultConfig.Assign(id != nullptr ? id : "", -1);
    } else {
        EmuDefaultConfig.Clear();
    }
}

void AppSettings::SetDefaultSoundOutput(int index) {
    if (SoundOutput* output = GetSoundOutput(index)) {
        soundOutputIndex = index;
        EmuDefaultSound.Assign(output->GetName(), -1);
    } else {
        // Only the name is cleared; soundOutputIndex keeps its last value, which CreateCore goes
        // on using.
        EmuDefaultSound.Clear();
    }
}

void AppSettings::SetDefaultRenderer(int index) {
    if (VideoRenderer* renderer = GetRenderer(index)) {
        rendererIndex = index;
        EmuDefaultScreen.Assign(renderer->GetName(), -1);
    } else {
        EmuDefaultScreen.Clear();
    }
}

// A negative index asks for the saved default machine. Null is returned on failure; otherwise the
// controller is listed in cores and its thread is already live, but no run has been started.
EmulationControl* AppSettings::CreateCore(int machineIndex) {
    int index = machineIndex;
    if (index < 0) {
        index = 0;
        if (!EmuDefaultConfig.IsEmpty()) {
            for (size_t i = 0; i < machines.size(); ++i) {
                const char* id = machines[i] != nullptr ? machines[i]->GetModelId() : nullptr;
                // The first match wins; an id that no entry has leaves index at 0.
                if (id != nullptr && std::strcmp(id, EmuDefaultConfig.CStr()) == 0) {
                    index = static_cast<int>(i);
                    break;
                }
            }
        }
    }
    if (index >= MachineCount()) {
        return nullptr;
    }
    // A separator falls back to the first machine here, whereas SelectMachine refuses it when a
    // controller already exists.
    if (machines[static_cast<size_t>(index)] == nullptr) {
        index = 0;
        if (machines.empty() || machines[0] == nullptr) {
            return nullptr;
        }
    }
    std::unique_ptr<PcMachine> machine(machines[static_cast<size_t>(index)]->Clone());
    if (!machine) {
        return nullptr;
    }
    std::unique_ptr<SoundOutput> sound = NewSoundOutput(soundOutputIndex);
    if (!sound) {
        return nullptr;
    }
    // Without a usable window renderer (every headless host) the controller draws into a null
    // renderer of its own, which the video menu does not list.
    std::unique_ptr<VideoRenderer> renderer;
    if (renderers.empty()) {
        renderer = std::make_unique<NullRenderer>();
    } else {
        // Once renderers are listed, a bad index or a failed clone ends the creation instead of
        // falling back to the null renderer.
        renderer = NewRenderer(rendererIndex);
        if (!renderer) {
            return nullptr;
        }
    }
    VideoRenderer* prototype = renderers.empty() ? nullptr : renderers[0];
    // The controller takes over the three clones here. Earlier failures free them through their
    // unique_ptrs; later ones must go through the controller.
    auto* core = new EmulationControl(this, machine.release(), renderer.release(), sound.release(),
                                      prototype);
    core->machineIndex = index;
    const char* id = core->machine ? core->machine->GetModelId() : nullptr;
    // Stores the machine really chosen, so a fallback to entry 0 replaces a saved id that matched
    // nothing.
    EmuDefaultConfig.Assign(id != nullptr ? id : "", -1);
    // PrepareRun reads this at the start of each run and leaves pacing off while it is set.
    core->fastInit = EmuFastInit;
    // Starts the thread and waits until its body reports live; Start relies on that.
    if (!core->RunThread()) {
        core->Shutdown();
        delete core;
        return nullptr;
    }
    cores.push_back(core);
    return core;
}

bool AppSettings::SelectMachine(EmulationControl** core, int machineIndex) {
    if (core == nullptr) {
        return false;
    }
    if (*core == nullptr) {
        *core = CreateCore(machineIndex);
        return *core != nullptr;
    }
    // Separators are no machines: the menu never offers one.
    PcMachine* prototype = GetMachine(machineIndex);
    if (prototype == nullptr) {
        return false;
    }
    // Cloned before the stop, so a failed clone leaves the current run undisturbed.
    PcMachine* machine = prototype->Clone();
    if (machine == nullptr) {
        return false;
    }
    EmulationControl* control = *core;
    if (control->running) {
        // Returns once running is cleared, which FinishRun does after stopping the old machine, so
        // the swap does not happen under a running loop.
        control->Stop();
    }
    if (!control->SetMachine(machine)) {
        // A refused machine still belongs to this function.
        delete machine;
        return false;
    }
    control->machineIndex = machineIndex;
    return true;
}

void AppSettings::RemoveCore(EmulationControl* core) {
    if (core == nullptr) {
        return;
    }
    // Unlisted first, so that the destructor cannot delete it a second time.
    cores.erase(std::remove(cores.begin(), cores.end(), core), cores.end());
    core->Shutdown();
    delete core;
}

}  // namespace emu
