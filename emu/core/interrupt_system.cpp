// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/interrupt_system.h"

#include "common/state_block.h"
#include "emu/core/machine_interface.h"

namespace emu {

namespace {

// Routes interrupts between devices, controllers and the processor through two hook arrays indexed
// by vector and a list of controllers walked in registration order. Controllers are held as plain
// callbacks with a void* context, so InterruptController registers static trampolines that turn
// the context back into a virtual call. Init empties the hooks and the list, so it has to run
// before the controllers' own Init, which registers them.
const common::NarrowString kSystemStateName("_INTRS");
const common::NarrowString kControllerStateName("_INTRD");
constexpr uint8_t kStateVersion = 0;

}  // namespace

InterruptSystem::InterruptSystem() {
    name.Assign("_INTR", -1);
}

InterruptSystem::~InterruptSystem() = default;

bool InterruptSystem::CallHook(const HookEntry* table, uint32_t vector, uint32_t arg1,
                               uint32_t arg2, uint64_t* cycles) {
    // The range test comes first because || stops there: vector 256 must not index the 256-entry
    // table. On false, *cycles keeps the caller's preset.
    if (vector >= kVectorCount || table[vector].hook == nullptr) {
        return false;
    }
    // Without a machine the hook still runs, but with a null cpu.
    CpuInterface* cpu = machine_ != nullptr ? machine_->GetMainCpu() : nullptr;
    const HookEntry& entry = table[vector];
    return entry.hook(entry.context, vector, arg1, arg2, cpu, cycles);
}

bool InterruptSystem::CallVectorHook(uint32_t vector, uint32_t arg1, uint32_t arg2,
                                     uint64_t* cycles) {
    *cycles = kVectorHookCycles;
    return CallHook(hooksA_, vector, arg1, arg2, cycles);
}

bool InterruptSystem::CallVectorHook2(uint32_t vector, uint32_t arg1, uint32_t arg2,
                                      uint64_t* cycles) {
    *cycles = kVectorHook2Cycles;
    return CallHook(hooksB_, vector, arg1, arg2, cycles);
}

bool InterruptSystem::AcknowledgeInterrupt(uint8_t phase, uint32_t* line, uint8_t* vector,
                                           uint32_t* address) {
    for (const ControllerEntry& entry : controllers_) {
        if (entry.acknowledge != nullptr &&
            entry.acknowledge(entry.context, phase, line, vector, address)) {
            return true;
        }
    }
    return false;
}

bool InterruptSystem::SetIrqLine(uint32_t line, uint8_t level) {
    bool taken = false;
    for (const ControllerEntry& entry : controllers_) {
        // The first taker ends the walk, so if two controllers claim a line, only the one
        // registered earlier sees the change.
        if (entry.setLine != nullptr && entry.setLine(entry.context, line, level)) {
            taken = true;
            break;
        }
    }
    // Checks are requested even when no controller took the raise.
    if (level != 0 && machine_ != nullptr) {
        // Comes after the walk, so a controller has already seen the raise when the checks are
        // requested.
        machine_->RequestInterruptChecks();
    }
    return taken;
}

// Only raises the line; lowering it takes a separate SetIrqLine call with level 0.
bool InterruptSystem::PulseIrq(uint32_t line, uint8_t checkPending) {
    InterruptSystemInterface& self = *this;
    if (checkPending == 0) {
        return self.SetIrqLine(line, 1);
    }
    if (machine_ != nullptr) {
        // Needed for the early return below, which never reaches SetIrqLine and its own request
        // for checks.
        machine_->RequestInterruptChecks();
    }
    if (self.IsIrqPending(static_cast<int32_t>(line))) {
        // True here means the request is already outstanding, not that a controller took a change.
        return true;
    }
    return self.SetIrqLine(line, 1);
}

bool InterruptSystem::IsIrqPending(int32_t line) {
    for (const ControllerEntry& entry : controllers_) {
        if (entry.pending != nullptr) {
            return entry.pending(entry.context, line);
        }
    }
    // With no pending callback registered nothing counts as pending, so PulseIrq goes on to raise
    // the line.
    return false;
}

bool InterruptSystem::SetVectorHook(uint32_t vector, void* context, VectorHook hook) {
    if (vector >= kVectorCount) {
        return false;
    }
    // Replaces the whole entry: a vector holds one hook per table, and an earlier one is dropped
    // without notice.
    hooksA_[vector] = HookEntry{context, hook};
    return true;
}

bool InterruptSystem::SetVectorHook2(uint32_t vector, void* context, VectorHook hook) {
    if (vector >= kVectorCount) {
        return false;
    }
    hooksB_[vector] = HookEntry{context, hook};
    return true;
}

bool InterruptSystem::AddController(void* context, IrqAcknowledgeCallback acknowledge,
                                    IrqSetLineCallback setLine, IrqPendingCallback pending) {
    for (const ControllerEntry& entry : controllers_) {
        // Keeps contexts unique, so RemoveController can stop at its first match.
        if (entry.context == context) {
            return entry.acknowledge == acknowledge && entry.setLine == setLine &&
                   entry.pending == pending;
        }
    }
    // The initialiser follows the field order of ControllerEntry, where pending precedes setLine,
    // unlike the parameters. Growing the vector may move its entries, so a callback must not add
    // controllers while a walk is running.
    controllers_.push_back(ControllerEntry{context, acknowledge, pending, setLine});
    return true;
}

void InterruptSystem::RemoveController(void* context) {
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        if (it->context == context) {
            controllers_.erase(it);
            return;
        }
    }
}

