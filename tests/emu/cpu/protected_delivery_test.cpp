// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt and exception delivery through the IDT: the gate checks and their error codes with
// the EXT bit, the flags each gate clears, the frames of the same-level, inner-level and
// virtual-8086 exit paths with their error codes, the room test, and a push that fails after the
// stack switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protected_transfer_bench.h"

namespace emu::test {
namespace {

using Fault = AtRig::Fault;

// Gate access bytes.
constexpr uint8_t kInterrupt386Dpl0 = 0x8E;
constexpr uint8_t kInterrupt386Dpl3 = 0xEE;
constexpr uint8_t kTrap386Dpl3 = 0xEF;
constexpr uint8_t kInterrupt286Dpl3 = 0xE6;
constexpr uint8_t kTaskGate = 0x85;

class ProtectedDeliveryTest : public ProtectedTransferBench {
protected:
    // DeliverInterrupt as the loop calls it, with a fresh pending-exception state.
    bool Deliver(uint8_t vector, InterruptKind kind, int32_t code = -1, bool exempt = false) {
        cpu.ResetPendingExceptions();
        uint64_t cycles = 0;
        return cpu.DeliverInterrupt(vector, &cycles, kind, code, exempt);
    }
    uint32_t StackDword(uint32_t index) const {
        return PeekDword(cpu.SS.base + cpu.ESP + 4 * index);
    }
};

// The gate checks and their error codes.
TEST_F(ProtectedDeliveryTest, GateChecksRaiseTheirFaults) {
    SetIdtGate(0x40, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl0));
    SetIdtGate(0x41, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3 & 0x7F));
    SetIdtGate(0x42, Gate(Sel::kCode0, 0x500, 0xEC));
    SetIdtGate(0x43, Gate(0, 0x500, kInterrupt386Dpl3));
    SetIdtGate(0x44, Gate(Sel::kData0, 0x500, kInterrupt386Dpl3));
    SetIdtGate(0x45, Gate(0x0300, 0x500, kInterrupt386Dpl3));
    SetIdtGate(0x46, Gate(Sel::kCode0, 0x10000, kInterrupt386Dpl3));
    SetIdtGate(0x47, Gate(Sel::kTss, 0, kTaskGate));
    const struct {
        const char* name;
        uint8_t vector;
        InterruptKind kind;
        Fault fault;
    } cases[] = {
        {"INT n through a DPL-0 gate at CPL 3", 0x40, InterruptKind::kSoftware, Fault{13, 0x202}},
        {"a hardware interrupt through it is delivered", 0x40, InterruptKind::kHardware, Fault{}},
        {"a hardware interrupt through a gate not present", 0x41, InterruptKind::kHardware,
         Fault{11, 0x20B}},
        {"INT n through a gate not present", 0x41, InterruptKind::kSoftware, Fault{11, 0x20A}},
        {"a call gate in the IDT", 0x42, InterruptKind::kException, Fault{13, 0x213}},
        {"a null code selector", 0x43, InterruptKind::kException, Fault{13, 1}},
        {"a data segment as the target", 0x44, InterruptKind::kSoftware, Fault{13, 0x10}},
        {"a target beyond the GDT", 0x45, InterruptKind::kHardware, Fault{13, 0x301}},
        {"an entry beyond the code limit", 0x46, InterruptKind::kHardware, Fault{13, 1}},
        {"a task gate naming the busy TSS", 0x47, InterruptKind::kHardware,
         Fault{13, Sel::kTss + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place(3, Sel::kCode3, Sel::kData3, 0x800);
        EXPECT_EQ(Deliver(c.vector, c.kind), c.fault.vector < 0);
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.cpl, c.fault.vector < 0 ? 0 : 3);
        if (c.fault.vector >= 0) {
            EXPECT_EQ(cpu.ESP, 0x800u);
            EXPECT_EQ(cpu.SS.selector, Sel::kData3);
        }
    }
    // A #UD whose gate lies beyond the IDT's limit.
    cpu.SetIdtr(kIdtBase, 0x2F);
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    EXPECT_FALSE(Deliver(Vector::kUD, InterruptKind::kException));
    EXPECT_EQ(Pending(), Gp(0x33));
}

// Interrupt gates clear IF, trap gates keep it; both clear TF, NT, RF (and VM).
TEST_F(ProtectedDeliveryTest, GatesClearTheirFlags) {
    SetIdtGate(0x50, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3));
    SetIdtGate(0x51, Gate(Sel::kCode0, 0x500, kTrap386Dpl3));
    const uint32_t before = Flag::kIF | Flag::kTF | Flag::kNT | Flag::kRF | Flag::kCF | 0x0002;
    for (const uint8_t vector : {0x50, 0x51}) {
        SCOPED_TRACE(vector);
        Place(0, Sel::kCode0, Sel::kData0, 0x800);
        cpu.EFLAGS = before;
        ASSERT_TRUE(Deliver(vector, InterruptKind::kSoftware));
        EXPECT_EQ(cpu.EFLAGS, (vector == 0x51 ? Flag::kIF : 0) | Flag::kCF | 0x0002);
        EXPECT_EQ(StackDword(2), before);
    }
}

