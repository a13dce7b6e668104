// SPDX-License-Identifier: GPL-2.0-or-later
// LAR, LSL, VERR, VERW and the segment loads at one privilege level (MOV ES, SS and FS, POP SS,
// LES, LSS, far JMP and CALL direct and through call gates, RETF) on random descriptor tables,
// selectors and privilege levels, beside a small model of the checks as the 80286 and 80386
// programmer's references give them: the flags and results, the faults with their error codes,
// the registers after the instruction and the accessed bits written back into the tables. The
// 286 class reads the whole 8-byte descriptor as the 386 does; it runs the 16-bit forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {
namespace descriptor_reference {

// Plays random protected-mode instructions on the emulated CPU and on a small C++ model, then
// compares the two. A round writes the same descriptors into guest memory and into a Reference.
// For an instruction, Prepare places the operands and asks the Reference for the expected Outcome,
// which also updates the Reference's own tables; RunCode then executes the bytes, and Observe
// reads the registers into a second Outcome. The tables carry over through the eight instructions
// of a round while the registers are put back before each, so Prepare must come before RunCode and
// Observe after it.
constexpr uint32_t kLdtBase = 0x9000;
constexpr int kGdtEntries = 12;
constexpr int kLdtEntries = 6;

// The fields an instruction does not use stay at their defaults on both sides, so one comparison
// serves all the instructions. A fault leaves the result fields at 0, except where Prepare or
// Observe fills them to show that a register kept its value.
struct Outcome {
    int32_t vector = -1;  // -1: completed
    int32_t code = -1;
    bool zf = false;
    uint32_t result = 0;  // LAR, LSL: the destination; LES, LSS: BX; transfers: CS and IP
    uint32_t pushed = 0;  // far CALL: the CS and IP words it left; loads: the selector held
    uint32_t sp = 0;      // far CALL, POP SS: SP after it
    uint32_t eip = 0;     // far transfers: EIP after them
    bool operator==(const Outcome&) const = default;
};

// The test compares these strings, not the structs, so a new field of Outcome must be printed here
// too or a difference in it goes unseen. The numbers are in hex: a vector of ffffffff is -1, a
// completed instruction.
std::string Show(const Outcome& o) {
    std::ostringstream s;
    s << std::hex << "vector " << o.vector << " code " << o.code << " zf " << o.zf << " result "
      << o.result << " pushed " << o.pushed << " sp " << o.sp << " eip " << o.eip;
    return s.str();
}

// The reference: the two tables by entry, their limits (no LDT loaded, or its limit) and CPL.
struct Reference {
    uint8_t cpl = 0;
    uint32_t gdtLimit = 0;
    bool ldtValid = false;
    uint32_t ldtLimit = 0;
    std::vector<uint64_t> gdt;  // by index
    std::vector<uint64_t> ldt;

