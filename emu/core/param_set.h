// SPDX-License-Identifier: GPL-2.0-or-later
// Declared device resources. A device names every resource it occupies (IRQ line, DMA
// channel, memory window, port range, vector hook) as a parameter of its own set; the
// declaration records the request and binds it to the device's variables, and the machine's
// resource binder installs it into the services and writes back whether and where it applied.
//
// The device variables: a parameter built with variables takes its requested value from the
// value variable and its size from the size variable (0 or none counts as 1), and its exact
// flag from the enabled variable, which it then sets to false. From then on the enabled
// variable reports whether the resource is applied, and the value and size variables hold the
// applied range (or the request while it is not applied).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "common/strings.h"

namespace common {
class StateBlock;
class StateVisitor;
}  // namespace common

namespace emu {

class CpuInterface;
class MachineInterface;

// Handler signatures of the services' entries. Every handler receives the declaring device as
// its context and answers whether it handled the access.
//
// Memory page read: size bytes, little-endian, at value; address is the full guest address;
// peek is 1 for side-effect-free reads of the debugger and the processor's translations.
using MemoryReadHandler = bool (*)(void* context, uint32_t address, uint32_t size, void* value,
                                   uint8_t peek);
using MemoryWriteHandler = bool (*)(void* context, uint32_t address, uint32_t size,
                                    const void* value);
// Port read of size 1, 2 or 4; flag is passed through from the caller.
using PortReadHandler = bool (*)(void* context, uint32_t port, uint32_t size, void* value,
                                 uint8_t flag);
// A port read that may set *retry to make the processor execute the IN instruction again.
using PortReadHandlerEx = bool (*)(void* context, uint32_t port, uint32_t size, void* value,
                                   uint8_t flag, uint8_t* retry);
using PortWriteHandler = bool (*)(void* context, uint32_t port, uint32_t size, const void* value);
// A host hook on an interrupt vector; it may change the cycle count that the processor charges.
using VectorHook = bool (*)(void* context, uint32_t vector, uint32_t argument1, uint32_t argument2,
                            CpuInterface* cpu, uint64_t* cycles);
// The pair of a type-40h parameter; nothing declares or applies such a parameter.
using ParamCallback = void (*)(void* context);

// The common storage of the three handler slots of a parameter.
using ParamHandler = void (*)();

// One declared resource.
class Param {
public:
    // Resource type codes.
    static constexpr uint32_t kIrq = 0x01;
    static constexpr uint32_t kDma = 0x02;
    static constexpr uint32_t kMemory = 0x04;
    static constexpr uint32_t kPorts = 0x08;
    static constexpr uint32_t kVectorHook = 0x10;
    static constexpr uint32_t kVectorHook2 = 0x20;
    static constexpr uint32_t kCallbacks = 0x40;

    // With device variables (see the protocol at the top of this file).
    Param(const char* name, bool standalone, bool* enabledVar, uint64_t* valueVar,
          uint64_t* sizeVar);
    // With fixed values and no variables.
    Param(const char* name, bool standalone, bool exact, uint64_t value, uint64_t size);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // The typed setters: each gives the parameter its type and handlers, or refuses.
    bool SetMemoryHandlers(MemoryReadHandler read, MemoryWriteHandler write);
    bool SetPortHandlers(PortReadHandler read, PortWriteHandler write);
    bool SetPortHandlersEx(PortReadHandlerEx read, PortWriteHandler write);
    bool SetVectorHook(VectorHook hook);
    bool SetVectorHook2(VectorHook hook);
    bool SetType40(ParamCallback first, ParamCallback second);
    // Accepted only with an enabled variable or as a standalone parameter.
    bool MakeIrq();
    bool MakeDma();

    // Records an application; an exact parameter accepts only its requested value and size.
    void SetApplied(bool ok, uint64_t value, uint64_t size);
    // Switching off also resets the parameter.
    void SetActive(bool on);
    // Not applied; the device variables back to the request.
    void Reset();

