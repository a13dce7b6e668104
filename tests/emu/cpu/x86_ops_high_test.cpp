// SPDX-License-Identifier: GPL-2.0-or-later
// Opcodes 80h-FFh on the processor bench: what the hardware suite cannot show (the host-call
// pseudo-instruction, HLT and interrupt acceptance, port retries, trace lines, the single-step
// trap after POPF, LOCK rules, costs) and the real-mode far transfers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/cpu/x86_ops.h"
#include "processor_bench.h"

namespace emu {
namespace {

constexpr uint16_t kHandler = 0x0060;

class HighOpsTest : public test::ProcessorBench {
protected:
    void SetUp() override {
        ProcessorBench::SetUp();
        for (int32_t vector : {Vector::kDE, Vector::kDB, Vector::kUD, Vector::kGP}) {
            SetVector(static_cast<uint8_t>(vector), kHandler, static_cast<uint16_t>(vector));
        }
    }
    bool Raised(int32_t vector) const {
        return cpu.CS.selector == kHandler && cpu.EIP == static_cast<uint32_t>(vector);
    }
};

struct HookCalls {
    std::vector<uint32_t> vectors;
    uint64_t cycles = 0;
    bool handled = true;
    static bool Call(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface* cpu,
                     uint64_t* cycles) {
        auto* self = static_cast<HookCalls*>(context);
        self->vectors.push_back(vector);
        // The routine works on the guest's registers inside the instruction.
        static_cast<X86CpuBase*>(cpu)->EAX = 0x0042;
        *cycles = self->cycles;
        return self->handled;
    }
};

TEST_F(HighOpsTest, HostCallRunsTheRegisteredRoutineAndChargesItsCountPlusTheIntEntry) {
    HookCalls calls;
    calls.cycles = 30;
    ASSERT_TRUE(interrupts.SetVectorHook(0x13, &calls, &HookCalls::Call));
    LoadCode({0xF1, 0x13});
    EXPECT_EQ(Step(), 30 + 71);
    EXPECT_EQ(calls.vectors, std::vector<uint32_t>{0x13});
    EXPECT_EQ(cpu.AX(), 0x0042);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    EXPECT_EQ(cpu.SP(), 0);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
}

// A routine that abandons the instruction (a break inside it) ends F1h without the charge: the
// slice ends at the rewound instruction, which runs its routine again in the next slice.
TEST_F(HighOpsTest, HostCallWhoseRoutineAbortsRunsAgainInTheNextSlice) {
    struct Aborting {
        int calls = 0;
        static bool Call(void* context, uint32_t, uint32_t, uint32_t, CpuInterface* cpu,
                         uint64_t* cycles) {
            auto* self = static_cast<Aborting*>(context);
            *cycles = 30;
            if (++self->calls == 1) {
                cpu->AbortInstruction();
            }
            return true;
        }
    };
    Aborting routine;
    ASSERT_TRUE(interrupts.SetVectorHook(0x13, &routine, &Aborting::Call));
    LoadCode({0xF1, 0x13, 0x40});
    EXPECT_EQ(cpu.Execute(1000), 1);
    EXPECT_EQ(routine.calls, 1);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_FALSE(cpu.instructionFault);
    EXPECT_EQ(Step(), 30 + 71);
    EXPECT_EQ(routine.calls, 2);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
}

TEST_F(HighOpsTest, HostCallWithoutARoutineCosts100AndDoesNothingElse) {
    LoadCode({0xF1, 0x13});
    const uint32_t flags = cpu.EFLAGS;
    EXPECT_EQ(Step(), 100);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    EXPECT_EQ(cpu.SP(), 0);
    EXPECT_EQ(cpu.EFLAGS, flags);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(HighOpsTest, HaltSpinsAtTwoCyclesUntilAnInterruptReturnsAfterIt) {
    SetVector(0x08, kHandler, 0x0080);
    LoadCode({0xF4, 0x40});  // HLT; INC AX
    EXPECT_EQ(cpu.Execute(100), 100);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(Step(), 2);
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    EXPECT_EQ(Step(), 71);
    EXPECT_EQ(cpu.CS.selector, kHandler);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1);  // the instruction after HLT
    EXPECT_EQ(StackWord(1), kCodeSegment);
}

TEST_F(HighOpsTest, HaltTraceLine) {
    LoadCode({0xF4});
    cpu.traceInstruction[X86CpuBase::kInstructionHlt] = 1;
    Step();
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"[CPU] HLT at [1000:100]"});
}

