// SPDX-License-Identifier: GPL-2.0-or-later
// The privilege-changing transfers on random descriptor tables, gates and TSS stacks, beside a
// small model of the checks as the 80286 and 80386 programmer's references give them: far CALL
// through call gates and far RET (the stack taken from the TSS, the frame with its parameter
// copy, the return to the outer level with its release, stack switch and nulled data segments),
// INT n, hardware interrupts and exceptions through interrupt and trap gates from every level and
// from virtual-8086 mode and the IRET back, and far JMP and CALL to TSSs and task gates with the
// IRET of the called task. The faults are compared with their error codes, and a refused
// transfer must leave the processor as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {
namespace privilege_reference {

constexpr uint32_t kTssBase = 0x40000;
constexpr uint32_t kCodeBase = 0x10000;
constexpr int kEntries = 22;
constexpr uint16_t kTssSel = 0x08;
constexpr int kFirstRandom = 10;
// The LDT: the layout of the GDT's first ten entries, its descriptor after the GDT's entries.
constexpr uint32_t kLdtBase = 0x9000;
constexpr int kLdtEntries = 10;
constexpr uint16_t kLdtSel = kEntries << 3;

// Selectors of the fixed entries: code and stack of each level.
constexpr uint16_t CodeOf(int level) {
    return static_cast<uint16_t>((2 + level) << 3 | level);
}
constexpr uint16_t StackOf(int level) {
    return static_cast<uint16_t>((6 + level) << 3 | level);
}
constexpr uint32_t StackBase(int index) {
    return 0x80000 + 0x10000 * uint32_t(index);
}

struct Desc {
    uint64_t raw = 0;
    uint8_t Access() const { return static_cast<uint8_t>(raw >> 40); }
    bool Segment() const { return (Access() & 0x10) != 0; }
    bool Code() const { return (Access() & 0x18) == 0x18; }
    bool Conforming() const { return Code() && (Access() & 4) != 0; }
    bool WritableData() const { return Segment() && !Code() && (Access() & 2) != 0; }
    bool ExpandDown() const { return Segment() && !Code() && (Access() & 4) != 0; }
    uint8_t Dpl() const { return (Access() >> 5) & 3; }
    bool Present() const { return (Access() & 0x80) != 0; }
    bool Big() const { return ((raw >> 54) & 1) != 0; }
    uint32_t Base() const {
        return static_cast<uint32_t>((raw >> 16) & 0xFFFFFF) | static_cast<uint32_t>(raw >> 56)
                                                                   << 24;
    }
    uint32_t Limit() const {
        uint32_t limit =
            static_cast<uint32_t>(raw & 0xFFFF) | static_cast<uint32_t>((raw >> 48) & 0xF) << 16;
        if (((raw >> 55) & 1) != 0) {
            limit = (limit << 12) | 0xFFF;
        }
        return limit;
    }
    // Whether the bytes [offset, offset + size) lie inside the segment.
    bool Holds(uint32_t offset, uint32_t size) const {
        const uint64_t first = offset;
        const uint64_t last = first + size - 1;
        if (ExpandDown()) {
            const uint64_t top = Big() ? 0xFFFFFFFFull : 0xFFFFull;
            return first > Limit() && last <= top;
        }
        return last <= Limit();
    }
    uint32_t Mask() const { return Big() ? 0xFFFFFFFF : 0xFFFF; }
    // Whether each of the size bytes below esp lies inside the stack segment.
    bool Room(uint32_t esp, uint32_t size) const {
        for (uint32_t i = 1; i <= size; ++i) {
            if (!Holds((esp - i) & Mask(), 1)) {
                return false;
            }
        }
        return true;
    }
    // A gate's selector, and its offset (the upper half for a 386 gate).
    uint16_t GateSelector() const { return static_cast<uint16_t>(raw >> 16); }
    uint32_t GateOffset() const {
        return static_cast<uint32_t>(raw & 0xFFFF) |
               ((Access() & 8) != 0 ? static_cast<uint32_t>(raw >> 48) << 16 : 0);
    }
};

struct Write {
    uint32_t address;
    uint32_t value;
    int size;
};

struct Outcome {
    int32_t vector = -1;
    int32_t code = -1;
    uint8_t cpl = 0;
    uint16_t cs = 0;
    uint32_t eip = 0;
    uint16_t ss = 0;
    uint32_t esp = 0;  // the bits the stack's size uses
    uint16_t data[4] = {};
    uint32_t eflags = 0;
    bool operator==(const Outcome&) const = default;
};

std::string Show(const Outcome& o) {
    std::ostringstream s;
    s << std::hex << "vector " << o.vector << " code " << o.code << " cpl " << int{o.cpl} << " cs "
      << o.cs << " eip " << o.eip << " ss " << o.ss << " esp " << o.esp << " data " << o.data[0]
      << " " << o.data[1] << " " << o.data[2] << " " << o.data[3] << " flags " << o.eflags;
    return s.str();
}

struct Model {
    std::vector<uint64_t> gdt;
    std::vector<uint64_t> ldt;
    bool tss386 = true;
    uint32_t tssLimit = 0x67;
    std::vector<uint8_t>* ram = nullptr;

    const Desc* Lookup(uint16_t selector, Desc* out) const {
        const std::vector<uint64_t>& table = (selector & 4) != 0 ? ldt : gdt;
        if ((selector >> 3) >= table.size()) {
            return nullptr;
        }
        out->raw = table[selector >> 3];
        return out;
    }
    uint32_t Read(uint32_t address, int size) const {
        uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i) {
            v = v << 8 | (*ram)[address + i];
        }
        return v;
    }
    static Outcome Fault(int32_t vector, uint16_t selector) {
        Outcome o;
        o.vector = vector;
        o.code = selector & 0xFFFC;
        return o;
    }