// The same-level frame: FLAGS, CS, IP and the error code, words through a 16-bit gate (whose
// bytes 6-7 play no part), dwords through a 386 gate.
TEST_F(ProtectedDeliveryTest, SameLevelFramesAndErrorCodes) {
    SetIdtGate(0x60, Gate(Sel::kCode0, 0x12340500, kInterrupt286Dpl3));
    SetIdtGate(0x61, Gate(Sel::kCode0, 0x00000500, kInterrupt386Dpl3));
    const struct {
        const char* name;
        uint8_t vector;
        InterruptKind kind;
        int32_t code;
        std::vector<uint32_t> frame;  // from the new top, in the gate's item size
        bool words;
    } cases[] = {
        {"16-bit gate, exception code pushed as its low word",
         0x60,
         InterruptKind::kException,
         0x12345678,
         {0x5678, kCodeOffset, Sel::kCode0, 0x0046},
         true},
        {"16-bit gate, code -1 pushes none",
         0x60,
         InterruptKind::kException,
         -1,
         {kCodeOffset, Sel::kCode0, 0x0046},
         true},
        {"386 gate with a code",
         0x61,
         InterruptKind::kException,
         0x18,
         {0x18, kCodeOffset, Sel::kCode0, 0x0046},
         false},
        {"a software interrupt pushes no code",
         0x61,
         InterruptKind::kSoftware,
         0x18,
         {kCodeOffset, Sel::kCode0, 0x0046},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place(0, Sel::kCode0, Sel::kData0, 0x800);
        cpu.EFLAGS = 0x0046;
        ASSERT_TRUE(Deliver(c.vector, c.kind, c.code));
        const uint32_t item = c.words ? 2 : 4;
        EXPECT_EQ(cpu.ESP, 0x800 - item * c.frame.size());
        for (size_t i = 0; i < c.frame.size(); ++i) {
            const uint32_t at = cpu.SS.base + cpu.ESP + item * static_cast<uint32_t>(i);
            EXPECT_EQ(c.words ? PeekWord(at) : PeekDword(at), c.frame[i]) << i;
        }
        EXPECT_EQ(cpu.EIP, 0x500u);
        EXPECT_EQ(cpu.CS.selector, Sel::kCode0);
    }
}

// The same-level room test meets the bytes where the pushes will write them.
TEST_F(ProtectedDeliveryTest, SameLevelRoomTest) {
    SetIdtGate(0x61, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3));
    const struct {
        const char* name;
        uint16_t stack;
        uint32_t pointer;
        Fault fault;
    } cases[] = {
        {"a 16-bit stack at SP 0 wraps to FFF4h", Sel::kData0, 0, Fault{}},
        {"a pointer above the limit", Sel::kSmallStack0, 0x1004, Fault{12, 1}},
        {"too little room", Sel::kSmallStack0, 0x0B, Fault{12, 1}},
        {"just enough", Sel::kSmallStack0, 0x0C, Fault{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place(0, Sel::kCode0, c.stack, c.pointer);
        EXPECT_EQ(Deliver(0x61, InterruptKind::kHardware), c.fault.vector < 0);
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.ESP, c.fault.vector < 0 ? ((c.pointer - 12) & 0xFFFF) : c.pointer);
    }
}

// To an inner level: SS, ESP, EFLAGS, CS, EIP and the code on the TSS's stack.
TEST_F(ProtectedDeliveryTest, InnerLevelFrameOnTheTssStack) {
    SetIdtGate(0x0D, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl0));
    Place(3, Sel::kCode3, Sel::kData3, 0x800);
    cpu.EFLAGS = 0x3202;
    ASSERT_TRUE(Deliver(0x0D, InterruptKind::kException, 0x1234));
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_EQ(cpu.SS.selector, Sel::kData0);
    EXPECT_EQ(cpu.ESP, 0x1000u - 24);
    const uint32_t expected[] = {0x1234, kCodeOffset, Sel::kCode3, 0x3202, 0x800, Sel::kData3};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(StackDword(i), expected[i]) << i;
    }
    EXPECT_EQ(cpu.EFLAGS, 0x3002u);

    // The new SS's checks, with EXT.
    const struct {
        const char* name;
        uint16_t stack;
        Fault fault;
    } cases[] = {
        {"null", 0, Fault{10, 1}},
        {"beyond the GDT", 0x0300, Fault{10, 0x301}},
        {"another RPL", Sel::kData0 | 2, Fault{10, 0x11}},
        {"not writable data", Sel::kCode0, Fault{10, 0x09}},
        {"of DPL 3", Sel::kData3 & ~3, Fault{10, 0x21}},
        {"not present", 0x40, Fault{12, 0x41}},
    };
    PokeQword(kGdtBase + 0x40, Segment(0x50000, 0x0FFF, 0x13));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTssStack(0, c.stack, 0x1000);
        Place(3, Sel::kCode3, Sel::kData3, 0x800);
        EXPECT_FALSE(Deliver(0x0D, InterruptKind::kException, 0));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.cpl, 3);
        EXPECT_EQ(cpu.ESP, 0x800u);
    }
}