TEST_F(HighOpsTest, SoftwareInterruptTraceLineAndFrame) {
    SetVector(0x21, kHandler, 0x0021);
    cpu.traceSoftInterrupt[0x21] = 1;
    LoadCode({0xCD, 0x21});
    EXPECT_EQ(Step(), 71);
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"[CPU] INT 21h at [1000:100] (software)"});
    EXPECT_TRUE(cpu.CS.selector == kHandler && cpu.EIP == 0x21u);
    EXPECT_EQ(StackWord(0), kCodeOffset + 2);
    // IRET returns with the flags of the frame.
    PokeByte(Linear(kHandler, 0x21), 0xCF);
    Step();
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    EXPECT_EQ(cpu.EFLAGS & 0xFFFF, 0xF202u);
    EXPECT_EQ(cpu.SP(), 0);
}

// An interrupt instruction costs its own entry, which holds the whole sequence on the chip (the
// I8088's INT 71, INT3 72, INTO 73): the delivery through the vector table is not paid twice. A
// host hook that takes the vector adds its own count on top.
TEST_F(HighOpsTest, InterruptInstructionsCostTheirEntryOnce) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t hookCycles;  // 0: no hook
        int32_t i8088;
        int32_t i8086;
    };
    const Case cases[] = {
        {"INT 21h", {0xCD, 0x21}, 0, 71, 61},
        {"INT3", {0xCC}, 0, 72, 62},
        {"INTO with OF set", {0xCE}, 0, 73, 63},
        {"INT 21h taken by a hook", {0xCD, 0x21}, 30, 71 + 30, 61 + 30},
    };
    for (const int32_t model : {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086}) {
        ASSERT_TRUE(cpu.SetModel(model));
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", model " << model);
            for (const uint8_t vector : {0x03, 0x04, 0x21}) {
                SetVector(vector, kHandler, 0x0040);
            }
            HookCalls calls;
            calls.cycles = c.hookCycles;
            interrupts.SetVectorHook2(0x21, c.hookCycles != 0 ? &calls : nullptr,
                                      c.hookCycles != 0 ? &HookCalls::Call : nullptr);
            LoadSegment(cpu.SS, 0x2000);
            cpu.ESP = 0;
            cpu.EFLAGS = 0x0002 | Flag::kOF;
            LoadCode(c.bytes);
            EXPECT_EQ(Step(), model == X86Cpu8086::kModelI8088 ? c.i8088 : c.i8086);
            if (c.hookCycles == 0) {
                EXPECT_EQ(cpu.CS.selector, kHandler);
                EXPECT_EQ(cpu.EIP, 0x0040u);
                EXPECT_EQ(StackWord(0), kCodeOffset + c.bytes.size());
            } else {
                EXPECT_EQ(calls.vectors, std::vector<uint32_t>{0x21});
                EXPECT_EQ(cpu.CS.selector, kCodeSegment);
            }
        }
    }
}

TEST_F(HighOpsTest, IntoCostsTheNotTakenEntryWithOverflowClear) {
    LoadCode({0xCE});
    cpu.EFLAGS &= ~Flag::kOF;
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 1u);
}

TEST_F(HighOpsTest, PopfCanSetTrapFlagAndTheNextInstructionTraps) {
    PokeWord(cpu.SS.base + 0xFFFE, 0x0100 | 0x0002);
    cpu.ESP = 0xFFFE;
    LoadCode({0x9D, 0x40});  // POPF; INC AX
    Step();
    EXPECT_EQ(cpu.EFLAGS & Flag::kTF, Flag::kTF);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    Step();
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_TRUE(Raised(Vector::kDB));
    EXPECT_EQ(StackWord(0), kCodeOffset + 2);
}

TEST_F(HighOpsTest, IretCanSetTrapFlagAndTheInstructionItReturnsToTraps) {
    // A frame of IP, CS and FLAGS with TF set and bits outside the writable mask.
    PokeWord(cpu.SS.base + 0xFFFA, kCodeOffset + 1);
    PokeWord(cpu.SS.base + 0xFFFC, kCodeSegment);
    PokeWord(cpu.SS.base + 0xFFFE, 0x0100 | 0x0002 | 0x0028);
    cpu.ESP = 0xFFFA;
    cpu.EFLAGS = 0xF002;
    LoadCode({0xCF, 0x40});  // IRET; INC AX
    EXPECT_EQ(Step(), 44);
    EXPECT_EQ(cpu.EFLAGS & 0xFFFF, 0xF102u);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 1u);
    EXPECT_EQ(cpu.SP(), 0);
    Step();
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_TRUE(Raised(Vector::kDB));
    EXPECT_EQ(StackWord(0), kCodeOffset + 2);
}

