// SPDX-License-Identifier: GPL-2.0-or-later
// Installs the declared resources of devices into the machine's services: page handlers into the
// memory map, port handlers into the port map, hooks into the interrupt system's two hook tables,
// each with the device as context. IRQ lines and DMA channels are only recorded in the device's
// variables. The binder only installs: a parameter that is removed, deactivated or reset keeps
// its handlers in the services until the service itself is cleared.
#pragma once

#include <cstdint>

namespace emu {

class Device;
class InterruptSystem;
class MemoryMap;
class Param;
class PortMap;

class ResourceBinder {
public:
    ResourceBinder() = default;
    virtual ~ResourceBinder() = default;

    // Each operation refuses a null service or parameter and a parameter of another type, resets
    // the parameter, installs nothing for an inactive one (true), and otherwise installs the
    // requested range and records it as applied. A service's refusal ends the operation with
    // false: the parameter stays reset and what was installed before stays installed.

    // Type 04h: the read handler, then the write handler on the window's pages.
    virtual bool ApplyMemory(MemoryMap* memory, Param* param, Device* device);
    // Type 08h: the read (or extended read) handler, then the write handler on every port.
    virtual bool ApplyPorts(PortMap* ports, Param* param, Device* device);
    // Types 01h and 02h: recorded only.
    virtual bool ApplyIrq(Param* param);
    virtual bool ApplyDma(Param* param);
    // Types 10h (table A) and 20h (table B): the hook on every vector of the range.
    virtual bool ApplyVectorHook(InterruptSystem* interrupts, Param* param, Device* device);
    virtual bool ApplyVectorHook2(InterruptSystem* interrupts, Param* param, Device* device);

private:
    bool ApplyHooks(InterruptSystem* interrupts, Param* param, Device* device, uint32_t type);
    // False for a missing service, a null parameter or another type; else resets the parameter.
    static bool Prepare(bool hasService, Param* param, uint32_t type);
    static bool Finish(Param* param);
};

}  // namespace emu