// A push that fails after the stack switch: reported, then #GP(0) at the level the delivery
// started at (not a level left over from a port check).
TEST_F(ProtectedDeliveryTest, PushFailureAfterTheStackSwitch) {
    SetIdtGate(0x70, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3));
    Place(3, Sel::kCode3, Sel::kData3, 0x800);
    cpu.savedCpl = 1;
    cpu.instructionStart = kCodeOffset;
    cpu.traceInstruction[X86CpuBase::kInstructionDeliveryPush] = 1;
    TakeLines();
    cpu.ResetPendingExceptions();
    cpu.QueueException(Vector::kDB, -1, true);
    uint64_t cycles = 0;
    EXPECT_FALSE(cpu.DeliverInterrupt(0x70, &cycles, InterruptKind::kHardware, -1, false));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(Pending(), Gp(0));
    bool reported = false;
    for (const std::string& line : TakeLines()) {
        reported = reported || line.find("Illegal Debug at [8:100]") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

// From virtual-8086 mode to level 0: GS, FS, DS, ES, SS, ESP, EFLAGS, CS, EIP, then the four data
// registers null; INT n needs IOPL 3, INT3 and INTO do not.
TEST_F(ProtectedDeliveryTest, Virtual86Exit) {
    SetIdtGate(0x21, Gate(Sel::kCode32_0, 0x700, kInterrupt386Dpl3));
    SetIdtGate(0x03, Gate(Sel::kCode32_0, 0x700, kTrap386Dpl3));
    SetIdtGate(0x04, Gate(Sel::kCode32_0, 0x700, kTrap386Dpl3));
    SetIdtGate(0x22, Gate(Sel::kCode3, 0x700, kInterrupt386Dpl3));
    const struct {
        const char* name;
        uint8_t vector;
        bool exempt;
        uint32_t iopl;
        Fault fault;
    } cases[] = {
        {"INT 21h at IOPL 3", 0x21, false, Flag::kIOPL, Fault{}},
        {"INT 21h at IOPL 2", 0x21, false, 0x2000, Fault{13, 0}},
        {"INT3 at IOPL 2", 0x03, true, 0x2000, Fault{}},
        {"INTO at IOPL 2", 0x04, true, 0x2000, Fault{}},
        {"a DPL-3 target", 0x22, false, Flag::kIOPL, Fault{13, 0x18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.EFLAGS = Flag::kVM | c.iopl | 0x0202;
        ASSERT_TRUE(cpu.EnterVirtual86Mode(false, true));
        const uint16_t selectors[] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
        SegmentCache* segments[] = {&cpu.CS, &cpu.SS, &cpu.DS, &cpu.ES, &cpu.FS, &cpu.GS};
        for (uint32_t i = 0; i < 6; ++i) {
            ASSERT_TRUE(cpu.LoadDataSegment(segments[i], selectors[i], false));
        }
        cpu.ESP = 0x0800;
        cpu.EIP = 0x0123;
        EXPECT_EQ(Deliver(c.vector, InterruptKind::kSoftware, -1, c.exempt), c.fault.vector < 0);
        EXPECT_EQ(Pending(), c.fault);
        if (c.fault.vector >= 0) {
            EXPECT_EQ(cpu.operatingMode, kModeVirtual86);
            EXPECT_EQ(cpu.ESP, 0x800u);
            continue;
        }
        EXPECT_EQ(cpu.operatingMode, kModeProtected);
        EXPECT_EQ(cpu.cpl, 0);
        EXPECT_EQ(cpu.CS.selector, Sel::kCode32_0);
        EXPECT_EQ(cpu.EIP, 0x700u);
        EXPECT_EQ(cpu.ESP, 0x1000u - 36);
        const uint32_t expected[] = {0x0123, 0x1000, Flag::kVM | c.iopl | 0x0202,
                                     0x0800, 0x2000, 0x4000,
                                     0x3000, 0x5000, 0x6000};
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(StackDword(i), expected[i]) << i;
        }
        EXPECT_EQ(cpu.EFLAGS & (Flag::kVM | Flag::kIF), c.exempt ? Flag::kIF : 0u);
        for (const SegmentCache* s : {&cpu.DS, &cpu.ES, &cpu.FS, &cpu.GS}) {
            EXPECT_EQ(s->selector, 0);
            EXPECT_EQ(s->flags, 0u);
        }
        EnterProtected();
    }
}

// The pending exception taken off the queue: a discarded entry goes without a delivery, the next
// is delivered with its error code.
TEST_F(ProtectedDeliveryTest, PendingExceptionDelivery) {
    SetIdtGate(Vector::kGP, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3));
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    cpu.ResetPendingExceptions();
    cpu.QueueException(Vector::kGP, 0x28, true);
    cpu.QueueException(Vector::kDiscard, -1, true);
    cpu.DeliverPendingException();
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(cpu.ESP, 0x800u);
    EXPECT_EQ(Pending(), Gp(0x28));
    cpu.DeliverPendingException();
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.EIP, 0x500u);
    EXPECT_EQ(StackDword(0), 0x28u);
}