TEST_F(HighOpsTest, PopfAndSahfChangeOnlyTheWritableFlags) {
    // Every bit but TF: bits 1, 3, 5 and 12-15 are not writable.
    PokeWord(cpu.SS.base + 0xFFFE, 0xFEFF);
    cpu.ESP = 0xFFFE;
    cpu.EFLAGS = 0x0002;
    LoadCode({0x9D, 0x9E});  // POPF; SAHF
    Step();
    EXPECT_EQ(cpu.EFLAGS, 0x0ED7u);
    cpu.EAX = 0x0000;
    Step();
    EXPECT_EQ(cpu.EFLAGS, 0x0E02u);
}

// The divide error is a trap on the 8086 class: the return address is the next instruction's and
// the pushed FLAGS hold the status flags of the division step that failed (the hardware suite
// shows them case by case); from the 286 class on it is a fault that changes nothing.
TEST_F(HighOpsTest, AamByZeroRaisesDivideErrorAndKeepsAx) {
    for (const uint32_t model : {0x0000u, 0x2000u}) {
        cpu.modelCode = model;
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EFLAGS = 0xF202 | Flag::kOF | Flag::kCF | Flag::kSF;
        LoadCode({0xD4, 0x00});
        cpu.EAX = 0x007B;
        Step();
        EXPECT_TRUE(Raised(Vector::kDE));
        EXPECT_EQ(cpu.AX(), 0x007B);
        if (model == 0) {
            EXPECT_EQ(StackWord(0), kCodeOffset + 2);
            EXPECT_EQ(StackWord(2) & 0x0FFF, 0x0246);  // 0 - 0: ZF and PF, the rest clear
        } else {
            EXPECT_EQ(StackWord(0), kCodeOffset);
            EXPECT_EQ(StackWord(2) & 0x0FFF, 0x0A83);
        }
    }
    LoadCode({0xD4, 0x0A, 0xD5, 0x0A});  // AAM; AAD
    Step();
    EXPECT_EQ(cpu.AX(), 0x0C03);
    Step();
    EXPECT_EQ(cpu.AX(), 0x007B);
}

TEST_F(HighOpsTest, DivideErrorsLeaveTheRegisters) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> bytes;
        uint16_t ax, dx, cx;
        uint16_t pushedIp;
        uint16_t pushedStatus;  // the status flags of the pushed FLAGS (OF SF ZF AF PF CF)
    };
    const Case cases[] = {
        // DIV CL with a quotient of 280h: AH - CL = 05h - 02h.
        {0x0000, {0xF6, 0xF1}, 0x0500, 0, 0x0002, kCodeOffset + 2, Flag::kPF},
        // DIV CL by 0: AH - 0 = 12h.
        {0x0000, {0xF6, 0xF1}, 0x1234, 0, 0x0000, kCodeOffset + 2, Flag::kPF},
        // IDIV CX of 80000000h by -1: the magnitudes, 8000h - 0001h.
        {0x0000,
         {0xF7, 0xF9},
         0x0000,
         0x8000,
         0xFFFF,
         kCodeOffset + 2,
         Flag::kOF | Flag::kAF | Flag::kPF},
        // IDIV CL of 128 by 1: the quotient reaches the top bit; the last step's 00h - 01h, CF
        // clear.
        {0x0000,
         {0xF6, 0xF9},
         0x0080,
         0,
         0x0001,
         kCodeOffset + 2,
         Flag::kSF | Flag::kAF | Flag::kPF},
        // IDIV CL of -128 by 1: refused by the silicon.
        {0x0000,
         {0xF6, 0xF9},
         0xFF80,
         0,
         0x0001,
         kCodeOffset + 2,
         Flag::kSF | Flag::kAF | Flag::kPF},
        // From the 286 class on: faults, the flags as they were (all six set here).
        {0x2000, {0xF6, 0xF1}, 0x0500, 0, 0x0002, kCodeOffset, 0x08D5},
        {0x2000, {0xF7, 0xF9}, 0x0000, 0x8000, 0xFFFF, kCodeOffset, 0x08D5},
        {0x2000, {0xF6, 0xF9}, 0x0080, 0, 0x0001, kCodeOffset, 0x08D5},
    };
    for (const Case& c : cases) {
        cpu.modelCode = c.model;
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EFLAGS = 0xF202 | 0x08D5;
        LoadCode(c.bytes);
        cpu.EAX = c.ax;
        cpu.EDX = c.dx;
        cpu.ECX = c.cx;
        Step();
        EXPECT_TRUE(Raised(Vector::kDE)) << std::hex << c.ax;
        EXPECT_EQ(cpu.AX(), c.ax);
        EXPECT_EQ(cpu.DX(), c.dx);
        EXPECT_EQ(StackWord(0), c.pushedIp) << std::hex << c.model << " " << c.ax;
        EXPECT_EQ(StackWord(2) & 0x08D5, c.pushedStatus) << std::hex << c.model << " " << c.ax;
    }
    LoadCode({0xF6, 0xF9});  // IDIV CL: -128 is accepted from the 286 class on
    cpu.EAX = 0xFF80;
    cpu.ECX = 1;
    Step();
    EXPECT_EQ(cpu.AL(), 0x80);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
}

