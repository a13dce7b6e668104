// SPDX-License-Identifier: GPL-2.0-or-later
// Port access outside the privilege rules: the I/O permission bitmap of the TSS (IN, OUT and the
// port strings), and the batches of REP INS and REP OUTS (permission, the grant, the two routes
// and what a batch that stops early leaves).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

// A port that counts its accesses, answers its number's low byte (plus the read count) and can
// ask for a retry or abandon the instruction at a given read.
struct CountingPort {
    X86CpuBase* cpu = nullptr;
    int reads = 0;
    int writes = 0;
    int abortAtRead = -1;  // 1-based
    bool retry = false;
    std::vector<uint32_t> written;
    static bool Read(void* context, uint32_t, uint32_t size, void* value, uint8_t, uint8_t* retry) {
        auto* self = static_cast<CountingPort*>(context);
        ++self->reads;
        std::memset(value, 0, size);
        *static_cast<uint8_t*>(value) = static_cast<uint8_t>(0x40 + self->reads);
        *retry = self->retry ? 1 : 0;
        if (self->reads == self->abortAtRead) {
            self->cpu->AbortInstruction();
        }
        return true;
    }
    static bool Write(void* context, uint32_t, uint32_t size, const void* value) {
        auto* self = static_cast<CountingPort*>(context);
        ++self->writes;
        uint32_t v = 0;
        std::memcpy(&v, value, size);
        self->written.push_back(v);
        return true;
    }
};

class PortPermissionTest : public AtBench {
protected:
    static constexpr uint16_t kTss = 0x18;
    static constexpr uint32_t kTssBase = 0x60000;
    static constexpr uint16_t kPort = 0x0300;

    // Protected mode at CPL 3 with IOPL 0, DS and ES flat 4 GB (DPL 3), a 32-bit TSS whose bitmap
    // (at map base 68h) covers every port and allows all of them.
    void EnterUserMode(uint8_t tssType = Access::kTss32, uint32_t tssLimit = 0x68 + 0x2000) {
        SetGdt({Segment(0, 0xFFFFF, 0xF3, kGranular | kBig), Segment(0, 0xFFFFF, 0xF1, kGranular),
                Segment(kTssBase, tssLimit, tssType)});
        std::memset(map.RamBase() + kTssBase, 0, 0x68 + 0x2001);
        PokeWord(kTssBase + 0x66, 0x68);
        EnterProtected();
        ASSERT_TRUE(cpu.LoadTaskRegister(kTss));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08 | 3, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x08 | 3, true));
        cpu.cpl = 3;
        cpu.EFLAGS = 0x0202;
        port.cpu = &cpu;
        for (uint32_t p : {uint32_t{kPort}, 0x3FFu, 0x400u, 0xFFFFu}) {
            ports.SetReadHandlerEx(p, &port, &CountingPort::Read);
            ports.SetWriteHandler(p, &port, &CountingPort::Write);
        }
    }
    void Deny(uint32_t p) {
        map.RamBase()[kTssBase + 0x68 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    }

    CountingPort port;
};

