// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/interrupt_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_test_support.h"
#include "services_fakes.h"

namespace {

using emu::InterruptSystem;

// A controller that owns the lines [first, first + 8) and keeps a pending bit per line.
struct TestController {
    uint32_t first = 0;
    uint8_t vectorBase = 0;
    // Bit i stands for line first + i, not for line i.
    uint32_t pending = 0;
    // One entry for each callback call, refused calls included, so a test can tell which
    // controllers were asked and in what order.
    std::vector<std::string> log;

    bool Owns(uint32_t line) const { return line >= first && line < first + 8; }

    // The callbacks are static because they are registered as plain function pointers; the context
    // is the controller's own address, as passed by Register.
    static bool SetLine(void* context, uint32_t line, uint8_t level) {
        auto* self = static_cast<TestController*>(context);
        // Logged before the ownership check, so that a refused line still counts as a call. The
        // expected call counts and logs below rely on this.
        self->log.push_back("line " + std::to_string(line) + "=" + std::to_string(level));
        if (!self->Owns(line)) {
            return false;
        }
        const uint32_t bit = 1u << (line - self->first);
        // Any nonzero level sets the bit and zero clears it; raising a line twice leaves the same
        // state as raising it once.
        self->pending = level != 0 ? self->pending | bit : self->pending & ~bit;
        return true;
    }
    static bool Pending(void* context, int32_t line) {
        auto* self = static_cast<TestController*>(context);
        self->log.push_back("pending " + std::to_string(line));
        // A negative line asks whether anything at all is pending. It must be handled before the
        // cast to unsigned below, which would turn it into a huge line number.
        if (line < 0) {
            return self->pending != 0;
        }
        // Ownership is tested first because the shift is evaluated only for an owned line;
        // otherwise its count could reach 32 or more, which is undefined.
        return self->Owns(static_cast<uint32_t>(line)) &&
               (self->pending & (1u << (static_cast<uint32_t>(line) - self->first))) != 0;
    }
    // Phase 0 reports the lowest pending line, phase 1 consumes it.
    static bool Acknowledge(void* context, uint8_t phase, uint32_t* line, uint8_t* vector,
                            uint32_t* address) {
        auto* self = static_cast<TestController*>(context);
        self->log.push_back("ack " + std::to_string(phase));
        // The scan starts at bit 0, so the lowest line wins when several are pending. The outputs
        // are written only when one is found.
        for (uint32_t i = 0; i < 8; ++i) {
            if ((self->pending & (1u << i)) != 0) {
                *line = self->first + i;
                *vector = static_cast<uint8_t>(self->vectorBase + i);
                *address = *vector * 4u;
                // Clearing happens after the outputs are filled, so the consuming call reports the
                // same line, vector and address as the phase 0 call before it.
                if (phase == 1) {
                    self->pending &= ~(1u << i);
                }
                return true;
            }
        }
        return false;
    }
};

class InterruptSystemTest : public ::testing::Test {
protected:
    // The two line ranges do not overlap, so no line has two owners. Neither controller is
    // registered here: each test does that itself, because the order of registration decides who
    // is asked first.
    InterruptSystemTest() {
        system.SetMachine(&machine);
        master.first = 0;
        master.vectorBase = 0x08;
        slave.first = 8;
        slave.vectorBase = 0x70;
    }
    // The address of the controller serves as context and also as the key under which the system
    // lists it.
    bool Register(TestController& c) {
        return system.AddController(&c, &TestController::Acknowledge, &TestController::SetLine,
                                    &TestController::Pending);
    }

