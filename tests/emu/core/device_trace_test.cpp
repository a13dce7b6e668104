// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/device.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/trace_colours.h"
#include "support/coloured_console_lines.h"

namespace emu {
namespace {

using test::FakeMachine;

using Line = test_support::ConsoleLine;

// The lines printed since the last call.
std::vector<Line> TakeLines(common::TextConsole& console) {
    return test_support::TakeColouredConsoleLines(console);
}

// Spelled out here and not read from TraceColours, so a changed table entry makes a test fail
// instead of changing both sides of the comparison.
constexpr uint32_t kTraceCheck2 = 0xFFAFAF73u;
constexpr uint32_t kTraceAccess = 0xFF00C896u;
constexpr uint32_t kTrace = 0xFF9696FFu;
constexpr uint32_t kBreak = 0xFFFF4B4Bu;
constexpr uint32_t kError = 0xFFFF3C3Cu;

TEST(TraceColoursTest, SixFixedColours) {
    // Entries 3 and 4 share the break colour, so the six slots hold five different values.
    const uint32_t expected[6] = {kTraceCheck2, kTraceAccess, kTrace, kBreak, kBreak, kError};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(TraceColours[i], expected[i]) << i;
    }
}

class TraceTest : public ::testing::Test {
protected:
    // The machine gets pointers to the fixture's console and step counter. A test therefore
    // simulates stepping by assigning to steps, with no further call. GoogleTest builds a new
    // fixture for each test, so a hook or counter set in one test does not reach the next.
    TraceTest() {
        device.name.Assign("PIT", -1);
        machine.console = &console;
        machine.stepCount = &steps;
        device.AttachSubsystems(&machine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    }

    // A hook that stops the emulation and keeps the request it was given.
    void HookStops() {
        // The hook refuses the line through print and then returns true to stop. Tests that expect
        // a line from this hook thereby show that a stop prints its BREAK line even when the hook
        // asked for none.
        machine.hook = [](bool*, bool* print) {
            *print = false;
            return true;
        };
    }

    common::TextConsole console;
    FakeMachine machine;
    int32_t steps = 0;
    // Declared last and so destroyed first, while the machine and console it is attached to still
    // exist.
    Device device;
};

// One member of the family, called with the event text "=>REG = %.2lXh" and 5Ah.
struct Member {
    const char* name;
    // Gives every member one signature so that one loop can test them all. Lambdas around members
    // without a usable answer return false, and the first two rows ignore quiet because their
    // members take no such argument.
    std::function<bool(Device&, bool trace, bool breakOn, bool quiet)> call;
    // True for members that take the quiet flag and also print while the step count is not zero.
    // The tests use it to choose the expected output or to skip the member.
    bool stepAndQuietTests;
    bool request;  // the break request the member passes
    uint32_t traceColour;
    uint32_t breakColour;
    // False where the lambda returns a constant false. The expected answer then stays false even
    // when the hook stops the emulation.
    bool answersAbandon;
    const char* prefix = "PIT";
};

// At namespace scope, so the lambdas below can use it without a capture.
const uint32_t kValue = 0x5A;

// TraceAccess has two rows because its caller chooses the break request. The other members pass a
// fixed one, which the request column records.
std::vector<Member> Members() {
    return {
        {"Trace",
         [](Device& d, bool t, bool b, bool) {
             d.Trace(t, b, "=>REG = %.2lXh", kValue);
             return false;
         },
         false, false, kTrace, kBreak, false},
        {"TraceCheckBreak",
         [](Device& d, bool t, bool b, bool) {
             return d.TraceCheckBreak(t, b, "=>REG = %.2lXh", kValue);
         },
         false, true, kTrace, kBreak, true},
        {"TraceQuiet",
         [](Device& d, bool t, bool b, bool q) {
             d.TraceQuiet(t, b, q, "=>REG = %.2lXh", kValue);
             return false;
         },
         true, false, kTrace, kBreak, false},
        {"TraceQuietCheckBreak",
         [](Device& d, bool t, bool b, bool q) {
             return d.TraceQuietCheckBreak(t, b, q, "=>REG = %.2lXh", kValue);
         },
         true, true, kTrace, kBreak, true},
        {"TraceQuietCheckBreak2",
         [](Device& d, bool t, bool b, bool q) {
             return d.TraceQuietCheckBreak2(t, b, q, "=>REG = %.2lXh", kValue);
         },
         true, true, kTraceCheck2, kBreak, true},
        {"TraceQuiet2",
         [](Device& d, bool t, bool b, bool q) {
             d.TraceQuiet2(t, b, q, "=>REG = %.2lXh", kValue);
             return false;
         },
         true, false, kTraceAccess, kBreak, false},
        {"TraceAccess with request",
         [](Device& d, bool t, bool b, bool q) {
             return d.TraceAccess(t, b, true, q, "=>REG = %.2lXh", kValue);
         },
         true, true, kTrace, kBreak, true},
        {"TraceAccess without request",
         [](Device& d, bool t, bool b, bool q) {
             return d.TraceAccess(t, b, false, q, "=>REG = %.2lXh", kValue);
         },
         true, false, kTrace, kBreak, true},
        {"TraceAccessCheckBreak",
         [](Device& d, bool t, bool b, bool q) {
             return d.TraceAccessCheckBreak(t, b, q, "=>REG = %.2lXh", kValue);
         },
         true, true, kTraceAccess, kBreak, true},
        {"TraceNamedCheckBreak",
         [](Device& d, bool t, bool b, bool q) {
             // The name given in the call replaces the device's own in the brackets, so this row
             // expects "[INT13] =>REG = 5Ah".
             return d.TraceNamedCheckBreak("INT13", t, b, q, "=>REG = %.2lXh", kValue);
         },
         true, true, kTrace, kBreak, true, "INT13"},
        {"TraceAccessCheckBreak2",
         [](Device& d, bool t, bool b, bool q) {
             // The text comes in two parts, a fixed "=>REG" and the format for the rest. Joined,
             // they must give the same line as the other rows.
             return d.TraceAccessCheckBreak2(t, b, q, "=>REG", " = %.2lXh", kValue);
         },
         true, true, kTraceAccess, kBreak, true},
    };
}

// For the default prefix, mark false gives "[PIT] =>REG = 5Ah" and mark true gives "[PIT BREAK]
// =>REG = 5Ah".
std::string Text(const Member& m, bool mark) {
    return std::string("[") + m.prefix + (mark ? " BREAK" : "") + "] =>REG = 5Ah";
}

TEST_F(TraceTest, BothSwitchesOffPrintsNothingUnlessStepping) {
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        // The previous pass left the counter at 3, so it has to go back to zero before the silent
        // case.
        steps = 0;
        EXPECT_FALSE(m.call(device, false, false, false));
        EXPECT_TRUE(TakeLines(console).empty());

        // While the debugger steps, the members with the stepping test print the trace line.
        steps = 3;
        EXPECT_FALSE(m.call(device, false, false, false));
        const std::vector<Line> expected = m.stepAndQuietTests
                                               ? std::vector<Line>{{Text(m, false), m.traceColour}}
                                               : std::vector<Line>{};
        EXPECT_EQ(TakeLines(console), expected);
        // The count is not reset between members, so zero here covers all passes so far: with the
        // break switch off, the break decision is not consulted, even while stepping.
        EXPECT_EQ(machine.breakChecks, 0);
    }
}

TEST_F(TraceTest, TraceSwitchPrintsTheTraceLine) {
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(m.call(device, true, false, false));
        EXPECT_EQ(TakeLines(console), (std::vector<Line>{{Text(m, false), m.traceColour}}));
        EXPECT_EQ(machine.breakChecks, 0);
    }
}