TEST_F(PortPermissionTest, TheBitmapDecidesAboveIopl) {
    EnterUserMode();
    cpu.EDX = kPort;
    EXPECT_TRUE(RunCode({0xEC}));  // IN AL, DX
    Deny(kPort);
    EXPECT_FALSE(RunCode({0xEC}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(port.reads, 1);
    // At CPL 0 (not above IOPL) the bitmap is not read.
    cpu.cpl = 0;
    EXPECT_TRUE(RunCode({0xEE}));  // OUT DX, AL
    // A word at 3FFh reads the bits of 3FFh and 400h, in two bytes of the map.
    cpu.cpl = 3;
    cpu.EDX = 0x3FF;
    EXPECT_TRUE(RunCode({0xED}));
    Deny(0x400);
    EXPECT_FALSE(RunCode({0xED}));  // IN AX, DX
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_TRUE(RunCode({0xEC}));  // the byte at 3FFh alone passes
    // A word at FFFFh wraps: port FFFFh itself is still checked.
    cpu.EDX = 0xFFFF;
    EXPECT_TRUE(RunCode({0xED}));
    Deny(0xFFFF);
    EXPECT_FALSE(RunCode({0xED}));
    EXPECT_EQ(Pending(), Gp(0));
}

TEST_F(PortPermissionTest, TheTaskStateSegmentItself) {
    // No task: #GP(0) from the check.
    EnterUserMode();
    cpu.TR.selector = 0;
    cpu.EDX = kPort;
    EXPECT_FALSE(RunCode({0xEC}));
    EXPECT_EQ(Pending(), Gp(0));
    // A 286 TSS has no bitmap: above IOPL every port access is refused, the string forms too,
    // and no port is touched; at IOPL the ports are reached without a bitmap.
    Reset(0x3000);
    port = {};
    EnterUserMode(0x81, 0x2B);
    cpu.EDX = kPort;
    cpu.ECX = 1;
    for (const std::vector<uint8_t>& code : {std::vector<uint8_t>{0xEC},        // IN AL, DX
                                             std::vector<uint8_t>{0xEF},        // OUT DX, AX
                                             std::vector<uint8_t>{0xE6, 0x80},  // OUT 80h, AL
                                             std::vector<uint8_t>{0xF3, 0x6C},  // REP INSB
                                             std::vector<uint8_t>{0x6F}}) {     // OUTSW
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Gp(0));
    }
    EXPECT_EQ(port.reads, 0);
    EXPECT_EQ(port.writes, 0);
    cpu.EFLAGS |= Flag::kIOPL;
    EXPECT_TRUE(RunCode({0xEC}));
    EXPECT_EQ(port.reads, 1);
    // Map base 68h with a limit of 67h: the map lies beyond the TSS.
    Reset(0x3000);
    port = {};
    EnterUserMode(Access::kTss32, 0x67);
    cpu.EDX = kPort;
    EXPECT_FALSE(RunCode({0xEC}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(port.reads, 0);
}

// The bitmap is read as the supervisor reads it: an odd map base raises no #AC at CPL 3 with
// alignment checking on, and CPL and the check flag are what they were.
TEST_F(PortPermissionTest, TheCheckLeavesPrivilegeAndAlignmentChecking) {
    EnterUserMode();
    PokeWord(kTssBase + 0x66, 0x69);
    cpu.CR0 |= Cr0::kAM;
    cpu.EFLAGS |= Flag::kAC;
    cpu.alignmentCheckActive = true;
    cpu.EDX = kPort;
    EXPECT_TRUE(RunCode({0xEC}));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_TRUE(cpu.alignmentCheckActive);
    EXPECT_EQ(port.reads, 1);
}

TEST_F(PortPermissionTest, VirtualEightySixModeAlwaysConsultsTheBitmap) {
    EnterUserMode();
    cpu.cpl = 0;
    cpu.EFLAGS |= Flag::kIOPL;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    Deny(kPort);
    cpu.EDX = kPort;
    EXPECT_FALSE(RunCode({0xEC}));
    EXPECT_EQ(Pending(), Gp(0));
}

// REP INSB: the grant is the smaller of the count and budget / cost + 1, compared unsigned.
TEST_F(PortPermissionTest, RepInsMovesTheWholeCountWhenTheBudgetAllows) {
    EnterUserMode();
    cpu.EDX = kPort;
    cpu.ECX = 20000;
    cpu.EDI = 0x100000;
    cpu.sliceRemaining = 69999;  // q = 70000
    ASSERT_TRUE(RunCode({0x67, 0xF3, 0x6C}));  // REP INSB with 32-bit addresses
    EXPECT_EQ(cpu.ECX, 0u);
    EXPECT_EQ(cpu.EDI, 0x100000u + 20000);
    EXPECT_EQ(port.reads, 20000);
    EXPECT_EQ(cpu.sliceRemaining, 69999 - 20000);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
    // An ECX of 80000000h or more is a count like any other: the batch is the budget's.
    cpu.ECX = 0x90000000;
    cpu.sliceRemaining = 99;
    ASSERT_TRUE(RunCode({0x67, 0xF3, 0x6C}));
    EXPECT_EQ(cpu.ECX, 0x90000000u - 100);
    EXPECT_EQ(cpu.EIP, kCodeOffset);  // to run again
}

TEST_F(PortPermissionTest, RepInsStoresZeroForARetriedRead) {
    EnterUserMode();
    port.retry = true;
    cpu.EDX = kPort;
    cpu.ECX = 4;
    cpu.EDI = 0x2000;
    PokeDword(0x2000, 0xFFFFFFFF);
    ASSERT_TRUE(RunCode({0xF3, 0x6C}));
    EXPECT_EQ(PeekDword(0x2000), 0u);
}

// A device that abandons the instruction at element i + 1: i elements done and paid for.
TEST_F(PortPermissionTest, AnAbortedBatchKeepsTheCompletedElements) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down);
        Reset(0x3000);
        port = {};
        EnterUserMode();
        port.abortAtRead = 4;
        cpu.EDX = kPort;
        cpu.ECX = 10;
        cpu.EDI = 0x2010;
        if (down) {
            cpu.EFLAGS |= Flag::kDF;
        }
        cpu.sliceBudget = cpu.sliceRemaining = 1000;
        EXPECT_FALSE(RunCode({0xF3, 0x6D}));  // REP INSW
        EXPECT_EQ(cpu.ECX, 7u);
        EXPECT_EQ(cpu.EDI, down ? 0x2010u - 6 : 0x2010u + 6);
        // The abort ended the slice, keeping the cycles used.
        EXPECT_EQ(cpu.sliceBudget - cpu.sliceRemaining, 3);
        EXPECT_EQ(PeekWord(0x2010), 0x41);
    }
}

