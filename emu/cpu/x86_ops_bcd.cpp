// SPDX-License-Identifier: GPL-2.0-or-later
// The decimal adjustments DAA (27h), DAS (2Fh), AAA (37h) and AAS (3Fh); one handler for both
// operand sizes. AAA and AAS add or subtract 106h to AX as one 16-bit value from the 286 class
// on, and adjust AL and AH apart on the 8086 class; DAA and DAS follow the 8086 silicon's
// threshold on that class (see x86_flags.h).
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

template <Result<uint8_t> (*kAdjust)(uint8_t, uint32_t, bool)>
bool AdjustAl(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    const Result<uint8_t> r = kAdjust(c.AL(), c.EFLAGS, c.Is8086Class());
    X86CpuBase::SetLow8(c.EAX, r.value);
    c.EFLAGS = r.flags;
    return true;
}

template <Result<uint16_t> (*kAdjust)(uint16_t, uint32_t)>
bool AdjustAx(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    const Result<uint16_t> r = kAdjust(c.AX(), c.EFLAGS);
    X86CpuBase::SetLow16(c.EAX, r.value);
    c.EFLAGS = r.flags;
    return true;
}

}  // namespace

void InstallBcdOps(OpTables& t) {
    t.SetBoth(0x27, AdjustAl<Daa>);
    t.SetBoth(0x2F, AdjustAl<Das>);
    t.SetBoth(0x37, AdjustAx<Aaa>);
    t.SetBoth(0x3F, AdjustAx<Aas>);
}

void InstallBcdOps8086(OpTables& t) {
    t.dispatch[0x37] = AdjustAx<Aaa8086>;
    t.dispatch[0x3F] = AdjustAx<Aas8086>;
}

}  // namespace emu::x86