TEST_F(TraceTest, QuietSuppressesTheEvent) {
    HookStops();
    // Everything that could cause output is on: stepping, the trace switch, the break switch and a
    // hook that stops. Quiet must win over all of them.
    steps = 1;
    for (const Member& m : Members()) {
        if (!m.stepAndQuietTests) {
            continue;
        }
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(m.call(device, true, true, true));
        EXPECT_TRUE(TakeLines(console).empty());
    }
    // Quiet is tested before the break decision, so the hook does not even get asked.
    EXPECT_EQ(machine.breakChecks, 0);
}

TEST_F(TraceTest, BreakWithoutHookPrintsInTheBreakColourAndNeverStops) {
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        // The list grows with each check, so it is emptied to leave just this member's request.
        machine.requestsSeen.clear();
        EXPECT_FALSE(m.call(device, false, true, false));
        EXPECT_EQ(TakeLines(console), (std::vector<Line>{{Text(m, false), m.breakColour}}));
        // Comparing the whole list proves that one check was made, with the request value from the
        // table. The answer above is false even where that request is true, because no hook
        // stopped the emulation.
        EXPECT_EQ(machine.requestsSeen, std::vector<bool>{m.request});
    }
}

TEST_F(TraceTest, HookThatStopsMarksTheLineAndAbandonsWithARequest) {
    HookStops();
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        const bool abandon = m.call(device, true, true, false);
        // A stop alone does not abandon the access. The row "TraceAccess without request" prints
        // its BREAK line here but still answers false.
        EXPECT_EQ(abandon, m.answersAbandon && m.request);
        // Both switches are on, yet one line is expected: the break line takes the place of the
        // trace line.
        EXPECT_EQ(TakeLines(console), (std::vector<Line>{{Text(m, true), m.breakColour}}));
    }
}