// A fault raised while an exception is delivered belongs to the boundary where the delivery
// began: the next slice delivers it before any instruction, with the return address the first
// exception had. The single-step trap's instruction has completed and does not run again; the
// faulting instruction runs again only when the handler returns to it.
TEST_F(ProtectedDeliveryTest, AFaultOfADeliveryIsTakenAtItsBoundary) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        bool trap;
        uint8_t vector;
        uint32_t returnOffset;
    } cases[] = {
        {"single-step trap after INC AX", {0x40, 0x40, 0x40}, true, Vector::kDB, kCodeOffset + 1},
        {"#UD of UD2", {0x0F, 0x0B, 0x40}, false, Vector::kUD, kCodeOffset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PokeQword(kIdtBase + Vector::kDB * 8u, 0);
        PokeQword(kIdtBase + Vector::kUD * 8u, 0);
        SetIdtGate(c.vector, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl0 & 0x7F));  // not present
        SetIdtGate(Vector::kNP, Gate(Sel::kCode0, 0x700, kInterrupt386Dpl0));
        Place(0, Sel::kCode0, Sel::kData0, 0x800);
        cpu.ResetPendingExceptions();
        LoadCode(c.code);
        cpu.EAX = 0;
        cpu.EFLAGS = 0x0202 | (c.trap ? Flag::kTF : 0);
        Step();
        EXPECT_EQ(Pending(), (Fault{Vector::kNP, c.vector * 8 + 3}));
        EXPECT_EQ(cpu.EIP, c.returnOffset);
        Step();
        EXPECT_EQ(cpu.AX(), c.trap ? 1 : 0);
        EXPECT_EQ(Pending(), Fault{});
        EXPECT_EQ(cpu.EIP, 0x700u);
        EXPECT_EQ(cpu.ESP, 0x800u - 16);
        EXPECT_EQ(StackDword(0), c.vector * 8u + 3);
        EXPECT_EQ(StackDword(1), c.returnOffset);
        EXPECT_EQ(StackDword(2), Sel::kCode0);
    }
}