    // CALL FAR selector:offset at cpl with CS, SS:ESP as given; writes: the frame expected.
    Outcome Call(uint16_t selector, uint8_t cpl, const Outcome& now, uint32_t returnIp,
                 std::vector<Write>* writes) const {
        if ((selector & 0xFFFC) == 0) {
            return Fault(Vector::kGP, 0);
        }
        Desc gate;
        if (Lookup(selector, &gate) == nullptr) {
            return Fault(Vector::kGP, selector);
        }
        const uint8_t rpl = selector & 3;
        if (gate.Dpl() < std::max(cpl, rpl)) {
            return Fault(Vector::kGP, selector);
        }
        if (!gate.Present()) {
            return Fault(Vector::kNP, selector);
        }
        const uint32_t unit = (gate.Access() & 8) != 0 ? 4 : 2;
        const uint32_t count = static_cast<uint32_t>(gate.raw >> 32) & 0x1F;
        const uint32_t offset = gate.GateOffset();
        const uint16_t target = gate.GateSelector();
        Desc code;
        if (const Outcome refused = GateTarget(target, cpl, 0, &code); refused.vector >= 0) {
            return refused;
        }
        Outcome o = now;
        Desc oldStack;
        Lookup(now.ss, &oldStack);
        const uint32_t oldMask = oldStack.Mask();
        if (!code.Conforming() && code.Dpl() < cpl) {
            const uint8_t level = code.Dpl();
            uint16_t newSs = 0;
            uint32_t newEsp = 0;
            Desc stack;
            Outcome refused;
            if (!InnerStack(level, unit * (4 + count), 0, &newSs, &newEsp, &stack, &refused)) {
                return refused;
            }
            const uint32_t mask = stack.Mask();
            if (offset > code.Limit()) {
                return Fault(Vector::kGP, 0);
            }
            uint32_t sp = newEsp;
            const auto push = [&](uint32_t value, bool selectorSlot) {
                sp -= unit;
                writes->push_back(
                    {stack.Base() + (sp & mask), value, selectorSlot ? 2 : int(unit)});
            };
            push(now.ss, true);
            push(now.esp, false);
            for (uint32_t i = count; i-- > 0;) {
                push(Read(oldStack.Base() + ((now.esp + unit * i) & oldMask), int(unit)), false);
            }
            push(now.cs, true);
            push(returnIp, false);
            o.cpl = level;
            o.cs = static_cast<uint16_t>((target & 0xFFFC) | level);
            o.eip = offset;
            o.ss = newSs;
            o.esp = sp & mask;
            return o;
        }
        // The same level: CS and EIP on the current stack, the count ignored.
        if (!oldStack.Room(now.esp, 2 * unit)) {
            return Fault(Vector::kSS, 0);
        }
        if (offset > code.Limit()) {
            return Fault(Vector::kGP, 0);
        }
        uint32_t sp = now.esp;
        sp -= unit;
        writes->push_back({oldStack.Base() + (sp & oldMask), now.cs, 2});
        sp -= unit;
        writes->push_back({oldStack.Base() + (sp & oldMask), returnIp, int(unit)});
        o.cs = static_cast<uint16_t>((target & 0xFFFC) | cpl);
        o.eip = offset;
        o.esp = sp & oldMask;
        return o;
    }

    // The code segment a call or interrupt gate names, as a caller at cpl may enter it: refused
    // (ext: the EXT bit of the error codes), or a vector of -1 with *code.
    Outcome GateTarget(uint16_t target, uint8_t cpl, int ext, Desc* code) const {
        Outcome o;
        if ((target & 0xFFFC) == 0) {
            o = Fault(Vector::kGP, 0);
        } else if (Lookup(target, code) == nullptr || !code->Code() || code->Dpl() > cpl) {
            o = Fault(Vector::kGP, target);
        } else if (!code->Present()) {
            o = Fault(Vector::kNP, target);
        } else {
            return o;
        }
        o.code |= ext;
        return o;
    }

    // The code segment cs of a far return or IRET at cpl: refused, or a vector of -1 with *code.
    Outcome ReturnCode(uint16_t cs, uint8_t cpl, Desc* code) const {
        if ((cs & 0xFFFC) == 0) {
            return Fault(Vector::kGP, 0);
        }
        const uint8_t rpl = cs & 3;
        if (Lookup(cs, code) == nullptr || !code->Code() || rpl < cpl ||
            (code->Conforming() ? code->Dpl() > rpl : code->Dpl() != rpl)) {
            return Fault(Vector::kGP, cs);
        }
        if (!code->Present()) {
            return Fault(Vector::kNP, cs);
        }
        return {};
    }

    // The return frame on the stack of now, read upward from its ESP in slots of unit bytes.
    struct Frame {
        const Model* model;
        Desc stack;
        uint32_t esp;
        uint32_t unit;
        // Each slot where it is read: a 16-bit stack wraps inside its 64 KB.
        uint32_t At(uint32_t k) const {
            return model->Read(stack.Base() + ((esp + k) & stack.Mask()), int(unit));
        }
        bool Holds(uint32_t k) const { return stack.Holds((esp + k) & stack.Mask(), unit); }
    };
    Frame FrameOf(const Outcome& now, bool wide) const {
        Frame f{this, {}, now.esp, wide ? 4u : 2u};
        Lookup(now.ss, &f.stack);
        return f;
    }

    // The return to the outer level rpl of the code segment code: the outer ESP and SS at byte k
    // of the frame, their checks, then ip against the limit. Refused, or a vector of -1 with *o
    // on the outer stack (its ESP plus release) and the data registers it may not keep null.
    Outcome ToOuterLevel(const Frame& f, uint32_t k, uint32_t release, uint8_t rpl, uint32_t ip,
                         const Desc& code, Outcome* o) const {
        if (!f.Holds(k) || !f.Holds(k + f.unit)) {
            return Fault(Vector::kSS, 0);
        }
        const uint16_t ss = static_cast<uint16_t>(f.At(k + f.unit));
        Desc outer;
        if ((ss & 0xFFFC) == 0) {
            return Fault(Vector::kGP, 0);
        }
        if (Lookup(ss, &outer) == nullptr || (ss & 3) != rpl || !outer.WritableData() ||
            outer.Dpl() != rpl) {
            return Fault(Vector::kGP, ss);
        }
        if (!outer.Present()) {
            return Fault(Vector::kSS, ss);
        }
        if (ip > code.Limit()) {
            return Fault(Vector::kGP, 0);
        }
        o->ss = ss;
        o->esp = (f.At(k) + release) & outer.Mask();
        NullData(rpl, o);
        return {};
    }

    // After a return to an outer level: the data segment registers that level may not use
    // (data or non-conforming code of a lower DPL) are null.
    void NullData(uint8_t level, Outcome* o) const {
        for (uint16_t& s : o->data) {
            Desc d;
            if ((s & 0xFFFC) != 0 && Lookup(s, &d) != nullptr && (!d.Code() || !d.Conforming()) &&
                d.Dpl() < level) {
                s = 0;
            }
        }
    }

    // The stack of level from the TSS with room for size bytes: false and *fault when refused
    // (ext: the EXT bit of the error codes).
    bool InnerStack(uint8_t level, uint32_t size, int ext, uint16_t* ss, uint32_t* esp, Desc* stack,
                    Outcome* fault) const {
        if (tss386) {
            if (8u * level + 4 + 7 > tssLimit) {
                *fault = Fault(Vector::kTS, kTssSel | ext);
                return false;
            }
            *esp = Read(kTssBase + 4 + 8 * level, 4);
            *ss = static_cast<uint16_t>(Read(kTssBase + 8 + 8 * level, 2));
        } else {
            if (4u * level + 2 + 3 > tssLimit) {
                *fault = Fault(Vector::kTS, kTssSel | ext);
                return false;
            }
            *esp = Read(kTssBase + 2 + 4 * level, 2);
            *ss = static_cast<uint16_t>(Read(kTssBase + 4 + 4 * level, 2));
        }
        if ((*ss & 0xFFFC) == 0) {
            *fault = Fault(Vector::kTS, 0);
        } else if (Lookup(*ss, stack) == nullptr) {
            *fault = Fault(Vector::kTS, *ss);
        } else if ((*ss & 3) != level || stack->Dpl() != level || !stack->WritableData()) {
            *fault = Fault(Vector::kTS, *ss);
        } else if (!stack->Present()) {
            *fault = Fault(Vector::kSS, *ss);
        } else if (!stack->Room(*esp, size)) {
            *fault = Fault(Vector::kSS, *ss);
        }
        if (fault->vector >= 0) {
            fault->code |= ext;
            return false;
        }
        return true;
    }

