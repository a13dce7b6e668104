// SPDX-License-Identifier: GPL-2.0-or-later
// Far JMP, CALL and RET in protected mode: the privilege rules of direct targets and call gates,
// the call to an inner level on the TSS's stack with its parameter copy and room test, the
// return to an outer level with the release, the stack switch back and the nulled data
// segments, and the stack lookup in the TSS.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protected_transfer_bench.h"

namespace emu::test {
namespace {

using Fault = AtRig::Fault;

class ProtectedFarTransfersTest : public ProtectedTransferBench {};

// Direct far JMP: the privilege rules and where CS and CPL end.
TEST_F(ProtectedFarTransfersTest, JumpTargetsFollowThePrivilegeRules) {
    const struct {
        const char* name;
        uint8_t level;
        uint16_t target;
        Fault fault;
        uint16_t cs;
    } cases[] = {
        {"CPL 3 to non-conforming DPL 0", 3, Sel::kCode0, Fault{13, 0x08}, 0},
        {"CPL 3 to conforming DPL 0 keeps CPL 3", 3, Sel::kConforming, Fault{}, 0x2B},
        {"CPL 0 to DPL 3 code", 0, Sel::kCode3, Fault{13, 0x18}, 0},
        {"CPL 0 to DPL 0 with RPL 3", 0, Sel::kCode0 | 3, Fault{13, 0x08}, 0},
        {"CPL 3 through a call gate to DPL 0 (never a privilege change)", 3, Sel::kGate386,
         Fault{13, 0x08}, 0},
        {"CPL 0 through the call gate", 0, Sel::kGate386, Fault{}, 0x08},
        {"a data segment", 0, Sel::kData0, Fault{13, 0x10}, 0},
        {"a not-present data segment", 3, Sel::kAbsent3, Fault{13, 0x50}, 0},
        {"a null selector", 0, 0x0003, Fault{13, 0}, 0},
        {"beyond the GDT", 0, 0x0208, Fault{13, 0x208}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtLevel(c.level);
        const uint16_t startCs = cpu.CS.selector;
        const bool done = RunCode({0xEA, 0x00, 0x05, static_cast<uint8_t>(c.target),
                                   static_cast<uint8_t>(c.target >> 8)});
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(done, c.fault.vector < 0);
        EXPECT_EQ(cpu.cpl, c.level);
        EXPECT_EQ(cpu.ESP, 0x800u);
        if (done) {
            EXPECT_EQ(cpu.CS.selector, c.cs);
            EXPECT_EQ(cpu.EIP, 0x500u);
        } else {
            EXPECT_EQ(cpu.CS.selector, startCs);
        }
    }
}

TEST_F(ProtectedFarTransfersTest, JumpOffsetBeyondTheLimitAndAbsentTargetsFault) {
    // A 16-bit JMP takes the low word of its offset; the limit is the descriptor's.
    PokeQword(kGdtBase + 0x40, Segment(kCodeBase, 0x4FF, Access::kCode));
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    EXPECT_FALSE(RunCode({0xEA, 0x00, 0x05, 0x40, 0x00}));
    EXPECT_EQ(Pending(), Gp(0));
    PokeQword(kGdtBase + 0x40, Segment(kCodeBase, 0xFFFF, 0x1B));
    EXPECT_FALSE(RunCode({0xEA, 0x00, 0x05, 0x40, 0x00}));
    EXPECT_EQ(Pending(), (Fault{11, 0x40}));
    EXPECT_EQ(cpu.CS.selector, Sel::kCode0);
}

// CALL through a 386 gate with two dwords of parameters from CPL 3 to DPL 0.
TEST_F(ProtectedFarTransfersTest, CallGateToAnInnerLevelSwitchesStacksAndCopiesParameters) {
    Place(3, Sel::kCode3, Sel::kData3, 0x800);
    const uint16_t params[] = {0x1111, 0x2222, 0x3333, 0x4444};
    for (uint32_t i = 0; i < 4; ++i) {
        PokeWord(kStack3Base + 0x800 + 2 * i, params[i]);
    }
    ASSERT_TRUE(RunCode({0x9A, 0x34, 0x12, 0x33, 0x00}));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_EQ(cpu.CS.selector, Sel::kCode0);
    EXPECT_EQ(cpu.EIP, 0x500u);
    EXPECT_EQ(cpu.SS.selector, Sel::kData0);
    // SS, ESP, four parameter words, CS, EIP: 24 bytes, the parameters in their order.
    ASSERT_EQ(cpu.ESP, 0x1000u - 24);
    const uint32_t top = kStack0Base + 0x1000 - 24;
    EXPECT_EQ(PeekDword(top), kCodeOffset + 5u);
    EXPECT_EQ(PeekDword(top + 4), Sel::kCode3);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PeekWord(top + 8 + 2 * i), params[i]);
    }
    EXPECT_EQ(PeekDword(top + 16), 0x800u);
    EXPECT_EQ(PeekDword(top + 20), Sel::kData3);

