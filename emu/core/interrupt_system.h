// SPDX-License-Identifier: GPL-2.0-or-later
// Connects interrupt sources, interrupt controllers and the processor. Devices raise and lower IRQ
// lines here; each change is offered to the registered controllers (the 8259 PIC), and every raise
// makes the processors check for interrupts at their next instruction boundary. The processor
// acknowledges through here to get the vector from a controller.
//
// Two tables of 256 host hooks hang off the vectors: table A serves the pseudo-instruction F1 nn
// through which the emulated BIOS's stubs call host code; table B is offered every real interrupt
// before the processor delivers it through the guest's vector table.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/core/emu_object.h"
#include "emu/core/param_set.h"

namespace emu {

class CpuInterface;
class MachineInterface;

// Vector hooks (VectorHook, param_set.h) answer true when they handled the interrupt and may
// change the cycle count that the processor charges; the two arguments are passed through.

// Phase 0 asks whether the controller has an interrupt to deliver and fills line, vector and the
// vector-table address; phase 1 takes it. True when the controller delivered.
using IrqAcknowledgeCallback = bool (*)(void* context, uint8_t phase, uint32_t* line,
                                        uint8_t* vector, uint32_t* address);
// True when the controller owns the line and took the change.
using IrqSetLineCallback = bool (*)(void* context, uint32_t line, uint8_t level);
// Whether a request is pending on line, or on any line for -1.
using IrqPendingCallback = bool (*)(void* context, int32_t line);

// What devices and the processor use of the interrupt system.
class InterruptSystemInterface {
public:
    // Table A (F1 nn). Sets *cycles to 100 before anything else.
    virtual bool CallVectorHook(uint32_t vector, uint32_t arg1, uint32_t arg2,
                                uint64_t* cycles) = 0;
    // Table B (every real interrupt). Sets *cycles to 0 before anything else.
    virtual bool CallVectorHook2(uint32_t vector, uint32_t arg1, uint32_t arg2,
                                 uint64_t* cycles) = 0;
    virtual bool AcknowledgeInterrupt(uint8_t phase, uint32_t* line, uint8_t* vector,
                                      uint32_t* address) = 0;
    // level 1 raises, 0 lowers; true when a controller took the change.
    virtual bool SetIrqLine(uint32_t line, uint8_t level) = 0;
    // With checkPending a line that is already pending is not raised again.
    virtual bool PulseIrq(uint32_t line, uint8_t checkPending) = 0;
    virtual bool IsIrqPending(int32_t line) = 0;

protected:
    ~InterruptSystemInterface() = default;
};

class InterruptSystem : public InterruptSystemInterface, public EmuObject {
public:
    static constexpr uint32_t kVectorCount = 256;
    // Cycle counts preset before a hook runs; a hook that does not touch them leaves these.
    static constexpr uint64_t kVectorHookCycles = 100;
    static constexpr uint64_t kVectorHook2Cycles = 0;

    InterruptSystem();
    ~InterruptSystem() override;

    bool CallVectorHook(uint32_t vector, uint32_t arg1, uint32_t arg2, uint64_t* cycles) override;
    bool CallVectorHook2(uint32_t vector, uint32_t arg1, uint32_t arg2, uint64_t* cycles) override;
    // Asks the controllers in registration order until one delivers.
    bool AcknowledgeInterrupt(uint8_t phase, uint32_t* line, uint8_t* vector,
                              uint32_t* address) override;
    // Offers the change to the controllers in registration order until one takes it. A raise
    // requests interrupt checks even when no controller took it.
    bool SetIrqLine(uint32_t line, uint8_t level) override;
    bool PulseIrq(uint32_t line, uint8_t checkPending) override;
    // Only the first controller with a pending callback is asked.
    bool IsIrqPending(int32_t line) override;

    // A null hook frees the entry. False for a vector of 256 or more.
    bool SetVectorHook(uint32_t vector, void* context, VectorHook hook);
    bool SetVectorHook2(uint32_t vector, void* context, VectorHook hook);

    // context identifies the controller. Registering a known context again changes nothing and
    // answers whether the callbacks are the ones already registered.
    bool AddController(void* context, IrqAcknowledgeCallback acknowledge,
                       IrqSetLineCallback setLine, IrqPendingCallback pending);
    void RemoveController(void* context);
    void SetMachine(MachineInterface* machine) { machine_ = machine; }

    // Frees every hook of both tables and forgets the controllers: they register again in their
    // own Init and the binder installs the hooks after that.
    bool Init(int32_t* rate) override;
    // Forgets the controllers; the hook tables stay until the next Init.
    void Done() override;
    // "_INTRS" with "VER" 0; hooks and controllers are not stored.
    bool VisitState(common::StateVisitor& s) override;

    size_t ControllerCount() const { return controllers_.size(); }

private:
    struct HookEntry {
        void* context = nullptr;
        VectorHook hook = nullptr;
    };
    struct ControllerEntry {
        void* context = nullptr;
        IrqAcknowledgeCallback acknowledge = nullptr;
        IrqPendingCallback pending = nullptr;
        IrqSetLineCallback setLine = nullptr;
    };

    bool CallHook(const HookEntry* table, uint32_t vector, uint32_t arg1, uint32_t arg2,
                  uint64_t* cycles);

    MachineInterface* machine_ = nullptr;
    HookEntry hooksA_[kVectorCount];
    HookEntry hooksB_[kVectorCount];
    std::vector<ControllerEntry> controllers_;
};

// What the interrupt system asks of a controller; the arguments are those of the callbacks.
class InterruptControllerInterface {
public:
    virtual bool Acknowledge(uint8_t phase, uint32_t* line, uint8_t* vector, uint32_t* address) = 0;
    virtual bool SetLine(uint32_t line, uint8_t level) = 0;
    virtual bool IsPending(int32_t line) = 0;

protected:
    ~InterruptControllerInterface() = default;
};

// Base of interrupt controller devices: registers itself with its interrupt-system service when it
// initialises. A concrete controller provides all three operations.
class InterruptController : public Device, public InterruptControllerInterface {
public:
    InterruptController() = default;
    ~InterruptController() override = default;

    // Device::Init, then the registration; false when either fails.
    bool Init(int32_t* rate) override;
    // The device block, then "_INTRD" with "VER" 0; a derived controller writes its registers
    // after these.
    bool VisitState(common::StateVisitor& s) override;
    // No interrupt to deliver, no line taken.
    bool Acknowledge(uint8_t phase, uint32_t* line, uint8_t* vector, uint32_t* address) override;
    bool SetLine(uint32_t line, uint8_t level) override;

    // Registers the controller's callbacks with system.
    bool Register(InterruptSystem& system);

    static bool AcknowledgeTrampoline(void* context, uint8_t phase, uint32_t* line, uint8_t* vector,
                                      uint32_t* address);
    static bool SetLineTrampoline(void* context, uint32_t line, uint8_t level);
    static bool PendingTrampoline(void* context, int32_t line);
};

}  // namespace emu