    // Delivery of vector at cpl through the IDT at idtBase (limit idtLimit): software (INT n,
    // its gate's DPL checked), or hardware/exception (EXT set), with an error code or not.
    Outcome Interrupt(uint8_t vector, bool software, int32_t errorCode, uint8_t cpl,
                      const Outcome& now, uint32_t idtBase, uint32_t idtLimit,
                      std::vector<Write>* writes) const {
        const int ext = software ? 0 : 1;
        const bool v86 = (now.eflags & Flag::kVM) != 0;
        if (v86 && software && (now.eflags & Flag::kIOPL) != Flag::kIOPL) {
            Outcome o;
            o.vector = Vector::kGP;
            o.code = 0;
            return o;
        }
        const auto fault = [&](int32_t v, uint32_t code) {
            Outcome o;
            o.vector = v;
            o.code = static_cast<int32_t>(code | ext);
            return o;
        };
        if (vector * 8u + 7 > idtLimit) {
            return fault(Vector::kGP, vector * 8u + 2);
        }
        Desc gate;
        gate.raw = uint64_t{Read(idtBase + vector * 8u, 4)} |
                   uint64_t{Read(idtBase + vector * 8u + 4, 4)} << 32;
        const uint8_t type = gate.Access() & 0x1F;
        if (type != 6 && type != 7 && type != 0xE && type != 0xF) {
            return fault(Vector::kGP, vector * 8u + 2);
        }
        if (software && gate.Dpl() < cpl) {
            return fault(Vector::kGP, vector * 8u + 2);
        }
        if (!gate.Present()) {
            return fault(Vector::kNP, vector * 8u + 2);
        }
        const uint32_t unit = (type & 8) != 0 ? 4 : 2;
        const uint32_t offset = gate.GateOffset();
        const uint16_t target = gate.GateSelector();
        Desc code;
        if (const Outcome refused = GateTarget(target, cpl, ext, &code); refused.vector >= 0) {
            return refused;
        }
        const uint32_t frame = unit * (errorCode >= 0 ? 4 : 3);
        Outcome o = now;
        Desc stack;
        Lookup(now.ss, &stack);
        uint32_t sp = now.esp;
        uint8_t level = cpl;
        if (v86 && (code.Conforming() || code.Dpl() != 0)) {
            return fault(Vector::kGP, target & 0xFFFC);
        }
        if (!code.Conforming() && code.Dpl() < cpl) {
            level = code.Dpl();
            uint16_t ss = 0;
            Outcome refused;
            if (!InnerStack(level, frame + (v86 ? 6 : 2) * unit, ext, &ss, &sp, &stack, &refused)) {
                return refused;
            }
            o.ss = ss;
        } else if (!stack.Room(sp, frame)) {
            return fault(Vector::kSS, 0);
        }
        if (offset > code.Limit()) {
            return fault(Vector::kGP, 0);
        }
        const uint32_t mask = stack.Mask();
        const auto push = [&](uint32_t value, bool selectorSlot) {
            sp -= unit;
            writes->push_back({stack.Base() + (sp & mask), unit == 2 ? value & 0xFFFF : value,
                               selectorSlot ? 2 : int(unit)});
        };
        if (v86) {
            push(now.data[3], true);
            push(now.data[2], true);
            push(now.data[0], true);
            push(now.data[1], true);
            for (uint16_t& d : o.data) {
                d = 0;
            }
        }
        if (level != cpl) {
            push(now.ss, true);
            push(now.esp, false);
        }
        push(now.eflags, false);
        push(now.cs, true);
        push(now.eip, false);
        if (errorCode >= 0) {
            push(static_cast<uint32_t>(errorCode), false);
        }
        o.cpl = level;
        o.cs = static_cast<uint16_t>((target & 0xFFFC) | level);
        o.eip = offset;
        o.esp = sp & mask;
        o.eflags = now.eflags & ~(Flag::kTF | Flag::kNT | Flag::kRF | Flag::kVM |
                                  ((type & 1) == 0 ? Flag::kIF : 0));
        return o;
    }

    // IRET (wide: the 32-bit form) at cpl from the state now; NT clear. writable: the EFLAGS
    // bits the model has.
    Outcome Iret(bool wide, uint8_t cpl, const Outcome& now, uint32_t writable) const {
        const Frame f = FrameOf(now, wide);
        const uint32_t unit = f.unit;
        if (!f.Holds(0) || !f.Holds(unit) || !f.Holds(2 * unit)) {
            return Fault(Vector::kSS, 0);
        }
        const uint32_t ip = f.At(0);
        const uint16_t cs = static_cast<uint16_t>(f.At(unit));
        const uint32_t flags = f.At(2 * unit);
        if (wide && cpl == 0 && (flags & Flag::kVM) != 0) {
            // Back to virtual-8086 mode: the whole frame in doublewords.
            for (uint32_t k = 3; k < 9; ++k) {
                if (!f.Holds(k * unit)) {
                    return Fault(Vector::kSS, 0);
                }
            }
            Outcome o = now;
            o.eip = ip;
            o.cs = cs;
            o.eflags = (flags & writable) | Flag::kVM | 2;
            o.esp = f.At(3 * unit);
            o.ss = static_cast<uint16_t>(f.At(4 * unit));
            o.data[1] = static_cast<uint16_t>(f.At(5 * unit));
            o.data[0] = static_cast<uint16_t>(f.At(6 * unit));
            o.data[2] = static_cast<uint16_t>(f.At(7 * unit));
            o.data[3] = static_cast<uint16_t>(f.At(8 * unit));
            o.cpl = 3;
            return o;
        }
        Desc code;
        if (const Outcome refused = ReturnCode(cs, cpl, &code); refused.vector >= 0) {
            return refused;
        }
        const uint8_t rpl = cs & 3;
        Outcome o = now;
        if (rpl != cpl) {
            if (const Outcome refused = ToOuterLevel(f, 3 * unit, 0, rpl, ip, code, &o);
                refused.vector >= 0) {
                return refused;
            }
        } else {
            if (ip > code.Limit()) {
                return Fault(Vector::kGP, 0);
            }
            o.esp = (now.esp + 3 * unit) & f.stack.Mask();
        }
        uint32_t change = (wide ? 0xFFFFFFFF : 0xFFFF) & writable & ~Flag::kVM;
        if (cpl != 0) {
            change &= ~Flag::kIOPL;
        }
        if (cpl > ((now.eflags & Flag::kIOPL) >> 12)) {
            change &= ~Flag::kIF;
        }
        o.eflags = (now.eflags & ~change) | (flags & change);
        o.cpl = rpl;
        o.cs = cs;
        o.eip = wide ? ip : ip & 0xFFFF;
        return o;
    }

