// SPDX-License-Identifier: GPL-2.0-or-later
// The execute loop on the processor bench: costs, one instruction per Execute(0), hardware
// interrupt acceptance and its delay, the single-step trap, POP SS, the opcodes the 8086 class
// runs as others, abandoned instructions, and real-mode delivery with its hook stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "processor_bench.h"

namespace emu {
namespace {

class ExecuteTest : public test::ProcessorBench {};

constexpr uint16_t kHandlerSegment = 0x0050;

TEST_F(ExecuteTest, AddToMemoryCostsItsTableRowPlusTheAddressCost) {
    // ADD [BX+SI+4],AX: 24 + 7 (displacement) + 8 (two registers) on the I8088.
    LoadCode({0x01, 0x40, 0x04});
    cpu.EBX = 0x0010;
    cpu.ESI = 0x0020;
    cpu.EAX = 0x1234;
    PokeWord(cpu.DS.base + 0x34, 0x1111);
    EXPECT_EQ(Step(), 39);
    EXPECT_EQ(PeekWord(cpu.DS.base + 0x34), 0x2345);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
    EXPECT_EQ(cpu.GetCycleCount(), 39u);
}

class ExecuteI8086Test : public test::ProcessorBench {
protected:
    void SetUp() override { Start(X86Cpu8086::kModelI8086); }
};

TEST_F(ExecuteI8086Test, AddCosts) {
    // ADD [BX+SI+4],AX: 16 + 6 + 7; ADD AX,[BX]: 9 + 6.
    LoadCode({0x01, 0x40, 0x04, 0x03, 0x07});
    EXPECT_EQ(Step(), 29);
    EXPECT_EQ(Step(), 15);
}

// A load of CS takes its default operand size to the next instruction, whether it happens between
// slices or inside an instruction of the running slice (here a host routine reached by F1h that
// makes CS a 32-bit segment, under a 386-class model code): MOV EAX,imm32 then takes its four
// immediate bytes. The loop tests no mark at the boundary; the load's finish request resets the
// decode state after the instruction.
TEST_F(ExecuteTest, ACodeSegmentLoadSetsTheOperandSizeOfTheNextInstruction) {
    struct BigCode {
        static bool Call(void*, uint32_t, uint32_t, uint32_t, CpuInterface* cpu, uint64_t* cycles) {
            auto* x = static_cast<X86CpuBase*>(cpu);
            x->CS.flags |= SegmentFlag::kBig;
            x->SettleSegmentNumber(&x->CS);
            *cycles = 0;
            return true;
        }
    };
    cpu.modelCode = 0x3000;
    ASSERT_TRUE(interrupts.SetVectorHook(0x13, nullptr, &BigCode::Call));
    for (const bool insideTheSlice : {false, true}) {
        SCOPED_TRACE(insideTheSlice ? "inside the slice" : "between slices");
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EAX = 0;
        // NOP with a 16-bit code segment, then (F1h 13h in the same slice) MOV EAX,12345678h.
        const std::vector<uint8_t> mov = {0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4};
        std::vector<uint8_t> code = {0x90};
        if (insideTheSlice) {
            code.insert(code.end(), {0xF1, 0x13});
        }
        code.insert(code.end(), mov.begin(), mov.end());
        LoadCode(code);
        cpu.CS.flags &= ~SegmentFlag::kBig;
        cpu.SettleSegmentNumber(&cpu.CS);
        Step();
        if (insideTheSlice) {
            cpu.Execute(200);
        } else {
            cpu.CS.flags |= SegmentFlag::kBig;
            cpu.SettleSegmentNumber(&cpu.CS);
            Step();
        }
        EXPECT_EQ(cpu.EAX, 0x12345678u);
        EXPECT_GE(cpu.EIP, kCodeOffset + code.size() - 1);
        EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    }
}

// A reset requested inside a slice lets the slice go on at F000:FFF0, with the decode state of
// power-on: a 16-bit MOV AX,imm16 there, though the code segment before it was a 32-bit one.
TEST_F(ExecuteTest, AResetInsideTheSliceDecodesTheNextInstructionAsAtPowerOn) {
    struct ResetRoutine {
        static bool Call(void*, uint32_t, uint32_t, uint32_t, CpuInterface* cpu, uint64_t* cycles) {
            static_cast<X86CpuBase*>(cpu)->Reset();
            *cycles = 0;
            return true;
        }
    };
    ASSERT_TRUE(interrupts.SetVectorHook(0x13, nullptr, &ResetRoutine::Call));
    const std::vector<uint8_t> atReset = {0xB8, 0x78, 0x56, 0xF4, 0xF4, 0xF4};
    std::memcpy(map.RamBase() + 0xFFFF0, atReset.data(), atReset.size());
    LoadCode({0x90, 0xF1, 0x13});
    Step();
    cpu.CS.flags |= SegmentFlag::kBig;
    cpu.SettleSegmentNumber(&cpu.CS);
    cpu.EAX = 0;
    cpu.Execute(200);
    EXPECT_EQ(cpu.CS.selector, 0xF000);
    EXPECT_EQ(cpu.EAX, 0x5678u);
    EXPECT_EQ(cpu.EIP, 0xFFF3u);  // the HLT
}

// An instruction whose port or memory write switches the page it runs from (an expanded-memory
// board paging in an overlay): the rest of the slice fetches from what the page shows now, not
// from the code page the loop had cached.
TEST_F(ExecuteTest, AnInstructionThatSwitchesItsOwnCodePageGoesOnWithTheNewCode) {
    constexpr uint32_t kCodePage = (kCodeSegment * 16u + kCodeOffset) >> 10;
    constexpr uint32_t kOtherPage = 0x80;  // 20000h
    struct Switch {
        MemoryMap* map;
        uint8_t* buffer;  // null: remap the page's reads to kOtherPage
        static bool Write(void* context, uint32_t, uint32_t, const void*) {
            const auto* s = static_cast<const Switch*>(context);
            if (s->buffer != nullptr) {
                s->map->MapBuffer(kCodePage, 1, s->buffer);
            } else {
                s->map->RemapRead(kCodePage, kOtherPage, 1);
            }
            return true;
        }
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> trigger;
        bool remap;
    };
    const Case cases[] = {
        {"OUT 0E0h,AL, buffer mapped over the page", {0xE6, 0xE0}, false},
        {"OUT 0E0h,AL, page remapped", {0xE6, 0xE0}, true},
        {"MOV [0],AL on a device page, buffer mapped over the page", {0xA2, 0x00, 0x00}, false},
        {"MOV [0],AL on a device page, page remapped", {0xA2, 0x00, 0x00}, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Start(X86Cpu8086::kModelI8088);
        std::vector<uint8_t> buffer(1024, 0x90);
        // The old page goes on with INC BX x4, the new one with INC CX x4; both then halt.
        std::vector<uint8_t> code = t.trigger;
        code.insert(code.end(), {0x43, 0x43, 0x43, 0x43, 0xF4});
        LoadCode(code);
        uint8_t* next = t.remap ? map.RamBase() + kOtherPage * 1024 : buffer.data();
        const uint32_t at = (kCodeOffset + t.trigger.size()) & 0x3FF;
        std::memset(next + at, 0x41, 4);
        next[at + 4] = 0xF4;
        Switch s{&map, t.remap ? nullptr : buffer.data()};
        ports.SetWriteHandler(0xE0, &s, &Switch::Write);
        map.SetWriteHandler(cpu.DS.base >> 10, 1, &s, &Switch::Write, false);
        cpu.EBX = 0;
        cpu.ECX = 0;
        cpu.Execute(300);
        EXPECT_EQ(cpu.BX(), 0);
        EXPECT_EQ(cpu.CX(), 4);
    }
}

TEST_F(ExecuteTest, ExecuteZeroRunsExactlyOneInstruction) {
    LoadCode({0x40, 0x40, 0x40});  // INC AX x3
    EXPECT_EQ(Step(), 3);
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 1u);
    // A budget runs whole instructions until it is spent; the overshoot is charged.
    EXPECT_EQ(cpu.Execute(4), 6);
    EXPECT_EQ(cpu.AX(), 3);
}

TEST_F(ExecuteTest, SegmentPrefixCostsOneAndAppliesToOneInstruction) {
    // ES: ADD AX,[BX]; ADD AX,[BX]
    LoadCode({0x26, 0x03, 0x07, 0x03, 0x07});
    PokeWord(cpu.ES.base, 0x0005);
    PokeWord(cpu.DS.base, 0x0100);
    EXPECT_EQ(Step(), 1 + 13 + 7);
    EXPECT_EQ(cpu.AX(), 0x0005);
    EXPECT_EQ(Step(), 13 + 7);
    EXPECT_EQ(cpu.AX(), 0x0105);
}

TEST_F(ExecuteTest, TakenAndNotTakenJumps) {
    // JZ +2 (not taken: 4), JNZ +1 (taken: 16) over a byte, INC AX.
    LoadCode({0x74, 0x02, 0x75, 0x01, 0x90, 0x40});
    cpu.EFLAGS &= ~Flag::kZF;
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(Step(), 16);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 5u);
}

TEST_F(ExecuteTest, JumpWrapsWithinTheSegment) {
    LoadCode({0x75, 0x20}, kCodeSegment, 0xFFEE);  // JNZ +20h with IP = FFF0h after it
    cpu.EFLAGS &= ~Flag::kZF;
    Step();
    EXPECT_EQ(cpu.EIP, 0x0010u);
}

// A request raised while the handler runs (IF clear) is taken as soon as the handler's IRET has
// returned, after one instruction of the interrupted program: the 8088 holds nothing back for
// longer, so that a short handler keeps up with a fast timer.
TEST_F(ExecuteTest, PendingInterruptIsTakenBeforeTheInstructionAndAgainOneInstructionAfterIret) {
    SetVector(0x08, kHandlerSegment, 0x0000);
    const uint8_t handler[] = {0x40, 0xCF};  // INC AX; IRET
    std::memcpy(map.RamBase() + Linear(kHandlerSegment, 0), handler, sizeof(handler));
    LoadCode(std::vector<uint8_t>(8, 0x41));  // INC CX
    controller.pending = {0x08, 0x08};
    cpu.interruptCheckRequest = true;

    EXPECT_EQ(Step(), 71);  // the delivery; the INC CX is not executed nor charged
    EXPECT_EQ(cpu.CX(), 0);
    EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x08});
    EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
    EXPECT_EQ(cpu.EIP, 0u);
    EXPECT_EQ(StackWord(0), kCodeOffset);  // IP of the instruction not executed
    EXPECT_EQ(StackWord(1), kCodeSegment);
    EXPECT_EQ(StackWord(2), 0xF202);
    EXPECT_EQ(cpu.EFLAGS & (Flag::kIF | Flag::kTF), 0u);

    Step();  // INC AX, with IF clear: the second request waits
    Step();  // IRET
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_NE(cpu.EFLAGS & Flag::kIF, 0u);
    EXPECT_EQ(controller.taken.size(), 1u);
    EXPECT_EQ(Step(), 3);  // one INC CX
    EXPECT_EQ(cpu.CX(), 1);
    EXPECT_EQ(Step(), 71);  // the second delivery
    EXPECT_EQ(controller.taken.size(), 2u);
    EXPECT_EQ(cpu.CX(), 1);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1u);
}