    // Declared ahead of the machine, whose initializer takes its address; members are initialized
    // in the order of declaration.
    services_test::FakeCpu cpu;
    services_test::FakeMachine machine{&cpu};
    InterruptSystem system;
    TestController master;
    TestController slave;
};

TEST_F(InterruptSystemTest, LinesGoToTheFirstControllerThatTakesThem) {
    ASSERT_TRUE(Register(master));
    ASSERT_TRUE(Register(slave));
    struct Case {
        uint32_t line;
        uint8_t level;
        bool taken;
        int checks;  // interrupt checks requested by this change
        size_t masterCalls;
        size_t slaveCalls;
    };
    const Case cases[] = {
        {3, 1, true, 1, 1, 0},    // master's line
        {10, 1, true, 1, 1, 1},   // refused by the master, taken by the slave
        {20, 1, false, 1, 1, 1},  // nobody's line: still asks for checks
        {3, 0, true, 0, 1, 0},    // lowering asks for nothing
        {20, 0, false, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // Only the logs start afresh for each row; the pending bits carry over.
        master.log.clear();
        slave.log.clear();
        // The machine's counter keeps running through the whole table, so each row is judged by
        // the difference.
        const int before = machine.interruptChecks;
        EXPECT_EQ(system.SetIrqLine(c.line, c.level), c.taken) << "line " << c.line;
        EXPECT_EQ(machine.interruptChecks - before, c.checks) << "line " << c.line;
        EXPECT_EQ(master.log.size(), c.masterCalls) << "line " << c.line;
        EXPECT_EQ(slave.log.size(), c.slaveCalls) << "line " << c.line;
    }
    EXPECT_EQ(master.pending, 0u);
    EXPECT_EQ(slave.pending, 1u << 2);
    // The machine passed the requests on to its processor.
    EXPECT_EQ(cpu.interruptChecks, 3);
}

TEST_F(InterruptSystemTest, ControllersWithoutCallbacksAreSkipped) {
    TestController silent;
    // Registration accepts null callbacks. This controller comes first in the list, so each call
    // below has to pass over it to reach the slave.
    ASSERT_TRUE(system.AddController(&silent, nullptr, nullptr, nullptr));
    ASSERT_TRUE(Register(slave));
    EXPECT_TRUE(system.SetIrqLine(9, 1));
    EXPECT_TRUE(system.IsIrqPending(9));
    uint32_t line = 0;
    uint8_t vector = 0;
    uint32_t address = 0;
    EXPECT_TRUE(system.AcknowledgeInterrupt(0, &line, &vector, &address));
    EXPECT_EQ(vector, 0x71);
    EXPECT_TRUE(silent.log.empty());
}

TEST_F(InterruptSystemTest, PendingIsAskedOfTheFirstControllerOnly) {
    ASSERT_TRUE(Register(master));
    ASSERT_TRUE(Register(slave));
    ASSERT_TRUE(system.SetIrqLine(10, 1));
    EXPECT_FALSE(system.IsIrqPending(10));
    // The question about any line stops at the master too, which has nothing pending yet.
    EXPECT_FALSE(system.IsIrqPending(-1));
    EXPECT_TRUE(slave.log.size() == 1);  // only the raise
    ASSERT_TRUE(system.SetIrqLine(2, 1));
    EXPECT_TRUE(system.IsIrqPending(2));
    EXPECT_TRUE(system.IsIrqPending(-1));
}

TEST_F(InterruptSystemTest, PulseRaisesUnlessAlreadyPendingWhenAskedToCheck) {
    ASSERT_TRUE(Register(master));
    emu::InterruptSystemInterface& irq = system;

    // Without the check: a plain raise.
    EXPECT_TRUE(irq.PulseIrq(1, 0));
    EXPECT_EQ(master.log, (std::vector<std::string>{"line 1=1"}));
    EXPECT_EQ(machine.interruptChecks, 1);

    // With the check on a pending line: checks requested, no second raise.
    master.log.clear();
    EXPECT_TRUE(irq.PulseIrq(1, 1));
    EXPECT_EQ(master.log, (std::vector<std::string>{"pending 1"}));
    // The count is cumulative: one from the first pulse and one from this one.
    EXPECT_EQ(machine.interruptChecks, 2);

    // With the check on a quiet line: checks requested, then the raise (which requests again).
    master.log.clear();
    EXPECT_TRUE(irq.PulseIrq(4, 1));
    EXPECT_EQ(master.log, (std::vector<std::string>{"pending 4", "line 4=1"}));
    // Two requests are added to the earlier two, one by the check and one by the raise.
    EXPECT_EQ(machine.interruptChecks, 4);

    // A line that nobody owns.
    EXPECT_FALSE(irq.PulseIrq(30, 1));
}

TEST_F(InterruptSystemTest, AcknowledgeInTwoPhases) {
    ASSERT_TRUE(Register(master));
    ASSERT_TRUE(Register(slave));
    uint32_t line = 0;
    uint8_t vector = 0;
    uint32_t address = 0;
    // With nothing pending both controllers decline. The call still leaves the first "ack 0" in
    // the master's log, which is compared at the end.
    EXPECT_FALSE(system.AcknowledgeInterrupt(0, &line, &vector, &address));

    ASSERT_TRUE(system.SetIrqLine(12, 1));
    // Phase 0 reports without consuming: asking twice gives the same answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(system.AcknowledgeInterrupt(0, &line, &vector, &address));
        EXPECT_EQ(line, 12u);
        EXPECT_EQ(vector, 0x74);
        EXPECT_EQ(address, 0x74u * 4);
    }
    // Phase 1 finds the same line and clears its bit, which leaves the slave empty for the last
    // question.
    EXPECT_TRUE(system.AcknowledgeInterrupt(1, &line, &vector, &address));
    EXPECT_EQ(slave.pending, 0u);
    EXPECT_FALSE(system.AcknowledgeInterrupt(0, &line, &vector, &address));
    // Every call asked the master first.
    EXPECT_EQ(master.log,
              (std::vector<std::string>{"ack 0", "line 12=1", "ack 0", "ack 0", "ack 1", "ack 0"}));
}

TEST_F(InterruptSystemTest, RegistrationIsKeyedByContext) {
    EXPECT_TRUE(Register(master));
    // Repeating a registration with identical callbacks succeeds without adding an entry.
    EXPECT_TRUE(Register(master));
    EXPECT_EQ(system.ControllerCount(), 1u);
    // The same context with a different set of callbacks, here a null one for pending, is refused.
    EXPECT_FALSE(system.AddController(&master, &TestController::Acknowledge,
                                      &TestController::SetLine, nullptr));
    EXPECT_EQ(system.ControllerCount(), 1u);
    // The first registration stays in force.
    ASSERT_TRUE(system.SetIrqLine(5, 1));
    // This needs the pending callback. Had the refused registration replaced the first, its null
    // callback could not have given this answer.
    EXPECT_TRUE(system.IsIrqPending(5));

    ASSERT_TRUE(Register(slave));
    system.RemoveController(&master);
    // Removing a controller that is no longer listed does nothing; the slave's entry stays.
    system.RemoveController(&master);
    EXPECT_EQ(system.ControllerCount(), 1u);
    EXPECT_FALSE(system.SetIrqLine(5, 1));
    EXPECT_TRUE(system.SetIrqLine(13, 1));
}

// A hook that records its call and, when asked to, changes the cycle count.
struct HookRecorder {
    int calls = 0;
    uint32_t vector = 0;
    uint32_t arg1 = 0;
    uint32_t arg2 = 0;
    emu::CpuInterface* cpu = nullptr;
    // Zero means that the hook leaves the cycle count alone, so whatever the system stored there
    // before the call stays visible.
    uint64_t setCycles = 0;
    // Handed back as the hook's result, so a test can see that the caller receives it unchanged.
    bool answer = true;