    // RETF release (wide: doublewords) at cpl from the state now.
    Outcome Return(uint16_t release, bool wide, uint8_t cpl, const Outcome& now) const {
        const Frame f = FrameOf(now, wide);
        const uint32_t unit = f.unit;
        if (!f.Holds(0) || !f.Holds(unit)) {
            return Fault(Vector::kSS, 0);
        }
        const uint32_t ip = wide ? f.At(0) : f.At(0) & 0xFFFF;
        const uint16_t cs = static_cast<uint16_t>(f.At(unit));
        Desc code;
        if (const Outcome refused = ReturnCode(cs, cpl, &code); refused.vector >= 0) {
            return refused;
        }
        const uint8_t rpl = cs & 3;
        Outcome o = now;
        if (rpl == cpl) {
            if (ip > code.Limit()) {
                return Fault(Vector::kGP, 0);
            }
            o.cs = cs;
            o.eip = ip;
            o.esp = (now.esp + 2 * unit + release) & f.stack.Mask();
            return o;
        }
        if (const Outcome refused = ToOuterLevel(f, 2 * unit + release, release, rpl, ip, code, &o);
            refused.vector >= 0) {
            return refused;
        }
        o.cpl = rpl;
        o.cs = cs;
        o.eip = ip;
        return o;
    }
};

uint64_t RandomEntry(std::mt19937& rng, bool narrow, int index) {
    const uint8_t dpl = static_cast<uint8_t>((rng() & 3) << 5);
    const uint8_t present = rng() % 8 != 0 ? 0x80 : 0;
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 5) {
        // A call gate at DPL 3 mostly to one of the code segments (mostly), with 0-31 parameters.
        const uint16_t target =
            rng() % 5 != 0 ? static_cast<uint16_t>((2 + rng() % 4) << 3 | (rng() & 3))
                           : static_cast<uint16_t>((rng() % (kEntries + 2)) << 3 | (rng() & 3));
        const uint32_t offsets[] = {0x0200, 0x0FFF, 0xFFFF, 0x10000, 0x12345678};
        const uint32_t offset = offsets[rng() % (narrow ? 3 : 5)];
        const uint8_t count = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 32 : rng() % 4);
        const uint8_t type = !narrow && rng() % 2 == 0 ? 0x0C : 0x04;
        const uint8_t gateDpl = rng() % 3 != 0 ? 0x60 : dpl;
        return AtRig::Gate(target, offset, static_cast<uint8_t>(type | gateDpl | present), count);
    }
    const uint32_t limits[] = {0xFFFF, 0x0FFF, 0x1F, 0x0, 0xFFFFF};
    const uint32_t limit = limits[rng() % (narrow ? 4 : 5)];
    uint8_t size = 0;
    if (!narrow) {
        size =
            static_cast<uint8_t>((limit == 0xFFFFF ? kGranular : 0) | (rng() % 3 == 0 ? kBig : 0));
    }
    if (kind < 7) {
        // Code, conforming or not, readable or not.
        return AtRig::Segment(kCodeBase, limit,
                              static_cast<uint8_t>(0x19 | dpl | present | (rng() & 6)), size);
    }
    // Data: writable mostly, expand-down sometimes.
    const uint8_t type =
        static_cast<uint8_t>(0x11 | (rng() % 4 != 0 ? 2 : 0) | (rng() % 4 == 0 ? 4 : 0));
    return AtRig::Segment(StackBase(index), limit, static_cast<uint8_t>(type | dpl | present),
                          size);
}

// Any selector of the GDT (one past its end included) or of the LDT, with any RPL.
uint16_t AnySelector(std::mt19937& rng) {
    const uint32_t index = rng() % (kEntries + 1);
    return static_cast<uint16_t>(index << 3 | (rng() & 7));
}

