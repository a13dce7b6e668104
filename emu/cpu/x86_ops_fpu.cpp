// SPDX-License-Identifier: GPL-2.0-or-later
// WAIT (9Bh) and the x87 escapes (D8h-DFh): handed to the x87 executor on every model, which
// fetches its own ModRM byte and memory operand and adds its cost to extraCycles.
#include "emu/cpu/x86_ops.h"

namespace emu {
namespace x86 {

namespace {

bool Coprocessor(X86CpuBase& c) {
    if (RefuseLock(c) || !c.ExecuteFpu(c.opcode, &c.extraCycles)) {
        return false;
    }
    c.memoryOperand = 1;
    return true;
}

}  // namespace

void InstallFpuOps(OpTables& t) {
    t.SetBoth(0x9B, Coprocessor);
    for (uint8_t op = 0xD8; op <= 0xDF; ++op) {
        t.SetBoth(op, Coprocessor);
    }
}

}  // namespace x86
}  // namespace emu
