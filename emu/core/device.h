// SPDX-License-Identifier: GPL-2.0-or-later
// The base of every emulated piece of hardware: a composite object with declared resources,
// the machine's services, a running flag, tree-wide notifications, the debug menu, the "_DEV"
// state block and the trace and break lines. A device selector is a device whose children are
// alternatives of which one is enabled.
#pragma once

#include <cstdint>
#include <memory>

#include "common/lists.h"
#include "emu/core/emu_object.h"
#include "emu/core/machine_interface.h"
#include "emu/core/param_set.h"

namespace emu {

class DriveManagerInterface;
class EventBusInterface;
class InterruptSystemInterface;
class KeyStateInterface;
class MemoryInterface;
class MouseInterface;
class PortInterface;
class VideoRenderer;

// Bits of the word passed to Device::Notify.
inline constexpr uint32_t NotifyMemoryMap = 0x02;
inline constexpr uint32_t NotifyPorts = 0x04;
inline constexpr uint32_t NotifyInterrupts = 0x08;
inline constexpr uint32_t NotifyMediaChanged = 0x40;
inline constexpr uint32_t NotifyResources = 0x80;
inline constexpr uint32_t NotifyRenderer = 0x100;
inline constexpr uint32_t NotifyMediaChanging = 0x200;
inline constexpr uint32_t NotifyAll = 0xFFFF;

// Menu kinds that devices fill.
inline constexpr int kMenuVideo = 3;
inline constexpr int kMenuDebug = 7;
inline constexpr int kMenuDebugInline = 8;

class Device : public CompositeObject {
public:
    Device();
    ~Device() override;

    // Starts the device and its enabled children; running stays set when a child fails.
    bool Init(int32_t* rate) override;
    // Stops the children, resets every parameter to its request and clears running.
    void Done() override;
    // Kind 7 gives each child with entries a submenu of its own (selectors add no level) and
    // then lets it add kind-8 entries next to it; other kinds go to every child.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool IsDevice() override;
    // The "_CFP" block of the parameters, then the "_DEV" block.
    bool VisitState(common::StateVisitor& s) override;

    // Passes flags to the enabled device children in order; the first false answer ends it.
    virtual bool Notify(uint32_t flags);
    // An extension point that no device uses; answers false.
    virtual bool ReservedHook(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                              uintptr_t a6, uintptr_t a7, uintptr_t a8);
    virtual bool IsSelector();
    // Describes the device for the paused debugger; the base writes nothing and answers false.
    virtual bool DescribeState(common::NarrowString& out, bool flag, int arg);
    // Asks every enabled device child in order; true when any described itself.
    bool DescribeChildren(common::NarrowString& out, bool flag, int arg);

    // Called by the machine before it starts the device (the drive manager before the mouse).
    void AttachSubsystems(MachineInterface* machine, EventBusInterface* bus,
                          MemoryInterface* memory, PortInterface* ports,
                          InterruptSystemInterface* interrupts, VideoRenderer* renderer,
                          KeyStateInterface* keyState, DriveManagerInterface* drives,
                          MouseInterface* mouse);
    // Replaces the "IRQ" parameter, or declares it on a device that has none. A negative irq
    // leaves it removed.
    bool SetIrqParam(int32_t irq, bool enabled, bool standalone);

    // Trace and break lines (device_trace.cpp). trace and breakOn are the event's switches;
    // quiet suppresses the event whatever the switches say. A member that returns bool
    // answers true when the caller must abandon the access it traces (the processor stopped
    // before the current instruction completed and runs it again after the break).
    void Trace(bool trace, bool breakOn, const char* format, ...);
    bool TraceCheckBreak(bool trace, bool breakOn, const char* format, ...);
    void TraceAttached(bool trace, bool quiet, const char* format, ...);
    void TraceQuiet(bool trace, bool breakOn, bool quiet, const char* format, ...);
    bool TraceQuietCheckBreak(bool trace, bool breakOn, bool quiet, const char* format, ...);
    bool TraceQuietCheckBreak2(bool trace, bool breakOn, bool quiet, const char* format, ...);
    void TraceQuiet2(bool trace, bool breakOn, bool quiet, const char* format, ...);
    bool TraceAccess(bool trace, bool breakOn, bool request, bool quiet, const char* format, ...);
    bool TraceAccessCheckBreak(bool trace, bool breakOn, bool quiet, const char* format, ...);
    // prefix replaces the device's id or name in the brackets.
    bool TraceNamedCheckBreak(const char* prefix, bool trace, bool breakOn, bool quiet,
                              const char* format, ...);
    // The line's format is head (null counts as empty) followed by tail.
    bool TraceAccessCheckBreak2(bool trace, bool breakOn, bool quiet, const char* head,
                                const char* tail, ...);
    void TraceIf(bool on, const char* format, ...);
    // Prints the BREAK line whenever on is set, then asks the break check with a request.
    bool TraceIfCheckBreak(bool on, const char* format, ...);
    // The formatted text, when not empty, on the machine's console without a prefix.
    void Print(const char* format, ...);
    void Print2(const char* format, ...);

    // Owned.
    std::unique_ptr<ParamSet> params;
    // The services; not owned, null until the machine attaches the device.
    MachineInterface* machine = nullptr;
    EventBusInterface* bus = nullptr;
    MemoryInterface* memory = nullptr;
    PortInterface* ports = nullptr;
    InterruptSystemInterface* interrupts = nullptr;
    VideoRenderer* renderer = nullptr;
    KeyStateInterface* keyState = nullptr;
    MouseInterface* mouse = nullptr;
    DriveManagerInterface* drives = nullptr;
    // Set between Init and Done.
    bool running = false;
    // The enabled and value variables of the "IRQ" parameter that SetIrqParam declares.
    bool irqEnabled = false;
    int64_t irq = 0;

protected:
    // The line prefix: the id when set, else the name.
    const char* TracePrefix() const;
};

// A device whose children are alternatives: exactly one of them is enabled when it starts,
// the one at SelectedIndex.
class DeviceSelector : public Device {
public:
    DeviceSelector();
    ~DeviceSelector() override;

    // Binds "SelectedIndex" (whatever enabledOnly says), then the children.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Repairs an index outside the children to 0 and then answers false.
    bool CheckSettings(bool enabledOnly) override;
    // Enables the selected child only (none for a negative index), gives it the selector's own
    // services and renderer, and starts it; false for an index at or beyond the children.
    bool Init(int32_t* rate) override;
    // For menuKind and kind 7: one entry per child; for menuKind a "Selected" radio item.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool AfterLoad(common::NarrowString& context) override;
    bool IsSelector() override;
    // True when any enabled device child answered true; all are asked.
    bool DescribeState(common::NarrowString& out, bool flag, int arg) override;

    // Enables the child at SelectedIndex and disables every other; false when the index
    // names no child.
    bool ApplySelection();
    // The text shown for child index in the selector's own menu; ignored for an index
    // outside the children.
    void SetChoiceName(int index, const common::StringBase& text);

    // Bound as the setting "SelectedIndex".
    int32_t SelectedIndex = 0;
    common::StringList choiceNames;
    // The menu in which the selector offers its choice.
    int32_t menuKind = 0;
};

}  // namespace emu