// A delay that a device asks for (the drive's write-through) or that a saved state brings holds a
// request back at that many boundaries with IF set and a request raised, and is then spent: the
// request is taken at the next one. A boundary with IF clear leaves it as it is.
TEST_F(ExecuteTest, AnInterruptDelayCountsDownAndThenLetsTheRequestIn) {
    struct DelayCase {
        const char* from;
        int32_t delay;
        bool throughState;
    };
    for (const DelayCase& c : {DelayCase{"device", 1, false}, DelayCase{"device", 3, false},
                               DelayCase{"saved state", 20, true}}) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.delay));
        SetKnownState();
        controller.taken.clear();
        SetVector(0x08, kHandlerSegment, 0x0000);
        LoadCode(std::vector<uint8_t>(32, 0x41));  // INC CX
        cpu.ECX = 0;
        cpu.interruptDelay = 0;
        if (c.throughState) {
            cpu.interruptDelay = c.delay;
            common::MemoryStream stream;
            stream.Create(0, 8192);
            {
                common::StateBlock block(&stream);
                ASSERT_TRUE(cpu.SaveState(block));
            }
            cpu.PowerOnRegisters();
            ASSERT_EQ(cpu.interruptDelay, 0);
            stream.Seek(0);
            common::StateBlock block(&stream);
            common::NarrowString context;
            ASSERT_TRUE(cpu.LoadState(block, context));
            ASSERT_EQ(cpu.interruptDelay, c.delay);
        } else {
            cpu.DelayInterrupts(c.delay);
        }
        controller.pending = {0x08};
        cpu.interruptCheckRequest = true;

        cpu.EFLAGS &= ~Flag::kIF;
        EXPECT_EQ(Step(), 3);
        EXPECT_EQ(cpu.interruptDelay, c.delay) << "IF clear";
        cpu.EFLAGS |= Flag::kIF;
        for (int32_t i = 0; i < c.delay; ++i) {
            EXPECT_EQ(Step(), 3) << "boundary " << i + 1;
        }
        EXPECT_EQ(cpu.CX(), c.delay + 1);
        EXPECT_TRUE(controller.taken.empty());
        EXPECT_EQ(Step(), 71);
        EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x08});
        EXPECT_EQ(StackWord(0), kCodeOffset + c.delay + 1u);
    }
}

