// SPDX-License-Identifier: GPL-2.0-or-later
// Near and far control transfers of 9Ah and C2h-EBh: far CALL and JMP with a direct pointer
// (9Ah, EAh), near CALL and JMP (E8h, E9h, EBh), near and far RET (C2h, C3h, CAh, CBh), the
// loops and JCXZ (E0h-E3h), ENTER and LEAVE (C8h, C9h). Near targets are taken modulo 10000h
// with a 16-bit operand size and checked against the code segment's limit; far transfers go
// through FarCall, FarJump and FarReturn. The loops set memoryOperand when they fall through, so
// that the memory column of their row (the not-taken cost) is charged. All refuse LOCK before
// anything else: the transfers here through their rows of the locked table, ENTER and LEAVE in
// their handlers. The 8086 class ignores bit 1 of C0h-C3h and C8h-CBh: it runs C0h and C1h as
// RET imm16 and RET, C8h and C9h as RETF imm16 and RETF.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// EIP plus a sign-extended displacement, in the operand size.
inline uint32_t RelativeTarget(const X86CpuBase& c, uint32_t displacement) {
    // operandSize32 is a mask: all ones keeps the whole sum, 0 its low word.
    return (c.EIP + displacement) & (c.operandSize32 | 0xFFFFu);
}

// E8h: a displacement of the operand size.
template <typename T>
[[gnu::always_inline]] inline bool CallBy(X86CpuBase& c, T displacement) {
    const uint32_t extended =
        static_cast<uint32_t>(static_cast<std::make_signed_t<T>>(displacement));
    return CallNear<T>(c, RelativeTarget(c, extended));
}
template <typename T>
bool CallRelative(X86CpuBase& c) {
    return RunWithImmediate<T, CallBy<T>>(c);
}

// E9h, EBh: a displacement of the operand size or a sign-extended byte.
template <typename T>
bool JumpRelative(X86CpuBase& c) {
    return RunWithImmediate<T, JumpBy<T>>(c);
}

// C3h, C2h: the return address is read, then checked against the limit (#GP(0) with the stack
// pointer unmoved), then the stack pointer released past it and the immediate's bytes.
template <typename T>
[[gnu::always_inline]] inline bool ReturnTo(X86CpuBase& c, T target, uint32_t release,
                                            bool sixteen) {
    if (target > c.CS.highBound) {
        return RaiseGp0AndFail(c);
    }
    ReleaseStack(c, sizeof(T) + release, sixteen);
    c.EIP = target;
    return true;
}
template <typename T>
[[gnu::always_inline]] inline bool ReturnToPopped(X86CpuBase& c, T target, bool sixteen) {
    return ReturnTo<T>(c, target, 0, sixteen);
}
template <typename T, bool kRelease>
bool ReturnNear(X86CpuBase& c) {
    if constexpr (!kRelease) {
        return RunWithStackTop<T, ReturnToPopped<T>>(c);
    } else {
        uint16_t release = 0;
        if (!Fetch(c, &release)) {
            return false;
        }
        const int64_t target = StackTop<T>(c);
        return target >= 0 && ReturnTo<T>(c, static_cast<T>(target), release, false);
    }
}

// 9Ah, EAh: offset (of the operand size), then selector.
template <typename T, bool kCall>
bool FarDirect(X86CpuBase& c) {
    T offset = 0;
    uint16_t selector = 0;
    if (!Fetch<T>(c, &offset) || !Fetch(c, &selector)) {
        return false;
    }
    return kCall ? c.FarCall(selector, offset) : c.FarJump(selector, offset);
}

template <bool kRelease>
bool ReturnFar(X86CpuBase& c) {
    uint16_t release = 0;
    if (kRelease && !Fetch(c, &release)) {
        return false;
    }
    return c.FarReturn(release);
}

