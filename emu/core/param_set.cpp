// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/param_set.h"

#include <utility>

#include "common/state_block.h"
#include "emu/core/machine_interface.h"

namespace emu {

namespace {

// Keeps the named resource requests of a device (memory windows, port ranges, interrupt lines, DMA
// channels, vector hooks) and reports through the device's own variables what was granted. The Add
// methods share one path: Declare builds a Param, a setup call gives it its kind and handlers, it
// is made active and inserted by name, and the machine, if there is one, is asked to reapply
// resources. SetApplied carries a result back into the linked variables, and Reset puts the
// original request there again. Those variables are written through stored pointers, so they must
// live as long as the entry can still be applied or reset.
constexpr uint8_t kParamsVersion = 0;

// Stores handlers of different signatures in one pointer type. The result must be cast back to its
// real signature before a call; the type field and the slot it sits in tell which one that is.
template <typename F>
ParamHandler AsHandler(F handler) {
    return reinterpret_cast<ParamHandler>(handler);
}

}  // namespace

// ---- Param ----------------------------------------------------------------------------------

Param::Param(const char* paramName, bool isStandalone, bool* enabled, uint64_t* value,
             uint64_t* size)
    : name(paramName),
      valueVar(value),
      sizeVar(size),
      enabledVar(enabled),
      requestedValue(value != nullptr ? *value : 0),
      requestedSize(size != nullptr && *size != 0 ? *size : 1),
      standalone(isStandalone) {
    // The device writes its exact-request into the enabled variable before it declares;
    // from now on the variable reports whether the resource is applied.
    if (enabledVar != nullptr) {
        exact = *enabledVar;
        *enabledVar = false;
    }
}

// Takes the request by value and links no device variables, so the outcome is found only in the
// Param itself. A size of 0 counts as 1.
Param::Param(const char* paramName, bool isStandalone, bool isExact, uint64_t value, uint64_t size)
    : name(paramName),
      requestedValue(value),
      requestedSize(size != 0 ? size : 1),
      standalone(isStandalone),
      exact(isExact) {}

// Here slot 1 is the read and slot 2 the write handler, whereas port ranges keep their write
// handler in slot 3. One of the two may be null, but not both.
bool Param::SetMemoryHandlers(MemoryReadHandler read, MemoryWriteHandler write) {
    if (read == nullptr && write == nullptr) {
        return false;
    }
    type = kMemory;
    handler1 = AsHandler(read);
    handler2 = AsHandler(write);
    return true;
}

bool Param::SetPortHandlers(PortReadHandler read, PortWriteHandler write) {
    if (read == nullptr && write == nullptr) {
        return false;
    }
    type = kPorts;
    handler1 = AsHandler(read);
    // Slot 1 holds a plain read handler and slot 2 an extended one. Each port setup clears the
    // other's slot, so at most one kind of read handler is set.
    handler2 = nullptr;
    handler3 = AsHandler(write);
    return true;
}

bool Param::SetPortHandlersEx(PortReadHandlerEx read, PortWriteHandler write) {
    if (read == nullptr && write == nullptr) {
        return false;
    }
    type = kPorts;
    handler1 = nullptr;
    handler2 = AsHandler(read);
    handler3 = AsHandler(write);
    return true;
}

bool Param::SetVectorHook(VectorHook hook) {
    if (hook == nullptr) {
        return false;
    }
    type = kVectorHook;
    handler1 = AsHandler(hook);
    return true;
}

bool Param::SetVectorHook2(VectorHook hook) {
    if (hook == nullptr) {
        return false;
    }
    type = kVectorHook2;
    handler1 = AsHandler(hook);
    return true;
}

bool Param::SetType40(ParamCallback first, ParamCallback second) {
    if (first == nullptr && second == nullptr) {
        return false;
    }
    type = kCallbacks;
    handler1 = AsHandler(first);
    handler2 = AsHandler(second);
    return true;
}

// Has no handler to check, so the condition is another one: a request that is not standalone needs
// an enabled variable to report through.
bool Param::MakeIrq() {
    if (!standalone && enabledVar == nullptr) {
        return false;
    }
    type = kIrq;
    return true;
}

bool Param::MakeDma() {
    if (!standalone && enabledVar == nullptr) {
        return false;
    }
    type = kDma;
    return true;
}

// Records the outcome of an attempt and copies it to the linked variables. With 300h and size 8
// requested, a grant of 310h and size 8 is accepted for a request that is not exact, and the
// variables then read 310h and 8. For an exact request the same grant counts as failed, and they
// read 300h and 8.
void Param::SetApplied(bool ok, uint64_t value, uint64_t size) {
    if (ok && exact) {
        ok = value == requestedValue && size == requestedSize;
    }
    applied = ok;
    if (enabledVar != nullptr) {
        *enabledVar = ok;
    }
    if (ok) {
        appliedValue = value;
        appliedSize = size;
    } else {
        // On failure the variables show the request again, while appliedValue and appliedSize keep
        // their earlier contents; they mean something only while applied is true.
        value = requestedValue;
        size = requestedSize;
    }
    if (valueVar != nullptr) {
        *valueVar = value;
    }
    if (sizeVar != nullptr) {
        *sizeVar = size;
    }
}

// Switching off also withdraws the result, so the device sees its resource disabled. A call that
// changes nothing returns early and leaves the variables alone.
void Param::SetActive(bool on) {
    if (active == on) {
        return;
    }
    active = on;
    if (!on) {
        Reset();
    }
}

// Uses the request saved at construction, not the present contents of the variables, which may
// hold a granted value that differs from it. The active state is not touched.
void Param::Reset() {
    applied = false;
    if (enabledVar != nullptr) {
        *enabledVar = false;
    }
    if (valueVar != nullptr) {
        *valueVar = requestedValue;
    }
    if (sizeVar != nullptr) {
        *sizeVar = requestedSize;
    }
}

// ---- ParamSet -------------------------------------------------------------------------------

ParamSet::~ParamSet() {
    Clear();
}

// The setup callable may refuse, for instance when both handlers are null; the Param is then
// destroyed and the set is unchanged.
template <typename Setup, typename... Args>
bool ParamSet::Declare(Setup setup, const char* name, Args&&... args) {
    if (name == nullptr) {
        return false;
    }
    auto param = std::make_unique<Param>(name, std::forward<Args>(args)...);
    if (!setup(*param)) {
        return false;
    }
    param->SetActive(true);
    Param* declared = param.get();
    // Insert takes ownership only when it answers true. After a refusal, such as a duplicate name,
    // the unique_ptr here still owns the Param and frees it.
    if (!Insert(declared, declared->name.CStr())) {
        return false;
    }
    // The map owns the Param from here on; without the release it would be deleted twice.
    param.release();
    // The new entry is passed along, while removals pass null. An entry stays in the set even if
    // this answers false.
    return machine != nullptr ? machine->ReapplyResources(declared) : true;
}

bool ParamSet::AddMemoryWindow(const char* name, bool standalone, bool* enabledVar,
                               uint64_t* pageVar, uint64_t* pageCountVar, MemoryReadHandler read,
                               MemoryWriteHandler write) {
    return Declare([&](Param& param) { return param.SetMemoryHandlers(read, write); }, name,
                   standalone, enabledVar, pageVar, pageCountVar);
}

bool ParamSet::AddPortRange(const char* name, bool standalone, bool* enabledVar, uint64_t* portVar,
                            uint64_t* countVar, PortReadHandler read, PortWriteHandler write) {
    return Declare([&](Param& param) { return param.SetPortHandlers(read, write); }, name,
                   standalone, enabledVar, portVar, countVar);
}

bool ParamSet::AddPortRangeFixed(const char* name, bool standalone, bool exact, uint64_t port,
                                 uint64_t count, PortReadHandler read, PortWriteHandler write) {
    return Declare([&](Param& param) { return param.SetPortHandlers(read, write); }, name,
                   standalone, exact, port, count);
}

bool ParamSet::AddPortRangeEx(const char* name, bool standalone, bool* enabledVar,
                              uint64_t* portVar, uint64_t* countVar, PortReadHandlerEx read,
                              PortWriteHandler write) {
    return Declare([&](Param& param) { return param.SetPortHandlersEx(read, write); }, name,
                   standalone, enabledVar, portVar, countVar);
}

bool ParamSet::AddPortRangeFixedEx(const char* name, bool standalone, bool exact, uint64_t port,
                                   uint64_t count, PortReadHandlerEx read, PortWriteHandler write) {
    return Declare([&](Param& param) { return param.SetPortHandlersEx(read, write); }, name,
                   standalone, exact, port, count);
}

// With the read handler fixed to null, a null write handler makes the declaration fail.
bool ParamSet::AddWriteOnlyPortRange(const char* name, bool standalone, bool exact, uint64_t port,
                                     uint64_t count, PortWriteHandler write) {
    return Declare([&](Param& param) { return param.SetPortHandlers(nullptr, write); }, name,
                   standalone, exact, port, count);
}

// There is no size variable, so the requested size becomes 1, and an exact request is met only by
// a grant of size 1.
bool ParamSet::AddIrq(const char* name, bool standalone, bool* enabledVar, uint64_t* lineVar) {
    return Declare([](Param& param) { return param.MakeIrq(); }, name, standalone, enabledVar,
                   lineVar, nullptr);
}

bool ParamSet::AddDma(const char* name, bool standalone, bool* enabledVar, uint64_t* channelVar,
                      uint64_t* countVar) {
    return Declare([](Param& param) { return param.MakeDma(); }, name, standalone, enabledVar,
                   channelVar, countVar);
}

bool ParamSet::AddVectorHook(const char* name, bool standalone, bool* enabledVar,
                             uint64_t* vectorVar, uint64_t* countVar, VectorHook hook) {
    return Declare([&](Param& param) { return param.SetVectorHook(hook); }, name, standalone,
                   enabledVar, vectorVar, countVar);
}

// The true passed on is the exact flag: a fixed hook accepts only the very vector and count it
// asked for.
bool ParamSet::AddVectorHookFixed(const char* name, bool standalone, uint64_t vector,
                                  uint64_t count, VectorHook hook) {
    return Declare([&](Param& param) { return param.SetVectorHook(hook); }, name, standalone, true,
                   vector, count);
}

bool ParamSet::AddVectorHook2(const char* name, bool standalone, bool* enabledVar,
                              uint64_t* vectorVar, uint64_t* countVar, VectorHook hook) {
    return Declare([&](Param& param) { return param.SetVectorHook2(hook); }, name, standalone,
                   enabledVar, vectorVar, countVar);
}

bool ParamSet::AddVectorHook2Fixed(const char* name, bool standalone, uint64_t vector,
                                   uint64_t count, VectorHook hook) {
    return Declare([&](Param& param) { return param.SetVectorHook2(hook); }, name, standalone, true,
                   vector, count);
}

// An unknown name counts as success, since there is nothing left to remove.
bool ParamSet::Remove(const char* name) {
    std::unique_ptr<Param> param = Detach(name);
    if (!param) {
        return true;
    }
    // The entry has already left the set but is still owned here, so its variables can be put back
    // before the machine reapplies the remaining resources.
    if (param->applied) {
        param->Reset();
    }
    return machine != nullptr ? machine->ReapplyResources(nullptr) : true;
}

// Unlike Remove, this keeps the entry and its name in the set, and the machine's answer is
// ignored.
bool ParamSet::Deactivate(const char* name) {
    Param* param = Lookup(name);
    if (param == nullptr || !param->active) {
        return true;
    }
    param->SetActive(false);
    if (machine != nullptr) {
        machine->ReapplyResources(nullptr);
    }
    return true;
}

bool ParamSet::SaveState(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    return VisitState(s);
}

bool ParamSet::LoadState(common::StateBlock& block, common::NarrowString& /*context*/) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    return VisitState(s);
}