// An instruction that a break abandons (the debugger's break on a port write, here its first
// OUT) runs again before a pending request is taken, as it would have run on: its boundary held
// the request back, by the shadow of MOV SS, of STI or of the last delivery. Taken first, the
// request would come between the two instructions that the shadow keeps together, and on the
// handler's return the same break would stop the instruction again before it had ever run.
TEST_F(ExecuteTest, AnInstructionThatABreakAbandonsRunsBeforeAPendingRequest) {
    struct BreakPort {
        X86CpuBase* cpu = nullptr;
        int breaks = 0;
        int writes = 0;
        static bool Write(void* context, uint32_t, uint32_t, const void*) {
            auto* self = static_cast<BreakPort*>(context);
            if (self->breaks == 0 && self->cpu->AbortInstruction()) {
                ++self->breaks;
                return true;
            }
            ++self->writes;
            return true;
        }
    };
    struct AbandonCase {
        const char* shadow;
        std::vector<uint8_t> code;  // ends in OUT 0E0h,AL
        int32_t stepsBefore;        // the passes before the OUT: instructions and deliveries
        int32_t raisedAfter;        // the passes before the requests are raised
        bool ifClear;
        std::vector<uint8_t> pending;
    };
    const AbandonCase cases[] = {
        {"MOV SS", {0x8E, 0xD0, 0xE6, 0xE0}, 1, 1, false, {0x08}},  // MOV SS,AX; OUT
        {"STI", {0xFB, 0xE6, 0xE0}, 1, 0, true, {0x08}},            // STI; OUT
        {"delivery", {0xE6, 0xE0}, 2, 0, false, {0x08, 0x08}},      // (INT 08h; IRET); OUT
    };
    for (const AbandonCase& c : cases) {
        SCOPED_TRACE(c.shadow);
        SetKnownState();
        controller.taken.clear();
        BreakPort port;
        port.cpu = &cpu;
        ports.SetWriteHandler(0xE0, &port, &BreakPort::Write);
        SetVector(0x08, kHandlerSegment, 0x0000);
        PokeWord(Linear(kHandlerSegment, 0), 0x00CF);  // IRET
        LoadCode(c.code);
        const uint32_t out = kCodeOffset + static_cast<uint32_t>(c.code.size()) - 2;
        cpu.EAX = 0x2000;  // MOV SS,AX keeps the bench's stack
        if (c.ifClear) {
            cpu.EFLAGS &= ~Flag::kIF;
        }
        const auto raise = [&] {
            controller.pending = c.pending;
            cpu.interruptCheckRequest = true;
        };
        for (int32_t i = 0; i < c.stepsBefore; ++i) {
            if (i == c.raisedAfter) {
                raise();
            }
            Step();
        }
        if (c.raisedAfter == c.stepsBefore) {
            raise();
        }
        ASSERT_EQ(cpu.EIP, out);
        Step();  // the OUT, abandoned by the break
        EXPECT_EQ(port.breaks, 1);
        EXPECT_EQ(port.writes, 0);
        EXPECT_EQ(cpu.EIP, out);
        const size_t taken = controller.taken.size();

        Step();  // the machine goes on: the OUT runs
        EXPECT_EQ(port.writes, 1);
        EXPECT_EQ(cpu.EIP, out + 2);
        EXPECT_EQ(controller.taken.size(), taken);
        EXPECT_EQ(Step(), 71);  // and then the request is taken
        EXPECT_EQ(controller.taken.size(), taken + 1);
        EXPECT_EQ(StackWord(0), out + 2);
    }
}

// With IF clear the boundary of an instruction that a break abandons could take no request, and
// the rewound instruction leaves nothing behind that holds one back later: the instruction that
// sets IF again (POPF, IRET) is followed by the request at once, as without the break.
TEST_F(ExecuteTest, AnInstructionAbandonedWithInterruptsOffHoldsNoRequestBackLater) {
    struct BreakOnce {
        X86CpuBase* cpu = nullptr;
        int breaks = 0;
        static bool Write(void* context, uint32_t, uint32_t, const void*) {
            auto* self = static_cast<BreakOnce*>(context);
            if (self->breaks == 0 && self->cpu->AbortInstruction()) {
                ++self->breaks;
            }
            return true;
        }
    };
    struct SetsIf {
        const char* name;
        std::vector<uint8_t> code;    // OUT 0E0h,AL, then the instruction that sets IF
        std::vector<uint16_t> stack;  // what that instruction pops, top first
    };
    const uint16_t after = kCodeOffset + 3;
    const SetsIf cases[] = {
        {"POPF", {0xE6, 0xE0, 0x9D, 0x40, 0x40}, {0xF202}},
        {"IRET", {0xE6, 0xE0, 0xCF, 0x40, 0x40}, {after, kCodeSegment, 0xF202}},
    };
    for (const SetsIf& c : cases) {
        SCOPED_TRACE(c.name);
        SetKnownState();
        controller.taken.clear();
        BreakOnce port;
        port.cpu = &cpu;
        ports.SetWriteHandler(0xE0, &port, &BreakOnce::Write);
        SetVector(0x08, kHandlerSegment, 0x0000);
        LoadCode(c.code);
        cpu.ESP = static_cast<uint32_t>(0x10000 - 2 * c.stack.size());
        for (size_t i = 0; i < c.stack.size(); ++i) {
            PokeWord(cpu.SS.base + cpu.ESP + 2 * static_cast<uint32_t>(i), c.stack[i]);
        }
        cpu.EAX = 0;
        cpu.EFLAGS &= ~Flag::kIF;
        controller.pending = {0x08};
        cpu.interruptCheckRequest = true;

        Step();  // the OUT, abandoned by the break
        ASSERT_EQ(port.breaks, 1);
        ASSERT_EQ(cpu.EIP, kCodeOffset);
        Step();  // the OUT runs
        Step();  // IF set again
        ASSERT_EQ(cpu.EIP, after);
        EXPECT_EQ(Step(), 71);
        EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x08});
        EXPECT_EQ(StackWord(0), after);
        EXPECT_EQ(cpu.AX(), 0);
    }
}

TEST_F(ExecuteTest, InterruptWaitsWhileIfIsClear) {
    SetVector(0x08, kHandlerSegment, 0);
    LoadCode({0x40, 0x40});
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    cpu.EFLAGS &= ~Flag::kIF;
    EXPECT_EQ(Step(), 3);
    EXPECT_TRUE(controller.taken.empty());
    cpu.EFLAGS |= Flag::kIF;
    EXPECT_EQ(Step(), 71);
    EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x08});
}

