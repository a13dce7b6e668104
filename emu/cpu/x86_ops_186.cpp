// SPDX-License-Identifier: GPL-2.0-or-later
// The instructions of this range that the 8086 class lacks: BOUND (62h), ARPL (63h), IMUL with an
// immediate (69h, 6Bh) and the port strings INS/OUTS (6Ch-6Fh). On the 8086 class each raises
// #UD (the silicon runs 60h-6Fh as aliases of 70h-7Fh; this design refuses them).
// Not built yet for the later models: these bodies refuse the opcode as unbuilt.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

bool LaterModelOnly(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    if (c.Is8086Class()) {
        c.RaiseUd();
        return false;
    }
    return UnbuiltOpcode(c);
}

}  // namespace

void Install186Ops(OpTables& t) {
    for (uint8_t op : {0x62, 0x63, 0x69, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F}) {
        t.SetBoth(op, LaterModelOnly);
    }
}

}  // namespace emu::x86
