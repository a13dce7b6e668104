// SPDX-License-Identifier: GPL-2.0-or-later
// The bench of the protected-mode transfer tests: the 386 model in protected mode with a GDT of
// 16-bit code and data segments at levels 0 and 3, a conforming segment, call gates, a 386 TSS
// in TR and an IDT, and helpers that place the processor at a level with its CS and stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "at_bench.h"

namespace emu::test {

// A pending fault as gtest prints it: vector and error code in hex.
inline void PrintTo(const AtRig::Fault& fault, std::ostream* out) {
    *out << std::hex << "{vector " << fault.vector << ", code " << fault.code << "}" << std::dec;
}

// The GDT of the bench, by selector.
namespace Sel {
inline constexpr uint16_t kCode0 = 0x08;        // code, DPL 0, base 10000h
inline constexpr uint16_t kData0 = 0x10;        // data, DPL 0, base 20000h (the ring-0 stack)
inline constexpr uint16_t kCode3 = 0x1B;        // code, DPL 3, base 10000h
inline constexpr uint16_t kData3 = 0x23;        // data, DPL 3, base 30000h (the ring-3 stack)
inline constexpr uint16_t kConforming = 0x28;   // readable conforming code, DPL 0, base 10000h
inline constexpr uint16_t kGate386 = 0x33;      // 386 call gate, DPL 3, to kCode0:500h, 2 dwords
inline constexpr uint16_t kTss = 0x38;          // available 386 TSS at 40000h
inline constexpr uint16_t kSmallStack0 = 0x40;  // data, DPL 0, base 50000h, limit 0FFFh
inline constexpr uint16_t kBigStack0 = 0x48;    // data, DPL 0, B set, base 0, limit 4 GB
inline constexpr uint16_t kAbsent3 = 0x53;      // data, DPL 3, not present
inline constexpr uint16_t kCode32_0 = 0x58;     // code, DPL 0, D set, base 10000h
inline constexpr uint16_t kGate286 = 0x63;      // 286 call gate, DPL 3, to kCode0:600h, 1 word
}  // namespace Sel

class ProtectedTransferBench : public AtBench {
protected:
    static constexpr uint32_t kCodeBase = 0x10000;
    static constexpr uint32_t kStack0Base = 0x20000;
    static constexpr uint32_t kStack3Base = 0x30000;
    static constexpr uint32_t kTssBase = 0x40000;
    static constexpr uint32_t kIdtBase = 0x60000;

    void SetUp() override {
        AtBench::SetUp();
        SetGdt({
            Segment(kCodeBase, 0xFFFF, Access::kCode),
            Segment(kStack0Base, 0xFFFF, Access::kData),
            Segment(kCodeBase, 0xFFFF, 0xFB),
            Segment(kStack3Base, 0xFFFF, 0xF3),
            Segment(kCodeBase, 0xFFFF, 0x9F),
            Gate(Sel::kCode0, 0x500, 0xEC, 2),
            Segment(kTssBase, 0x67, Access::kTss32),
            Segment(0x50000, 0x0FFF, Access::kData),
            Segment(0, 0xFFFFF, Access::kData, kGranular | kBig),
            Segment(0x70000, 0xFFFF, 0x73),
            Segment(kCodeBase, 0xFFFF, Access::kCode, kBig),
            Gate(Sel::kCode0, 0x600, 0xE4, 1),
        });
        EnterProtected();
        ASSERT_TRUE(cpu.LoadTaskRegister(Sel::kTss));
        SetTssStack(0, Sel::kData0, 0x1000);
        cpu.SetIdtr(kIdtBase, 0x7FF);
    }

    // Level-n stack of the 386 TSS.
    void SetTssStack(uint8_t level, uint16_t selector, uint32_t pointer) {
        PokeDword(kTssBase + 4 + level * 8u, pointer);
        PokeDword(kTssBase + 8 + level * 8u, selector);
    }

    // The processor at level with CS and SS:ESP loaded (DS and ES keep their caches).
    void Place(uint8_t level, uint16_t code, uint16_t stack, uint32_t pointer) {
        cpu.SetCpl(0);
        ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, code));
        ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, stack, false));
        cpu.SetCpl(level);
        cpu.ESP = pointer;
        cpu.EIP = kCodeOffset;
    }

    // The processor at level 0 or 3 on that level's code and data selectors, SS:ESP at 800h.
    void PlaceAtLevel(uint8_t level) {
        const bool user = level == 3;
        Place(level, user ? Sel::kCode3 : Sel::kCode0, user ? Sel::kData3 : Sel::kData0, 0x800);
    }

    // An IDT entry.
    void SetIdtGate(uint8_t vector, uint64_t gate) { PokeQword(kIdtBase + vector * 8u, gate); }
};

}  // namespace emu::test