class ProtectedPrivilegeReferenceTest : public ::testing::Test, public AtRig {
protected:
    // The frame the model wrote, each slot at its width.
    ::testing::AssertionResult Written(const std::vector<Write>& writes) {
        for (const Write& w : writes) {
            const uint32_t got = w.size == 2 ? PeekWord(w.address) : PeekDword(w.address);
            if (got != w.value) {
                return ::testing::AssertionFailure() << std::hex << "frame at " << w.address << ": "
                                                     << got << ", not " << w.value;
            }
        }
        return ::testing::AssertionSuccess();
    }
    // A field of the TSS at base: at off32 in a 386 TSS, at off16 in a 286 one.
    uint32_t TssField(uint32_t base, bool is386, uint32_t off32, uint32_t off16) {
        return is386 ? PeekDword(base + off32) : PeekWord(base + off16);
    }
    // A far return of the gate's width (wide: 32-bit), the opcode and operand bytes in op, at the
    // callee's CS:EIP, with 66h where that width differs from the callee's segment. False where
    // it does not fit in memory or in the segment.
    bool PlaceReturn(const Model& ref, bool wide, const std::vector<uint8_t>& op) {
        Desc target;
        ref.Lookup(cpu.CS.selector, &target);
        std::vector<uint8_t> back;
        if (wide != target.Big()) {
            back.push_back(0x66);
        }
        back.insert(back.end(), op.begin(), op.end());
        if (cpu.CS.base + cpu.EIP + back.size() > kRamSize ||
            cpu.EIP + back.size() - 1 > target.Limit()) {
            return false;
        }
        std::memcpy(map.RamBase() + cpu.CS.base + cpu.EIP, back.data(), back.size());
        return true;
    }
    Outcome Now() {
        Outcome o;
        o.cpl = cpu.cpl;
        o.cs = cpu.CS.selector;
        o.eip = cpu.EIP;
        o.ss = cpu.SS.selector;
        o.esp = cpu.ESP & (cpu.stackSize32 | 0xFFFF);
        o.data[0] = cpu.DS.selector;
        o.data[1] = cpu.ES.selector;
        o.data[2] = cpu.FS.selector;
        o.data[3] = cpu.GS.selector;
        o.eflags = cpu.EFLAGS;
        return o;
    }
    // The random entries of the GDT, the LDT and the TSS's stacks, for a failure message.
    std::string Tables(const Model& ref) const {
        std::ostringstream s;
        s << std::hex;
        for (int i = kFirstRandom; i < kEntries; ++i) {
            s << "\n  " << (i << 3) << ": " << ref.gdt[i];
        }
        s << "\n  LDT:";
        for (const uint64_t entry : ref.ldt) {
            s << " " << entry;
        }
        s << "\n  TSS:";
        for (uint32_t i = 0; i < 0x1C; i += 4) {
            s << " " << PeekDword(kTssBase + i);
        }
        return s.str();
    }
    // The fault pending after a refused transfer, or the state after it.
    Outcome Result(bool done) {
        if (done) {
            return Now();
        }
        Outcome o;
        o.vector = Pending().vector;
        o.code = Pending().code;
        return o;
    }
    void Place(uint8_t level, uint32_t esp) {
        cpu.SetCpl(0);
        ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, CodeOf(level)));
        ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, StackOf(level), false));
        cpu.SetCpl(level);
        cpu.ESP = esp;
        cpu.EIP = kCodeOffset;
    }
    // Fresh tables on model: the TSS and its stacks, the fixed code and stack segments, random
    // entries after them, data segment registers loaded at random; the processor at a random
    // level on its code and stack, with parameters on that stack. The level.
    uint8_t Build(std::mt19937& rng, uint32_t model, Model* refp, bool anyPointer = false) {
        const bool narrow = model == 0x2000;
        Model& ref = *refp;
        Reset(model);
        ref.tss386 = !narrow && rng() % 4 != 0;
        ref.gdt.assign(kEntries, 0);
        // Sometimes too short: ending inside the stack of level 0, 1 or 2, or a byte short of
        // the whole TSS (every stack inside it, but no task switch from it).
        static constexpr uint32_t kShort386[] = {0x0B, 0x13, 0x1B, 0x66};
        static constexpr uint32_t kShort286[] = {0x05, 0x09, 0x0D, 0x2A};
        if (rng() % 6 == 0) {
            const uint32_t pick = rng() % 4;
            ref.tssLimit = ref.tss386 ? kShort386[pick] : kShort286[pick];
        } else {
            ref.tssLimit = ref.tss386 ? 0x67 : 0x2B;
        }
        ref.gdt[1] = Segment(kTssBase, ref.tssLimit, ref.tss386 ? 0x89 : 0x81);
        for (int level = 0; level < 4; ++level) {
            ref.gdt[2 + level] =
                Segment(kCodeBase, 0xFFFF, static_cast<uint8_t>(0x9B | level << 5));
            ref.gdt[6 + level] =
                Segment(StackBase(level), 0xFFFF, static_cast<uint8_t>(0x93 | level << 5));
        }
        for (int i = kFirstRandom; i < kEntries; ++i) {
            ref.gdt[i] = RandomEntry(rng, narrow, i - kFirstRandom + 4);
        }
        // The LDT: two random entries, then code and stacks of each level elsewhere in memory.
        ref.ldt.assign(kLdtEntries, 0);
        ref.ldt[0] = RandomEntry(rng, narrow, 18);
        ref.ldt[1] = RandomEntry(rng, narrow, 19);
        for (int level = 0; level < 4; ++level) {
            ref.ldt[2 + level] =
                Segment(kCodeBase, 0xFFFF, static_cast<uint8_t>(0x9B | level << 5 | (rng() & 4)));
            ref.ldt[6 + level] =
                Segment(StackBase(20 + level), 0xFFFF, static_cast<uint8_t>(0x93 | level << 5));
        }
        // Targets of the gates from either table.
        for (uint64_t* table : {ref.gdt.data() + kFirstRandom, ref.ldt.data()}) {
            const int n = table == ref.ldt.data() ? 2 : kEntries - kFirstRandom;
            for (int i = 0; i < n; ++i) {
                const uint8_t access = static_cast<uint8_t>(table[i] >> 40);
                if ((access & 0x17) == 4 && rng() % 3 == 0) {
                    table[i] |= uint64_t{4} << 16;
                }
            }
        }
        for (int i = 0; i < kEntries; ++i) {
            PokeQword(kGdtBase + 8 * i, ref.gdt[i]);
        }
        for (int i = 0; i < kLdtEntries; ++i) {
            PokeQword(kLdtBase + 8 * i, ref.ldt[i]);
        }
        PokeQword(kGdtBase + kLdtSel, Segment(kLdtBase, 8 * kLdtEntries - 1, 0x82));
        cpu.SetGdtr(kGdtBase, kLdtSel + 7);
        EnterProtected();
        EXPECT_TRUE(cpu.LoadLdtr(kLdtSel));
        EXPECT_TRUE(cpu.LoadTaskRegister(kTssSel));
        // The TSS's stacks: mostly the fixed ones, sometimes any selector and pointer.
        for (int level = 0; level < 3; ++level) {
            const uint32_t pointers[] = {0x1000, 0, 0x10, 0x0C, 0x18, 0x10000, 0x20, 0xFFF8};
            const uint16_t ss = rng() % 2 == 0
                                    ? StackOf(level)
                                    : static_cast<uint16_t>((rng() % (kEntries + 1)) << 3 |
                                                            (rng() % 4 == 0 ? rng() & 3 : level) |
                                                            (rng() % 3 == 0 ? 4 : 0));
            const uint32_t pointer = pointers[rng() % 8];
            if (ref.tss386) {
                PokeDword(kTssBase + 4 + 8 * level, pointer);
                PokeDword(kTssBase + 8 + 8 * level, ss);
            } else {
                PokeWord(kTssBase + 2 + 4 * level, static_cast<uint16_t>(pointer));
                PokeWord(kTssBase + 4 + 4 * level, ss);
            }
        }
        const uint8_t cpl = static_cast<uint8_t>(rng() % 2 == 0 ? 3 : rng() % 3);
        // The caller's stack pointer: mostly 800h; near the wrap of its 64 KB when asked.
        const uint32_t pointers[] = {0x800, 0x800, 0xFFF8, 0, 0xFFF0};
        const uint32_t esp = anyPointer ? pointers[rng() % 5] : 0x800;
        Place(cpl, esp);
        // Parameters on the caller's stack.
        for (uint32_t i = 0; i < 0x80; i += 4) {
            PokeDword(StackBase(cpl) + ((esp + i) & 0xFFFF), static_cast<uint32_t>(rng()));
        }
        // Data segment registers loaded at level 0 with random selectors.
        SegmentCache* data[] = {&cpu.DS, &cpu.ES, &cpu.FS, &cpu.GS};
        for (SegmentCache* s : data) {
            if (narrow && (s == &cpu.FS || s == &cpu.GS)) {
                continue;
            }
            const uint16_t sel =
                static_cast<uint16_t>((rng() % kEntries) << 3 | (rng() % 4 == 0 ? 4 : 0));
            const uint8_t keep = cpu.cpl;
            cpu.SetCpl(0);
            if (!cpu.LoadDataSegment(s, sel, true)) {
                cpu.ResetPendingExceptions();
                EXPECT_TRUE(cpu.LoadDataSegment(s, 0, true));
            }
            cpu.SetCpl(keep);
        }

        return cpl;
    }
};