TEST_F(ExecuteTest, HardwareInterruptTraceLine) {
    SetVector(0x08, kHandlerSegment, 0);
    LoadCode({0x40});
    cpu.traceHardwareInterrupt[0x08] = 1;
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    Step();
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"[CPU] INT 8h at [1000:100] (hardware)"});
}

TEST_F(ExecuteTest, BreakOnAHardwareInterruptLeavesItPending) {
    SetVector(0x08, kHandlerSegment, 0);
    LoadCode({0x40});
    cpu.breakHardwareInterrupt[0x08] = 1;
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    // The machine's break hook takes the break and ends the slice.
    machine.hook = [this](bool* request, bool*) {
        cpu.EndTimeSlice();
        return *request;
    };
    Step();
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(cpu.AX(), 0);
    EXPECT_TRUE(controller.taken.empty());
    EXPECT_EQ(controller.pending.size(), 1u);
    // Without the break the next slice takes it.
    cpu.breakHardwareInterrupt[0x08] = 0;
    EXPECT_EQ(Step(), 71);
    EXPECT_EQ(controller.taken, std::vector<uint8_t>{0x08});
}

TEST_F(ExecuteTest, InterruptOnHaltReturnsAfterTheHalt) {
    SetVector(0x08, kHandlerSegment, 0);
    LoadCode({0xF4, 0x40});
    Step();
    EXPECT_EQ(cpu.EIP, kCodeOffset) << "HLT spins on itself";
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    EXPECT_EQ(Step(), 71);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1);
}

// A HLT behind prefixes halts like a bare one, and an interrupt ends the halt: its handler
// returns after the HLT, where the program goes on (also when the HLT ends its segment).
TEST_F(ExecuteTest, AnInterruptEndsAHaltBehindPrefixes) {
    struct Case {
        std::vector<uint8_t> prefixes;
        uint16_t offset;
    };
    const Case cases[] = {
        {{}, kCodeOffset},           {{0x2E}, kCodeOffset},       {{0xF3}, kCodeOffset},
        {{0xF0}, kCodeOffset},       {{0x26, 0x3E}, kCodeOffset}, {{0xF2, 0x36}, 0xFFFD},
        {{0x2E}, 0xFFFE},
    };
    SetVector(0x08, kHandlerSegment, 0);
    map.RamBase()[Linear(kHandlerSegment, 0)] = 0xCF;  // IRET
    for (const int32_t model : {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086}) {
        ASSERT_TRUE(cpu.SetModel(model));
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << model << ", " << c.prefixes.size()
                                            << " prefixes at " << std::hex << c.offset);
            SetKnownState();
            std::vector<uint8_t> code = c.prefixes;
            code.push_back(0xF4);  // HLT
            LoadCode(code, kCodeSegment, c.offset);
            const auto after = static_cast<uint16_t>(c.offset + code.size());
            map.RamBase()[Linear(kCodeSegment, after)] = 0x40;  // INC AX
            cpu.EAX = 0;
            for (int i = 0; i < 3; ++i) {
                Step();
            }
            EXPECT_EQ(cpu.AX(), 0) << "the halt holds";
            // Halted at the HLT byte itself, an offset inside the segment.
            EXPECT_EQ(cpu.EIP, static_cast<uint16_t>(after - 1));
            controller.pending = {0x08};
            cpu.interruptCheckRequest = true;
            Step();
            ASSERT_EQ(cpu.CS.selector, kHandlerSegment);
            EXPECT_EQ(StackWord(0), after);
            Step();  // IRET
            Step();  // INC AX
            EXPECT_EQ(cpu.AX(), 1);
            EXPECT_EQ(cpu.EIP, after + 1u);
        }
    }
}

TEST_F(ExecuteTest, SingleStepTrapReportsTheNextInstruction) {
    SetVector(0x01, kHandlerSegment, 0x0010);
    LoadCode({0x40, 0x40});
    cpu.EFLAGS |= Flag::kTF;
    // INC AX (3) and the trap's delivery (71).
    EXPECT_EQ(Step(), 3 + 71);
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
    EXPECT_EQ(cpu.EIP, 0x0010u);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1);
    EXPECT_EQ(StackWord(2) & Flag::kTF, Flag::kTF);
    EXPECT_EQ(cpu.EFLAGS & Flag::kTF, 0u);
}

// A break on the single-step trap (the machine's break hook abandons the instruction, as the
// debugger's does) stops after the traced instruction, which has completed and is not run again;
// going on takes the trap first.
TEST_F(ExecuteTest, ABreakOnTheSingleStepTrapStopsAfterTheInstructionOnce) {
    SetVector(0x01, kHandlerSegment, 0x0010);
    LoadCode({0x40, 0x40});  // INC AX
    cpu.EFLAGS |= Flag::kTF;
    cpu.breakException[Vector::kDB] = 1;
    int breaks = 0;
    machine.hook = [&](bool* request, bool*) {
        ++breaks;
        cpu.AbortInstruction();
        return *request;
    };
    Step();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 1);
    EXPECT_EQ(cpu.exceptionVector, Vector::kDB);

    cpu.breakException[Vector::kDB] = 0;
    Step();
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
    EXPECT_EQ(cpu.EIP, 0x0010u);
    EXPECT_EQ(StackWord(0), kCodeOffset + 1);
    EXPECT_EQ(breaks, 1);
}

TEST_F(ExecuteTest, PopSsHoldsOffTheTrapAndTheInterrupt) {
    SetVector(0x01, kHandlerSegment, 0x0010);
    SetVector(0x08, kHandlerSegment, 0x0020);
    PokeWord(cpu.SS.base, 0x2000);
    LoadCode({0x17, 0x40, 0x40});  // POP SS; INC AX; INC AX
    cpu.EFLAGS |= Flag::kTF;
    // POP SS: no trap after it.
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    // An interrupt requested now waits: INC AX executes (the shadow), then traps.
    controller.pending = {0x08};
    cpu.interruptCheckRequest = true;
    EXPECT_EQ(Step(), 3 + 71);
    EXPECT_EQ(cpu.AX(), 1);
    EXPECT_EQ(cpu.EIP, 0x0010u);
    EXPECT_TRUE(controller.taken.empty());
}

