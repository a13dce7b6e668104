// SPDX-License-Identifier: GPL-2.0-or-later
// The two-byte opcodes 0F xx. The 8086 class has none: there 0Fh is POP CS (x86_ops_stack.cpp).
// The later classes fetch the second byte, the 286 class accepts only its system opcodes 00h-03h
// and 06h, and one look-up in the two-byte table finds the entry of the byte and the operand size;
// the entry tests LOCK, its own model class and the privilege level. A completed instruction is
// charged the row 200h + xx and, through the execute loop, the memory column of the 0Fh row (the
// entries' own rows are 0 in the 8086-class tables, which are the only ones).
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace x86 {

namespace {

// The second bytes the 286 class executes: 00h, 01h, 02h, 03h and 06h.
constexpr bool Is286Opcode(uint8_t second) {
    return second < 8 && ((0x4Fu >> second) & 1) != 0;
}

[[gnu::always_inline]] inline bool DispatchSecondary(X86CpuBase& c, uint8_t second) {
    if (c.modelCode <= ModelClass::kLast286 && !Is286Opcode(second)) {
        c.RaiseUd();
        return false;
    }
    const uint32_t number = c.dispatchBase + second;
    if (number >= OpTables::kSecondaryEntries) {
        c.RaiseUd();
        return false;
    }
    if (!c.opTables->secondary[number](c)) {
        return false;
    }
    c.extraCycles += c.cycleTable[(0x200u + second) * 2u + static_cast<uint32_t>(c.memoryOperand)];
    c.memoryOperand = 1;
    return true;
}

bool TwoByteOpcode(X86CpuBase& c) {
    return c.ExecuteSecondary();
}

}  // namespace

void InstallSecondary(OpTables& t) {
    t.SetBoth(0x0F, TwoByteOpcode);
}

}  // namespace x86

bool X86CpuBase::ExecuteSecondary() {
    return x86::RunWithCodeByte<x86::DispatchSecondary>(*this);
}

}  // namespace emu