bool InterruptSystem::Init(int32_t* /*rate*/) {
    // The contexts stay; only the hooks are freed.
    for (uint32_t i = 0; i < kVectorCount; ++i) {
        // CallHook tests only the hook pointer, so the context left behind is never used.
        hooksA_[i].hook = nullptr;
        hooksB_[i].hook = nullptr;
    }
    controllers_.clear();
    return true;
}

void InterruptSystem::Done() {
    controllers_.clear();
}

bool InterruptSystem::VisitState(common::StateVisitor& s) {
    return s.VersionBlock(kSystemStateName, kStateVersion);
}

bool InterruptController::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // AddController is not part of InterruptSystemInterface, hence the cast to the concrete class.
    // A null service or another implementation gives null, and Init fails.
    auto* system = dynamic_cast<InterruptSystem*>(interrupts);
    return system != nullptr && Register(*system);
}

bool InterruptController::Register(InterruptSystem& system) {
    // The trampolines cast the void* straight back to InterruptControllerInterface*, so exactly
    // that base pointer must go in; the object's Device part can have another address.
    // RemoveController needs the same pointer to find the entry.
    InterruptControllerInterface* self = this;
    return system.AddController(self, &AcknowledgeTrampoline, &SetLineTrampoline,
                                &PendingTrampoline);
}

bool InterruptController::VisitState(common::StateVisitor& s) {
    return Device::VisitState(s) && s.VersionBlock(kControllerStateName, kStateVersion);
}

bool InterruptController::Acknowledge(uint8_t /*phase*/, uint32_t* /*line*/, uint8_t* /*vector*/,
                                      uint32_t* /*address*/) {
    // False lets the walk in AcknowledgeInterrupt move on to the next controller.
    return false;
}

bool InterruptController::SetLine(uint32_t /*line*/, uint8_t /*level*/) {
    return false;
}

bool InterruptController::AcknowledgeTrampoline(void* context, uint8_t phase, uint32_t* line,
                                                uint8_t* vector, uint32_t* address) {
    return static_cast<InterruptControllerInterface*>(context)->Acknowledge(phase, line, vector,
                                                                            address);
}

bool InterruptController::SetLineTrampoline(void* context, uint32_t line, uint8_t level) {
    return static_cast<InterruptControllerInterface*>(context)->SetLine(line, level);
}

bool InterruptController::PendingTrampoline(void* context, int32_t line) {
    return static_cast<InterruptControllerInterface*>(context)->IsPending(line);
}

}  // namespace emu
