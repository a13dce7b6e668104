// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "cpu_test_support.h"
#include "emu/core/emu_test_support.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace emu {
namespace {

using test::ConsoleLine;
using test::ConsoleLines;

// The colour and the prefix are independent: a break that the machine declines still prints in
// kBreakColour, but with the plain [CPU] prefix.
constexpr uint32_t kTraceColour = 0xFF9696FFu;
constexpr uint32_t kBreakColour = 0xFFFF4B4Bu;

// Connects the bare processor to a fake machine, so that trace lines land in a console the tests
// can read and steps can imitate a stepping debugger. The processor and the machine keep pointers
// to these members, so the members must exist for as long as exceptions are raised.
class X86ExceptionTest : public test::Bare8088Test {
protected:
    void SetUp() override {
        Bare8088Test::SetUp();
        machine.console = &console;
        machine.stepCount = &steps;
        cpu.machine = &machine;
    }
    // The members of this class are destroyed before the processor in the base fixture. Done
    // therefore runs here, while the machine and its console still exist.
    void TearDown() override {
        cpu.executing = false;
        cpu.Done();
    }
    // A slice that runs the instruction at F000:0100, now at its third byte.
    void InsideInstruction() {
        cpu.executing = true;
        cpu.instructionStart = 0x0100;
        // The gap between the two addresses makes the outcome visible: a fault puts EIP back to
        // 0x0100, while a trap leaves it at 0x0103.
        cpu.EIP = 0x0103;
    }
    // Lists the queued exceptions from oldest to newest as pairs of vector and error code, with -1
    // for no code. Only the first exceptionCount entries are in use, so the rest are not compared.
    std::vector<std::pair<int32_t, int32_t>> Stack() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (uint32_t i = 0; i < cpu.exceptionCount; ++i) {
            out.emplace_back(cpu.exceptionStack[i][0], cpu.exceptionStack[i][1]);
        }
        return out;
    }

    test::FakeMachine machine;
    common::TextConsole console;
    int32_t steps = 0;
};

TEST_F(X86ExceptionTest, GeneralProtectionLinesAndCodes) {
    cpu.traceException[Vector::kGP] = 1;
    InsideInstruction();
    // Real mode has no error codes, so -1 is queued although the trace line still shows 1234h.
    cpu.RaiseGp(0x1234, nullptr);
    EXPECT_EQ(Stack(), (std::vector<std::pair<int32_t, int32_t>>{{13, -1}}));  // real mode
    EXPECT_EQ(cpu.EIP, 0x0100u);
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_TRUE(cpu.interruptCheckRequest);

    cpu.operatingMode = kModeProtected;
    // Selectors are 16 bits wide, so 0x12345 is cut to 0x2345 both in the line and on the stack. A
    // zero code is printed as (0), without the h.
    cpu.RaiseGp(0x12345, nullptr);
    cpu.RaiseGp(0, nullptr);
    cpu.RaiseGp0();
    EXPECT_EQ(Stack(),
              (std::vector<std::pair<int32_t, int32_t>>{{13, -1}, {13, 0x2345}, {13, 0}, {13, 0}}));
    EXPECT_EQ(cpu.exceptionVector, 13);
    EXPECT_EQ(cpu.exceptionCode, 0);
    const std::vector<ConsoleLine> expected = {
        {"[CPU] #GP(1234h) at [F000:100] (General Protection Fault)", kTraceColour},
        {"[CPU] #GP(2345h) at [F000:100] (General Protection Fault)", kTraceColour},
        {"[CPU] #GP(0) at [F000:100] (General Protection Fault)", kTraceColour},
        {"[CPU] #GP(0) at [F000:100] (General Protection Fault)", kTraceColour},
    };
    EXPECT_EQ(ConsoleLines(console), expected);
}

