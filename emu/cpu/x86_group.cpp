// SPDX-License-Identifier: GPL-2.0-or-later
// The group interpreter: the frame that every ModRM.reg-selected instruction shares (ModRM
// fetch, the group case, undefined cases, the cost of the entry), and the one-byte handlers that
// hand their opcode to it: 80h-83h, C0h, C1h, D0h-D3h, F6h, F7h, FEh and FFh.
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace x86 {

namespace {

// A one-byte group opcode: its base (plus 100h for 32-bit operands) and immediate fetcher. The
// ModRM byte, the group case (a null entry is #UD), the entry, then the entry's cost in
// extraCycles; the opcode's own memory column is then charged.
template <uint32_t kBase, X86CpuBase::ImmediateFetcher kFetch>
bool GroupOpcode(X86CpuBase& c) {
    static_assert(kBase + 7 < OpTables::kGroupCases);
    uint8_t modrm = 0;
    if (!c.FetchByte(&modrm)) {
        return false;
    }
    const uint32_t groupCase = kBase + ((modrm >> 3) & 7);
    const GroupEntry entry = Tables().group[groupCase];
    if (entry == nullptr) {
        c.RaiseUd();
        return false;
    }
    if (!entry(c, modrm, kFetch)) {
        return false;
    }
    c.extraCycles += c.cycleTable[(0x100 + (groupCase & 0xFF)) * 2u + c.memoryOperand];
    c.memoryOperand = 1;
    return true;
}

// C0h and C1h: #UD on the 8086 class, LOCK or not.
template <uint32_t kBase>
bool ShiftImmediateGroup(X86CpuBase& c) {
    if (c.Is8086Class()) {
        c.RaiseUd();
        return false;
    }
    return GroupOpcode<kBase, &X86CpuBase::FetchImmByte>(c);
}

}  // namespace

void InstallGroupOps(OpTables& t) {
    using C = X86CpuBase;
    t.dispatch[0x80] = GroupOpcode<0x00, &C::FetchImmByte>;
    t.dispatch[0x180] = GroupOpcode<0x100, &C::FetchImmByte>;
    t.dispatch[0x81] = GroupOpcode<0x08, &C::FetchImmWord>;
    t.dispatch[0x181] = GroupOpcode<0x108, &C::FetchImmDword>;
    t.dispatch[0x82] = GroupOpcode<0x10, &C::FetchImmByte>;
    t.dispatch[0x182] = GroupOpcode<0x110, &C::FetchImmByte>;
    t.dispatch[0x83] = GroupOpcode<0x18, &C::FetchImmByteSx16>;
    t.dispatch[0x183] = GroupOpcode<0x118, &C::FetchImmByteSx32>;
    t.dispatch[0xC0] = ShiftImmediateGroup<0xB0>;
    t.dispatch[0x1C0] = ShiftImmediateGroup<0x1B0>;
    t.dispatch[0xC1] = ShiftImmediateGroup<0xB8>;
    t.dispatch[0x1C1] = ShiftImmediateGroup<0x1B8>;
    t.dispatch[0xD0] = GroupOpcode<0x20, nullptr>;
    t.dispatch[0x1D0] = GroupOpcode<0x120, nullptr>;
    t.dispatch[0xD1] = GroupOpcode<0x28, nullptr>;
    t.dispatch[0x1D1] = GroupOpcode<0x128, nullptr>;
    t.dispatch[0xD2] = GroupOpcode<0xA0, nullptr>;
    t.dispatch[0x1D2] = GroupOpcode<0x1A0, nullptr>;
    t.dispatch[0xD3] = GroupOpcode<0xA8, nullptr>;
    t.dispatch[0x1D3] = GroupOpcode<0x1A8, nullptr>;
    t.dispatch[0xF6] = GroupOpcode<0x30, &C::FetchImmByte>;
    t.dispatch[0x1F6] = GroupOpcode<0x130, &C::FetchImmByte>;
    t.dispatch[0xF7] = GroupOpcode<0x38, &C::FetchImmWord>;
    t.dispatch[0x1F7] = GroupOpcode<0x138, &C::FetchImmDword>;
    t.dispatch[0xFE] = GroupOpcode<0x50, &C::FetchImmByte>;
    t.dispatch[0x1FE] = GroupOpcode<0x150, &C::FetchImmByte>;
    t.dispatch[0xFF] = GroupOpcode<0x48, &C::FetchImmWord>;
    t.dispatch[0x1FF] = GroupOpcode<0x148, &C::FetchImmDword>;
}

}  // namespace x86

}  // namespace emu