// A break that stops a delivery from virtual-8086 mode (the mode change to protected mode) comes
// after the gate cleared IF: the instruction is rewound with IF as its boundary had it, set, and
// runs again before a request that came while the shadow of MOV SS held it back, as it would
// have without the break. Rows: INT 21h through its gate, and the #GP of INT 21h below IOPL 3.
TEST_F(ProtectedDeliveryTest, ABreakInADeliveryFromVirtual86RunsTheInstructionBeforeARequest) {
    constexpr int32_t kToProtected = 1;
    SetIdtGate(0x21, Gate(Sel::kCode32_0, 0x700, kInterrupt386Dpl3));
    SetIdtGate(Vector::kGP, Gate(Sel::kCode32_0, 0x740, kInterrupt386Dpl0));
    SetIdtGate(0x08, Gate(Sel::kCode32_0, 0x780, kInterrupt386Dpl0));
    const struct {
        const char* name;
        uint32_t iopl;
        uint32_t handler;
        bool errorCode;
        uint32_t returnOffset;  // after INT 21h, or INT 21h itself for its fault
    } cases[] = {
        {"INT 21h at IOPL 3", Flag::kIOPL, 0x700, false, kCodeOffset + 4},
        {"#GP of INT 21h at IOPL 2", 0x2000, 0x740, true, kCodeOffset + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnterProtected();
        cpu.EFLAGS = Flag::kVM | c.iopl | 0x0202;
        ASSERT_TRUE(cpu.EnterVirtual86Mode(false, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.CS, 0x1000, false));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.SS, 0x2000, false));
        cpu.ESP = 0x0800;
        cpu.EAX = 0x2000;
        LoadCode({0x8E, 0xD0, 0xCD, 0x21, 0x40});  // MOV SS,AX; INT 21h; INC AX
        cpu.ResetPendingExceptions();
        cpu.interruptShadow = 0;
        controller.taken.clear();
        int breaks = 0;
        machine.hook = [&](bool* request, bool*) {
            if (breaks > 0 || !*request) {
                return false;
            }
            ++breaks;
            cpu.AbortInstruction();
            return true;
        };
        cpu.breakModeChange[kToProtected] = 1;
        Step();  // MOV SS: its shadow holds back the request that comes now
        controller.pending = {0x08};
        cpu.interruptCheckRequest = true;
        Step();  // the break stops the delivery
        ASSERT_EQ(breaks, 1);
        ASSERT_EQ(cpu.operatingMode, kModeVirtual86);
        ASSERT_EQ(cpu.EIP, kCodeOffset + 2);
        ASSERT_NE(cpu.EFLAGS & Flag::kIF, 0u);
        Step();  // going on: the instruction again
        EXPECT_EQ(controller.taken, std::vector<uint8_t>{});
        EXPECT_EQ(cpu.operatingMode, kModeProtected);
        EXPECT_EQ(cpu.EIP, c.handler);
        EXPECT_EQ(StackDword(c.errorCode ? 1 : 0), c.returnOffset);
        machine.hook = nullptr;
        cpu.breakModeChange[kToProtected] = 0;
        controller.pending.clear();
    }
}