// Serves both directions, chosen by the visitor. Only the version record is visited; the declared
// entries are not part of the state, so a load leaves them as the devices declared them.
bool ParamSet::VisitState(common::StateVisitor& s) {
    return s.VersionBlock("_CFP", kParamsVersion);
}

// Withdraws every result but keeps the entries declared and their active state unchanged.
void ParamSet::ResetApplied() {
    for (auto& entry : params) {
        entry.second->Reset();
    }
}

bool ParamSet::Insert(Param* param, const char* name) {
    if (param == nullptr || name == nullptr) {
        return false;
    }
    // A new key may sort in ahead of the cursor and shift its position: with the cursor at index
    // 2, a smaller key moves that node to index 3. The next GetAt therefore starts over from the
    // beginning.
    cursorIndex = -1;
    common::NarrowString key(name);
    if (params.find(key) != params.end()) {
        return false;
    }
    params.emplace(std::move(key), std::unique_ptr<Param>(param));
    return true;
}

std::unique_ptr<Param> ParamSet::Detach(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = params.find(common::NarrowString(name));
    if (it == params.end() || !it->second) {
        return nullptr;
    }
    // Erasing may invalidate the cursor's iterator and shifts the entries behind it, so the cursor
    // is dropped first.
    cursorIndex = -1;
    std::unique_ptr<Param> param = std::move(it->second);
    params.erase(it);
    return param;
}

// Map iterators cannot jump, so the last position is remembered and walked from there. Going
// through the indexes in order costs one step per call; from index 2, a request for 5 takes three
// steps forward. Index order is the key order of the map, not the order of declaration.
Param* ParamSet::GetAt(int index) {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    if (cursorIndex < 0) {
        cursorNode = params.begin();
        cursorIndex = 0;
    }
    while (cursorIndex < index) {
        ++cursorNode;
        ++cursorIndex;
    }
    while (cursorIndex > index) {
        --cursorNode;
        --cursorIndex;
    }
    return cursorNode->second.get();
}

Param* ParamSet::Lookup(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = params.find(common::NarrowString(name));
    return it != params.end() ? it->second.get() : nullptr;
}

// Destroys the entries without calling Reset on them or notifying the machine. The cursor goes
// too, as its iterator would be left dangling.
void ParamSet::Clear() {
    cursorIndex = -1;
    params.clear();
}

}  // namespace emu
