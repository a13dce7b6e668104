// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/machine.h"

#include <algorithm>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/key_state.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/devices/mouse.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

// Ties two object trees into one running machine: the services under root, and the devices under
// the machine itself. CreateSubsystems has to come first, since Start refuses to run without a
// memory map; Start then initialises the services, hands them to the enabled devices, initialises
// those and applies their declared resources. Stop goes the other way, devices before services.
// Saving and loading visit the services and then the devices, with break requests held back
// meanwhile. The host entry points at the end pass input, sound and renderer changes on to the
// service or device tree concerned.
const common::NarrowString kVersionName("VER");
constexpr uint8_t kVersion = 0;
// UI text of the video menu's check item: "Stretch to Window".
constexpr int kStretchTextId = 44;
// The address range of the 8088 and 8086: 20 address lines.
constexpr uint64_t kProcessorAddressRange = uint64_t{1} << 20;
// Start-up notice: renderer and media fresh.
constexpr uint32_t kStartNotice = NotifyRenderer | NotifyMediaChanged;

// Creates service and adds it to root, or deletes it and clears the pointer.
template <typename T>
bool AddService(CompositeObject& root, T*& service) {
    // The pointer is a reference to the caller's member, so a refused service leaves that member
    // null instead of pointing at a deleted object. Once AddChild succeeds, root owns the service.
    service = new T;
    if (!root.AddChild(service, nullptr, nullptr)) {
        delete service;
        service = nullptr;
        return false;
    }
    return true;
}

// The notice of ReapplyResources after resources of type were applied again.
uint32_t ResourceNotice(uint32_t type) {
    // Type 0 stands for all resources and so combines the notices of the cases below. A type
    // without a case of its own, such as Param::kDma, gets the plain resource notice.
    switch (type) {
        case 0:
            return NotifyResources | NotifyMemoryMap | NotifyPorts | NotifyInterrupts;
        case Param::kMemory:
            return NotifyResources | NotifyMemoryMap;
        case Param::kPorts:
            return NotifyResources | NotifyPorts;
        case Param::kIrq:
        case Param::kVectorHook:
        case Param::kVectorHook2:
            return NotifyResources | NotifyInterrupts;
        default:
            return NotifyResources;
    }
}

}  // namespace

bool Machine::RootNode::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

Machine::Machine() {
    // The machine is also the root device of its tree, so its own machine pointer refers to
    // itself.
    machine = this;
}

Machine::~Machine() = default;

// ---- MachineInterface -----------------------------------------------------------------------

CpuInterface* Machine::GetMainCpu() {
    return cpus.empty() ? nullptr : cpus.front();
}

common::TextConsole* Machine::GetConsole() {
    return console;
}

bool Machine::IsLoadingState() {
    return loadingState;
}

bool Machine::PollBreakHook(int /*ignored*/) {
    if (breakHook == nullptr) {
        return true;
    }
    bool request = false;
    bool print = false;
    // The hook's return value is not used for a poll; its print output carries the answer. If the
    // hook leaves print false, the pass goes on.
    breakHook(breakHookContext, &request, &print, -1);
    return !print;
}

void Machine::GetCpuFrequency(int64_t* out) {
    CpuInterface* cpu = GetMainCpu();
    *out = cpu != nullptr ? int64_t{cpu->GetClockRate()} : 0;
}

void Machine::GetCpuClock(uint64_t* out) {
    CpuInterface* cpu = GetMainCpu();
    *out = cpu != nullptr ? cpu->GetClockTime() : 0;
}

bool Machine::ReapplyResources(Param* changed) {
    if (!running) {
        return true;
    }
    const uint32_t type = changed != nullptr ? changed->type : 0;
    // The result is held back so that the devices are notified even when a resource could not be
    // applied; either failure makes the answer false.
    const bool applied = ApplyResources(this, type);
    if (!Notify(ResourceNotice(type))) {
        return false;
    }
    return applied;
}

void Machine::RequestInterruptChecks() {
    for (CpuDevice* cpu : cpus) {
        cpu->RequestInterruptCheck();
    }
}