    // Returns a pointer into the table, so that MarkAccessed can change the entry in place, or
    // nullptr when the selector reaches past the table. Callers test for a null selector first,
    // because GDT entry 0 would be found here like any other.
    uint64_t* Lookup(uint16_t selector) {
        const uint32_t index = selector >> 3;
        // The offset of the descriptor's last byte, which must lie within the limit. Selector 0x0B
        // names bytes 8 to 0x0F: a limit of 0x0F holds it, a limit of 0x0E does not.
        const uint32_t last = (selector & ~7u) + 7;
        // Bit 2 of the selector chooses the LDT. The size test beside the limit test keeps the
        // index inside the vector even if a limit is larger than the table.
        if ((selector & 4) != 0) {
            if (!ldtValid || last > ldtLimit || index >= ldt.size()) {
                return nullptr;
            }
            return &ldt[index];
        }
        if (last > gdtLimit || index >= gdt.size()) {
            return nullptr;
        }
        return &gdt[index];
    }
    static uint8_t AccessOf(uint64_t d) { return static_cast<uint8_t>(d >> 40); }
    static bool IsSegment(uint8_t a) { return (a & 0x10) != 0; }
    static bool IsCode(uint8_t a) { return (a & 0x18) == 0x18; }
    // Bit 2 means conforming only for code; in a data segment the same bit means expand-down,
    // hence the IsCode test first.
    static bool Conforming(uint8_t a) { return IsCode(a) && (a & 4) != 0; }
    static uint8_t Dpl(uint8_t a) { return (a >> 5) & 3; }
    static bool Present(uint8_t a) { return (a & 0x80) != 0; }
    // Joins limit bits 0-15 and 48-51 and, with the granularity bit 55 set, scales to 4 KB units
    // with the low 12 bits all ones: 0x12345 becomes 0x12345FFF. The result is the last valid
    // offset, so callers compare with greater-than.
    static uint32_t Limit(uint64_t d) {
        uint32_t limit = static_cast<uint32_t>(d & 0xFFFF) | static_cast<uint32_t>((d >> 48) & 0xF)
                                                                 << 16;
        if (((d >> 55) & 1) != 0) {
            limit = (limit << 12) | 0xFFF;
        }
        return limit;
    }
    // The weaker of CPL and RPL decides. At CPL 0 with RPL 3 a DPL 2 segment is out of reach,
    // since 2 is below 3.
    bool VisibleAt(uint16_t selector, uint8_t a) const {
        const uint8_t rpl = selector & 3;
        return Dpl(a) >= std::max(cpl, rpl);
    }
    // Ignores the RPL but not the table bit: 0x0003 is null, while 0x0004 names entry 0 of the
    // LDT, which is an ordinary entry.
    bool NullSelector(uint16_t s) const { return (s & 0xFFFC) == 0; }

    // LAR (kind 0) or LSL (kind 1); wide: a 32-bit destination.
    Outcome LarLsl(int kind, uint16_t selector, bool wide, uint32_t dest) {
        // Starts as the refused result, ZF clear and the destination unchanged, so the early
        // returns below need no more work. These instructions report a bad selector through ZF and
        // raise no fault for it.
        Outcome o{-1, -1, false, dest};
        const uint64_t* d = NullSelector(selector) ? nullptr : Lookup(selector);
        if (d == nullptr) {
            return o;
        }
        const uint8_t a = AccessOf(*d);
        if (IsSegment(a)) {
            // Conforming code is visible from any level, so DPL and RPL do not count for it. The
            // present bit is not looked at here: an absent segment still gives its rights and
            // limit.
            if (!Conforming(a) && !VisibleAt(selector, a)) {
                return o;
            }
        } else {
            const uint8_t type = a & 0xF;
            bool valid = false;
            // LAR: TSSs, LDT, call and task gates; LSL: TSSs and LDT.
            if (kind == 0) {
                valid = (type >= 1 && type <= 5) || type == 9 || type == 0xB || type == 0xC;
            } else {
                valid = (type >= 1 && type <= 3) || type == 9 || type == 0xB;
            }
            if (!valid || !VisibleAt(selector, a)) {
                return o;
            }
        }
        o.zf = true;
        uint32_t value = 0;
        if (kind == 0) {
            // Bits 8 to 23 of the high doubleword: the access byte and, above it, the flags and
            // the upper limit bits. A 16-bit destination keeps just the access byte, in its high
            // half.
            value = static_cast<uint32_t>(*d >> 32) & 0x00FFFF00;
        } else {
            value = Limit(*d);
        }
        // A 16-bit form replaces the low word alone. A limit of 0x12345FFF over a destination of
        // 0xAABBCCDD gives 0xAABB5FFF.
        o.result = wide ? value : (dest & 0xFFFF0000) | (value & 0xFFFF);
        return o;
    }

    // VERR (write false) or VERW (write true).
    Outcome Verify(uint16_t selector, bool write) {
        Outcome o{-1, -1, false, 0};
        const uint64_t* d = NullSelector(selector) ? nullptr : Lookup(selector);
        if (d == nullptr) {
            return o;
        }
        const uint8_t a = AccessOf(*d);
        if (!IsSegment(a)) {
            return o;
        }
        // The privilege test is skipped only for reading conforming code. A write to code is
        // refused either way, here or by the type test below.
        if (!(Conforming(a) && !write) && !VisibleAt(selector, a)) {
            return o;
        }
        if (write) {
            // Bit 1 of the access byte means writable in a data segment and readable in a code
            // segment. Data can always be read and code never written, so the bit is consulted for
            // just the other two cases.
            o.zf = !IsCode(a) && (a & 2) != 0;
        } else {
            o.zf = !IsCode(a) || (a & 2) != 0;
        }
        return o;
    }