    static bool Hook(void* context, uint32_t vector, uint32_t arg1, uint32_t arg2,
                     emu::CpuInterface* cpu, uint64_t* cycles) {
        auto* self = static_cast<HookRecorder*>(context);
        ++self->calls;
        self->vector = vector;
        self->arg1 = arg1;
        self->arg2 = arg2;
        self->cpu = cpu;
        if (self->setCycles != 0) {
            *cycles = self->setCycles;
        }
        return self->answer;
    }
};

TEST_F(InterruptSystemTest, HookTablesPresetTheirCycleCounts) {
    using Setter = bool (InterruptSystem::*)(uint32_t, void*, emu::VectorHook);
    using Caller = bool (InterruptSystem::*)(uint32_t, uint32_t, uint32_t, uint64_t*);
    // Pointers to members let one body test both hook tables; they differ only in the count they
    // preset.
    struct Table {
        const char* name;
        Setter set;
        Caller call;
        // Stored in the caller's count before any hook runs: 100 for the first table, 0 for the
        // second.
        uint64_t preset;
    };
    const Table tables[] = {
        {"A", &InterruptSystem::SetVectorHook, &InterruptSystem::CallVectorHook, 100},
        {"B", &InterruptSystem::SetVectorHook2, &InterruptSystem::CallVectorHook2, 0},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // A new system for each table, so no hook is left over from the previous pass.
        InterruptSystem hooks;
        hooks.SetMachine(&machine);
        HookRecorder recorder;
        // Differs from both presets, so reading a preset afterwards proves that the call wrote it.
        // It is set again before later calls for the same reason.
        uint64_t cycles = 12345;

        // Out of range or free: false, and the count is still preset.
        EXPECT_FALSE((hooks.*t.set)(256, &recorder, &HookRecorder::Hook));
        // Vectors end at 255: setting 256 is refused, and calling 300 finds no hook.
        EXPECT_FALSE((hooks.*t.call)(300, 0, 0, &cycles));
        EXPECT_EQ(cycles, t.preset);
        cycles = 12345;
        EXPECT_FALSE((hooks.*t.call)(0x13, 0, 0, &cycles));
        EXPECT_EQ(cycles, t.preset);

        ASSERT_TRUE((hooks.*t.set)(0x13, &recorder, &HookRecorder::Hook));
        cycles = 12345;
        EXPECT_TRUE((hooks.*t.call)(0x13, 7, 9, &cycles));
        // The recorder's setCycles is still zero, so the preset comes through untouched.
        EXPECT_EQ(cycles, t.preset);
        EXPECT_EQ(recorder.vector, 0x13u);
        EXPECT_EQ(recorder.arg1, 7u);
        EXPECT_EQ(recorder.arg2, 9u);
        // The hook receives the processor of the machine given to SetMachine.
        EXPECT_EQ(recorder.cpu, &cpu);

        recorder.setCycles = 55;
        recorder.answer = false;
        // The hook's "false" reaches the caller, and its 55 replaces the preset: the count is not
        // preset again after the hook returns.
        EXPECT_FALSE((hooks.*t.call)(0x13, 0, 0, &cycles));
        EXPECT_EQ(cycles, 55u);

        // A null hook frees the entry.
        ASSERT_TRUE((hooks.*t.set)(0x13, &recorder, nullptr));
        EXPECT_FALSE((hooks.*t.call)(0x13, 0, 0, &cycles));
        // Only the two calls made while the hook was set reached it; the one after freeing did
        // not.
        EXPECT_EQ(recorder.calls, 2);
    }
}

TEST_F(InterruptSystemTest, TablesAreSeparateAndWorkWithoutAMachine) {
    InterruptSystem hooks;
    HookRecorder a;
    HookRecorder b;
    // Both tables get the same vector number with different contexts, so a shared entry would show
    // up as a call to the wrong recorder.
    ASSERT_TRUE(hooks.SetVectorHook(0x10, &a, &HookRecorder::Hook));
    ASSERT_TRUE(hooks.SetVectorHook2(0x10, &b, &HookRecorder::Hook));
    uint64_t cycles = 0;
    EXPECT_TRUE(hooks.CallVectorHook(0x10, 0, 0, &cycles));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 0);
    // With no machine set, the hook still runs but gets a null processor.
    EXPECT_EQ(a.cpu, nullptr);
    EXPECT_TRUE(hooks.CallVectorHook2(0x10, 0, 0, &cycles));
    EXPECT_EQ(b.calls, 1);
    // Without a machine nobody is asked for checks, and nothing breaks.
    EXPECT_FALSE(hooks.SetIrqLine(0, 1));
}