TEST_F(ProtectedPrivilegeReferenceTest, GateCallsAndReturnsMatchTheReferenceOnRandomTables) {
    for (const uint32_t model : {0x2000u, 0x3000u, 0x4000u}) {
        Start(model);
        const bool narrow = model == 0x2000;
        std::mt19937 rng(model + 91);
        std::vector<uint8_t> ram(kRamSize);
        for (int round = 0; round < 1000; ++round) {
            Model ref;
            const uint8_t cpl = Build(rng, model, &ref, true);
            uint16_t selector =
                rng() % 8 == 0 ? static_cast<uint16_t>(rng() % (kEntries + 2) << 3 | (rng() & 3))
                               : static_cast<uint16_t>(
                                     (kFirstRandom + rng() % (kEntries - kFirstRandom)) << 3 |
                                     (rng() % 3 == 0 ? rng() & 3 : cpl));
            if (rng() % 6 == 0) {
                // The LDT's random entries.
                selector = static_cast<uint16_t>((rng() % 3) << 3 | 4 | (selector & 3));
            }
            const bool opWide = !narrow && rng() % 2 == 0;
            std::vector<uint8_t> code;
            if (opWide) {
                code = {0x66, 0x9A, 0, 0, 0, 0};
            } else {
                code = {0x9A, 0, 0};
            }
            code.push_back(static_cast<uint8_t>(selector));
            code.push_back(static_cast<uint8_t>(selector >> 8));
            const uint32_t returnIp = kCodeOffset + static_cast<uint32_t>(code.size());
            std::memcpy(ram.data(), map.RamBase(), kRamSize);
            ref.ram = &ram;
            std::vector<Write> writes;
            const Outcome before = Now();
            Desc gateDesc;
            // Call gates (and what faults before a descriptor is read): the segments, TSSs and
            // task gates are compared elsewhere.
            if (ref.Lookup(selector, &gateDesc) != nullptr && (gateDesc.Access() & 0x17) != 4) {
                continue;
            }
            const Outcome want = ref.Call(selector, cpl, before, returnIp, &writes);
            const Outcome got = Result(RunCode(code));
            std::ostringstream what;
            what << std::hex << "model " << model << " round " << std::dec << round << std::hex
                 << " CALL " << selector << " wide " << opWide << " CPL " << int{cpl} << " TSS386 "
                 << ref.tss386 << " limit " << ref.tssLimit;
            what << Tables(ref);
            ASSERT_EQ(Show(got), Show(want)) << what.str();
            if (want.vector >= 0) {
                ASSERT_EQ(Show(Now()), Show(before)) << what.str() << "\n(state after the fault)";
                continue;
            }
            ASSERT_TRUE(Written(writes)) << what.str();

            // Back with RETF n of the gate's parameter bytes, the frame sometimes altered.
            if (got.cpl == cpl) {
                continue;
            }
            Desc gate;
            ref.Lookup(selector, &gate);
            const bool gate32 = (gate.Access() & 8) != 0;
            const uint32_t unit = gate32 ? 4 : 2;
            const uint16_t release = static_cast<uint16_t>(unit * ((gate.raw >> 32) & 0x1F) +
                                                           (rng() % 5 == 0 ? unit : 0));
            Desc stack;
            ref.Lookup(cpu.SS.selector, &stack);
            const uint32_t top = stack.Base() + got.esp;
            if (rng() % 3 == 0) {
                // Another return CS.
                PokeWord(top + unit, AnySelector(rng));
            }
            if (rng() % 3 == 0) {
                // Another outer SS, where the release puts it.
                const uint32_t slot = top + 3 * unit + unit * ((gate.raw >> 32) & 0x1F);
                PokeWord(slot, AnySelector(rng));
            }
            if (rng() % 4 == 0) {
                PokeWord(top, static_cast<uint16_t>(rng() % 2 == 0 ? 0xFFFF : 0x1000));
            }
            if (!PlaceReturn(
                    ref, gate32,
                    {0xCA, static_cast<uint8_t>(release), static_cast<uint8_t>(release >> 8)})) {
                continue;
            }
            std::memcpy(ram.data(), map.RamBase(), kRamSize);
            const Outcome inner = Now();
            const Outcome wantBack = ref.Return(release, gate32, got.cpl, inner);
            const Outcome gotBack = Result(RunCode());
            ASSERT_EQ(Show(gotBack), Show(wantBack))
                << what.str() << "\nRETF " << release << " from " << Show(inner);
        }
    }
}

TEST_F(ProtectedPrivilegeReferenceTest, InterruptsAndReturnsMatchTheReferenceOnRandomTables) {
    constexpr uint32_t kIdtBase = 0x60000;
    constexpr uint8_t kVectors[] = {0x0D, 0x20, 0x21, 0x22, 0x23};
    for (const uint32_t model : {0x2000u, 0x3000u, 0x4000u}) {
        Start(model);
        const bool narrow = model == 0x2000;
        const uint32_t writable = narrow ? 0x7FD5u : model < 0x4000 ? 0x37FD5u : 0x77FD5u;
        std::mt19937 rng(model + 7);
        std::vector<uint8_t> ram(kRamSize);
        for (int round = 0; round < 1000; ++round) {
            Model ref;
            const uint8_t cpl = Build(rng, model, &ref);
            for (const uint8_t v : kVectors) {
                static constexpr uint8_t kTypes[] = {0x06, 0x07, 0x0E, 0x0F, 0x0C, 0x13, 0x00};
                const uint8_t type =
                    kTypes[rng() % 8 == 0 ? 4 + rng() % 3 : rng() % (narrow ? 2 : 4)];
                const uint8_t dpl = static_cast<uint8_t>(rng() % 2 == 0 ? 0x60 : (rng() & 3) << 5);
                const uint8_t present = rng() % 8 != 0 ? 0x80 : 0;
                const uint16_t target =
                    rng() % 4 != 0 ? static_cast<uint16_t>((2 + rng() % 4) << 3 | (rng() & 3))
                                   : AnySelector(rng);
                const uint32_t offsets[] = {0x0200, 0x0FFF, 0xFFFF, 0x10000, 0x12345678};
                PokeQword(kIdtBase + 8 * v, Gate(target, offsets[rng() % ((type & 8) != 0 ? 5 : 3)],
                                                 static_cast<uint8_t>(type | dpl | present)));
            }
            const uint32_t idtLimit = rng() % 6 == 0 ? 0x100 + rng() % 0x20 : 0x7FF;
            ASSERT_TRUE(cpu.SetIdtr(kIdtBase, static_cast<uint16_t>(idtLimit)));
            const uint32_t flags = 0x0002 | (rng() & 0x0CD5) | (rng() % 2 == 0 ? Flag::kIF : 0) |
                                   (rng() & 3) << 12 | (rng() % 4 == 0 ? Flag::kNT : 0) |
                                   (model >= 0x4000 && rng() % 4 == 0 ? Flag::kAC : 0);
            cpu.EFLAGS = flags;
            const bool v86 = !narrow && rng() % 4 == 0;
            if (v86) {
                cpu.EFLAGS |= Flag::kVM;
                if (rng() % 2 == 0) {
                    cpu.EFLAGS |= Flag::kIOPL;
                }
                ASSERT_TRUE(cpu.EnterVirtual86Mode(false, true));
                SegmentCache* segments[] = {&cpu.CS, &cpu.SS, &cpu.DS, &cpu.ES, &cpu.FS, &cpu.GS};
                for (SegmentCache* seg : segments) {
                    ASSERT_TRUE(cpu.LoadDataSegment(
                        seg, static_cast<uint16_t>(rng() % 2 == 0 ? 0x1000 : rng() & 0x7FFF),
                        false));
                }
                ASSERT_TRUE(cpu.LoadDataSegment(&cpu.CS, 0x1000, false));
                ASSERT_TRUE(
                    cpu.LoadDataSegment(&cpu.SS, static_cast<uint16_t>(StackBase(3) >> 4), false));
                cpu.ESP = 0x800;
            }
            const int kind = static_cast<int>(rng() % 3);  // INT n, hardware, exception
            const uint8_t vector = kind == 2 ? 0x0D : kVectors[1 + rng() % 4];
            const int32_t errorCode = kind == 2 ? static_cast<int32_t>(rng() & 0xFFFC) : -1;
            if (v86 && rng() % 3 != 0) {
                // Mostly a gate to level 0, as virtual-8086 monitors have them.
                PokeQword(kIdtBase + 8 * vector,
                          Gate(CodeOf(0), 0x0200, rng() % 2 == 0 ? 0xEE : 0xEF));
            }
            std::memcpy(ram.data(), map.RamBase(), kRamSize);
            ref.ram = &ram;
            Outcome before = Now();
            if (kind == 0) {
                before.eip = kCodeOffset + 2;
            }
            std::vector<Write> writes;
            const uint8_t gateAccess = static_cast<uint8_t>(PeekQword(kIdtBase + 8 * vector) >> 40);
            if (v86 && (gateAccess & 0x1F) != 0x0E && (gateAccess & 0x1F) != 0x0F) {
                // A 286 gate out of virtual-8086 mode is not modelled.
                continue;
            }
            const Outcome want = ref.Interrupt(vector, kind == 0, errorCode, v86 ? 3 : cpl, before,
                                               kIdtBase, idtLimit, &writes);
            bool done = false;
            if (kind == 0) {
                done = RunCode({0xCD, vector});
            } else {
                LoadCode({0x90});
                BeginInstruction();
                cpu.ResetPendingExceptions();
                uint64_t cycles = 0;
                done = cpu.DeliverInterrupt(
                    vector, &cycles,
                    kind == 1 ? InterruptKind::kHardware : InterruptKind::kException, errorCode,
                    false);
                EndInstruction();
            }
            const Outcome got = Result(done);
            std::ostringstream what;
            what << std::hex << "model " << model << " round " << std::dec << round << std::hex
                 << " kind " << kind << " vector " << int{vector} << " gate "
                 << PeekQword(kIdtBase + 8 * vector) << " IDT limit " << idtLimit << " CPL "
                 << int{cpl} << " TSS386 " << ref.tss386 << " limit " << ref.tssLimit << " from "
                 << Show(before);
            what << Tables(ref);
            ASSERT_EQ(Show(got), Show(want)) << what.str();
            if (want.vector >= 0) {
                Outcome after = Now();
                after.eip = before.eip;
                ASSERT_EQ(Show(after), Show(before)) << what.str() << "\n(state after the fault)";
                continue;
            }
            ASSERT_TRUE(Written(writes)) << what.str();

            // IRET of the gate's size, the error code dropped, the frame sometimes altered.
            const uint8_t gateType = static_cast<uint8_t>(PeekQword(kIdtBase + 8 * vector) >> 40);
            const bool gate32 = (gateType & 8) != 0;
            const uint32_t unit = gate32 ? 4 : 2;
            Desc stack;
            ref.Lookup(cpu.SS.selector, &stack);
            const uint32_t mask = stack.Mask();
            if (errorCode >= 0) {
                cpu.ESP = (cpu.ESP & ~mask) | ((cpu.ESP + unit) & mask);
            }
            const auto slot = [&](uint32_t k) {
                return stack.Base() + ((cpu.ESP + k * unit) & mask);
            };
            if (rng() % 4 == 0) {
                PokeWord(slot(1), AnySelector(rng));
            }
            if (got.cpl != cpl && !v86 && rng() % 4 == 0) {
                PokeWord(slot(4), AnySelector(rng));
            }
            if (rng() % 2 == 0) {
                PokeWord(slot(2), static_cast<uint16_t>((rng() & (v86 ? 0x3ED5 : 0x7ED5)) | 2));
            }
            if (rng() % 6 == 0) {
                PokeWord(slot(0), static_cast<uint16_t>(rng() % 2 == 0 ? 0xFFFF : 0x1000));
            }
            if (!PlaceReturn(ref, gate32, {0xCF})) {
                continue;
            }
            std::memcpy(ram.data(), map.RamBase(), kRamSize);
            const Outcome inner = Now();
            const Outcome wantBack = ref.Iret(gate32, got.cpl, inner, writable);
            const Outcome gotBack = Result(RunCode());
            ASSERT_EQ(Show(gotBack), Show(wantBack)) << what.str() << "\nIRET from " << Show(inner);
        }
    }
}