// IDIV on the 8086 class takes a REP or REPNE prefix as one more sign change of the quotient;
// the remainder keeps the dividend's sign.
TEST_F(HighOpsTest, RepeatPrefixNegatesTheSignedQuotientOnThe8086Class) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> bytes;
        uint16_t ax;
        uint8_t cl;
        uint16_t result;
    };
    const Case cases[] = {
        {0x0000, {0xF6, 0xF9}, 0x0007, 0x02, 0x0103},        // 7 / 2 = 3 rest 1
        {0x0000, {0xF3, 0xF6, 0xF9}, 0x0007, 0x02, 0x01FD},  // REP: -3 rest 1
        {0x0000, {0xF2, 0xF6, 0xF9}, 0xFFF9, 0x02, 0xFF03},  // REPNE, -7 / 2: 3 rest -1
        {0x0000, {0xF3, 0xF6, 0xF9}, 0xFFF9, 0xFE, 0xFFFD},  // REP, -7 / -2: -3 rest -1
        {0x2000, {0xF3, 0xF6, 0xF9}, 0x0007, 0x02, 0x0103},  // the 286 ignores the prefix
    };
    for (const Case& c : cases) {
        cpu.modelCode = c.model;
        LoadCode(c.bytes);
        cpu.EAX = c.ax;
        cpu.ECX = c.cl;
        Step();
        EXPECT_EQ(cpu.AX(), c.result) << std::hex << c.model << " " << c.ax << " / " << int{c.cl};
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
    }
}

// IMUL on the 8086 class takes a REP or REPNE prefix as one more sign change of the product, as
// IDIV does its quotient; CF and OF tell whether the stored product fits its lower half. The later
// classes ignore the prefix.
TEST_F(HighOpsTest, RepeatPrefixNegatesTheSignedProductOnThe8086Class) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> bytes;
        uint16_t ax;
        uint16_t cx;
        uint16_t resultAx;
        uint16_t resultDx;
        uint32_t carryAndOverflow;
    };
    constexpr uint32_t kBoth = Flag::kCF | Flag::kOF;
    const Case cases[] = {
        {0x0000, {0xF6, 0xE9}, 0x0003, 0x05, 0x000F, 0x1111, 0},              // IMUL CL: 15
        {0x0000, {0xF3, 0xF6, 0xE9}, 0x0003, 0x05, 0xFFF1, 0x1111, 0},        // REP: -15
        {0x0000, {0xF2, 0xF6, 0xE9}, 0x00FD, 0x05, 0x000F, 0x1111, 0},        // REPNE, -3 * 5: 15
        {0x0000, {0xF3, 0xF6, 0xE9}, 0x0080, 0x01, 0x0080, 0x1111, kBoth},    // REP, -128: 128
        {0x0000, {0xF3, 0xF7, 0xE9}, 0x0100, 0x0100, 0x0000, 0xFFFF, kBoth},  // REP IMUL CX
        {0x0000, {0xF3, 0xF7, 0xE9}, 0xFFFF, 0x0002, 0x0002, 0x0000, 0},      // REP, -1 * 2: 2
        {0x2000, {0xF3, 0xF6, 0xE9}, 0x0003, 0x05, 0x000F, 0x1111, 0},        // the 286 ignores it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << int{c.bytes[0]} << " "
                                        << c.ax << " * " << c.cx);
        cpu.modelCode = c.model;
        LoadCode(c.bytes);
        cpu.EAX = c.ax;
        cpu.ECX = c.cx;
        cpu.EDX = 0x1111;
        cpu.EFLAGS = 0xF202 | (c.carryAndOverflow ^ kBoth);
        Step();
        EXPECT_EQ(cpu.AX(), c.resultAx);
        EXPECT_EQ(cpu.DX(), c.resultDx);
        EXPECT_EQ(cpu.EFLAGS & kBoth, c.carryAndOverflow);
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
    }
}