// On the later models an INT n through a gate costs one cycle (the CDh row is 0).
TEST_F(ProtectedDeliveryTest, SoftwareInterruptThroughAGateCostsOneCycle) {
    SetIdtGate(0x30, Gate(Sel::kCode0, 0x500, kInterrupt386Dpl3));
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    LoadCode({0xCD, 0x30});
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(cpu.EIP, 0x500u);
    EXPECT_EQ(cpu.ESP, 0x800u - 12);
}

// A HLT behind prefixes in a 32-bit code segment (operand and address size, segment, REP) halts
// at its HLT byte, and an interrupt through the IDT returns after the HLT, where the program goes
// on. Where HLT is not allowed (level 3, virtual-8086 mode) its #GP points at the first prefix.
TEST_F(ProtectedDeliveryTest, APrefixedHaltEndsOnAnInterruptAndFaultsAtItsFirstPrefix) {
    SetIdtGate(0x40, Gate(Sel::kCode32_0, 0x700, kInterrupt386Dpl0));
    PokeByte(kCodeBase + 0x700, 0xCF);  // IRETD
    const std::vector<std::vector<uint8_t>> prefixes = {
        {}, {0x2E}, {0x66}, {0x67}, {0xF3, 0x3E}, {0x66, 0x67, 0x26}};
    for (const std::vector<uint8_t>& p : prefixes) {
        SCOPED_TRACE(testing::Message() << p.size() << " prefixes");
        Place(0, Sel::kCode32_0, Sel::kData0, 0x800);
        std::vector<uint8_t> code = p;
        code.push_back(0xF4);  // HLT
        code.push_back(0x40);  // INC EAX
        LoadCode(code);
        const uint32_t after = kCodeOffset + static_cast<uint32_t>(p.size()) + 1;
        cpu.EAX = 0;
        for (int i = 0; i < 3; ++i) {
            Step();
        }
        EXPECT_EQ(cpu.EAX, 0u) << "the halt holds";
        EXPECT_EQ(cpu.EIP, after - 1);
        controller.pending = {0x40};
        cpu.interruptCheckRequest = true;
        for (int i = 0; i < 4 && cpu.EAX == 0; ++i) {
            Step();  // the delivery, the IRETD and INC EAX (a delivery costs no cycle here)
        }
        EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x40});
        controller.taken.clear();
        EXPECT_EQ(PeekDword(kStack0Base + 0x800 - 12), after) << "the return address";
        EXPECT_EQ(cpu.EAX, 1u);
        EXPECT_EQ(cpu.EIP, after + 1);
    }
    for (const std::vector<uint8_t>& p : prefixes) {
        SCOPED_TRACE(testing::Message() << p.size() << " prefixes at level 3");
        PlaceAtLevel(3);
        std::vector<uint8_t> code = p;
        code.push_back(0xF4);
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Gp(0));
        EXPECT_EQ(cpu.EIP, kCodeOffset);
    }
    cpu.EFLAGS = Flag::kVM | Flag::kIOPL | 0x0202;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.CS, 0x1000, false));
    const uint8_t v86Code[] = {0xF3, 0x2E, 0xF4};  // REP CS: HLT
    std::memcpy(map.RamBase() + 0x10000 + kCodeOffset, v86Code, sizeof v86Code);
    cpu.EIP = kCodeOffset;
    EXPECT_FALSE(RunCode());
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(cpu.EIP, kCodeOffset);
}

}  // namespace
}  // namespace emu::test