TEST_F(InterruptSystemTest, InitFreesHooksAndControllersDoneOnlyControllers) {
    HookRecorder recorder;
    ASSERT_TRUE(system.SetVectorHook(0x21, &recorder, &HookRecorder::Hook));
    ASSERT_TRUE(system.SetVectorHook2(0x21, &recorder, &HookRecorder::Hook));
    ASSERT_TRUE(Register(master));

    system.Done();
    EXPECT_EQ(system.ControllerCount(), 0u);
    uint64_t cycles = 0;
    // The hook survives Done, although the controller list is now empty.
    EXPECT_TRUE(system.CallVectorHook(0x21, 0, 0, &cycles));

    // Registered again so that Init has a controller to drop.
    ASSERT_TRUE(Register(master));
    int32_t rate = 0;
    EXPECT_TRUE(system.Init(&rate));
    EXPECT_EQ(system.ControllerCount(), 0u);
    EXPECT_FALSE(system.CallVectorHook(0x21, 0, 0, &cycles));
    EXPECT_FALSE(system.CallVectorHook2(0x21, 0, 0, &cycles));
}

TEST(InterruptSystemState, RoundTripAndVersionCheck) {
    InterruptSystem system;
    // The device name lacks the final S of the name used for its state block below.
    EXPECT_EQ(system.name.CompareC("_INTR"), 0);
    // F0h "_INTRS", "VER" u8 0, FFh "_INTRS".
    services_test::ExpectVersionOnlyRecord(
        system, {0xF0, 0x81, 0x87, 0x06, 0x00, '_', 'I', 'N', 'T',  'R',  'S',  //
                 0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x00,       //
                 0xFF, 0x81, 0x87, 0x06, 0x00, '_', 'I', 'N', 'T',  'R',  'S'});
}

// ---- The controller base ----