// MUL on the 8086 class sets SF, ZF and PF from the high half of the product and clears AF, as
// the silicon does (the single-step vectors of a real 8086 show it on every case): programs tell
// an Intel part from a NEC V20 or V30, which leaves ZF alone, by MUL AL of 40h after XOR AL,AL.
// The later classes keep the four flags.
TEST_F(HighOpsTest, UnsignedMultiplyOnThe8086ClassSetsTheFlagsOfTheHighHalf) {
    struct Case {
        uint32_t model;
        std::vector<uint8_t> bytes;
        uint16_t ax;
        uint16_t cx;
        uint32_t flagsIn;
        uint32_t flags;  // SF, ZF, AF, PF, CF and OF after the instruction
    };
    constexpr uint32_t kSzap = Flag::kSF | Flag::kZF | Flag::kAF | Flag::kPF;
    constexpr uint32_t kBoth = Flag::kCF | Flag::kOF;
    const Case cases[] = {
        {0x0000, {0xF6, 0xE0}, 0x0040, 0x0000, Flag::kZF, kBoth},              // MUL AL: 1000h
        {0x0000, {0xF6, 0xE1}, 0x0003, 0x0005, 0, Flag::kZF | Flag::kPF},      // MUL CL: 000Fh
        {0x0000, {0xF6, 0xE1}, 0x00FF, 0x00FF, kSzap, Flag::kSF | kBoth},      // FE01h
        {0x0000, {0xF6, 0xE1}, 0x0081, 0x0006, kSzap, Flag::kPF | kBoth},      // 0306h
        {0x0000, {0xF7, 0xE1}, 0x8000, 0x0002, kSzap, kBoth},                  // MUL CX: 1:0000h
        {0x0000, {0xF7, 0xE1}, 0x1234, 0x0001, 0, Flag::kZF | Flag::kPF},      // 0:1234h
        {0x0000, {0xF7, 0xE1}, 0xFFFF, 0xFFFF, 0, Flag::kSF | kBoth},          // FFFE:0001h
        {0x2000, {0xF6, 0xE0}, 0x0040, 0x0000, Flag::kZF, Flag::kZF | kBoth},  // the 286 keeps
        {0x2000, {0xF7, 0xE1}, 0x1234, 0x0001, kSzap, kSzap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << int{c.bytes[1]} << " "
                                        << c.ax << " * " << c.cx);
        cpu.modelCode = c.model;
        LoadCode(c.bytes);
        cpu.EAX = c.ax;
        cpu.ECX = c.cx;
        cpu.EFLAGS = 0xF002 | c.flagsIn;
        Step();
        EXPECT_EQ(cpu.EFLAGS & (kSzap | kBoth), c.flags);
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
    }
}

