// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/resource_binder.h"

#include "emu/core/device.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/param_set.h"
#include "emu/core/port_map.h"

namespace emu {

// Turns a device's resource parameters into handler registrations, one operation per resource
// type. Each operation goes through the same stages: this check resets the parameter, an inactive
// one then ends the work with success, the handlers are installed over the requested range, and
// Finish records that range as applied. Because the reset comes before any installation and Finish
// after all of it, a failure in between leaves the parameter reset. A parameter of the wrong type
// is refused before the reset and so keeps its state.
bool ResourceBinder::Prepare(bool hasService, Param* param, uint32_t type) {
    if (!hasService || param == nullptr || param->type != type) {
        return false;
    }
    param->Reset();
    return true;
}

bool ResourceBinder::Finish(Param* param) {
    // The applied range is the requested one unchanged. The result is read back from the
    // parameter, so callers report what SetApplied left there.
    param->SetApplied(true, param->requestedValue, param->requestedSize);
    return param->applied;
}

bool ResourceBinder::ApplyMemory(MemoryMap* memory, Param* param, Device* device) {
    if (!Prepare(memory != nullptr, param, Param::kMemory)) {
        return false;
    }
    if (!param->active) {
        return true;
    }
    const auto first = static_cast<uint32_t>(param->requestedValue);
    const auto count = static_cast<uint32_t>(param->requestedSize);
    // The memory map takes the whole range in one call, so there is no loop here. A missing
    // handler is skipped, and a parameter with neither handler still reaches Finish.
    if (param->MemoryRead() != nullptr &&
        !memory->SetReadHandler(first, count, device, param->MemoryRead(), false)) {
        return false;
    }
    if (param->MemoryWrite() != nullptr &&
        !memory->SetWriteHandler(first, count, device, param->MemoryWrite(), false)) {
        return false;
    }
    return Finish(param);
}

bool ResourceBinder::ApplyPorts(PortMap* ports, Param* param, Device* device) {
    if (!Prepare(ports != nullptr, param, Param::kPorts)) {
        return false;
    }
    if (!param->active) {
        return true;
    }
    const auto first = static_cast<uint32_t>(param->requestedValue);
    const auto count = static_cast<uint32_t>(param->requestedSize);
    // The port numbers run on past 65535 so that the map refuses the first port out of range.
    const uint64_t end = uint64_t{first} + count;
    // The plain reader wins: the extended one is looked at only when there is no plain one, since
    // a port holds one kind at a time.
    if (param->PortRead() != nullptr) {
        // An empty range is refused only when there is a handler to install; without handlers a
        // count of 0 goes on to Finish.
        if (count == 0) {
            return false;
        }
        for (uint64_t port = first; port < end; ++port) {
            // The test against UINT32_MAX has to precede the cast, which would turn 100000000h
            // into port 0. With first FFF8h and count 10h, eight ports are installed and the map
            // refuses 10000h.
            if (port > UINT32_MAX ||
                !ports->SetReadHandler(static_cast<uint32_t>(port), device, param->PortRead())) {
                return false;
            }
        }
    } else if (param->PortReadEx() != nullptr) {
        if (count == 0) {
            return false;
        }
        for (uint64_t port = first; port < end; ++port) {
            if (port > UINT32_MAX || !ports->SetReadHandlerEx(static_cast<uint32_t>(port), device,
                                                              param->PortReadEx())) {
                return false;
            }
        }
    }
    // Separate from the reader branches, so a parameter may install both directions. A refusal
    // here comes after the readers are already in place.
    if (param->PortWrite() != nullptr) {
        if (count == 0) {
            return false;
        }
        for (uint64_t port = first; port < end; ++port) {
            if (port > UINT32_MAX ||
                !ports->SetWriteHandler(static_cast<uint32_t>(port), device, param->PortWrite())) {
                return false;
            }
        }
    }
    return Finish(param);
}

bool ResourceBinder::ApplyIrq(Param* param) {
    // There is no service to check for an IRQ line, hence the constant true.
    if (!Prepare(true, param, Param::kIrq)) {
        return false;
    }
    // The short circuit keeps an inactive parameter from reaching Finish, so it succeeds but stays
    // reset.
    return !param->active || Finish(param);
}

bool ResourceBinder::ApplyDma(Param* param) {
    if (!Prepare(true, param, Param::kDma)) {
        return false;
    }
    return !param->active || Finish(param);
}

bool ResourceBinder::ApplyHooks(InterruptSystem* interrupts, Param* param, Device* device,
                                uint32_t type) {
    if (!Prepare(interrupts != nullptr, param, type)) {
        return false;
    }
    if (!param->active) {
        return true;
    }
    // A hook parameter without a hook is recorded as applied with nothing installed.
    if (param->Hook() != nullptr) {
        const auto first = static_cast<uint32_t>(param->requestedValue);
        // The count is taken as signed, so a size whose low 32 bits are 80000000h or more turns
        // negative and is refused along with 0.
        const auto count = static_cast<int32_t>(param->requestedSize);
        if (count <= 0) {
            return false;
        }
        for (uint64_t vector = first; vector < uint64_t{first} + static_cast<uint32_t>(count);
             ++vector) {
            // The range test short-circuits before the casts below, so a vector number beyond 32
            // bits is refused and never wraps to a low one. The type chooses which of the two hook
            // tables receives the hook.
            const bool set = vector <= UINT32_MAX &&
                             (type == Param::kVectorHook
                                  ? interrupts->SetVectorHook(static_cast<uint32_t>(vector), device,
                                                              param->Hook())
                                  : interrupts->SetVectorHook2(static_cast<uint32_t>(vector),
                                                               device, param->Hook()));
            if (!set) {
                return false;
            }
        }
    }
    return Finish(param);
}

bool ResourceBinder::ApplyVectorHook(InterruptSystem* interrupts, Param* param, Device* device) {
    return ApplyHooks(interrupts, param, device, Param::kVectorHook);
}

bool ResourceBinder::ApplyVectorHook2(InterruptSystem* interrupts, Param* param, Device* device) {
    return ApplyHooks(interrupts, param, device, Param::kVectorHook2);
}

}  // namespace emu