    // The handler slots read as the type's handlers.
    MemoryReadHandler MemoryRead() const { return reinterpret_cast<MemoryReadHandler>(handler1); }
    MemoryWriteHandler MemoryWrite() const {
        return reinterpret_cast<MemoryWriteHandler>(handler2);
    }
    PortReadHandler PortRead() const { return reinterpret_cast<PortReadHandler>(handler1); }
    PortReadHandlerEx PortReadEx() const { return reinterpret_cast<PortReadHandlerEx>(handler2); }
    PortWriteHandler PortWrite() const { return reinterpret_cast<PortWriteHandler>(handler3); }
    VectorHook Hook() const { return reinterpret_cast<VectorHook>(handler1); }

    uint32_t type = 0;
    common::NarrowString name;
    uint64_t* valueVar = nullptr;
    uint64_t* sizeVar = nullptr;
    bool* enabledVar = nullptr;
    uint64_t requestedValue = 0;
    // Never 0.
    uint64_t requestedSize = 1;
    uint64_t appliedValue = 0;
    uint64_t appliedSize = 0;
    bool applied = false;
    bool standalone = false;
    bool exact = false;
    // Cleared by ParamSet::Deactivate; the binder installs nothing for an inactive parameter.
    bool active = false;
    // Memory: page read, page write. Ports: read, extended read, write. Hooks: the hook.
    ParamHandler handler1 = nullptr;
    ParamHandler handler2 = nullptr;
    ParamHandler handler3 = nullptr;
};

// The declaration side of a device's parameters. Every Add takes the name and standalone
// first and answers false on a null name, missing handlers or a name already declared.
class ParamSetInterface {
public:
    virtual ~ParamSetInterface() = default;

    virtual bool AddMemoryWindow(const char* name, bool standalone, bool* enabledVar,
                                 uint64_t* pageVar, uint64_t* pageCountVar, MemoryReadHandler read,
                                 MemoryWriteHandler write) = 0;
    virtual bool AddPortRange(const char* name, bool standalone, bool* enabledVar,
                              uint64_t* portVar, uint64_t* countVar, PortReadHandler read,
                              PortWriteHandler write) = 0;
    virtual bool AddPortRangeFixed(const char* name, bool standalone, bool exact, uint64_t port,
                                   uint64_t count, PortReadHandler read,
                                   PortWriteHandler write) = 0;
    virtual bool AddPortRangeEx(const char* name, bool standalone, bool* enabledVar,
                                uint64_t* portVar, uint64_t* countVar, PortReadHandlerEx read,
                                PortWriteHandler write) = 0;
    virtual bool AddPortRangeFixedEx(const char* name, bool standalone, bool exact, uint64_t port,
                                     uint64_t count, PortReadHandlerEx read,
                                     PortWriteHandler write) = 0;
    virtual bool AddWriteOnlyPortRange(const char* name, bool standalone, bool exact, uint64_t port,
                                       uint64_t count, PortWriteHandler write) = 0;
    virtual bool AddIrq(const char* name, bool standalone, bool* enabledVar, uint64_t* lineVar) = 0;
    virtual bool AddDma(const char* name, bool standalone, bool* enabledVar, uint64_t* channelVar,
                        uint64_t* countVar) = 0;
    virtual bool AddVectorHook(const char* name, bool standalone, bool* enabledVar,
                               uint64_t* vectorVar, uint64_t* countVar, VectorHook hook) = 0;
    virtual bool AddVectorHookFixed(const char* name, bool standalone, uint64_t vector,
                                    uint64_t count, VectorHook hook) = 0;
    virtual bool AddVectorHook2(const char* name, bool standalone, bool* enabledVar,
                                uint64_t* vectorVar, uint64_t* countVar, VectorHook hook) = 0;
    virtual bool AddVectorHook2Fixed(const char* name, bool standalone, uint64_t vector,
                                     uint64_t count, VectorHook hook) = 0;
    // Removes and deletes the parameter (true when there is none); an applied one is reset.
    virtual bool Remove(const char* name) = 0;
    // Makes the parameter inactive for good and resets it; always true.
    virtual bool Deactivate(const char* name) = 0;
};

// A device's parameters by name, walked in ascending byte order of the names.
class ParamSet : public ParamSetInterface {
public:
    ParamSet() = default;
    ~ParamSet() override;
    ParamSet(const ParamSet&) = delete;
    ParamSet& operator=(const ParamSet&) = delete;