    // The far RET 8 goes back: the release applies to both stacks.
    cpu.EIP = kCodeOffset;
    LoadCode({0x66, 0xCA, 0x08, 0x00});
    ASSERT_TRUE(RunCode());
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
    EXPECT_EQ(cpu.SS.selector, Sel::kData3);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 5u);
    EXPECT_EQ(cpu.ESP, 0x808u);
}

// A 286 gate pushes words: SS, SP, the parameter word, CS, IP.
TEST_F(ProtectedFarTransfersTest, A286CallGatePushesWords) {
    Place(3, Sel::kCode3, Sel::kData3, 0x800);
    PokeWord(kStack3Base + 0x800, 0xBEEF);
    ASSERT_TRUE(RunCode({0x9A, 0x00, 0x00, 0x63, 0x00}));
    ASSERT_EQ(cpu.ESP, 0x1000u - 10);
    const uint32_t top = kStack0Base + 0x1000 - 10;
    EXPECT_EQ(PeekWord(top), kCodeOffset + 5u);
    EXPECT_EQ(PeekWord(top + 2), Sel::kCode3);
    EXPECT_EQ(PeekWord(top + 4), 0xBEEF);
    EXPECT_EQ(PeekWord(top + 6), 0x800);
    EXPECT_EQ(PeekWord(top + 8), Sel::kData3);
    EXPECT_EQ(cpu.EIP, 0x600u);
}

// The room test meets every byte of the frame where the pushes will write it: a 16-bit stack at
// SP 0 wraps to the top of its 64 KB, a pointer above the limit fails before anything changes.
TEST_F(ProtectedFarTransfersTest, InnerStackRoomIsTestedWhereThePushesLand) {
    const struct {
        const char* name;
        uint16_t stack;
        uint32_t pointer;
        Fault fault;
        uint32_t frameAt;
    } cases[] = {
        {"16-bit stack at SP 0 wraps inside 64 KB", Sel::kData0, 0, Fault{}, kStack0Base + 0xFFE8},
        {"ESP 10 on a stack of limit 0FFFh", Sel::kSmallStack0, 10, Fault{12, 0x40}, 0},
        {"a pointer above the limit", Sel::kSmallStack0, 0x2000, Fault{12, 0x40}, 0},
        {"exactly the frame below the limit's end", Sel::kSmallStack0, 0x1000, Fault{},
         0x50000 + 0x1000 - 24},
        {"exactly the frame above offset 0", Sel::kSmallStack0, 24, Fault{}, 0x50000},
        {"one byte short", Sel::kSmallStack0, 23, Fault{12, 0x40}, 0},
        {"a 32-bit stack", Sel::kBigStack0, 0x90000, Fault{}, 0x90000 - 24},
        {"the new SS null", 0x0000, 0x1000, Fault{10, 0}, 0},
        {"the new SS of another RPL", Sel::kData0 | 1, 0x1000, Fault{10, 0x10}, 0},
        {"the new SS at DPL 3", Sel::kData3 & ~3, 0x1000, Fault{10, 0x20}, 0},
        {"the new SS read-only code", Sel::kCode0, 0x1000, Fault{10, 0x08}, 0},
        {"the new SS beyond the GDT", 0x0300, 0x1000, Fault{10, 0x300}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTssStack(0, c.stack, c.pointer);
        Place(3, Sel::kCode3, Sel::kData3, 0x800);
        const bool done = RunCode({0x9A, 0x00, 0x00, 0x33, 0x00});
        EXPECT_EQ(Pending(), c.fault);
        if (done) {
            EXPECT_EQ(cpu.SS.base + (cpu.ESP & (cpu.stackSize32 | 0xFFFF)), c.frameAt);
            EXPECT_EQ(PeekDword(c.frameAt + 4), Sel::kCode3);
            EXPECT_EQ(cpu.stackSize32 != 0, c.stack == Sel::kBigStack0);
        } else {
            EXPECT_EQ(cpu.cpl, 3);
            EXPECT_EQ(cpu.SS.selector, Sel::kData3);
            EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
            EXPECT_EQ(cpu.ESP, 0x800u);
        }
    }
}

// A call gate's same-level path and a failure after the stack switch, which gives the caller's
// stack and level back.
TEST_F(ProtectedFarTransfersTest, CallGateFailureAfterTheStackSwitchIsUndone) {
    // The same level through the gate: CS and EIP pushed as dwords on the current stack.
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    ASSERT_TRUE(RunCode({0x9A, 0x00, 0x00, 0x33, 0x00}));
    EXPECT_EQ(cpu.ESP, 0x800u - 8);
    EXPECT_EQ(PeekDword(kStack0Base + 0x7F8), kCodeOffset + 5u);

    // A gate without parameters from CPL 3: with an exception pending the first push onto the
    // new stack is refused, after the stack switch, which is then given back.
    PokeQword(kGdtBase + 0x40, Gate(Sel::kCode0, 0x500, 0xEC, 0));
    Place(3, Sel::kCode3, Sel::kData3, 0x800);
    cpu.ResetPendingExceptions();
    cpu.ResetDecodeState();
    cpu.QueueException(Vector::kDB, -1, true);
    EXPECT_FALSE(cpu.FarCall(0x43, 0));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.SS.selector, Sel::kData3);
    EXPECT_EQ(cpu.SS.base, kStack3Base);
    EXPECT_EQ(cpu.stackSize32, 0u);
    EXPECT_EQ(cpu.ESP, 0x800u);
    EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
}