// MOV SS holds off the single-step trap as POP SS does, on every model: the trap would otherwise
// run its handler on the new stack segment with the old stack pointer. The next instruction traps.
TEST_F(ExecuteTest, MovSsHoldsOffTheTrapOnEveryModel) {
    SetVector(0x01, kHandlerSegment, 0x0010);
    for (const uint32_t model : {0x0000u, 0x2000u, 0x3000u, 0x4000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "model " << model);
        cpu.modelCode = model;
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        LoadCode({0x8E, 0xD0, 0x40, 0x40});  // MOV SS,AX; INC AX; INC AX
        cpu.EAX = 0x3000;
        cpu.EFLAGS |= Flag::kTF;
        Step();
        EXPECT_EQ(cpu.CS.selector, kCodeSegment);
        EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
        EXPECT_EQ(cpu.SS.selector, 0x3000);
        Step();
        EXPECT_EQ(cpu.AX(), 0x3001);
        EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
        EXPECT_EQ(cpu.EIP, 0x0010u);
        EXPECT_EQ(StackWord(0), kCodeOffset + 3);
        cpu.EFLAGS &= ~Flag::kTF;
    }
}

// On the 8086 class a load of any segment register (MOV Sreg, POP Sreg) holds off the single-step
// trap after it and a hardware interrupt before the next instruction, as a load of SS does on
// every model; from the 286 class on the other segment registers do not.
TEST_F(ExecuteTest, SegmentLoadsHoldOffTheTrapAndTheInterruptOnThe8086Class) {
    SetVector(0x01, kHandlerSegment, 0x0010);
    SetVector(0x08, kHandlerSegment, 0x0020);
    const std::vector<uint8_t> loads[] = {
        {0x8E, 0xC0},  // MOV ES,AX
        {0x8E, 0xD8},  // MOV DS,AX
        {0x07},        // POP ES
        {0x1F},        // POP DS
    };
    for (const uint32_t model : {0x0000u, 0x2000u}) {
        for (const std::vector<uint8_t>& load : loads) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "model " << model << " opcode " << int{load[0]});
            cpu.modelCode = model;
            LoadSegment(cpu.SS, 0x2000);
            cpu.ESP = 0;
            PokeWord(cpu.SS.base, 0x3000);
            std::vector<uint8_t> code = load;
            code.insert(code.end(), {0x40, 0x40});  // INC AX; INC AX
            LoadCode(code);
            cpu.EAX = 0x3000;
            cpu.EFLAGS |= Flag::kTF;
            Step();
            if (model != 0) {
                // The trap follows the load.
                EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
                EXPECT_EQ(cpu.EIP, 0x0010u);
                continue;
            }
            EXPECT_EQ(cpu.CS.selector, kCodeSegment);
            // An interrupt requested now waits: INC AX executes, then the trap is taken.
            controller.pending = {0x08};
            cpu.interruptCheckRequest = true;
            Step();
            EXPECT_EQ(cpu.AX(), 0x3001);
            EXPECT_EQ(cpu.EIP, 0x0010u);
            EXPECT_TRUE(controller.taken.empty());
            controller.pending.clear();
        }
    }
}

// Any vector on top of the pending stack counts, also one beyond the raisers' range (a saved
// state may hold one): 1000 only ends the slice, a larger vector is delivered by its low byte.
// An entry found pending as a slice starts is taken at that boundary, before the instruction at
// CS:IP runs (so no single-step trap follows it either).
TEST_F(ExecuteTest, VectorsBeyondTheRaisersRangeAreTakenBeforeTheNextInstruction) {
    struct Case {
        int32_t vector;
        bool delivered;
    };
    for (const Case& c : {Case{Vector::kDiscard, false}, Case{0x258, true}}) {
        SCOPED_TRACE(testing::Message() << "vector " << c.vector);
        SetVector(0x58, kHandlerSegment, 0x0030);
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.EAX = 0;
        cpu.EFLAGS |= Flag::kTF;
        LoadCode({0x40, 0x40, 0x40});  // INC AX x3
        cpu.exceptionStack[0] = {c.vector, -1};
        cpu.exceptionCount = 1;
        cpu.RefreshPendingException();
        // The entry alone: the vector-table cost for a delivery, no cycles (counted as 1) for 1000.
        EXPECT_EQ(cpu.Execute(1000), c.delivered ? 71 : 1);
        EXPECT_EQ(cpu.AX(), 0);
        EXPECT_EQ(cpu.exceptionCount, 0u);
        EXPECT_EQ(cpu.exceptionVector, -1);
        if (c.delivered) {
            EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
            EXPECT_EQ(cpu.EIP, 0x0030u);
            EXPECT_EQ(StackWord(0), kCodeOffset);
        } else {
            EXPECT_EQ(cpu.CS.selector, kCodeSegment);
            EXPECT_EQ(cpu.EIP, kCodeOffset);
            EXPECT_EQ(cpu.SP(), 0);
        }
        cpu.EFLAGS &= ~Flag::kTF;
    }
}