// Suspension does not silence the hook, it only masks the request: with breakSuspendCount at 1, a
// *request of true reaches the hook as false, and the hook still decides about print and the
// return value.
bool Machine::CheckBreak(bool* request, bool* print) {
    if (breakHook == nullptr) {
        *print = true;
        return false;
    }
    *request = *request && breakSuspendCount == 0;
    return breakHook(breakHookContext, request, print, 0);
}

// A count instead of a flag lets suspensions nest: after two raises, one lowering leaves breaks
// suspended. A lowering at 0 is ignored, so it cannot cancel a later raise.
void Machine::SuspendBreaks(bool suspend) {
    if (suspend) {
        ++breakSuspendCount;
    } else if (breakSuspendCount > 0) {
        --breakSuspendCount;
    }
}

// ---- Device part ----------------------------------------------------------------------------

bool Machine::AddChild(EmuObject* child, const char* childName, const char* childId) {
    if (!CompositeObject::AddChild(child, childName, childId)) {
        return false;
    }
    // The list is extended only after the tree has accepted the child, so a refused processor is
    // not listed. The kind check spares other children the dynamic_cast, which still has the last
    // word.
    if (child->GetKind() == 1) {
        if (auto* cpu = dynamic_cast<CpuDevice*>(child)) {
            cpus.push_back(cpu);
        }
    }
    return true;
}

bool Machine::AddDevice(Device* child, const char* childName, const char* childId) {
    return AddChild(child, childName, childId);
}

void Machine::DeleteChildren() {
    // The list holds plain pointers to objects that the tree owns, so it is emptied before they
    // are deleted.
    cpus.clear();
    CompositeObject::DeleteChildren();
}

void Machine::DeleteDevices() {
    DeleteChildren();
}

bool Machine::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

bool Machine::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        node->BindBool(common::NarrowString("StretchScreen"), &StretchScreen);
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

void Machine::Release() {
    renderer = nullptr;
    DeleteDevices();
}

bool Machine::CreateSubsystems() {
    // This deletes the services of an earlier call, which leaves the seven member pointers stale
    // until they are nulled below. A failure part-way therefore leaves null in each service not
    // yet created.
    root.DeleteChildren();
    bus = nullptr;
    memory = nullptr;
    ports = nullptr;
    interrupts = nullptr;
    keyState = nullptr;
    mouse = nullptr;
    drives = nullptr;

    if (!AddService(root, bus)) {
        return false;
    }
    // SetSoundOutput may have been called before there was a bus; the stored output is passed on
    // now.
    bus->SetSoundOutput(soundOutput);
    if (!AddService(root, memory) || !AddService(root, ports) || !AddService(root, interrupts) ||
        !AddService(root, keyState) || !AddService(root, mouse) || !AddService(root, drives)) {
        return false;
    }
    drives->mediaCallback = &Machine::OnMediaChanged;
    drives->mediaContext = this;
    interrupts->SetMachine(this);
    root.SetLogConsole(console);
    return true;
}

bool Machine::Init(int32_t* rate) {
    return Start(rate);
}

bool Machine::Start(int32_t* rate) {
    if (memory == nullptr) {
        return false;
    }
    // The memory map tells nobody about page changes while the machine starts: the processor
    // takes its copies of the page table in its own Init, so memory allocated during a first
    // start needs no notice.
    memory->SetMachine(nullptr);
    breakSuspendCount = 0;
    ApplyStretch(this);
    // The services go first because their Init resets what devices set up afterwards:
    // KeyState::Init, for one, drops all listeners, so a keyboard that registered earlier would
    // hear nothing.
    if (!root.Init(rate)) {
        return false;
    }
    AttachDevices(this);
    // Nothing happens here unless the machine is still running from an earlier Start.
    const bool reapplied = ReapplyResources(nullptr);
    // From here each step runs whatever the one before it returned, and the four results are
    // judged together below.
    const bool initialised = Device::Init(rate);
    // Resources are applied after the devices' own Init; like the call above, this one does
    // nothing unless running is set by then.
    const bool applied = ReapplyResources(nullptr);
    const bool notified = Notify(kStartNotice);
    if (!reapplied || !initialised || !applied || !notified) {
        return false;
    }
    // Page change notices are switched back on only after a complete start; a failed one returns
    // before this line.
    memory->SetMachine(this);
    return true;
}