TEST_F(X86ExceptionTest, EveryRaiserTracesItsLineAndQueuesItsCode) {
    // Protected mode is needed for the error codes to be queued as given; in real mode they would
    // turn into -1. Level 3 appears in the page-fault lines.
    cpu.operatingMode = kModeProtected;
    cpu.traceException.fill(1);
    cpu.tracePageFault.fill(1);
    cpu.cpl = 3;
    struct Case {
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own call with its own arguments.
        void (*raise)(X86CpuBase&);
        const char* line;
        int32_t vector;
        int32_t code;
        bool rewinds;
    };
    // A page-fault code is built from bit 0 for a present page, bit 1 for a write and bit 2 for a
    // user access. The privileged write gives 1 + 2 + 4 = 7 and the read of a missing page 0. The
    // user bit follows the argument, as the second case has it clear although the level is still
    // 3.
    const Case cases[] = {
        {[](X86CpuBase& c) { c.RaiseDe(); }, "#DE at [F000:100] (Divide By Zero Fault)", 0, -1,
         true},
        {[](X86CpuBase& c) { c.RaiseDb(false); }, "#DB at [F000:100] (Debug Trap)", 1, -1, false},
        {[](X86CpuBase& c) { c.RaiseDb(true); }, "#DB at [F000:100] (Debug Fault)", 1, -1, true},
        {[](X86CpuBase& c) { c.RaiseNmi(); }, "#NMI at [F000:100] (Non-Maskable Interrupt)", 2, -1,
         false},
        {[](X86CpuBase& c) { c.RaiseBp(); }, "#BP at [F000:100] (INT3 Breakpoint Trap)", 3, -1,
         false},
        {[](X86CpuBase& c) { c.RaiseOf(); }, "#OF at [F000:100] (INTO Overflow Trap)", 4, -1,
         false},
        {[](X86CpuBase& c) { c.RaiseBr(); }, "#BR at [F000:100] (BOUND Range Fault)", 5, -1, true},
        {[](X86CpuBase& c) { c.RaiseUd(); }, "#UD at [F000:100] (Invalid Opcode Fault)", 6, -1,
         true},
        {[](X86CpuBase& c) { c.RaiseUdWithReason("LOCK"); }, "#UD at [F000:100] (LOCK)", 6, -1,
         true},
        {[](X86CpuBase& c) { c.RaiseNm(); }, "#NM at [F000:100] (Device Non Available Fault)", 7,
         -1, true},
        {[](X86CpuBase& c) { c.RaiseDf(); }, "#DF(0) at [F000:100] (Double Fault Abort)", 8, 0,
         false},
        {[](X86CpuBase& c) { c.RaiseSo(); },
         "#SO at [F000:100] (Coprocessor Segment Overrun Abort)", 9, -1, true},
        {[](X86CpuBase& c) { c.RaiseTs(0, nullptr, true); },
         "#TS(0h) at [F000:100] (Invalid TSS Fault)", 10, 0, true},
        {[](X86CpuBase& c) { c.RaiseNp(0x1B, nullptr); },
         "#NP(1Bh) at [F000:100] (Segment Not Present Fault)", 11, 0x1B, true},
        {[](X86CpuBase& c) { c.RaiseSs(0, nullptr); }, "#SS(0h) at [F000:100] (Stack Fault)", 12, 0,
         true},
        {[](X86CpuBase& c) { c.RaisePfWritePrivileged(true, 0x00403010); },
         "#PF (403010h, CPL()=3) at [F000:100] (Write Priviledged Page)", 14, 7, true},
        {[](X86CpuBase& c) { c.RaisePfReadNotPresent(false, 0x1000, "walk"); },
         "#PF (1000h, CPL()=3) at [F000:100] (walk)", 14, 0, true},
        {[](X86CpuBase& c) { c.RaiseMf(); }, "#MF at [F000:100] (FPU Error Fault)", 16, -1, true},
        {[](X86CpuBase& c) { c.RaiseAc(); }, "#AC at [F000:100] (Alignment Check Fault)", 17, 0,
         true},
        {[](X86CpuBase& c) { c.RaiseMc(); }, "#MC at [F000:100] (Machine-Check Abort)", 18, -1,
         true},
        {[](X86CpuBase& c) { c.RaiseSegmentFault(&c.SS); }, "#SS(0h) at [F000:100] (Stack Fault)",
         12, 0, true},
        {[](X86CpuBase& c) { c.RaiseSegmentFault(&c.DS); },
         "#GP(0) at [F000:100] (General Protection Fault)", 13, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        console.lines.Clear();
        console.pendingLines.Clear();
        cpu.ClearPendingExceptions();
        InsideInstruction();
        // An instruction already marked as faulted is not rewound again. Without this reset, the
        // flag left by one row would keep EIP at 0x0103 in the next row that expects a rewind.
        cpu.instructionFault = false;
        c.raise(cpu);
        ASSERT_EQ(ConsoleLines(console).size(), 1u);
        EXPECT_EQ(ConsoleLines(console)[0].text, std::string("[CPU] ") + c.line);
        EXPECT_EQ(Stack(), (std::vector<std::pair<int32_t, int32_t>>{{c.vector, c.code}}));
        EXPECT_EQ(cpu.EIP, c.rewinds ? 0x0100u : 0x0103u);
        EXPECT_EQ(cpu.instructionFault, c.rewinds);
    }
    // CR2 holds the address of the last page fault. The earlier 0x00403010 was replaced, and the
    // exceptions raised afterwards left the register alone.
    EXPECT_EQ(cpu.CR2, 0x1000u);
}

TEST_F(X86ExceptionTest, NoLineWithTheSwitchesOffUnlessTheDebuggerSteps) {
    cpu.RaiseUd();
    EXPECT_TRUE(ConsoleLines(console).empty());
    EXPECT_EQ(cpu.exceptionCount, 1u);
    // The processor reads the counter through the machine's stepCount pointer, so setting the
    // variable is enough to turn the line on. The first exception was queued without one.
    steps = 1;
    cpu.RaiseUd();
    EXPECT_EQ(ConsoleLines(console),
              (std::vector<ConsoleLine>{
                  {"[CPU] #UD at [F000:FFF0] (Invalid Opcode Fault)", kTraceColour}}));
}

TEST_F(X86ExceptionTest, BreakSwitches) {
    // The trace switch stays off, so each line here results from the break switch and the answer
    // of the hook.
    cpu.breakException[Vector::kUD] = 1;
    InsideInstruction();
    // A break that rolls the instruction back queues nothing: the instruction runs again.
    machine.hook = [](bool* request, bool*) {
        *request = true;
        return true;
    };
    cpu.RaiseUd();
    EXPECT_EQ(cpu.exceptionCount, 0u);
    EXPECT_EQ(ConsoleLines(console),
              (std::vector<ConsoleLine>{
                  {"[CPU BREAK] #UD at [F000:100] (Invalid Opcode Fault)", kBreakColour}}));
    // The machine declines the break but wants the line.
    machine.hook = [](bool* request, bool* print) {
        *request = false;
        *print = true;
        return false;
    };
    // A declined break lets the exception take its normal way onto the stack, so the count rises
    // to 1. The earlier break line is still in the console, which is why only the last line is
    // compared.
    cpu.RaiseUd();
    EXPECT_EQ(cpu.exceptionCount, 1u);
    EXPECT_EQ(ConsoleLines(console).back(),
              (ConsoleLine{"[CPU] #UD at [F000:100] (Invalid Opcode Fault)", kBreakColour}));
}

TEST_F(X86ExceptionTest, TheStackIsLastInFirstOut) {
    cpu.operatingMode = kModeProtected;
    cpu.RaiseNp(0x10, nullptr);
    cpu.RaiseSs(0x20, nullptr);
    EXPECT_EQ(cpu.exceptionVector, 12);
    EXPECT_EQ(cpu.GetPendingExceptionCount(false), 2u);
    cpu.DropPendingException();
    // exceptionVector and exceptionCode mirror the top entry, so dropping vector 12 must bring
    // back vector 11 together with its own code 0x10.
    EXPECT_EQ(cpu.exceptionVector, 11);
    EXPECT_EQ(cpu.exceptionCode, 0x10);
    cpu.DropPendingException();
    EXPECT_EQ(cpu.exceptionVector, -1);
    EXPECT_FALSE(cpu.IsExceptionPending());
    // Dropping from an empty stack must do nothing: the count is unsigned and would wrap to a huge
    // value if it were lowered below 0.
    cpu.DropPendingException();
    EXPECT_EQ(cpu.exceptionCount, 0u);
}

TEST_F(X86ExceptionTest, SuspendedRaisingDoesNothingAndResumingRestoresTheTop) {
    cpu.traceException.fill(1);
    cpu.RaiseBr();
    cpu.SuspendExceptions(true);  // skip: no change
    EXPECT_EQ(cpu.exceptionNesting, 1);
    // The nesting goes from 1 to 0, which hides the top entry as -1 but leaves #BR on the stack.
    // The second call takes it to -1, so two effective resumes are needed to get back to 1.
    cpu.SuspendExceptions(false);
    EXPECT_EQ(cpu.exceptionVector, -1);
    cpu.SuspendExceptions(false);
    InsideInstruction();
    cpu.RaiseGp0();
    EXPECT_EQ(cpu.EIP, 0x0103u);
    EXPECT_EQ(cpu.exceptionCount, 1u);
    EXPECT_EQ(cpu.GetPendingExceptionCount(false), 0u);
    // The argument true counts the entries even while they are suspended; false reports 0 in that
    // state.
    EXPECT_EQ(cpu.GetPendingExceptionCount(true), 1u);
    EXPECT_EQ(ConsoleLines(console).size(), 1u);
    cpu.ResumeExceptions(false);
    EXPECT_EQ(cpu.exceptionVector, -1);  // nesting 0: still suspended
    cpu.ResumeExceptions(true);
    cpu.ResumeExceptions(false);
    EXPECT_EQ(cpu.exceptionNesting, 1);
    EXPECT_EQ(cpu.exceptionVector, Vector::kBR);

    EXPECT_TRUE(cpu.QueueException(Vector::kGP, 5, false));
    EXPECT_EQ(cpu.exceptionCode, -1);  // real mode
    cpu.SuspendExceptions(false);
    EXPECT_FALSE(cpu.QueueException(Vector::kGP, 5, false));
    EXPECT_TRUE(cpu.QueueException(Vector::kGP, 5, true));
    // The last argument true queues in spite of the suspension. The entry lands at index 2, above
    // the #BR and the first #GP, and it keeps its code 5, unlike the real-mode call above that
    // stored -1.
    EXPECT_EQ(cpu.exceptionStack[2][1], 5);
    cpu.ResumeExceptions(false);
}

TEST_F(X86ExceptionTest, AFullStackStillStopsTheFaultingInstruction) {
    // Ten entries fill the stack. Further exceptions are dropped and the oldest entries stay, so
    // the top remains #BP.
    for (int i = 0; i < 10; ++i) {
        cpu.RaiseBp();
    }
    ASSERT_EQ(cpu.exceptionCount, 10u);
    cpu.traceException[Vector::kGP] = 1;
    InsideInstruction();
    cpu.RaiseGp0();
    EXPECT_EQ(cpu.exceptionCount, 10u);
    EXPECT_EQ(cpu.exceptionVector, Vector::kBP);
    EXPECT_EQ(ConsoleLines(console).size(), 1u);  // traced, then dropped
    // The dropped fault must not let its instruction run on from the middle.
    EXPECT_EQ(cpu.EIP, 0x0100u);
    EXPECT_TRUE(cpu.instructionFault);

    // A trap is dropped without rewinding.
    InsideInstruction();
    cpu.instructionFault = false;
    cpu.RaiseOf();
    EXPECT_EQ(cpu.EIP, 0x0103u);
    EXPECT_FALSE(cpu.instructionFault);
    // Even the forced form fails when the stack is full, since forcing overrides only the
    // suspension.
    EXPECT_FALSE(cpu.QueueException(Vector::kGP, 0, true));
}

TEST_F(X86ExceptionTest, AFormattingFailureKeepsTheText) {
    common::NarrowString text("kept");
    // A text of a megabyte or more cannot be formatted.
    const std::string huge(1100000, 'x');
    // The two formatting functions fail differently: StringFormat replaces the text and leaves it
    // empty, while StringFormatV appends and leaves what was there. Callers that add to a line
    // depend on the second behaviour.
    StringFormat(&text, "%s", huge.c_str());
    EXPECT_TRUE(text.IsEmpty());
    text.Assign("kept", -1);
    const auto append = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        StringFormatV(&text, format, args);
        va_end(args);
    };
    append("%s", huge.c_str());
    EXPECT_STREQ(text.CStr(), "kept");
    append(" %d", 5);
    EXPECT_STREQ(text.CStr(), "kept 5");
    // With the terminating zero, the two lengths need 1023 and 1024 characters, one on each side
    // of the edge. Both must arrive whole.
    const std::string fits(1022, 'y');
    StringFormat(&text, "%s", fits.c_str());
    EXPECT_EQ(text.Length(), 1022);
    const std::string longer(1023, 'z');
    StringFormat(&text, "%s", longer.c_str());
    EXPECT_EQ(text.Length(), 1023);

    // A trace line whose reason cannot be formatted ends nothing.
    cpu.traceException[Vector::kUD] = 1;
    cpu.RaiseUdWithReason(huge.c_str());
    EXPECT_EQ(cpu.exceptionCount, 1u);
    ASSERT_EQ(ConsoleLines(console).size(), 1u);
    // The prefix was already in the line when the rest failed, so it is printed alone. The
    // exception itself is queued as usual, since tracing must not decide whether it is delivered.
    EXPECT_EQ(ConsoleLines(console)[0].text, "[CPU] ");
}

}  // namespace
}  // namespace emu