// RET to an outer level: the data segments that level may not use become null.
TEST_F(ProtectedFarTransfersTest, ReturnToAnOuterLevelNullsPrivilegedDataSegments) {
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, Sel::kData0, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, Sel::kConforming, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.FS, Sel::kData3, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.GS, Sel::kCode32_0, true));
    // IP, CS, the released 4 bytes, SP, SS.
    const uint16_t frame[] = {0x0200, Sel::kCode3, 0xAAAA, 0xBBBB, 0x0700, Sel::kData3};
    for (uint32_t i = 0; i < 6; ++i) {
        PokeWord(kStack0Base + 0x800 + 2 * i, frame[i]);
    }
    cpu.ESP = 0xABCD0800;
    ASSERT_TRUE(RunCode({0xCA, 0x04, 0x00}));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
    EXPECT_EQ(cpu.EIP, 0x200u);
    EXPECT_EQ(cpu.SS.selector, Sel::kData3);
    EXPECT_EQ(cpu.ESP, 0x704u);
    EXPECT_EQ(cpu.DS.selector, 0);
    EXPECT_EQ(cpu.DS.flags, 0u);
    EXPECT_EQ(cpu.ES.selector, Sel::kConforming);
    EXPECT_EQ(cpu.FS.selector, Sel::kData3);
    EXPECT_EQ(cpu.GS.selector, 0);
    // A read through the nulled DS fails its segment checks.
    uint8_t value = 0;
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.ReadByte(&cpu.DS, 0, &value));
    EXPECT_EQ(Pending(), Gp(0));
}