// The 8086 class has no invalid opcode: its silicon reads only some bits of these opcodes and runs
// each as its twin, at the twin's cost: 60h-6Fh as the short jumps 70h-7Fh (64h-67h after a
// prefix too), C0h and C1h as RET imm16 and RET, C8h and C9h as RETF imm16 and RETF, FFh /7 as
// PUSH r/m, and the segment numbers 4-7 of MOV as ES, CS, SS and DS.
TEST_F(ExecuteTest, OpcodesThe8086ClassDecodesInPartRunAsTheirTwins) {
    struct Outcome {
        uint16_t cs, ds, es, ss, ax;
        uint32_t eip, esp;
        uint16_t top, stored;
        int32_t cycles;
        bool operator==(const Outcome&) const = default;
    };
    cpu.traceException[Vector::kUD] = 1;
    auto run = [&](const std::vector<uint8_t>& bytes) {
        LoadSegment(cpu.SS, 0x2000);
        LoadSegment(cpu.DS, 0x3000);
        LoadSegment(cpu.ES, 0x3000);
        cpu.ESP = 0xFFF0;
        PokeWord(cpu.SS.base + 0xFFF0, 0x0200);  // a return offset
        PokeWord(cpu.SS.base + 0xFFF2, 0x1100);  // and segment
        PokeWord(cpu.DS.base + 0x0010, 0x5678);
        PokeWord(cpu.DS.base + 0x0020, 0);
        cpu.EAX = 0x4000;
        cpu.EBX = 0x0010;
        cpu.EFLAGS = 0x0002;  // O, B, Z, S, P not taken; L not taken, as SF = OF
        LoadCode(bytes);
        const int32_t cycles = Step();
        return Outcome{cpu.CS.selector, cpu.DS.selector, cpu.ES.selector,
                       cpu.SS.selector, cpu.AX(),        cpu.EIP,
                       cpu.ESP,         StackWord(0),    PeekWord(cpu.DS.base + 0x20),
                       cycles};
    };
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> twins = {
        {{0xC0, 0x04, 0x00}, {0xC2, 0x04, 0x00}},  // RET 4
        {{0xC1}, {0xC3}},                          // RET
        {{0xC8, 0x02, 0x00}, {0xCA, 0x02, 0x00}},  // RETF 2
        {{0xC9}, {0xCB}},                          // RETF
        {{0xF0, 0xC1}, {0xF0, 0xC3}},              // LOCK RET
        {{0xFF, 0x3F}, {0xFF, 0x37}},              // PUSH [BX]
        {{0xFF, 0xF8}, {0xFF, 0xF0}},              // PUSH AX
        {{0x8E, 0xE0}, {0x8E, 0xC0}},              // MOV ES,AX
        {{0x8E, 0xF0}, {0x8E, 0xD0}},              // MOV SS,AX
        {{0x8E, 0xF8}, {0x8E, 0xD8}},              // MOV DS,AX
        {{0x8C, 0xE0}, {0x8C, 0xC0}},              // MOV AX,ES
        {{0x8C, 0xEE, 0x20, 0x00}, {0x8C, 0xCE, 0x20, 0x00}},  // MOV [0020h],CS
        {{0x8C, 0xF0}, {0x8C, 0xD0}},              // MOV AX,SS
        {{0x8C, 0xFE, 0x20, 0x00}, {0x8C, 0xDE, 0x20, 0x00}},  // MOV [0020h],DS
        {{0x2E, 0x64, 0x10}, {0x2E, 0x74, 0x10}},  // CS: JZ
        {{0x26, 0x67, 0x10}, {0x26, 0x77, 0x10}},  // ES: JA
    };
    for (uint8_t op = 0x60; op <= 0x6F; ++op) {
        twins.push_back({{op, 0x10}, {static_cast<uint8_t>(op + 0x10), 0x10}});
    }
    for (const int32_t model : {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086}) {
        ASSERT_TRUE(cpu.SetModel(model));
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        for (const auto& [bytes, twin] : twins) {
            testing::Message where;
            where << "model " << model << " bytes" << std::hex;
            for (const uint8_t b : bytes) {
                where << " " << int{b};
            }
            SCOPED_TRACE(where);
            const Outcome expected = run(twin);
            EXPECT_EQ(run(bytes), expected);
            EXPECT_TRUE(TakeLines().empty());
        }
    }
}

// POP CS (0Fh) and MOV CS,r/m (8Eh /1 and /5) load CS on the 8086 class; the next instruction is
// fetched at the new CS with the IP past the loading one. POP CS costs what POP DS costs.
TEST_F(ExecuteTest, The8086ClassLoadsCsByPopAndByMove) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t cycles;
    } cases[] = {{{0x0F}, 8}, {{0x8E, 0xC8}, 2}, {{0x8E, 0xE8}, 2}};
    cpu.traceException[Vector::kUD] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{c.bytes[0]});
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0xFFFE;
        PokeWord(cpu.SS.base + 0xFFFE, 0x1100);
        cpu.EAX = 0x1100;
        cpu.ECX = 0;
        LoadCode(c.bytes);
        // INC CX at 1100:IP, where the next instruction lies after the load.
        const uint32_t next = kCodeOffset + static_cast<uint32_t>(c.bytes.size());
        map.RamBase()[Linear(0x1100, static_cast<uint16_t>(next))] = 0x41;
        EXPECT_EQ(Step(), c.cycles);
        EXPECT_EQ(cpu.CS.selector, 0x1100);
        EXPECT_EQ(cpu.CS.base, 0x11000u);
        EXPECT_EQ(cpu.EIP, next);
        EXPECT_EQ(cpu.SP(), c.bytes[0] == 0x0F ? 0 : 0xFFFE);
        Step();
        EXPECT_EQ(cpu.CX(), 1);
        EXPECT_TRUE(TakeLines().empty());
    }
}

TEST_F(ExecuteTest, LockOnlyWithAMemoryDestination) {
    SetVector(0x06, kHandlerSegment, 0x0030);
    // From the 386 class on (the 8086 class ignores LOCK): LOCK ADD [BX],AX executes; LOCK ADD
    // AX,BX (01 D8) and LOCK CMP [BX],AX raise #UD.
    cpu.modelCode = 0x3000;
    cpu.PowerOnRegisters();
    LoadSegment(cpu.DS, 0x3000);
    LoadSegment(cpu.SS, 0x2000);
    LoadCode({0xF0, 0x01, 0x07});
    cpu.EAX = 2;
    Step();
    EXPECT_EQ(PeekWord(cpu.DS.base), 2);
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0xF0, 0x01, 0xD8}, std::vector<uint8_t>{0xF0, 0x39, 0x07}}) {
        LoadCode(bytes);
        const uint16_t ax = cpu.AX();
        Step();
        EXPECT_EQ(cpu.EIP, 0x0030u);
        EXPECT_EQ(cpu.AX(), ax);
    }
}

// A device page whose write handler abandons the instruction while armed.
struct AbortingDevice {
    static bool Read(void* context, uint32_t address, uint32_t size, void* value, uint8_t) {
        auto* d = static_cast<AbortingDevice*>(context);
        std::memcpy(value, d->bytes + (address & 0x3FF), size);
        return true;
    }
    static bool Write(void* context, uint32_t address, uint32_t size, const void* value) {
        auto* d = static_cast<AbortingDevice*>(context);
        if (d->armed) {
            d->armed = false;
            d->cpu->AbortInstruction();
            return true;
        }
        std::memcpy(d->bytes + (address & 0x3FF), value, size);
        return true;
    }
    uint8_t bytes[1024] = {};
    bool armed = true;
    X86CpuBase* cpu = nullptr;
};

TEST_F(ExecuteTest, AbandonedWriteLeavesEverythingAndRunsAgainNextSlice) {
    AbortingDevice device;
    device.cpu = &cpu;
    const uint32_t page = 0x80000;
    map.SetReadHandler(page >> 10, 1, &device, &AbortingDevice::Read, false);
    map.SetWriteHandler(page >> 10, 1, &device, &AbortingDevice::Write, false);
    LoadSegment(cpu.DS, 0x8000);
    device.bytes[0] = 0x01;
    LoadCode({0x01, 0x07, 0x40});  // ADD [BX],AX; INC AX
    cpu.EAX = 0x00FF;
    const uint32_t flags = cpu.EFLAGS;

    EXPECT_EQ(cpu.Execute(1000), 1);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(cpu.AX(), 0x00FF);
    EXPECT_EQ(cpu.EFLAGS, flags);
    EXPECT_EQ(device.bytes[0], 0x01);
    EXPECT_FALSE(cpu.instructionFault);

    // The next slice runs it again.
    EXPECT_EQ(cpu.Execute(0), 24 + 7);
    EXPECT_EQ(device.bytes[0], 0x00);
    EXPECT_EQ(device.bytes[1], 0x01);
}

