// SPDX-License-Identifier: GPL-2.0-or-later
// Control transfers: the short conditional jumps 70h-7Fh, one handler per condition. A jump not
// taken sets memoryOperand so that the loop charges the memory column of its row (the not-taken
// cost). LOCK is refused through their rows of the locked table. The 8086 class ignores bit 4 of
// these opcodes: it runs 60h-6Fh as 70h-7Fh.
#include <utility>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

template <uint32_t kCondition>
[[gnu::always_inline]] inline bool JumpShortIfBy(X86CpuBase& c, uint8_t displacement) {
    if (!ConditionHolds(kCondition, c.EFLAGS)) {
        c.memoryOperand = 1;
        return true;
    }
    return JumpBy<uint8_t>(c, displacement);
}

template <uint32_t kCondition>
bool JumpShortIf(X86CpuBase& c) {
    return RunWithCodeByte<JumpShortIfBy<kCondition>>(c);
}

}  // namespace

template <uint32_t... kConditions>
void InstallJumps(OpTables& t, std::integer_sequence<uint32_t, kConditions...>) {
    (t.SetBoth(static_cast<uint8_t>(0x70 + kConditions), JumpShortIf<kConditions>), ...);
    (t.RefuseLockBoth(static_cast<uint8_t>(0x70 + kConditions)), ...);
}

void InstallControlOps(OpTables& t) {
    InstallJumps(t, std::make_integer_sequence<uint32_t, 16>());
}

template <uint32_t... kConditions>
void InstallJumps8086(OpTables& t, std::integer_sequence<uint32_t, kConditions...>) {
    ((t.dispatch[0x60 + kConditions] =
          RunAsAlias<0x60 + kConditions, 0x70 + kConditions, JumpShortIf<kConditions>>),
     ...);
}

void InstallControlOps8086(OpTables& t) {
    InstallJumps8086(t, std::make_integer_sequence<uint32_t, 16>());
}

}  // namespace emu::x86