void Machine::Done() {
    Stop();
}

void Machine::Stop() {
    // Devices hold pointers to the services, so they finish while the services are still up.
    Device::Done();
    root.Done();
}

bool Machine::DescribeState(common::NarrowString& out, bool flag, int arg) {
    return DescribeChildren(out, flag, arg);
}

bool Machine::SaveObject(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    if (!s.Expect(kVersion, kVersionName)) {
        return false;
    }
    // The raise is matched by the lowering below on success and failure alike, because the steps
    // between record their result in ok instead of returning.
    SuspendBreaks(true);
    bool ok = root.SaveObject(block);
    if (ok) {
        ok = CompositeObject::SaveObject(block);
    }
    SuspendBreaks(false);
    return ok;
}

bool Machine::LoadObject(common::StateBlock& block, common::NarrowString& context) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    if (!s.Expect(kVersion, kVersionName)) {
        return false;
    }
    SuspendBreaks(true);
    loadingState = true;
    // The limit must be in place before root loads the memory map's block. It is worked out from
    // the memory present now, before loading can change it.
    if (memory != nullptr) {
        memory->SetSizeLimit(GetMemoryLimit());
    }
    bool ok = root.LoadObject(block, context) && CompositeObject::LoadObject(block, context);
    // loadingState is still true here, so a device that reacts to the notice and asks
    // IsLoadingState learns that it comes from a load.
    if (ok) {
        ok = Notify(NotifyAll);
    }
    loadingState = false;
    SuspendBreaks(false);
    return ok;
}

void Machine::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuVideo || menu == nullptr) {
        return;
    }
    menu->AddSeparator();
    menu->AddSeparator();
    // The check item toggles bit 0 of the flag, which keeps it a valid bool.
    common::ObjectNode* item = menu->AddByteOptionById(
        kStretchTextId, reinterpret_cast<uint8_t*>(&StretchScreen), 1, nullptr, 1);
    if (item != nullptr) {
        // The action passes a change of the flag to the renderer at once, without waiting for the
        // next Start.
        item->AddCallAction(&Machine::ApplyStretch, this);
    }
}

void Machine::SetLogConsole(common::TextConsole* newConsole) {
    if (newConsole == console) {
        return;
    }
    // The services hang under root and not in the device tree, so each tree has to be told
    // separately.
    root.SetLogConsole(newConsole);
    CompositeObject::SetLogConsole(newConsole);
}

// ---- Services and devices -------------------------------------------------------------------

uint64_t Machine::GetMemoryLimit() {
    // A map of 640 KB answers 1 MB, the lower bound; a map of 2 MB answers 2 MB. An extra area
    // that exists but is switched off adds its own size plus one page, which leaves room for a
    // state that has it switched on.
    uint64_t present = 0;
    if (memory != nullptr) {
        present = memory->MemorySize();
        if (memory->ExtraAreaSize() != 0 && !memory->ExtraAreaEnabled()) {
            present += MemoryInterface::kPageSize + memory->ExtraAreaSize();
        }
    }
    return std::max(kProcessorAddressRange, present);
}

int Machine::GetCpuCount() const {
    return static_cast<int>(cpus.size());
}

CpuDevice* Machine::GetCpu(int index) const {
    if (index < 0 || index >= GetCpuCount()) {
        return nullptr;
    }
    return cpus[static_cast<size_t>(index)];
}

void Machine::AttachDevices(Device* device) {
    // A disabled device ends the descent, so enabled devices below it are not attached either.
    // Calling this again is normal: SetRenderer does so to hand out a new renderer pointer.
    if (device == nullptr || !device->enabled) {
        return;
    }
    device->AttachSubsystems(this, bus, memory, ports, interrupts, renderer, keyState, drives,
                             mouse);
    for (const auto& child : device->children) {
        if (child->IsDevice()) {
            AttachDevices(static_cast<Device*>(child.get()));
        }
    }
}