// The prefixes of an abandoned instruction hold for that instruction only: it runs again in the
// next slice with its prefixes, and what follows decodes as without them (a 386-class model code,
// so that 66h is a prefix). The store of each case goes to a device that abandons it once; then
// MOV DS,DX; MOV CX,[BX] would read ES after a leftover override, MOVSW would repeat after a
// leftover REP, and INT 40h would refuse a leftover LOCK.
TEST_F(ExecuteTest, PrefixesOfAnAbandonedInstructionHoldForItsRunAgainOnly) {
    struct Case {
        std::vector<uint8_t> store;
        uint32_t bytesStored;
    };
    const Case cases[] = {
        {{0x26, 0x89, 0x07}, 2},  // MOV ES:[BX],AX
        {{0x66, 0x89, 0x07}, 4},  // MOV [BX],EAX
        {{0x66, 0x66, 0x89, 0x07}, 4},
        {{0xF3, 0x89, 0x07}, 2},
        {{0xF0, 0x01, 0x07}, 2},  // LOCK ADD [BX],AX (the device holds 0)
        {{0x26, 0x66, 0xF3, 0xF0, 0x01, 0x07}, 4},
    };
    cpu.modelCode = 0x3000;
    SetVector(0x40, kHandlerSegment, 0x0040);
    SetVector(Vector::kUD, kHandlerSegment, 0x0060);
    PokeByte((uint32_t{kHandlerSegment} << 4) + 0x40, 0xF4);  // HLT
    AbortingDevice device;
    device.cpu = &cpu;
    const uint32_t page = 0x80000;
    map.SetReadHandler(page >> 10, 1, &device, &AbortingDevice::Read, false);
    map.SetWriteHandler(page >> 10, 1, &device, &AbortingDevice::Write, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first byte " << std::hex << int{c.store[0]}
                                        << ", bytes " << c.store.size());
        std::memset(device.bytes, 0, sizeof(device.bytes));
        device.armed = true;
        LoadSegment(cpu.DS, 0x8000);
        LoadSegment(cpu.ES, 0x8000);
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        std::vector<uint8_t> code = c.store;
        // MOV DS,DX; MOV CX,[BX]; MOVSW; INT 40h
        code.insert(code.end(), {0x8E, 0xDA, 0x8B, 0x0F, 0xA5, 0xCD, 0x40});
        LoadCode(code);
        cpu.EAX = 0x87654321u;
        cpu.EBX = 0x0020;
        cpu.EDX = 0x3000;
        cpu.ESI = 0;
        cpu.EDI = 0x0100;
        PokeWord(0x30000 + 0x20, 0x1111);

        cpu.Execute(1000);
        EXPECT_FALSE(device.armed);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        cpu.Execute(2000);
        EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
        EXPECT_EQ(cpu.EIP, 0x0040u);
        uint32_t stored = 0;
        std::memcpy(&stored, device.bytes + 0x20, 4);
        EXPECT_EQ(stored, c.bytesStored == 4 ? 0x87654321u : 0x4321u);
        EXPECT_EQ(cpu.ECX, 0x1111u);
        EXPECT_EQ(cpu.ESI, 2u);
        EXPECT_EQ(cpu.EDI, 0x0102u);
    }
}

TEST_F(ExecuteTest, ExceptionThroughAHookTakesNoFrame) {
    struct Hook {
        static bool Call(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface*,
                         uint64_t* cycles) {
            static_cast<std::vector<uint32_t>*>(context)->push_back(vector);
            *cycles = 5;
            return true;
        }
    };
    std::vector<uint32_t> calls;
    interrupts.SetVectorHook2(0x06, &calls, &Hook::Call);
    LoadCode({0x8D, 0xC0});  // LEA AX,AX: no memory operand
    EXPECT_EQ(Step(), 1 + 5 + 71);
    EXPECT_EQ(calls, std::vector<uint32_t>{6});
    EXPECT_EQ(cpu.SP(), 0);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
}

TEST_F(ExecuteTest, RealModeDeliveryFrameAndLimits) {
    // The frame wraps a 16-bit stack at SP = 0 and leaves the upper half of ESP.
    SetVector(0x21, 0x1234, 0x5678);
    cpu.ESP = 0xABCD0000u;
    cpu.EIP = 0x0042;
    LoadSegment(cpu.CS, 0x0700);
    cpu.executing = true;
    uint64_t cycles = 0;
    cpu.EFLAGS = 0xF3D7;
    ASSERT_TRUE(cpu.DeliverInterrupt(0x21, &cycles, InterruptKind::kSoftware, -1, false));
    EXPECT_EQ(cycles, 71u);
    EXPECT_EQ(cpu.ESP, 0xABCDFFFAu);
    EXPECT_EQ(PeekWord(cpu.SS.base + 0xFFFE), 0xF3D7);
    EXPECT_EQ(PeekWord(cpu.SS.base + 0xFFFC), 0x0700);
    EXPECT_EQ(PeekWord(cpu.SS.base + 0xFFFA), 0x0042);
    EXPECT_EQ(cpu.EFLAGS, 0xF0D7u);
    EXPECT_EQ(cpu.CS.selector, 0x1234);
    EXPECT_EQ(cpu.CS.base, 0x12340u);
    EXPECT_EQ(cpu.EIP, 0x5678u);

    // An IDTR limit that ends inside the entry: #GP(0), nothing pushed.
    cpu.idtrLimit = 0x0085;
    const uint32_t esp = cpu.ESP;
    EXPECT_FALSE(cpu.DeliverInterrupt(0x21, &cycles, InterruptKind::kSoftware, -1, false));
    EXPECT_EQ(cpu.exceptionVector, Vector::kGP);
    EXPECT_EQ(cpu.ESP, esp);
    cpu.executing = false;
}

TEST_F(ExecuteTest, PseudoInterruptWithoutAHookCosts100) {
    uint64_t cycles = 0;
    EXPECT_TRUE(cpu.DeliverInterrupt(0x13, &cycles, InterruptKind::kPseudo, -1, false));
    EXPECT_EQ(cycles, 100u);
    EXPECT_EQ(cpu.SP(), 0);
}

