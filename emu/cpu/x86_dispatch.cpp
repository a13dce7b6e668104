// SPDX-License-Identifier: GPL-2.0-or-later
// The handler tables of the interpreter: every row starts refusing its opcode, then each
// instruction family installs its own rows (the list of families is in x86_ops.h); the rows run
// after LOCK that no family set are those of the plain table.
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

OpTables BuildTables() {
    OpTables t;
    t.dispatch.fill(UnbuiltOpcode);
    t.secondary.fill(UndefinedOpcode);
    t.group.fill(nullptr);
    InstallPrefixes(t);
    InstallSecondary(t);
    InstallSystemOps(t);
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
    for (uint32_t i = 0; i < OpTables::kDispatchEntries; ++i) {
        if (t.lockedDispatch[i] == nullptr) {
            t.lockedDispatch[i] = t.dispatch[i];
        }
    }
    return t;
}

}  // namespace

const OpTables opTables = BuildTables();

}  // namespace emu::x86