TEST_F(TraceTest, SuspendedBreaksLetTheAccessComplete) {
    HookStops();
    machine.SuspendBreaks(true);
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        // Suspension changes the answer, not the output. The line keeps its BREAK mark while the
        // access goes on.
        EXPECT_FALSE(m.call(device, false, true, false));
        EXPECT_EQ(TakeLines(console), (std::vector<Line>{{Text(m, true), m.breakColour}}));
    }
    machine.SuspendBreaks(false);
    // The same hook stops the access again once the suspension is lifted, so the false answers
    // above came from the suspension.
    EXPECT_TRUE(device.TraceQuietCheckBreak2(false, true, false, "=>X"));
}

TEST_F(TraceTest, HookDecidesWhetherAnUnbrokenEventPrints) {
    struct Case {
        const char* what;
        bool trace;
        std::function<bool(bool*, bool*)> hook;
        bool printed;
    };
    const Case cases[] = {
        {"hook refuses the line", true,
         [](bool*, bool* print) {
             *print = false;
             return false;
         },
         false},
        {"hook asks for the line", false,
         [](bool*, bool* print) {
             *print = true;
             return false;
         },
         true},
        // A hook that says nothing about the line (the emulation is not running): the trace
        // switch decides.
        {"silent hook, trace off", false, [](bool*, bool*) { return false; }, false},
        {"silent hook, trace on", true, [](bool*, bool*) { return false; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.hook = c.hook;
        // The break switch is on in every case, so a printed line has the break colour, but no
        // BREAK mark because the hook returned false. In the second row, trace is off and the line
        // appears only because the hook set print.
        EXPECT_FALSE(device.TraceQuietCheckBreak2(c.trace, true, false, "=>REG = %.2lXh", 0x5Au));
        const std::vector<Line> expected =
            c.printed ? std::vector<Line>{{"[PIT] =>REG = 5Ah", kBreak}} : std::vector<Line>{};
        EXPECT_EQ(TakeLines(console), expected);
    }
}

TEST_F(TraceTest, IdTakesThePlaceOfTheName) {
    device.id.Assign("pit0", -1);
    device.TraceQuiet(true, false, false, "<=CNT0 = %.4lXh", 0x1234u);
    EXPECT_EQ(TakeLines(console), (std::vector<Line>{{"[pit0] <=CNT0 = 1234h", kTrace}}));
}

TEST_F(TraceTest, TraceAttachedPrintsOnlyTraceLines) {
    // Of the two switches, trace must be on and break off for a line: A has neither, B has both,
    // and C qualifies. D prints with both off because the step count is then 1.
    device.TraceAttached(false, false, "=>A");
    device.TraceAttached(true, true, "=>B");
    device.TraceAttached(true, false, "=>C");
    steps = 1;
    device.TraceAttached(false, false, "=>D");
    EXPECT_EQ(TakeLines(console),
              (std::vector<Line>{{"[PIT] =>C", kTrace}, {"[PIT] =>D", kTrace}}));
    EXPECT_EQ(machine.breakChecks, 0);
}

TEST_F(TraceTest, TraceIfPrintsWhenOn) {
    device.TraceIf(false, "=>A");
    steps = 1;  // no stepping test
    device.TraceIf(false, "=>B");
    device.TraceIf(true, "=>C %d", 7);
    EXPECT_EQ(TakeLines(console), (std::vector<Line>{{"[PIT] =>C 7", kTrace}}));
}

TEST_F(TraceTest, TraceIfCheckBreakPrintsTheBreakLineWhateverTheHookDecides) {
    EXPECT_FALSE(device.TraceIfCheckBreak(false, "=>A"));
    EXPECT_TRUE(TakeLines(console).empty());
    EXPECT_EQ(machine.breakChecks, 0);

    // This hook does not stop, yet the line below carries the BREAK mark. For this member the mark
    // follows from the switch, and the hook affects only the answer.
    machine.hook = [](bool*, bool*) { return false; };
    EXPECT_FALSE(device.TraceIfCheckBreak(true, "=>B"));
    EXPECT_EQ(TakeLines(console), (std::vector<Line>{{"[PIT BREAK] =>B", kBreak}}));
    // A single entry also shows that the earlier call with the switch off made no check.
    EXPECT_EQ(machine.requestsSeen, std::vector<bool>{true});

    HookStops();
    EXPECT_TRUE(device.TraceIfCheckBreak(true, "=>C"));
    // The hook can withdraw the request through its first pointer. The emulation still stops, but
    // the answer becomes false, so the caller completes the access.
    machine.hook = [](bool* request, bool*) {
        *request = false;  // stop after the instruction
        return true;
    };
    EXPECT_FALSE(device.TraceIfCheckBreak(true, "=>D"));
    EXPECT_EQ(TakeLines(console).size(), 2u);
}

TEST_F(TraceTest, PrintAndPrint2HaveNoPrefix) {
    // Neither function prints a line for empty text, which is why the expected list holds two
    // lines for four calls.
    device.Print("%s", "");
    device.Print2("");
    device.Print("Saved state %d", 1);
    device.Print2("Cannot save state");
    EXPECT_EQ(TakeLines(console),
              (std::vector<Line>{{"Saved state 1", kTrace}, {"Cannot save state", kError}}));
}

TEST_F(TraceTest, PrintsGoToTheMachinesConsoleNotTheObjects) {
    common::TextConsole own;
    // An object's own log console plays no part in tracing. The trace line must reach the console
    // of the attached machine.
    device.SetLogConsole(&own);
    device.Trace(true, false, "=>A");
    EXPECT_EQ(TakeLines(console).size(), 1u);
    EXPECT_TRUE(TakeLines(own).empty());
}

TEST(TraceWithoutMachineTest, NothingHappensAndNothingBreaks) {
    Device device;
    device.name.Assign("PIT", -1);
    // Without a machine there is nobody to decide on a break, so the answer is false even with
    // both switches on.
    EXPECT_FALSE(device.TraceQuietCheckBreak2(true, true, false, "=>A"));
    EXPECT_FALSE(device.TraceIfCheckBreak(true, "=>A"));
    device.TraceIf(true, "=>A");
    device.TraceAttached(true, false, "=>A");
    device.Print("A");

    // A machine without a console still makes the break decision.
    FakeMachine machine;
    machine.hook = [](bool*, bool*) { return true; };
    device.AttachSubsystems(&machine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    EXPECT_TRUE(device.TraceQuietCheckBreak2(false, true, false, "=>A"));
    // The step counter and console were not set on this machine, so these calls must return
    // without output.
    device.Trace(true, false, "=>A");
    device.Print2("A");
}

// ---- Log lines of every emulated object ----------------------------------------------------

TEST(LogTest, LogUsesTheErrorColourAndSkipsEmptyText) {
    common::TextConsole console;
    EmuObject object;
    object.SetLogConsole(&console);
    // Log drops a message that is empty after formatting, while LogText prints it as a blank line.
    // The expected list therefore has three lines for four calls, with the blank one in the
    // middle.
    object.Log("%s", "");
    object.Log("[ERROR] ROM %s not found", "BASIC.ROM");
    object.LogText("");
    object.LogText("[INIT] Started emulation of %s", "Qor PC/XT");
    EXPECT_EQ(TakeLines(console), (std::vector<Line>{{"[ERROR] ROM BASIC.ROM not found", kError},
                                                     {"", common::TextConsole::kTextColour},
                                                     {"[INIT] Started emulation of Qor PC/XT",
                                                      common::TextConsole::kTextColour}}));
}

TEST(LogTest, WithoutConsoleNothingHappens) {
    EmuObject object;
    object.Log("[ERROR] %d", 1);
    object.LogText("[INIT] %d", 2);
}

}  // namespace
}  // namespace emu