// Within one slice the instruction bytes come straight from the cached code page: each case
// runs to its HLT in a single Execute and must see what a fetch byte by byte would.
TEST_F(ExecuteTest, OneSliceFetchesAcrossPagesWrapsAndCodeChanges) {
    struct Case {
        const char* name;
        uint16_t segment;
        uint16_t offset;
        std::vector<uint8_t> code;
        uint16_t ax;
        uint16_t haltCs;
        uint16_t haltIp;
    };
    const Case cases[] = {
        // MOV BYTE [CS:0108h],40h turns the HLT at 0108h into INC AX before it is reached.
        {"code written ahead of itself",
         kCodeSegment,
         0x0100,
         {0x2E, 0xC6, 0x06, 0x08, 0x01, 0x40, 0x90, 0x90, 0xF4, 0xF4},
         0x0001,
         kCodeSegment,
         0x0109},
        // MOV AX,1234h from FFFEh, its immediate at FFFFh and 0000h, then INC AX. The base
        // 10010h puts offset FFFFh and 10000h in one page, so only the wrap stops the page.
        {"instruction across the offset wrap",
         0x1001,
         0xFFFE,
         {0xB8, 0x34},
         0x1235,
         0x1001,
         0x0002},
        // MOV AX,1234h across the 1 KB page boundary at offset 0400h, then INC AX.
        {"instruction across a page boundary",
         kCodeSegment,
         0x03FE,
         {0xB8, 0x34, 0x12, 0x40, 0xF4},
         0x1235,
         kCodeSegment,
         0x0402},
        // JMP 2000:0030h; 1000:0030h (same page as the jump) holds DEC AX, 2000:0030h INC AX.
        {"far jump to a new code segment",
         kCodeSegment,
         0x0100,
         {0xEA, 0x30, 0x00, 0x00, 0x20},
         0x0001,
         0x2000,
         0x0031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(map.RamBase() + 0x10000, 0xF4, 0x20000);
        PokeByte(Linear(0x1001, 0x0000), 0x12);
        PokeByte(Linear(0x1001, 0x0001), 0x40);
        PokeByte(Linear(kCodeSegment, 0x0030), 0x48);
        PokeByte(Linear(0x2000, 0x0030), 0x40);
        LoadCode(c.code, c.segment, c.offset);
        cpu.EAX = 0;
        cpu.Execute(400);
        EXPECT_EQ(cpu.AX(), c.ax);
        EXPECT_EQ(cpu.CS.selector, c.haltCs);
        EXPECT_EQ(cpu.EIP, c.haltIp);
        EXPECT_EQ(cpu.exceptionVector, -1);
    }
}

TEST_F(ExecuteTest, ALimitChangedBetweenSlicesHoldsForTheNextFetch) {
    SetVector(0x0D, kHandlerSegment, 0x0040);
    PokeByte(Linear(kHandlerSegment, 0x0040), 0xF4);
    LoadCode({0x40, 0x40, 0xB8, 0x34, 0x12, 0xF4});  // INC AX; INC AX; MOV AX,1234h; HLT
    Step();
    Step();
    // MOV AX,1234h at 0102h now runs past the limit: #GP instead of the move.
    cpu.CS.highBound = 0x0103;
    Step();
    EXPECT_EQ(cpu.AX(), 2);
    EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
    EXPECT_EQ(cpu.EIP, 0x0040u);
}

// A code segment holding nothing but prefixes never reaches an opcode: once the fetch has come
// round to the first prefix again the pass ends there, charged, so the slice ends and a pending
// interrupt is taken instead of the emulation thread spinning inside one instruction.
TEST_F(ExecuteTest, ACodeSegmentOfPrefixesOnlyEndsEachPass) {
    SetVector(0x08, kHandlerSegment, 0x0020);
    for (uint8_t prefix : {0x26, 0xF3, 0xF0}) {
        SCOPED_TRACE(testing::Message() << "prefix " << std::hex << int{prefix});
        std::memset(map.RamBase() + Linear(kCodeSegment, 0), prefix, 0x10000);
        LoadSegment(cpu.CS, kCodeSegment);
        cpu.EIP = kCodeOffset;
        EXPECT_GE(cpu.Execute(1000), 1000);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(cpu.CS.selector, kCodeSegment);
        controller.pending = {0x08};
        cpu.interruptCheckRequest = true;
        cpu.Execute(0);
        EXPECT_EQ(cpu.CS.selector, kHandlerSegment);
        EXPECT_EQ(cpu.EIP, 0x0020u);
        EXPECT_EQ(StackWord(0), kCodeOffset);
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        cpu.interruptShadow = 0;
        cpu.interruptDelay = 0;
        cpu.EFLAGS |= Flag::kIF;
    }
}

// Every LOCK or REP beyond the first of an instruction costs its row, as every segment override
// does. Free, 64 KB of them were one pass of the host's work charged as a few cycles, whether the
// fetch came round to the first one or a near JMP at the segment's end went back to it: the
// guest's clock all but stood still (seconds of host time to a 20 ms frame) while the host ran
// flat out.
TEST_F(ExecuteTest, ARunOfPrefixesCostsEachOfItsBytes) {
    constexpr uint8_t kJumpToZero[] = {0xE9, 0x00, 0x00};  // at FFFDh: JMP 0000h
    const struct {
        const char* name;
        std::vector<uint8_t> pattern;
        bool jump;
    } cases[] = {
        {"ES", {0x26}, false},          {"LOCK", {0xF0}, false},
        {"REPNE", {0xF2}, false},       {"REP", {0xF3}, false},
        {"LOCK REP", {0xF0, 0xF3}, false}, {"REP CS", {0xF3, 0x2E}, false},
        {"LOCK, JMP", {0xF0}, true},    {"REP, JMP", {0xF3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t prefixBytes = c.jump ? 0x10000 - sizeof(kJumpToZero) : 0x10000;
        uint8_t* segment = map.RamBase() + Linear(kCodeSegment, 0);
        int64_t bytesCost = 0;
        for (uint32_t i = 0; i < prefixBytes; ++i) {
            segment[i] = c.pattern[i % c.pattern.size()];
            bytesCost += cpu.cycleTable[segment[i] * 2u];
        }
        std::memcpy(segment + prefixBytes, kJumpToZero, c.jump ? sizeof(kJumpToZero) : 0);
        LoadSegment(cpu.CS, kCodeSegment);
        cpu.EIP = 0;
        EXPECT_GE(cpu.Execute(1), bytesCost);
        EXPECT_EQ(cpu.EIP, 0u);
    }
}

TEST_F(ExecuteTest, GuestProgramAssembledAtBuildTime) {
    const std::vector<uint8_t> program = GuestProgram("alu_checksum");
    ASSERT_FALSE(program.empty());
    LoadCode(program);
    // The program ends on a jump to itself.
    for (int i = 0; i < 10000 && cpu.EIP != kCodeOffset + program.size() - 2; ++i) {
        Step();
    }
    EXPECT_EQ(cpu.AX(), 0x9F44);
    EXPECT_EQ(cpu.BX(), 0x9F44);
}

}  // namespace
}  // namespace emu