    bool AddMemoryWindow(const char* name, bool standalone, bool* enabledVar, uint64_t* pageVar,
                         uint64_t* pageCountVar, MemoryReadHandler read,
                         MemoryWriteHandler write) override;
    bool AddPortRange(const char* name, bool standalone, bool* enabledVar, uint64_t* portVar,
                      uint64_t* countVar, PortReadHandler read, PortWriteHandler write) override;
    bool AddPortRangeFixed(const char* name, bool standalone, bool exact, uint64_t port,
                           uint64_t count, PortReadHandler read, PortWriteHandler write) override;
    bool AddPortRangeEx(const char* name, bool standalone, bool* enabledVar, uint64_t* portVar,
                        uint64_t* countVar, PortReadHandlerEx read,
                        PortWriteHandler write) override;
    bool AddPortRangeFixedEx(const char* name, bool standalone, bool exact, uint64_t port,
                             uint64_t count, PortReadHandlerEx read,
                             PortWriteHandler write) override;
    bool AddWriteOnlyPortRange(const char* name, bool standalone, bool exact, uint64_t port,
                               uint64_t count, PortWriteHandler write) override;
    bool AddIrq(const char* name, bool standalone, bool* enabledVar, uint64_t* lineVar) override;
    bool AddDma(const char* name, bool standalone, bool* enabledVar, uint64_t* channelVar,
                uint64_t* countVar) override;
    bool AddVectorHook(const char* name, bool standalone, bool* enabledVar, uint64_t* vectorVar,
                       uint64_t* countVar, VectorHook hook) override;
    bool AddVectorHookFixed(const char* name, bool standalone, uint64_t vector, uint64_t count,
                            VectorHook hook) override;
    bool AddVectorHook2(const char* name, bool standalone, bool* enabledVar, uint64_t* vectorVar,
                        uint64_t* countVar, VectorHook hook) override;
    bool AddVectorHook2Fixed(const char* name, bool standalone, uint64_t vector, uint64_t count,
                             VectorHook hook) override;
    bool Remove(const char* name) override;
    bool Deactivate(const char* name) override;

    // The "_CFP" block (VisitState in the one direction or the other); the parameters themselves
    // are not stored.
    bool SaveState(common::StateBlock& block);
    bool LoadState(common::StateBlock& block, common::NarrowString& context);
    virtual bool VisitState(common::StateVisitor& s);
    // Resets every parameter; their active flags stay.
    virtual void ResetApplied();

    // Takes ownership of param on success; false for a null argument or a name in use.
    bool Insert(Param* param, const char* name);
    // Takes the parameter out of the set, neither reset nor deleted; null when absent.
    std::unique_ptr<Param> Detach(const char* name);
    // The parameter at index in ascending name order, or null. Walking the indices in order
    // costs one step per call.
    Param* GetAt(int index);
    Param* Lookup(const char* name) const;
    void Clear();
    int Count() const { return static_cast<int>(params.size()); }

    using Map = std::map<common::NarrowString, std::unique_ptr<Param>, common::NarrowStringOrder>;

    Map params;
    Map::iterator cursorNode;
    int32_t cursorIndex = -1;
    // Asked to re-apply resources whenever a parameter is added or removed; null until the
    // device is attached.
    MachineInterface* machine = nullptr;

private:
    // Steps shared by every Add: refuse a null name, build the parameter from name and args,
    // refuse it where setup refuses it, activate, insert, re-apply (param_set.cpp alone).
    template <typename Setup, typename... Args>
    bool Declare(Setup setup, const char* name, Args&&... args);
};

}  // namespace emu