TEST_F(ProtectedFarTransfersTest, ReturnRefusesWhatItMayNotEnter) {
    const struct {
        const char* name;
        uint8_t level;
        std::vector<uint16_t> frame;
        Fault fault;
    } cases[] = {
        {"CS RPL below CPL", 3, {0x200, Sel::kCode0}, Fault{13, 0x08}},
        {"CS null", 0, {0x200, 0}, Fault{13, 0}},
        {"CS a data segment", 0, {0x200, Sel::kData0}, Fault{13, 0x10}},
        {"CS DPL above its RPL", 0, {0x200, Sel::kCode3 & ~3}, Fault{13, 0x18}},
        {"outer SS null", 0, {0x200, Sel::kCode3, 0x700, 0}, Fault{13, 0}},
        {"outer SS of level 0", 0, {0x200, Sel::kCode3, 0x700, Sel::kData0}, Fault{13, 0x10}},
        {"outer SS not present", 0, {0x200, Sel::kCode3, 0x700, Sel::kAbsent3}, Fault{12, 0x50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtLevel(c.level);
        const uint32_t base = cpu.SS.base;
        for (size_t i = 0; i < c.frame.size(); ++i) {
            PokeWord(base + 0x800 + 2 * static_cast<uint32_t>(i), c.frame[i]);
        }
        const uint16_t cs = cpu.CS.selector;
        EXPECT_FALSE(RunCode({0xCB}));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.CS.selector, cs);
        EXPECT_EQ(cpu.ESP, 0x800u);
        EXPECT_EQ(cpu.cpl, c.level);
    }
}

// The stack lookup of a privilege level in the current TSS.
TEST_F(ProtectedFarTransfersTest, TssStackLookup) {
    PokeDword(kTssBase + 4, 0x11111111);
    PokeWord(kTssBase + 8, 0x0010);
    PokeDword(kTssBase + 12, 0x22222222);
    PokeWord(kTssBase + 16, 0x0021);
    const struct {
        const char* name;
        uint64_t tss;
        uint8_t level;
        uint8_t ext;
        Fault fault;
        uint16_t ss;
        uint32_t esp;
    } cases[] = {
        {"386 TSS level 0", Segment(kTssBase, 0x67, Access::kTss32), 0, 0, Fault{}, 0x10,
         0x11111111},
        {"386 TSS of limit 11h holds level 0", Segment(kTssBase, 0x11, Access::kTss32), 0, 0,
         Fault{}, 0x10, 0x11111111},
        {"and level 1", Segment(kTssBase, 0x11, Access::kTss32), 1, 0,
         Fault{}, 0x21, 0x22222222},
        {"but not level 2", Segment(kTssBase, 0x11, Access::kTss32), 2, 0, Fault{10, 0x38}, 0, 0},
        {"with the EXT bit", Segment(kTssBase, 0x11, Access::kTss32), 2, 1, Fault{10, 0x39}, 0, 0},
        {"level 3", Segment(kTssBase, 0x67, Access::kTss32), 3, 0, Fault{13, 0}, 0, 0},
        // A 286 TSS: SP0 at 2, SS0 at 4 (here the high words of the 386 fields).
        {"286 TSS level 1", Segment(kTssBase, 0x2B, 0x81), 1, 0, Fault{}, 0x0010, 0x1111},
        {"286 TSS of limit 8 lacks level 1", Segment(kTssBase, 0x08, 0x81), 1, 0, Fault{10, 0x38},
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PokeQword(kGdtBase + Sel::kTss, c.tss);
        ASSERT_TRUE(cpu.LoadTaskRegister(Sel::kTss));
        cpu.ResetPendingExceptions();
        uint16_t ss = 0;
        uint32_t esp = 0;
        EXPECT_EQ(cpu.GetTssStack(c.level, &ss, &esp, c.ext), c.fault.vector < 0);
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(ss, c.ss);
        EXPECT_EQ(esp, c.esp);
    }
    cpu.TR.selector = 0;
    cpu.ResetPendingExceptions();
    uint16_t ss = 0;
    uint32_t esp = 0;
    EXPECT_FALSE(cpu.GetTssStack(0, &ss, &esp, 0));
    EXPECT_EQ(Pending(), Gp(0));
}

// JMP and CALL to the busy TSS of the running task are refused with its selector, also through
// a task gate; nothing is pushed.
TEST_F(ProtectedFarTransfersTest, TransfersToABusyTaskAreRefused) {
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    PokeQword(kGdtBase + 0x40, Gate(Sel::kTss | 3, 0, 0xE5));  // task gate, DPL 3
    for (const std::vector<uint8_t>& code :
         {std::vector<uint8_t>{0xEA, 0, 0, 0x3B, 0}, std::vector<uint8_t>{0x9A, 0, 0, 0x3B, 0},
          std::vector<uint8_t>{0x9A, 0, 0, 0x43, 0}}) {
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Gp(Sel::kTss));
        EXPECT_EQ(cpu.ESP, 0x800u);
        EXPECT_EQ(cpu.TR.selector, Sel::kTss);
    }
}

}  // namespace
}  // namespace emu::test