// The doubleword forms, reached with an operand-size prefix under a 386-class model code: the
// host never divides INT_MIN by -1 nor forms a quotient wider than 32 bits.
TEST_F(HighOpsTest, DoublewordMultiplyAndDivide) {
    cpu.modelCode = 0x3000;
    struct Case {
        uint8_t modrm;  // F7h /4 MUL, /5 IMUL, /6 DIV, /7 IDIV with ECX
        uint32_t eax, edx, ecx;
        bool divideError;
        uint32_t newEax, newEdx;
    };
    const Case cases[] = {
        {0xF9, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, 0, 0},
        {0xF9, 0x00000000u, 0x80000000u, 0xFFFFFFFFu, true, 0, 0},
        {0xF1, 0x00000000u, 0x00000001u, 0x00000001u, true, 0, 0},
        {0xF1, 0x00000005u, 0x00000001u, 0x00000002u, false, 0x80000002u, 1},
        {0xF9, 0xFFFFFFF9u, 0xFFFFFFFFu, 0x00000002u, false, 0xFFFFFFFDu, 0xFFFFFFFFu},
        {0xE1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, false, 0x00000001u, 0xFFFFFFFEu},
        {0xE9, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, false, 0x00000001u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "modrm " << int{c.modrm} << " eax " << c.eax);
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        LoadCode({0x66, 0xF7, c.modrm});
        cpu.EAX = c.eax;
        cpu.EDX = c.edx;
        cpu.ECX = c.ecx;
        Step();
        EXPECT_EQ(Raised(Vector::kDE), c.divideError);
        EXPECT_EQ(cpu.EAX, c.divideError ? c.eax : c.newEax);
        EXPECT_EQ(cpu.EDX, c.divideError ? c.edx : c.newEdx);
    }
}

// The 8086 class ignores LOCK: every instruction runs with it exactly as without it, also those
// that the 386 class and later refuse with #UD (x86_model_classes_test.cpp).
TEST_F(HighOpsTest, LockIsIgnored) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x90},        // NOP
        {0x87, 0x07},  // XCHG [BX],AX
        {0x87, 0xC3},  // XCHG BX,AX
        {0xF6, 0x17},  // NOT byte [BX]
        {0xF6, 0xD0},  // NOT AL
        {0xFE, 0x07},  // INC byte [BX]
        {0xFE, 0xC0},  // INC AL
        {0xF6, 0x27},  // MUL byte [BX]
        {0xFF, 0x37},  // PUSH [BX]
        {0xE4, 0x60},  // IN AL,60h
        {0x9B},        // WAIT
        {0xDD, 0x07},  // FLD qword [BX]
        {0xD0, 0x07},  // ROL byte [BX],1
        {0x39, 0x07},  // CMP [BX],AX
    };
    struct State {
        uint16_t ax, bx, sp, flags, operand, top;
        uint32_t eip;
        bool operator==(const State&) const = default;
    };
    const auto run = [&](const std::vector<uint8_t>& bytes) {
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EAX = 0x1281;
        cpu.EBX = 0x0010;
        cpu.EFLAGS = 0xF202;
        PokeWord(cpu.DS.base + 0x10, 0x8001);
        PokeWord(cpu.SS.base + 0xFFFE, 0);
        LoadCode(bytes);
        Step();
        return State{cpu.AX(),
                     cpu.BX(),
                     cpu.SP(),
                     static_cast<uint16_t>(cpu.EFLAGS),
                     PeekWord(cpu.DS.base + 0x10),
                     PeekWord(cpu.SS.base + 0xFFFE),
                     cpu.EIP};
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{bytes[0]});
        State plain = run(bytes);
        plain.eip += 1;
        std::vector<uint8_t> locked = bytes;
        locked.insert(locked.begin(), 0xF0);
        EXPECT_EQ(run(locked), plain);
        EXPECT_FALSE(Raised(Vector::kUD));
    }
}