    // The error code keeps the index and the table bit and drops the RPL: selector 0x2F reports
    // 0x2C.
    static Outcome Fault(int32_t vector, uint16_t selector) {
        return {vector, selector & 0xFFFC, false, 0, 0, 0, 0};
    }
    // Bit 40 is bit 0 of the access byte. Callers set it after their last check, so a faulting
    // instruction leaves the table as it was, which the test verifies.
    void MarkAccessed(uint64_t* d) { *d |= uint64_t{1} << 40; }

    // MOV ES (stack false) or MOV SS (stack true).
    Outcome LoadData(uint16_t selector, bool stack) {
        if (NullSelector(selector)) {
            // A null selector may be loaded into a data segment register without a fault, but not
            // into SS.
            return stack ? Fault(Vector::kGP, 0) : Outcome{};
        }
        uint64_t* d = Lookup(selector);
        if (d == nullptr) {
            return Fault(Vector::kGP, selector);
        }
        const uint8_t a = AccessOf(*d);
        const uint8_t rpl = selector & 3;
        if (stack) {
            // SS needs writable data with RPL, DPL and CPL all equal; a more privileged caller
            // gets no extra freedom here.
            if (rpl != cpl || !IsSegment(a) || IsCode(a) || (a & 2) == 0 || Dpl(a) != cpl) {
                return Fault(Vector::kGP, selector);
            }
            if (!Present(a)) {
                // An absent stack segment raises #SS, while the data segment branch below raises
                // #NP for the same state.
                return Fault(Vector::kSS, selector);
            }
        } else {
            // Execute-only code cannot be loaded as data, since nothing could be read through it.
            if (!IsSegment(a) || (IsCode(a) && (a & 2) == 0)) {
                return Fault(Vector::kGP, selector);
            }
            if (!Conforming(a) && !VisibleAt(selector, a)) {
                return Fault(Vector::kGP, selector);
            }
            if (!Present(a)) {
                return Fault(Vector::kNP, selector);
            }
        }
        MarkAccessed(d);
        return {};
    }

