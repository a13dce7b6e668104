// SPDX-License-Identifier: GPL-2.0-or-later
// The handler tables of the interpreter, one set per processor class: every row starts refusing
// its opcode, then each instruction family installs its own rows (the list of families is in
// x86_ops.h), then the class puts its own rows over them; the rows run after LOCK that no family
// set are those of the plain table.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

bool RefuseLockedOpcode(X86CpuBase& c) {
    c.RaiseUd();
    return false;
}

bool UnbuiltOpcode(X86CpuBase& c) {
    c.RaiseUdWithReason("Opcode not built in this interpreter");
    return false;
}

bool UndefinedOpcode(X86CpuBase& c) {
    c.RaiseUd();
    return false;
}

namespace {

enum class TableClass : uint8_t { k8086, k286, kLater };

OpTables BuildTables(TableClass tableClass) {
    OpTables t;
    t.dispatch.fill(UnbuiltOpcode);
    t.secondary.fill(UndefinedOpcode);
    t.group.fill(nullptr);
    InstallPrefixes(t);
    InstallSecondary(t);
    InstallSystemOps(t);
    InstallSecondaryMoves(t);
    InstallSecondaryBits(t);
    InstallSecondaryArithmetic(t);
    InstallGroupSystem(t);
    InstallArithmeticOps(t);
    InstallStackOps(t);
    InstallBcdOps(t);
    Install186Ops(t);
    InstallControlOps(t);
    InstallGroupArithmetic(t);
    InstallGroupShifts(t);
    InstallDataOps(t);
    InstallTransferOps(t);
    InstallInterruptOps(t);
    InstallFpuOps(t);
    InstallGroupMulDiv(t);
    InstallGroupIncDec(t);
    InstallStringOps(t);
    if (tableClass == TableClass::k8086) {
        InstallStackOps8086(t);
        InstallBcdOps8086(t);
        InstallControlOps8086(t);
        InstallTransferOps8086(t);
        InstallGroupShifts8086(t);
        InstallDataOps8086(t);
        InstallGroupMulDiv8086(t);
        InstallGroupIncDec8086(t);
    } else if (tableClass == TableClass::k286) {
        InstallDataOps286(t);
    }
    for (uint32_t i = 0; i < OpTables::kDispatchEntries; ++i) {
        if (t.lockedDispatch[i] == nullptr) {
            t.lockedDispatch[i] = t.dispatch[i];
        }
    }
    return t;
}

}  // namespace

const OpTables opTables = BuildTables(TableClass::kLater);
const OpTables opTables286 = BuildTables(TableClass::k286);
const OpTables opTables8086 = BuildTables(TableClass::k8086);

}  // namespace emu::x86