// A read-only ES: ascending, the single-page path refuses before any port read; descending, the
// element path reads the port first and drops the value.
TEST_F(PortPermissionTest, RepInsIntoAReadOnlySegment) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down);
        Reset(0x3000);
        port = {};
        EnterUserMode();
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x10 | 3, true));
        cpu.EDX = kPort;
        cpu.ECX = 5;
        cpu.EDI = 0x2000;
        if (down) {
            cpu.EFLAGS |= Flag::kDF;
        }
        EXPECT_FALSE(RunCode({0xF3, 0x6C}));
        EXPECT_EQ(Pending(), Gp(0));
        EXPECT_EQ(port.reads, down ? 1 : 0);
        EXPECT_EQ(cpu.ECX, 5u);
        EXPECT_EQ(cpu.EDI, 0x2000u);
    }
}

TEST_F(PortPermissionTest, ADeniedPortMovesNoElement) {
    EnterUserMode();
    Deny(kPort);
    cpu.EDX = kPort;
    for (const auto& code : std::vector<std::vector<uint8_t>>{{0xF3, 0x6C}, {0xF3, 0x6E}}) {
        cpu.ECX = 3;
        cpu.ESI = cpu.EDI = 0x2000;
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Gp(0));
        EXPECT_EQ(cpu.ECX, 3u);
        EXPECT_EQ(cpu.ESI, 0x2000u);
        EXPECT_EQ(cpu.EDI, 0x2000u);
    }
    EXPECT_EQ(port.reads + port.writes, 0);
}

// An INS whose page holds the bitmap goes element by element, checking before each: an element
// that denies the port stops the batch.
TEST_F(PortPermissionTest, RepInsOverTheBitmapChecksEveryElement) {
    EnterUserMode();
    cpu.EDX = kPort;
    cpu.ECX = 2;
    // The first element's byte lands on the bitmap byte of the port and denies it.
    cpu.EDI = kTssBase + 0x68 + kPort / 8;
    port.abortAtRead = -1;
    EXPECT_FALSE(RunCode({0x67, 0xF3, 0x6C}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(port.reads, 1);  // 41h: bit 0 set
    EXPECT_EQ(cpu.ECX, 1u);
}

TEST_F(PortPermissionTest, RepOutsWritesTheElementsInOrder) {
    EnterUserMode();
    cpu.EDX = kPort;
    for (const bool down : {false, true}) {
        port.written.clear();
        PokeDword(0x2000, 0x44332211);
        cpu.ECX = 3;
        cpu.ESI = down ? 0x2002 : 0x2000;
        cpu.EFLAGS = (cpu.EFLAGS & ~Flag::kDF) | (down ? Flag::kDF : 0);
        ASSERT_TRUE(RunCode({0xF3, 0x6E}));
        const std::vector<uint32_t> expected =
            down ? std::vector<uint32_t>{0x33, 0x22, 0x11} : std::vector<uint32_t>{0x11, 0x22, 0x33};
        EXPECT_EQ(port.written, expected);
        EXPECT_EQ(cpu.ESI, down ? 0x1FFFu : 0x2003u);
    }
}

}  // namespace
}  // namespace emu::test