    // Far JMP (kind 0), CALL (kind 1) or RETF (kind 2) to selector:offset at the same privilege;
    // returnIp: the offset of the instruction after the CALL. Task gates and TSSs are never
    // generated; *inner is set for a CALL through a gate to a more privileged level, which the
    // reference does not follow.
    Outcome FarTransfer(uint16_t selector, uint32_t offset, int kind, uint16_t callerCs,
                        uint16_t returnIp, bool opWide, bool* inner) {
        if (NullSelector(selector)) {
            return Fault(Vector::kGP, 0);
        }
        uint64_t* d = Lookup(selector);
        if (d == nullptr) {
            return Fault(Vector::kGP, selector);
        }
        uint8_t a = AccessOf(*d);
        const uint8_t rpl = selector & 3;
        uint16_t target = selector;
        bool wide = opWide;
        // Matches types 4 and 0xC, the 286 and 386 call gates. RETF skips this branch, so a gate
        // popped as CS fails the code test below with #GP.
        if (kind != 2 && !IsSegment(a) && (a & 7) == 4) {
            // A call gate: its DPL at or above CPL and RPL, present, then its target.
            if (Dpl(a) < std::max(cpl, rpl)) {
                return Fault(Vector::kGP, selector);
            }
            if (!Present(a)) {
                return Fault(Vector::kNP, selector);
            }
            const bool big = (a & 8) != 0;
            // The gate's own type, not the operand size prefix, sets the width of the pushes, and
            // its offset replaces the one in the instruction. A 286 gate holds 16 offset bits, so
            // the upper half becomes 0.
            wide = big;
            offset = static_cast<uint32_t>(*d & 0xFFFF) |
                     (big ? static_cast<uint32_t>(*d >> 48) << 16 : 0);
            target = static_cast<uint16_t>(*d >> 16);
            if (NullSelector(target)) {
                return Fault(Vector::kGP, 0);
            }
            // From here d and a describe the target, so later faults name the target selector and
            // the accessed bit goes to the code segment, not to the gate. The RPL in the gate's
            // selector plays no part in the tests.
            d = Lookup(target);
            if (d == nullptr) {
                return Fault(Vector::kGP, target);
            }
            a = AccessOf(*d);
            if (!IsCode(a)) {
                return Fault(Vector::kGP, target);
            }
            // A CALL may go to code of equal or higher privilege. A JMP cannot change level, so
            // nonconforming code must have a DPL equal to CPL: at CPL 3 a DPL 0 target is allowed
            // for CALL and refused for JMP.
            const bool allowed =
                kind == 1 ? Dpl(a) <= cpl : (Conforming(a) ? Dpl(a) <= cpl : Dpl(a) == cpl);
            if (!allowed) {
                return Fault(Vector::kGP, target);
            }
            if (!Present(a)) {
                return Fault(Vector::kNP, target);
            }
            if (kind == 1 && !Conforming(a) && Dpl(a) < cpl) {
                *inner = true;
                // The empty Outcome is a placeholder. The caller must test *inner first and
                // discard it, and must reread the tables, as no accessed bit was set here.
                return {};
            }
        } else {
            if (!IsCode(a)) {
                return Fault(Vector::kGP, selector);
            }
            if (kind == 2) {
                // The popped RPL is the level to return to. One below CPL would raise privilege
                // and is refused; nonconforming code must match it exactly, and conforming code
                // may have a lower DPL.
                if (rpl < cpl || (Conforming(a) ? Dpl(a) > rpl : Dpl(a) != rpl)) {
                    return Fault(Vector::kGP, selector);
                }
            } else if (Conforming(a) ? Dpl(a) > cpl : (rpl > cpl || Dpl(a) != cpl)) {
                return Fault(Vector::kGP, selector);
            }
            if (!Present(a)) {
                return Fault(Vector::kNP, selector);
            }
        }
        // Comes after the presence test and before the accessed bit is set. The error code is 0,
        // not the selector, because the offset is at fault.
        if (offset > Limit(*d)) {
            return Fault(Vector::kGP, 0);
        }
        MarkAccessed(d);
        // The RPL of the new CS becomes CPL, whatever the selector held: 0x08 at CPL 2 loads as
        // 0x0A. The result packs CS above the low word of the offset, and eip keeps all 32 bits.
        Outcome o{-1, -1, false, uint32_t{(target & 0xFFFCu) | cpl} << 16 | (offset & 0xFFFF),
                  0,  0,  offset};
        if (kind == 1) {
            // A 386 gate pushes doublewords.
            o.pushed = uint32_t{callerCs} << 16 | returnIp;
            // The test starts SP at 0x100: two doublewords leave 0xF8, two words 0xFC.
            o.sp = wide ? 0xF8 : 0xFC;
        }
        return o;
    }
};

// Returns one random entry. With jumpable set the table suits far transfers and may hold call
// gates; without it all sixteen system types occur, since LAR and LSL tell them apart.
uint64_t RandomDescriptor(std::mt19937& rng, bool jumpable) {
    static constexpr uint8_t kSystemTypes[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7,
                                               0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    // None of these is a call gate, TSS or task gate, so FarTransfer expects #GP for them. Other
    // types must not be added without checking that the model follows them, as a TSS would start a
    // task switch.
    static constexpr uint8_t kSafeSystem[] = {0x0, 0x8, 0xA, 0xD};
    uint8_t access = 0;
    if (jumpable && rng() % 5 == 0) {
        // Indexes 12 and 13 lie past the GDT and index 0 without the table bit is null, so gates
        // with unusable targets occur too.
        const uint16_t target = static_cast<uint16_t>((rng() % (kGdtEntries + 2)) << 3 |
                                                      (rng() % 3 == 0 ? 4 : 0) | (rng() & 3));
        // 0x0200 is one past a byte-granular limit of 0x1FF, so both sides of the limit test come
        // up.
        const uint32_t offset = rng() % 2 == 0 ? 0x0200 : rng() & 0x1FFFF;
        const uint8_t gateAccess = static_cast<uint8_t>(
            (rng() % 2 == 0 ? 0x0C : 0x04) | (rng() % 6 != 0 ? 0x80 : 0) | (rng() & 3) << 5);
        return AtRig::Gate(target, offset, gateAccess);
    }
    if (rng() % 3 == 0) {
        access = jumpable ? kSafeSystem[rng() % 4] : kSystemTypes[rng() % 16];
    } else {
        // The low bit may be set already, so some segments start out accessed and the load must
        // leave them so.
        access = 0x10 | (rng() & 0xF);
    }
    access |= static_cast<uint8_t>((rng() & 3) << 5);
    if (rng() % 6 != 0) {
        access |= 0x80;
    }
    const uint32_t limits[] = {0, 0xFF, 0x1FF, 0xFFFF, 0x12345, 0xFFFFF};
    const uint32_t limit = limits[rng() % 6];
    const uint8_t size = static_cast<uint8_t>(rng() % 4 == 0 ? kGranular : 0) |
                         static_cast<uint8_t>(rng() % 2 == 0 ? kBig : 0);
    const uint32_t base = (rng() % 8) * 0x10000 + 0x100000;
    return AtRig::Segment(base, limit, access, size);
}

// The instructions the runs draw from.
enum class Op {
    kLar,
    kLsl,
    kVerr,
    kVerw,
    kMovEs,
    kMovSs,
    kMovFs,
    kLes,
    kLss,
    kPopSs,
    kJmp,
    kCall,
    kRetf
};

// One instruction of a run: its bytes and what the reference expects of it.
struct Instruction {
    Op op = Op::kLar;
    uint16_t selector = 0;
    bool wide = false;
    uint32_t dest = 0;
    uint32_t offset = 0;
};

class ProtectedDescriptorReferenceTest : public ::testing::Test, public AtRig {
protected:
    // The bytes of s's instruction, with its operands placed in memory; *want from the reference.
    std::vector<uint8_t> Prepare(const Instruction& s, Reference* ref, Outcome* want, bool* inner) {
        const auto low = [](uint32_t v) { return static_cast<uint8_t>(v); };
        const auto high = [](uint32_t v) { return static_cast<uint8_t>(v >> 8); };
        std::vector<uint8_t> code;
        switch (s.op) {
            case Op::kLar:
            case Op::kLsl:
                *want = ref->LarLsl(s.op == Op::kLar ? 0 : 1, s.selector, s.wide, s.dest);
                if (s.wide) {
                    code.push_back(0x66);
                }
                // ModRM 0xC3 takes the selector from BX and writes AX, or EAX after the 0x66
                // prefix; the test loads both registers beforehand.
                code.insert(code.end(),
                            {0x0F, static_cast<uint8_t>(s.op == Op::kLar ? 0x02 : 0x03), 0xC3});
                return code;
            case Op::kVerr:
            case Op::kVerw:
                *want = ref->Verify(s.selector, s.op == Op::kVerw);
                return {0x0F, 0x00, static_cast<uint8_t>(s.op == Op::kVerr ? 0xE3 : 0xEB)};
            case Op::kMovEs:
            case Op::kMovSs:
            case Op::kMovFs:
                *want = ref->LoadData(s.selector, s.op == Op::kMovSs);
                // The reg field of ModRM picks the segment register, 0 for ES, 2 for SS and 4 for
                // FS; the source is BX in all three.
                return {0x8E, static_cast<uint8_t>(s.op == Op::kMovEs   ? 0xC3
                                                   : s.op == Op::kMovSs ? 0xD3
                                                                        : 0xE3)};
            case Op::kLes:
            case Op::kLss:
                *want = ref->LoadData(s.selector, s.op == Op::kLss);
                PokeWord(cpu.DS.base, static_cast<uint16_t>(s.dest));
                PokeWord(cpu.DS.base + 2, s.selector);
                // BX takes the offset only when the segment register loaded.
                want->result = want->vector < 0 ? s.dest & 0xFFFF : s.selector;
                if (s.op == Op::kLes) {
                    return {0xC4, 0x1E, 0x00, 0x00};
                }
                return {0x0F, 0xB2, 0x1E, 0x00, 0x00};
            case Op::kPopSs:
                *want = ref->LoadData(s.selector, true);
                PokeWord(cpu.SS.base + 0x100, s.selector);
                // The pop moves SP by one word, from 0x100 to 0x102, and a fault must leave it
                // where it was.
                want->sp = want->vector < 0 ? 0x102 : 0x100;
                return {0x17};
            case Op::kJmp:
            case Op::kCall: {
                const bool call = s.op == Op::kCall;
                *want = ref->FarTransfer(s.selector, s.offset, call ? 1 : 0, cpu.CS.selector,
                                         static_cast<uint16_t>(s.wide ? 0x0108 : 0x0105), s.wide,
                                         inner);
                if (s.wide) {
                    code = {0x66,
                            static_cast<uint8_t>(call ? 0x9A : 0xEA),
                            low(s.offset),
                            high(s.offset),
                            low(s.offset >> 16),
                            high(s.offset >> 16)};
                } else {
                    code = {static_cast<uint8_t>(call ? 0x9A : 0xEA), low(s.offset),
                            high(s.offset)};
                }
                code.insert(code.end(), {low(s.selector), high(s.selector)});
                return code;
            }
            case Op::kRetf:
                *want = ref->FarTransfer(s.selector, s.offset, 2, 0, 0, s.wide, inner);
                if (s.wide) {
                    PokeDword(cpu.SS.base + 0x100, s.offset);
                    // The upper half of the popped CS doubleword is filled with a pattern, so a
                    // processor that failed to ignore it would show a difference.
                    PokeDword(cpu.SS.base + 0x104, 0xABCD0000u | s.selector);
                    return {0x66, 0xCB};
                }
                PokeWord(cpu.SS.base + 0x100, static_cast<uint16_t>(s.offset));
                PokeWord(cpu.SS.base + 0x102, s.selector);
                return {0xCB};
        }
        return code;
    }

    // What the processor shows of s's outcome in the fields the reference fills.
    void Observe(const Instruction& s, Outcome& want, Outcome* got) {
        switch (s.op) {
            case Op::kLar:
            case Op::kLsl:
            case Op::kVerr:
            case Op::kVerw:
                got->zf = (cpu.EFLAGS & Flag::kZF) != 0;
                got->result = s.op == Op::kLar || s.op == Op::kLsl ? cpu.EAX : 0;
                return;
            case Op::kJmp:
            case Op::kCall:
            case Op::kRetf:
                // After a fault these fields stay 0, matching what Fault returns, so just the
                // vector and the error code are compared.
                if (got->vector < 0) {
                    got->result = uint32_t{cpu.CS.selector} << 16 | (cpu.EIP & 0xFFFF);
                    got->eip = cpu.EIP;
                }
                if (got->vector < 0 && s.op == Op::kCall) {
                    // Words, or doublewords below F8h.
                    const uint32_t sp = cpu.ESP & 0xFFFF;
                    got->sp = sp;
                    // IP is at SP, and CS is 4 bytes up after doubleword pushes or 2 after word
                    // pushes. The upper halves of doublewords are not read.
                    got->pushed = uint32_t{PeekWord(cpu.SS.base + sp + (sp == 0xF8 ? 4 : 2))}
                                      << 16 |
                                  PeekWord(cpu.SS.base + sp);
                }
                return;
            default:
                break;
        }
        // The segment loads: the selector the register holds (a null one reads 0).
        if (want.vector < 0) {
            want.pushed = (s.selector & 0xFFFC) == 0 ? 0 : s.selector;
        }
        if (got->vector < 0) {
            got->pushed = s.op == Op::kMovEs || s.op == Op::kLes ? cpu.ES.selector
                          : s.op == Op::kMovFs                   ? cpu.FS.selector
                                                                 : cpu.SS.selector;
        }
        // Read after a fault too, so that a BX changed by a refused load is noticed.
        if (s.op == Op::kLes || s.op == Op::kLss) {
            got->result = cpu.EBX & 0xFFFF;
        }
        if (s.op == Op::kPopSs) {
            got->sp = cpu.ESP;
        }
    }
};

TEST_F(ProtectedDescriptorReferenceTest, ChecksMatchTheReferenceOnRandomTables) {
    static constexpr Op kSegmentOps[] = {Op::kLar,   Op::kLsl,   Op::kVerr, Op::kVerw, Op::kMovEs,
                                         Op::kMovSs, Op::kMovFs, Op::kLes,  Op::kLss,  Op::kPopSs};
    static constexpr Op kTransferOps[] = {Op::kJmp, Op::kCall, Op::kRetf};
    for (const uint32_t model : {0x2000u, 0x3000u, 0x4000u}) {
        Start(model);
        const bool narrowOnly = model == 0x2000;
        // A fixed seed for each model repeats the same run, so the round number in a failure
        // message leads back to the same tables.
        std::mt19937 rng(model + 17);
        for (int round = 0; round < 300; ++round) {
            Reset(model);
            // A table of code segments and call gates for the transfers, or of any descriptor
            // but gates, TSSs and task gates for the rest.
            const bool transfers = rng() % 2 == 0;
            Reference ref;
            ref.gdt.assign(kGdtEntries, 0);
            ref.ldt.assign(kLdtEntries, 0);
            // Entry 0 stays zero; entry 1 is drawn as well but overwritten by the LDT descriptor
            // below.
            for (int i = 1; i < kGdtEntries; ++i) {
                ref.gdt[i] = RandomDescriptor(rng, transfers);
            }
            for (int i = 0; i < kLdtEntries; ++i) {
                ref.ldt[i] = RandomDescriptor(rng, transfers);
            }
            // Entry 1 describes the LDT, whose limit may end inside an entry.
            ref.ldtLimit = 8 * (rng() % kLdtEntries) + 7 - (rng() % 3 == 0 ? 1 : 0);
            ref.gdt[1] = Segment(kLdtBase, ref.ldtLimit, 0x82);
            ref.gdtLimit =
                rng() % 2 == 0 ? 8 * kGdtEntries - 1 : 8 * (rng() % kGdtEntries) + 7 - (rng() % 2);
            for (int i = 0; i < kGdtEntries; ++i) {
                PokeQword(kGdtBase + 8 * i, ref.gdt[i]);
            }
            for (int i = 0; i < kLdtEntries; ++i) {
                PokeQword(kLdtBase + 8 * i, ref.ldt[i]);
            }
            // The full limit is needed while the LDT is loaded from entry 1, since the random
            // limit may be as low as 6. The shorter one is set afterwards, and the LDTR stays
            // loaded.
            cpu.SetGdtr(kGdtBase, 8 * kGdtEntries - 1);
            EnterProtected();
            ref.ldtValid = rng() % 4 != 0;
            ASSERT_TRUE(cpu.LoadLdtr(ref.ldtValid ? 0x08 : 0));
            cpu.SetGdtr(kGdtBase, static_cast<uint16_t>(ref.gdtLimit));
            ref.cpl = static_cast<uint8_t>(rng() % 4);
            // Instructions replace these registers, so the state right after entering protected
            // mode is saved and put back before each one.
            const SegmentCache cs = cpu.CS;
            const SegmentCache ss = cpu.SS;
            const SegmentCache es = cpu.ES;
            const SegmentCache fs = cpu.FS;

            for (int n = 0; n < 8; ++n) {
                Instruction s;
                s.op = transfers ? kTransferOps[rng() % 3] : kSegmentOps[rng() % 10];
                // FS and LSS came with the 386, so the 286 run uses MOV ES and LES in their place.
                if (narrowOnly && (s.op == Op::kLss || s.op == Op::kMovFs)) {
                    s.op = s.op == Op::kLss ? Op::kLes : Op::kMovEs;
                }
                const bool ldt = rng() % 3 == 0;
                // Indexes reach two past the end of the table, so selectors outside it occur even
                // with the full limit.
                const uint32_t index = rng() % ((ldt ? kLdtEntries : kGdtEntries) + 2);
                // A return to an outer level is not modelled: RETF pops an RPL up to CPL.
                const uint32_t rpl = s.op == Op::kRetf ? rng() % (ref.cpl + 1u) : rng() & 3;
                s.selector = static_cast<uint16_t>(index << 3 | (ldt ? 4 : 0) | rpl);
                s.wide = !narrowOnly && rng() % 2 == 0;
                s.dest = rng();
                // Several values sit on the two sides of a limit: 0x12345FFF and 0x12346000 around
                // the page-granular 0x12345, 0xFFFFF and 0x100000 around the byte-granular
                // 0xFFFFF. The 16-bit forms draw from the first two, which fit in a word, because
                // the model does not truncate the offset.
                const uint32_t offsets[] = {0x0100,     static_cast<uint16_t>(rng()),
                                            0x12345FFF, 0x12346000,
                                            0xFFFFF,    0x100000,
                                            0xFFFFFFFF, static_cast<uint32_t>(rng())};
                s.offset = offsets[rng() % (s.wide ? 8 : 2)];

                cpu.cpl = ref.cpl;
                cpu.CS = cs;
                cpu.SS = ss;
                cpu.ES = es;
                cpu.FS = fs;
                // An earlier load of SS may have left a 32-bit stack, so the size is reset along
                // with the saved register.
                cpu.stackSize32 = 0;
                cpu.ESP = 0x100;
                cpu.EBX = s.selector;
                cpu.EAX = s.dest;
                // ZF starts at random, so an instruction that forgets to set or clear it does not
                // pass by luck.
                cpu.EFLAGS = 0x0202 | (rng() % 2 == 0 ? Flag::kZF : 0);
                bool inner = false;
                Outcome want;
                const std::vector<uint8_t> code = Prepare(s, &ref, &want, &inner);
                Outcome got;
                if (!RunCode(code)) {
                    got.vector = Pending().vector;
                    got.code = Pending().code;
                }
                Observe(s, want, &got);
                // Copying the tables back takes over the accessed bits the processor set, so the
                // next instruction starts with both sides equal.
                if (inner) {
                    // Not followed: the tables as the processor left them.
                    for (int i = 0; i < kGdtEntries; ++i) {
                        ref.gdt[i] = PeekQword(kGdtBase + 8 * i);
                    }
                    for (int i = 0; i < kLdtEntries; ++i) {
                        ref.ldt[i] = PeekQword(kLdtBase + 8 * i);
                    }
                    continue;
                }
                std::ostringstream what;
                what << std::hex << "model " << model << " round " << round << " op "
                     << static_cast<int>(s.op) << " wide " << s.wide << " CPL " << int{ref.cpl}
                     << " selector " << s.selector << " offset " << s.offset << " GDT limit "
                     << ref.gdtLimit << " LDT " << ref.ldtValid << " limit " << ref.ldtLimit
                     << " descriptor ";
                if (const uint64_t* d = ref.Lookup(s.selector)) {
                    what << *d;
                }
                ASSERT_EQ(Show(got), Show(want)) << what.str();
                // All the entries are compared, not just the selected one, after faults as well.
                // This catches an accessed bit missing, set too early or written to the wrong
                // entry.
                for (int i = 0; i < kGdtEntries; ++i) {
                    ASSERT_EQ(PeekQword(kGdtBase + 8 * i), ref.gdt[i])
                        << what.str() << " GDT " << i;
                }
                for (int i = 0; i < kLdtEntries; ++i) {
                    ASSERT_EQ(PeekQword(kLdtBase + 8 * i), ref.ldt[i])
                        << what.str() << " LDT " << i;
                }
            }
        }
    }
}

}  // namespace descriptor_reference
}  // namespace
}  // namespace emu::test