bool Machine::ApplyResources(Device* device, uint32_t type) {
    if (device == nullptr) {
        return false;
    }
    // A disabled device counts as success, so it does not stop the walk over its siblings; its
    // children are skipped with it.
    if (!device->enabled) {
        return true;
    }
    ParamSet& params = *device->params;
    const int count = params.Count();
    for (int i = 0; i < count; ++i) {
        Param* param = params.GetAt(i);
        // Type 0 lets every parameter through; any other value picks out its own kind, so a walk
        // for Param::kIrq passes over memory and port entries without judging them.
        if (param == nullptr || (type != 0 && param->type != type)) {
            continue;
        }
        bool ok = true;
        switch (param->type) {
            case 0:
                break;
            case Param::kIrq:
                ok = binder.ApplyIrq(param);
                break;
            case Param::kDma:
                ok = binder.ApplyDma(param);
                break;
            case Param::kMemory:
                ok = binder.ApplyMemory(memory, param, device);
                break;
            case Param::kPorts:
                ok = binder.ApplyPorts(ports, param, device);
                break;
            case Param::kVectorHook:
                ok = binder.ApplyVectorHook(interrupts, param, device);
                break;
            case Param::kVectorHook2:
                ok = binder.ApplyVectorHook2(interrupts, param, device);
                break;
            default:
                // Nothing applies the callback pair of type 40h or an unknown type.
                ok = false;
                break;
        }
        // The first failure ends the whole walk. Resources applied before it stay applied, as
        // nothing is undone here.
        if (!ok) {
            return false;
        }
    }
    for (const auto& child : device->children) {
        if (child->IsDevice() && !ApplyResources(static_cast<Device*>(child.get()), type)) {
            return false;
        }
    }
    return true;
}

// ---- Host connections -----------------------------------------------------------------------

void Machine::SetRenderer(VideoRenderer* newRenderer) {
    if (newRenderer == renderer) {
        return;
    }
    // The member is set before AttachDevices runs, because that reads it to give the devices their
    // pointer. A null renderer goes the same way, so the devices drop the old one.
    renderer = newRenderer;
    if (newRenderer != nullptr) {
        newRenderer->SetResizeCallback(&Machine::OnRendererChanged, this);
    }
    if (enabled) {
        AttachDevices(this);
    }
    // A stopped machine needs no notice now, since Start sends NotifyRenderer itself.
    if (running) {
        Notify(NotifyRenderer);
    }
}

void Machine::SetSoundOutput(SoundOutput* output) {
    soundOutput = output;
    if (bus != nullptr) {
        bus->SetSoundOutput(output);
    }
}

int32_t Machine::SetSoundRate(int32_t hz, CpuInterface* cpu) {
    return bus != nullptr ? bus->SetRate(hz, cpu) : 0;
}

void Machine::TickEventBus() {
    if (bus != nullptr) {
        bus->Tick();
    }
}

void Machine::SetSoundPaused(bool paused) {
    if (bus != nullptr) {
        bus->SetPaused(paused);
    }
}

void Machine::ForwardKey(int code, bool pressed) {
    if (keyState == nullptr) {
        return;
    }
    // Code -1 with pressed false releases everything. With pressed true it falls through to
    // SetKey, where the cast makes it FFh, the code for no key, and it is ignored.
    if (code < 0 && !pressed) {
        keyState->ReleaseAll();
    } else {
        keyState->SetKey(static_cast<uint8_t>(code), pressed);
    }
}

void Machine::ForwardMouse(const MouseEvent* event) {
    if (mouse != nullptr) {
        mouse->SendEvent(event);
    }
}

void Machine::OnMediaChanged(void* context, DiskImage* /*image*/, bool before) {
    if (context == nullptr) {
        return;
    }
    static_cast<Machine*>(context)->Notify(before ? NotifyMediaChanging : NotifyMediaChanged);
}

bool Machine::OnRendererChanged(void* context) {
    if (context == nullptr) {
        return false;
    }
    return static_cast<Machine*>(context)->Notify(NotifyRenderer);
}

uint8_t Machine::ApplyStretch(void* context) {
    auto* self = static_cast<Machine*>(context);
    // Without a renderer the setting simply stays in StretchScreen; Start calls this again and
    // applies it then. Stretching selects aspect mode 0, otherwise mode 1.
    if (self->renderer != nullptr) {
        self->renderer->SetAspectMode(self->StretchScreen ? 0 : 1);
    }
    return 1;
}

}  // namespace emu