// Owns lines 0-7; reports line 0 when it is raised.
class TestPic : public emu::InterruptController {
public:
    // One flag stands for the whole controller, and the outputs are written only while it is set.
    bool Acknowledge(uint8_t phase, uint32_t* line, uint8_t* vector, uint32_t* address) override {
        if (!raised) {
            return false;
        }
        *line = 0;
        *vector = 0x08;
        *address = 0x20;
        // The flag is known to be set here, so phase 0 keeps it and any other phase clears it.
        raised = phase == 0;
        return true;
    }
    bool SetLine(uint32_t line, uint8_t level) override {
        if (line >= 8) {
            return false;
        }
        raised = level != 0;
        return true;
    }
    bool IsPending(int32_t line) override { return raised && line <= 0; }

    bool raised = false;
};

// Uses the base's answers for Acknowledge and SetLine.
class IdlePic : public emu::InterruptController {
public:
    // Claims every line as pending, which hides the controllers registered after it.
    bool IsPending(int32_t) override { return true; }
};

TEST(InterruptControllerTest, InitRegistersWithTheAttachedSystem) {
    services_test::FakeCpu cpu;
    services_test::FakeMachine machine(&cpu);
    InterruptSystem system;
    system.SetMachine(&machine);
    IdlePic idle;
    TestPic pic;
    // The idle controller is initialized first and therefore registered first; the checks below
    // depend on this order.
    for (emu::Device* device :
         {static_cast<emu::Device*>(&idle), static_cast<emu::Device*>(&pic)}) {
        // Must come before Init, which registers the controller with the interrupt system attached
        // here.
        device->AttachSubsystems(&machine, nullptr, nullptr, nullptr, &system, nullptr, nullptr,
                                 nullptr, nullptr);
        int32_t rate = 0;
        ASSERT_TRUE(device->Init(&rate));
        EXPECT_TRUE(device->running);
    }
    ASSERT_EQ(system.ControllerCount(), 2u);
    // Registering again with the same callbacks keeps one entry.
    EXPECT_TRUE(pic.Register(system));
    EXPECT_EQ(system.ControllerCount(), 2u);

    // The idle controller declines through the base's defaults; the test controller takes over.
    EXPECT_TRUE(system.SetIrqLine(0, 1));
    // Reached only because the base's SetLine refused the line for the idle controller.
    EXPECT_TRUE(pic.raised);
    // The idle controller is first and answers every pending question.
    EXPECT_TRUE(system.IsIrqPending(5));
    uint32_t line = 9;
    uint8_t vector = 0;
    uint32_t address = 0;
    EXPECT_TRUE(system.AcknowledgeInterrupt(0, &line, &vector, &address));
    EXPECT_EQ(vector, 0x08);
    EXPECT_TRUE(system.AcknowledgeInterrupt(1, &line, &vector, &address));
    // The phase 1 call passed the idle controller as well and consumed the line in the second one.
    EXPECT_FALSE(pic.raised);
}

TEST(InterruptControllerTest, InitFailsWithoutAnInterruptSystem) {
    TestPic pic;
    int32_t rate = 0;
    // Nothing was attached, so there is no system to register with and Init reports failure.
    EXPECT_FALSE(pic.Init(&rate));
}

TEST(InterruptControllerTest, StateBlocksRoundTrip) {
    TestPic pic;
    emu::test::StateBuffer saved;
    ASSERT_TRUE(pic.SaveState(saved.block));
    const std::vector<uint8_t> bytes = saved.Bytes();
    // The device block ("_CFP", "_DEV") comes first, then "_INTRD".
    const std::vector<uint8_t> tail = {
        0xF0, 0x81, 0x87, 0x06, 0x00, '_', 'I', 'N', 'T',  'R',  'D',  //
        0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x00,       //
        0xFF, 0x81, 0x87, 0x06, 0x00, '_', 'I', 'N', 'T',  'R',  'D'};
    // Strictly larger because another block precedes the tail; it also keeps the iterator
    // arithmetic below within the buffer.
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<long>(tail.size()), bytes.end()),
              tail);

    common::NarrowString context;
    TestPic other;
    saved.Rewind();
    EXPECT_TRUE(other.LoadState(saved.block, context));

    std::vector<uint8_t> changed = bytes;
    // Offset 20 in the tail is the last byte of its second row: 11 bytes in the first row, then
    // the tenth of the next. It holds the version, so the record now says 1 instead of 0.
    changed[changed.size() - tail.size() + 20] = 1;
    common::MemoryStream stream;
    ASSERT_TRUE(stream.Attach(changed.data(), static_cast<int64_t>(changed.size())));
    common::StateBlock block(&stream);
    EXPECT_FALSE(other.LoadState(block, context));
}

}  // namespace