// E0h LOOPNE, E1h LOOPE, E2h LOOP, E3h JCXZ with the count register of T by the address size
// (CX, ECX's upper half kept, or ECX). A taken jump beyond the limit raises #GP(0) with the count
// unchanged.
template <uint8_t kOpcode, typename T>
[[gnu::always_inline]] inline bool LoopWithCount(X86CpuBase& c, uint8_t displacement) {
    uint8_t* const countRegister = FixedRegister<T, 1>(c);
    const T count = LoadOperand<T>(countRegister);
    const T next = static_cast<T>(count - 1);
    bool taken = false;
    if constexpr (kOpcode == 0xE0) {
        taken = next != 0 && (c.EFLAGS & Flag::kZF) == 0;
    } else if constexpr (kOpcode == 0xE1) {
        taken = next != 0 && (c.EFLAGS & Flag::kZF) != 0;
    } else if constexpr (kOpcode == 0xE2) {
        taken = next != 0;
    } else {
        taken = count == 0;
    }
    if (taken) {
        if (!JumpBy<uint8_t>(c, displacement)) {
            return false;
        }
    } else {
        c.memoryOperand = 1;
    }
    if constexpr (kOpcode != 0xE3) {
        StoreOperand<T>(countRegister, next);
    }
    return true;
}
template <uint8_t kOpcode>
[[gnu::always_inline]] inline bool LoopBy(X86CpuBase& c, uint8_t displacement) {
    if (c.addressSize32 == 0) [[likely]] {
        return LoopWithCount<kOpcode, uint16_t>(c, displacement);
    }
    return LoopWithCount<kOpcode, uint32_t>(c, displacement);
}
template <uint8_t kOpcode>
bool Loop(X86CpuBase& c) {
    return RunWithCodeByte<LoopBy<kOpcode>>(c);
}

// ENTER (the 8086 class runs C8h as RETF imm16): the frame size (word) and the nesting level
// (byte), then the frame builder.
bool EnterFrame(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    uint16_t frameSize = 0;
    uint8_t level = 0;
    return Fetch(c, &frameSize) && Fetch(c, &level) && c.Enter(frameSize, level);
}

// LEAVE: the stack pointer from the frame pointer, then the frame pointer popped; a failed pop
// puts the stack pointer back.
template <typename T>
bool LeaveFrame(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    const uint32_t savedEsp = c.ESP;
    if (c.stackSize32 != 0) {
        c.ESP = c.EBP;
    } else {
        X86CpuBase::SetLow16(c.ESP, c.BP());
    }
    T value = 0;
    if (!Pop<T>(c, &value)) {
        c.ESP = savedEsp;
        return false;
    }
    StoreOperand<T>(RegisterPtr<T>(c, 5), value);
    return true;
}

}  // namespace

void InstallTransferOps(OpTables& t) {
    t.dispatch[0x9A] = FarDirect<uint16_t, true>;
    t.dispatch[0x19A] = FarDirect<uint32_t, true>;
    t.dispatch[0xEA] = FarDirect<uint16_t, false>;
    t.dispatch[0x1EA] = FarDirect<uint32_t, false>;
    t.dispatch[0xC2] = ReturnNear<uint16_t, true>;
    t.dispatch[0x1C2] = ReturnNear<uint32_t, true>;
    t.dispatch[0xC3] = ReturnNear<uint16_t, false>;
    t.dispatch[0x1C3] = ReturnNear<uint32_t, false>;
    t.SetBoth(0xC8, EnterFrame);
    t.dispatch[0xC9] = LeaveFrame<uint16_t>;
    t.dispatch[0x1C9] = LeaveFrame<uint32_t>;
    t.SetBoth(0xCA, ReturnFar<true>);
    t.SetBoth(0xCB, ReturnFar<false>);
    t.SetBoth(0xE0, Loop<0xE0>);
    t.SetBoth(0xE1, Loop<0xE1>);
    t.SetBoth(0xE2, Loop<0xE2>);
    t.SetBoth(0xE3, Loop<0xE3>);
    t.dispatch[0xE8] = CallRelative<uint16_t>;
    t.dispatch[0x1E8] = CallRelative<uint32_t>;
    t.dispatch[0xE9] = JumpRelative<uint16_t>;
    t.dispatch[0x1E9] = JumpRelative<uint32_t>;
    t.SetBoth(0xEB, JumpRelative<uint8_t>);
    for (uint8_t op :
         {0x9A, 0xC2, 0xC3, 0xCA, 0xCB, 0xE0, 0xE1, 0xE2, 0xE3, 0xE8, 0xE9, 0xEA, 0xEB}) {
        t.RefuseLockBoth(op);
    }
}

void InstallTransferOps8086(OpTables& t) {
    t.dispatch[0xC0] = RunAsAlias<0xC0, 0xC2, ReturnNear<uint16_t, true>>;
    t.dispatch[0xC1] = RunAsAlias<0xC1, 0xC3, ReturnNear<uint16_t, false>>;
    t.dispatch[0xC8] = RunAsAlias<0xC8, 0xCA, ReturnFar<true>>;
    t.dispatch[0xC9] = RunAsAlias<0xC9, 0xCB, ReturnFar<false>>;
}

}  // namespace emu::x86