// The 8086 class runs FFh /7 as PUSH r/m (FFh /6); FEh /2 stays undefined.
TEST_F(HighOpsTest, FfSlashSevenPushesAndFeSlashTwoIsUndefined) {
    LoadSegment(cpu.SS, 0x2000);
    cpu.ESP = 0;
    cpu.EBX = 0;
    cpu.ESI = 0;
    PokeWord(cpu.DS.base, 0xBEEF);
    LoadCode({0xFF, 0x38});  // PUSH [BX+SI]
    Step();
    EXPECT_FALSE(Raised(Vector::kUD));
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    EXPECT_EQ(cpu.SP(), 0xFFFE);
    EXPECT_EQ(StackWord(0), 0xBEEF);
    cpu.ESP = 0;
    LoadCode({0xFE, 0x10});
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

// The far forms of FFh need a memory pointer: CALL FAR and JMP FAR with a register operand raise
// #UD once the operand is decoded, as do the register forms of FEh /3-/7, with the stack, the
// registers and the flags untouched and the return address at the instruction.
TEST_F(HighOpsTest, RegisterFarTransfersAndFeCasesAboveOneAreUndefined) {
    const std::vector<uint8_t> cases[] = {
        {0xFF, 0xD8},  // CALL FAR AX
        {0xFF, 0xEB},  // JMP FAR BX
        {0xFE, 0xD8},  // FEh /3 AL
        {0xFE, 0xE1},  // FEh /4 CL
        {0xFE, 0xEA},  // FEh /5 DL
        {0xFE, 0xF3},  // FEh /6 BL
        {0xFE, 0xFC},  // FEh /7 AH
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{bytes[0]} << " " << int{bytes[1]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EAX = 0x1234;
        cpu.ECX = 0x5678;
        cpu.EBX = 0x9ABC;
        const uint32_t flags = cpu.EFLAGS;
        LoadCode(bytes);
        Step();
        EXPECT_TRUE(Raised(Vector::kUD));
        EXPECT_EQ(cpu.SP(), 0xFFFA);
        EXPECT_EQ(StackWord(0), kCodeOffset);
        EXPECT_EQ(StackWord(1), kCodeSegment);
        EXPECT_EQ(StackWord(2), static_cast<uint16_t>(flags));
        EXPECT_EQ(cpu.AX(), 0x1234);
        EXPECT_EQ(cpu.CX(), 0x5678);
        EXPECT_EQ(cpu.BX(), 0x9ABC);
    }
}

struct RetryPort {
    int reads = 0;
    static bool Read(void* context, uint32_t, uint32_t size, void* value, uint8_t, uint8_t* retry) {
        auto* self = static_cast<RetryPort*>(context);
        ++self->reads;
        std::memset(value, 0x5A, size);
        *retry = self->reads < 3 ? 1 : 0;
        return true;
    }
};

TEST_F(HighOpsTest, InWithTheRetryFlagRunsAgainUntilAPassWithoutIt) {
    RetryPort port;
    ASSERT_TRUE(ports.SetReadHandlerEx(0x0060, &port, &RetryPort::Read));
    LoadCode({0xE4, 0x60});
    cpu.EAX = 0;
    Step();
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(cpu.AL(), 0);
    Step();
    EXPECT_EQ(cpu.AL(), 0);
    Step();
    EXPECT_EQ(cpu.AL(), 0x5A);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    EXPECT_EQ(port.reads, 3);
}

TEST_F(HighOpsTest, OutWritesThePortOfDx) {
    LoadCode({0xBA, 0xE9, 0x00, 0xB0, 'Q', 0xEE});  // MOV DX,E9h; MOV AL,'Q'; OUT DX,AL
    Step();
    Step();
    Step();
    EXPECT_EQ(guestOutput, "Q");
}

TEST_F(HighOpsTest, StiFromClearRunsOneMoreInstructionBeforeAPendingInterrupt) {
    SetVector(0x08, kHandler, 0x0080);
    LoadCode({0xFB, 0x40, 0x40});  // STI; INC AX; INC AX
    cpu.EFLAGS &= ~Flag::kIF;
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    cpu.interruptDelay = 5;  // a delay that a device asked for is cancelled
    Step();
    EXPECT_EQ(cpu.EFLAGS & Flag::kIF, Flag::kIF);
    Step();
    EXPECT_EQ(cpu.AX(), 1);
    Step();
    EXPECT_EQ(cpu.CS.selector, kHandler);
    EXPECT_EQ(StackWord(0), kCodeOffset + 2u);
    EXPECT_EQ(cpu.AX(), 1);
    LoadCode({0xFA});  // CLI
    Step();
    EXPECT_EQ(cpu.EFLAGS & Flag::kIF, 0u);
}

TEST_F(HighOpsTest, StiThenCliTakesNoInterruptBetweenThem) {
    SetVector(0x08, kHandler, 0x0080);
    LoadCode({0xFB, 0xFA, 0x40});  // STI; CLI; INC AX
    cpu.EFLAGS &= ~Flag::kIF;
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    Step();
    Step();
    Step();
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.EFLAGS & Flag::kIF, 0u);
}

TEST_F(HighOpsTest, StiWithInterruptsAlreadyOnOpensNoWindow) {
    SetVector(0x08, kHandler, 0x0080);
    LoadCode({0xFB, 0x40});  // STI; INC AX
    cpu.EFLAGS |= Flag::kIF;
    Step();
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    Step();
    EXPECT_EQ(cpu.CS.selector, kHandler);
    EXPECT_EQ(cpu.AX(), 0);
}

TEST_F(HighOpsTest, MovSsHoldsOffAnInterruptForOneInstruction) {
    SetVector(0x08, kHandler, 0x0080);
    LoadCode({0x8E, 0xD0, 0x40, 0x40});  // MOV SS,AX; INC AX; INC AX
    cpu.EAX = 0x2000;
    Step();
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    Step();
    EXPECT_EQ(cpu.AX(), 0x2001);
    Step();
    EXPECT_EQ(cpu.CS.selector, kHandler);
}

TEST_F(HighOpsTest, LesAndLdsAndXlat) {
    PokeWord(cpu.DS.base + 0x10, 0x1234);
    PokeWord(cpu.DS.base + 0x12, 0x5000);
    LoadCode({0xC4, 0x3F, 0xC5, 0x37, 0xD7});  // LES DI,[BX]; LDS SI,[BX]; XLAT
    cpu.EBX = 0x10;
    Step();
    EXPECT_EQ(cpu.DI(), 0x1234);
    EXPECT_EQ(cpu.ES.selector, 0x5000);
    EXPECT_EQ(cpu.ES.base, 0x50000u);
    Step();
    EXPECT_EQ(cpu.SI(), 0x1234);
    EXPECT_EQ(cpu.DS.base, 0x50000u);
    // XLAT: (BX + AL) wraps within the segment.
    PokeByte(0x50000, 0x77);
    cpu.EBX = 0xFFFF;
    cpu.EAX = 0x01;
    Step();
    EXPECT_EQ(cpu.AL(), 0x77);
    LoadCode({0xC4, 0xC0});  // LES AX,AX
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

TEST_F(HighOpsTest, RealModeFarCallReturnAndJump) {
    // CALL FAR 2345:0010 with SP = 0: the frame wraps, the upper half of ESP stays.
    LoadCode({0x9A, 0x10, 0x00, 0x45, 0x23});
    cpu.ESP = 0x77770000u;
    Step();
    EXPECT_EQ(cpu.CS.selector, 0x2345);
    EXPECT_EQ(cpu.CS.base, 0x23450u);
    EXPECT_EQ(cpu.EIP, 0x0010u);
    EXPECT_EQ(cpu.ESP, 0x7777FFFCu);
    EXPECT_EQ(StackWord(0), kCodeOffset + 5);
    EXPECT_EQ(StackWord(1), kCodeSegment);
    // RETF 4 releases four more bytes.
    PokeByte(Linear(0x2345, 0x10), 0xCA);
    PokeWord(Linear(0x2345, 0x11), 0x0004);
    Step();
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 5u);
    EXPECT_EQ(cpu.ESP, 0x77770004u);
    // JMP FAR [BX] through memory.
    PokeWord(cpu.DS.base + 0x20, 0x0030);
    PokeWord(cpu.DS.base + 0x22, 0x4000);
    LoadCode({0xFF, 0x2F});
    cpu.EBX = 0x20;
    Step();
    EXPECT_EQ(cpu.CS.selector, 0x4000);
    EXPECT_EQ(cpu.EIP, 0x0030u);
    // CALL FAR AX raises #UD.
    LoadSegment(cpu.SS, 0x2000);
    cpu.ESP = 0;
    LoadCode({0xFF, 0xD8});
    Step();
    EXPECT_TRUE(Raised(Vector::kUD));
}

TEST_F(HighOpsTest, LoopCostsTakenAndNotTaken) {
    LoadCode({0xE2, 0xFE});  // LOOP $
    cpu.ECX = 2;
    EXPECT_EQ(Step(), 18);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(Step(), 5);
    EXPECT_EQ(cpu.CX(), 0);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    LoadCode({0xE2, 0xFE});
    cpu.ECX = 0;  // counts through FFFFh
    Step();
    EXPECT_EQ(cpu.CX(), 0xFFFF);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
}

TEST_F(HighOpsTest, EscapesDecodeTheirOperandAndWaitDoesNothing) {
    // FLD dword [BX+SI+1234h]; WAIT
    LoadCode({0xD9, 0x80, 0x34, 0x12, 0x9B});
    Step();
    EXPECT_EQ(cpu.EIP, kCodeOffset + 4u);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    Step();
    EXPECT_EQ(cpu.EIP, kCodeOffset + 5u);
}

}  // namespace
}  // namespace emu