// Far JMP and CALL to random TSS descriptors and task gates, and the IRET of a called task: the
// checks before the switch with their error codes, then TR, the busy bits, the back link, NT,
// CR0.TS and the state saved in the old TSS and taken from the new one.
TEST_F(ProtectedPrivilegeReferenceTest, TaskTransfersMatchTheReferenceOnRandomTables) {
    constexpr uint32_t kImageBase[] = {0x41000, 0x42000};
    constexpr uint16_t kTaskEntry = 0x0300;
    for (const uint32_t model : {0x2000u, 0x3000u, 0x4000u}) {
        Start(model);
        const bool narrow = model == 0x2000;
        std::mt19937 rng(model + 3);
        for (int round = 0; round < 1000; ++round) {
            Model ref;
            const uint8_t cpl = Build(rng, model, &ref);
            // Two TSSs at entries 12h and 13h, task gates at 14h and 15h.
            bool tss386[2] = {};
            bool local[2] = {};
            int levels[2] = {};
            for (int t = 0; t < 2; ++t) {
                tss386[t] = !narrow && rng() % 3 != 0;
                const uint32_t minimum = tss386[t] ? 0x67 : 0x2B;
                const uint32_t limit = rng() % 6 == 0 ? minimum - 1 : minimum + rng() % 2 * 0x20;
                const uint8_t access = static_cast<uint8_t>(
                    (tss386[t] ? 0x09 : 0x01) | (rng() % 6 == 0 ? 2 : 0) |
                    (rng() % 2 == 0 ? 0x60 : (rng() & 3) << 5) | (rng() % 8 != 0 ? 0x80 : 0));
                ref.gdt[0x12 + t] = Segment(kImageBase[t], limit, access);
                // The task on a level's code and stack, of the GDT or of its own LDT.
                const int level = static_cast<int>(rng() % 4);
                local[t] = rng() % 2 == 0;
                levels[t] = level;
                const uint16_t ti = local[t] ? 4 : 0;
                if (tss386[t]) {
                    Tss32 image{};
                    image.backLink = 0xBEEF;
                    image.eip = kTaskEntry;
                    image.eflags = 0x0002 | (rng() % 4 == 0 ? Flag::kNT : 0);
                    image.esp = 0x900;
                    image.ebx = rng();
                    image.cs = CodeOf(level) | ti;
                    image.ss = image.ds = image.es = StackOf(level) | ti;
                    image.ldt = local[t] ? kLdtSel : 0;
                    std::memcpy(map.RamBase() + kImageBase[t], &image, sizeof(image));
                } else {
                    Tss16 image{};
                    image.backLink = 0xBEEF;
                    image.ip = kTaskEntry;
                    image.flags = static_cast<uint16_t>(0x0002 | (rng() % 4 == 0 ? Flag::kNT : 0));
                    image.sp = 0x900;
                    image.bx = static_cast<uint16_t>(rng());
                    image.cs = CodeOf(level) | ti;
                    image.ss = image.ds = image.es = StackOf(level) | ti;
                    image.ldt = local[t] ? kLdtSel : 0;
                    std::memcpy(map.RamBase() + kImageBase[t], &image, sizeof(image));
                }
            }
            for (int g = 0; g < 2; ++g) {
                const uint16_t targets[] = {
                    0x90, 0x98, kTssSel,
                    0x10, 0x94, static_cast<uint16_t>(rng() % (kEntries + 1) << 3)};
                ref.gdt[0x14 + g] =
                    Gate(static_cast<uint16_t>(targets[rng() % 6] | (rng() & 3)), 0,
                         static_cast<uint8_t>(0x05 | (rng() % 2 == 0 ? 0x60 : (rng() & 3) << 5) |
                                              (rng() % 8 != 0 ? 0x80 : 0)));
            }
            for (int i = 0x12; i < kEntries; ++i) {
                PokeQword(kGdtBase + 8 * i, ref.gdt[i]);
            }
            // The current task's TSS is busy.
            ref.gdt[1] |= uint64_t{2} << 40;
            PokeQword(kGdtBase + 8, ref.gdt[1]);
            cpu.EFLAGS =
                0x0002 | (rng() % 2 == 0 ? Flag::kIF : 0) | (rng() % 4 == 0 ? Flag::kNT : 0);
            cpu.CR0 &= ~Cr0::kTS;
            cpu.EBX = 0x12345678;
            // The current task's LDT in its TSS, for the return to it.
            if (ref.tss386) {
                PokeWord(kTssBase + 0x60, kLdtSel);
            } else {
                PokeWord(kTssBase + 0x2A, kLdtSel);
            }

            const bool call = rng() % 2 == 0;
            const uint16_t selector =
                static_cast<uint16_t>((0x12 + rng() % 4) << 3 | (rng() % 3 == 0 ? rng() & 3 : cpl));
            const std::vector<uint8_t> code = {static_cast<uint8_t>(call ? 0x9A : 0xEA), 0, 0,
                                               static_cast<uint8_t>(selector),
                                               static_cast<uint8_t>(selector >> 8)};

            // The reference: the checks, then the task named.
            Outcome want;
            uint16_t tss = selector;
            const auto refuse = [&](int32_t vector, uint16_t sel) {
                want.vector = vector;
                want.code = sel & 0xFFFC;
            };
            Desc d;
            ref.Lookup(selector, &d);
            const uint8_t rpl = selector & 3;
            if ((d.Access() & 0x1F) == 5) {
                tss = static_cast<uint16_t>(d.raw >> 16);
                Desc t;
                if (d.Dpl() < std::max(cpl, rpl)) {
                    refuse(Vector::kGP, selector);
                } else if (!d.Present()) {
                    refuse(Vector::kNP, selector);
                } else if (ref.Lookup(tss, &t) == nullptr || (t.Access() & 0x15) != 1 ||
                           (t.Access() & 2) != 0 || (narrow && (t.Access() & 8) != 0)) {
                    refuse(Vector::kGP, tss);
                } else if (!t.Present()) {
                    refuse(Vector::kNP, tss);
                }
            } else if (d.Dpl() < std::max(cpl, rpl) || (d.Access() & 2) != 0) {
                refuse(Vector::kGP, selector);
            } else if (!d.Present()) {
                refuse(Vector::kNP, selector);
            }
            int t = -1;
            if (want.vector < 0) {
                t = (tss >> 3) - 0x12;
                Desc n;
                ref.Lookup(tss, &n);
                const bool current386 = ref.tss386;
                if (n.Limit() < ((n.Access() & 8) != 0 ? 0x67u : 0x2Bu) ||
                    ref.tssLimit < (current386 ? 0x67u : 0x2Bu)) {
                    refuse(Vector::kTS, tss);
                }
            }
            const uint32_t flagsBefore = cpu.EFLAGS;
            const bool done = RunCode(code);
            std::ostringstream what;
            what << std::hex << "model " << model << " round " << std::dec << round << std::hex
                 << (call ? " CALL " : " JMP ") << selector << " CPL " << int{cpl} << " TSS386 "
                 << ref.tss386 << " limit " << ref.tssLimit;
            for (int i = 0x12; i < kEntries; ++i) {
                what << "\n  " << (i << 3) << ": " << ref.gdt[i];
            }
            const Fault got = done ? Fault{} : Pending();
            ASSERT_EQ(got, (Fault{want.vector, want.code})) << what.str();
            const auto busy = [&](uint16_t sel) { return (GdtEntry(sel) >> 41 & 1) != 0; };
            if (want.vector >= 0) {
                ASSERT_EQ(cpu.TR.selector, kTssSel) << what.str();
                ASSERT_TRUE(busy(kTssSel)) << what.str();
                ASSERT_EQ(busy(0x90), (ref.gdt[0x12] >> 41 & 1) != 0) << what.str();
                ASSERT_EQ(busy(0x98), (ref.gdt[0x13] >> 41 & 1) != 0) << what.str();
                continue;
            }
            ASSERT_EQ(t == 0 || t == 1, true) << what.str();
            const uint32_t base = kImageBase[t];
            ASSERT_EQ(cpu.TR.selector, tss) << what.str();
            ASSERT_TRUE(busy(tss)) << what.str();
            ASSERT_EQ(busy(kTssSel), call) << what.str();
            ASSERT_NE(cpu.CR0 & Cr0::kTS, 0u) << what.str();
            ASSERT_EQ(cpu.EIP, kTaskEntry) << what.str();
            ASSERT_EQ(cpu.LDTR.selector, local[t] ? kLdtSel : 0) << what.str();
            ASSERT_EQ(cpu.SS.base, local[t] ? StackBase(20 + levels[t]) : StackBase(levels[t]))
                << what.str();
            ASSERT_EQ(cpu.cpl, levels[t]) << what.str();
            const uint32_t imageFlags = TssField(base, tss386[t], 0x24, 0x10);
            ASSERT_EQ((cpu.EFLAGS & Flag::kNT) != 0, call || (imageFlags & Flag::kNT) != 0)
                << what.str();
            ASSERT_EQ(TssField(base, tss386[t], 0, 0), call ? kTssSel : 0xBEEFu) << what.str();
            // The old task's state: EIP after the transfer, its flags (NT as it was), EBX.
            ASSERT_EQ(TssField(kTssBase, ref.tss386, 0x20, 0x0E), kCodeOffset + 5u) << what.str();
            ASSERT_EQ(TssField(kTssBase, ref.tss386, 0x24, 0x10) & 0xFFFF, flagsBefore & 0xFFFF)
                << what.str();
            ASSERT_EQ(TssField(kTssBase, ref.tss386, 0x34, 0x18),
                      ref.tss386 ? 0x12345678u : 0x5678u)
                << what.str();
            if (!call) {
                continue;
            }
            // The called task returns by IRET, from whatever level it runs at.
            LoadCode({0x90});
            const uint32_t entry = cpu.CS.base + kTaskEntry;
            map.RamBase()[entry] = 0xCF;
            cpu.EIP = kTaskEntry;
            ASSERT_TRUE(RunCode()) << what.str() << "\nIRET";
            ASSERT_EQ(cpu.TR.selector, kTssSel) << what.str();
            ASSERT_EQ(cpu.LDTR.selector, kLdtSel) << what.str();
            ASSERT_EQ(cpu.SS.base, StackBase(cpl)) << what.str();
            ASSERT_FALSE(busy(tss)) << what.str();
            ASSERT_TRUE(busy(kTssSel)) << what.str();
            ASSERT_EQ(cpu.EIP, kCodeOffset + 5u) << what.str();
            ASSERT_EQ(cpu.EFLAGS & 0xFFFF, flagsBefore & 0xFFFF) << what.str();
            ASSERT_EQ(cpu.cpl, cpl) << what.str();
            ASSERT_EQ(cpu.ESP & 0xFFFF, 0x800u) << what.str();
            ASSERT_EQ(TssField(base, tss386[t], 0x24, 0x10) & Flag::kNT, 0u) << what.str();
        }
    }
}

}  // namespace privilege_reference
}  // namespace
}  // namespace emu::test
