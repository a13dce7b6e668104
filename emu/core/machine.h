// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated computer as a whole. The machine owns its services (event bus, memory map, port
// map, interrupt system, key state, mouse, drive manager) under an inner root node and the device
// tree, whose root is its own device part; keeps the list of its processors; attaches the services
// to every device; applies the devices' declared resources through its resource binder; starts,
// stops, saves and loads everything in a fixed order; and is the one point through which the
// emulation controller hands in the renderer, the sound output, host input, the log console and
// the break hook. Devices see it only through MachineInterface.
//
// The whole machine's state is written by SaveObject and read by LoadObject; SaveState and
// LoadState stay the device part's own block, to which a concrete machine adds its own.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/core/machine_interface.h"
#include "emu/core/resource_binder.h"

namespace emu {

class CpuDevice;
class CpuInterface;
class DiskImage;
class DriveManager;
class EventBus;
class InterruptSystem;
class KeyState;
class MemoryMap;
class Mouse;
class PortMap;
class SoundOutput;
class VideoRenderer;
struct MouseEvent;

class Machine : public MachineInterface, public Device {
public:
    // The emulation controller's break hook: request says on entry whether the access can be
    // abandoned; code 0 for a break check, -1 for a poll that may end the run loop's pass.
    using BreakHook = bool (*)(void* context, bool* request, bool* print, int code);

    // The inner root of the services: a plain composite with an empty name.
    class RootNode : public CompositeObject {
    public:
        bool AfterLoad(common::NarrowString& context) override;
    };

    Machine();
    ~Machine() override;

    // ---- MachineInterface ----
    // The first processor, or null on a machine without one.
    CpuInterface* GetMainCpu() override;
    common::TextConsole* GetConsole() override;
    bool IsLoadingState() override;
    // True unless the break hook asked for the run loop's pass to end.
    bool PollBreakHook(int ignored) override;
    // 0 on a machine without a processor.
    void GetCpuFrequency(int64_t* out) override;
    void GetCpuClock(uint64_t* out) override;
    bool ReapplyResources(Param* changed) override;
    void RequestInterruptChecks() override;
    // Without a hook: no break, print the line. Breaks suspended: the hook gets no request.
    bool CheckBreak(bool* request, bool* print) override;
    void SuspendBreaks(bool suspend) override;

    // ---- The device part ----
    // Adds a device of the tree; a direct child that is a processor joins the processor list.
    bool AddChild(EmuObject* child, const char* name, const char* id) override;
    bool AddDevice(Device* child, const char* name, const char* id);
    // Empties the processor list and deletes every device.
    void DeleteChildren() override;
    void DeleteDevices();
    bool AfterLoad(common::NarrowString& context) override;
    // Binds "StretchScreen" unless enabledOnly (it belongs to the settings file, not to the
    // settings stored with a snapshot), then the device tree.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Forgets the renderer and deletes the devices.
    virtual void Release();
    // Creates the seven services in their fixed order; a concrete machine calls this first and
    // then builds its device tree. False leaves the services created before the failure.
    virtual bool CreateSubsystems();
    bool Init(int32_t* rate) override;
    // Services, attachment, device tree, resources, then the start-up notice. rate is in and
    // out: the bus rate that the caller wants, raised by the services and devices.
    virtual bool Start(int32_t* rate);
    void Done() override;
    // The devices in reverse order, then the services from the drive manager back to the bus.
    virtual void Stop();
    bool DescribeState(common::NarrowString& out, bool flag, int arg) override;
    // "VER", the services' object blocks, then the device tree's.
    bool SaveObject(common::StateBlock& block) override;
    // Reads what SaveObject wrote into a machine of the same services and enabled devices, then
    // notifies the device tree with NotifyAll. The memory map refuses more memory than
    // GetMemoryLimit answers.
    bool LoadObject(common::StateBlock& block, common::NarrowString& context) override;
    // Kind 3 (the video menu) ends with the "Stretch to Window" check item.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    void SetLogConsole(common::TextConsole* newConsole) override;

    // ---- Services and devices ----
    // The largest memory this machine may have, in bytes, which bounds the memory a saved state
    // may declare: the processors' 1 MB address range, or the memory the map holds now when
    // that is larger. A machine with a memory setting beyond 1 MB answers its own.
    virtual uint64_t GetMemoryLimit();
    int GetCpuCount() const;
    // The processor device of entry index, or null.
    CpuDevice* GetCpu(int index) const;
    // Gives the services to device and to every enabled device below it, reached through
    // enabled devices only.
    void AttachDevices(Device* device);
    // The resource walk: the declared resources of type (0: all) of device and of every
    // enabled device below it.
    bool ApplyResources(Device* device, uint32_t type);

    // ---- Host connections ----
    void SetRenderer(VideoRenderer* newRenderer);
    void SetSoundOutput(SoundOutput* output);
    // The bus rate (with a processor, its "_BusFreqEvent" timer); answers ticks per frame.
    int32_t SetSoundRate(int32_t hz, CpuInterface* cpu);
    void TickEventBus();
    void SetSoundPaused(bool paused);
    // A negative code that is not a press releases every key.
    void ForwardKey(int code, bool pressed);
    void ForwardMouse(const MouseEvent* event);

    // The drive manager's media callback: 200h before a change, 40h after it.
    static void OnMediaChanged(void* context, DiskImage* image, bool before);
    // The renderer's resize callback: 100h through the device tree.
    static bool OnRendererChanged(void* context);
    // The renderer follows StretchScreen. Answers true.
    static uint8_t ApplyStretch(void* context);

    int32_t breakSuspendCount = 0;
    // Settings key "StretchScreen": stretch the picture to the window.
    bool StretchScreen = true;
    RootNode root;
    ResourceBinder binder;
    // The services, owned through root; null until CreateSubsystems. They are the concrete
    // objects behind the interface pointers of the device part.
    EventBus* bus = nullptr;
    MemoryMap* memory = nullptr;
    PortMap* ports = nullptr;
    InterruptSystem* interrupts = nullptr;
    KeyState* keyState = nullptr;
    Mouse* mouse = nullptr;
    DriveManager* drives = nullptr;
    // The processor devices in device order; not owned.
    std::vector<CpuDevice*> cpus;
    bool loadingState = false;
    // The host sound output; not owned.
    SoundOutput* soundOutput = nullptr;
    void* breakHookContext = nullptr;
    BreakHook breakHook = nullptr;
};

}  // namespace emu
