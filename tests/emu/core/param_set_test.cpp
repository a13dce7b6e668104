// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/param_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "emu/core/emu_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using common::StateBlock;
using test::FakeMachine;
using test::Records;
using test::StateStream;

// Checks how a ParamSet records named resource requests as Param entries and how each entry
// reports back to the device that declared it. A declaration takes its request either by value or
// through pointers into a Vars; through pointers, the same variables later carry the outcome back.
// Where a FakeMachine is attached through set.machine, it logs each reapply request and supplies
// the answer, so attaching it after a declaration keeps that declaration out of the log. The
// handlers are stubs whose addresses are compared to see which slot they landed in. Later tests
// cover name order, ownership and the saved state bytes.
bool MemRead(void*, uint32_t, uint32_t, void*, uint8_t) {
    return true;
}
bool MemWrite(void*, uint32_t, uint32_t, const void*) {
    return true;
}
bool PortIn(void*, uint32_t, uint32_t, void*, uint8_t) {
    return true;
}
// The extra trailing pointer gives this a different type from PortIn, and the table below expects
// it in the second handler slot instead of the first.
bool PortInEx(void*, uint32_t, uint32_t, void*, uint8_t, uint8_t*) {
    return true;
}
bool PortOut(void*, uint32_t, uint32_t, const void*) {
    return true;
}
bool Hook(void*, uint32_t, uint32_t, uint32_t, CpuInterface*, uint64_t*) {
    return true;
}

// The device variables of one declaration.
struct Vars {
    bool enabled = true;  // asks for the exact value
    uint64_t value = 0x3F8;
    uint64_t size = 8;
};

// ---- Declarations ---------------------------------------------------------------------------

struct AddCase {
    const char* what;
    uint32_t type;
    // Declares "P" with handlers, or with null handlers when refused is asked.
    std::function<bool(ParamSet&, Vars&, bool nullHandlers)> add;
    // Expected contents of the three handler slots. The first holds a memory read, plain port read
    // or hook, the second a memory write or extended port read, the third a port write.
    ParamHandler h1, h2, h3;
    // True when add passes pointers into Vars. The fixed forms pass plain values, so there is
    // nothing in Vars to check after them.
    bool usesVars;
    // Expected Param::exact. Rows using Vars get it from enabled starting out true, the fixed port
    // rows pass false themselves, and the fixed vector hooks are exact without being told.
    bool exact;
};

// Brings handlers of different signatures to one type so they can be compared with a Param's
// slots. Use the result for comparison only: calling a function through a pointer of another
// function type is undefined.
ParamHandler H(auto f) {
    return reinterpret_cast<ParamHandler>(f);
}

// Every row asks for name "P", value 0x3F8 and size 8, whether through the Vars defaults or as
// literals. The test that walks the table checks those same numbers for all rows, so a change to
// the defaults must be made in the literals and the expectations too.
std::vector<AddCase> AddCases() {
    return {
        {"memory window", Param::kMemory,
         [](ParamSet& s, Vars& v, bool n) {
             // Both handlers turn null together, so the refusal test says nothing about a single
             // missing one. For port ranges, SizeZeroIsRequestedAsOne declares with only the write
             // handler null and succeeds.
             return s.AddMemoryWindow("P", true, &v.enabled, &v.value, &v.size,
                                      n ? nullptr : MemRead, n ? nullptr : MemWrite);
         },
         H(MemRead), H(MemWrite), nullptr, true, true},
        {"port range", Param::kPorts,
         [](ParamSet& s, Vars& v, bool n) {
             return s.AddPortRange("P", true, &v.enabled, &v.value, &v.size, n ? nullptr : PortIn,
                                   n ? nullptr : PortOut);
         },
         H(PortIn), nullptr, H(PortOut), true, true},
        {"fixed port range", Param::kPorts,
         [](ParamSet& s, Vars&, bool n) {
             return s.AddPortRangeFixed("P", true, false, 0x3F8, 8, n ? nullptr : PortIn,
                                        n ? nullptr : PortOut);
         },
         H(PortIn), nullptr, H(PortOut), false, false},
        {"extended port range", Param::kPorts,
         [](ParamSet& s, Vars& v, bool n) {
             return s.AddPortRangeEx("P", true, &v.enabled, &v.value, &v.size,
                                     n ? nullptr : PortInEx, n ? nullptr : PortOut);
         },
         nullptr, H(PortInEx), H(PortOut), true, true},
        {"fixed extended port range", Param::kPorts,
         [](ParamSet& s, Vars&, bool n) {
             return s.AddPortRangeFixedEx("P", true, false, 0x3F8, 8, n ? nullptr : PortInEx,
                                          n ? nullptr : PortOut);
         },
         nullptr, H(PortInEx), H(PortOut), false, false},
        {"write-only port range", Param::kPorts,
         [](ParamSet& s, Vars&, bool n) {
             // The single handler still goes to the third slot; both read slots stay null.
             return s.AddWriteOnlyPortRange("P", true, false, 0x3F8, 8, n ? nullptr : PortOut);
         },
         nullptr, nullptr, H(PortOut), false, false},
        {"vector hook", Param::kVectorHook,
         [](ParamSet& s, Vars& v, bool n) {
             return s.AddVectorHook("P", true, &v.enabled, &v.value, &v.size, n ? nullptr : Hook);
         },
         H(Hook), nullptr, nullptr, true, true},
        {"fixed vector hook", Param::kVectorHook,
         [](ParamSet& s, Vars&, bool n) {
             return s.AddVectorHookFixed("P", true, 0x3F8, 8, n ? nullptr : Hook);
         },
         H(Hook), nullptr, nullptr, false, true},
        {"vector hook B", Param::kVectorHook2,
         [](ParamSet& s, Vars& v, bool n) {
             return s.AddVectorHook2("P", true, &v.enabled, &v.value, &v.size, n ? nullptr : Hook);
         },
         H(Hook), nullptr, nullptr, true, true},
        {"fixed vector hook B", Param::kVectorHook2,
         [](ParamSet& s, Vars&, bool n) {
             return s.AddVectorHook2Fixed("P", true, 0x3F8, 8, n ? nullptr : Hook);
         },
         H(Hook), nullptr, nullptr, false, true},
        {"DMA", Param::kDma,
         [](ParamSet& s, Vars& v, bool n) {
             // There is no handler to withhold here, so refusal is provoked by passing false
             // together with a null enabled pointer, the same combination that AddIrq turns down
             // below.
             return s.AddDma("P", !n, n ? nullptr : &v.enabled, &v.value, &v.size);
         },
         nullptr, nullptr, nullptr, true, true},
    };
}

TEST(ParamSetTest, EachAddGivesItsTypeHandlersAndRequest) {
    for (const AddCase& c : AddCases()) {
        SCOPED_TRACE(c.what);
        ParamSet set;
        Vars vars;
        ASSERT_TRUE(c.add(set, vars, false));
        Param* p = set.Lookup("P");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->handler1, c.h1);
        EXPECT_EQ(p->handler2, c.h2);
        EXPECT_EQ(p->handler3, c.h3);
        EXPECT_TRUE(p->active);
        // No machine is attached, so a fresh declaration is active but not yet applied.
        EXPECT_FALSE(p->applied);
        EXPECT_EQ(p->requestedValue, 0x3F8u);
        EXPECT_EQ(p->requestedSize, 8u);
        // For rows using Vars this also proves an order: enabled must be read into exact before it
        // is cleared, or exact would come out false.
        EXPECT_EQ(p->exact, c.exact);
        if (c.usesVars) {
            EXPECT_FALSE(vars.enabled);  // from now on it reports whether the range applies
            EXPECT_EQ(vars.value, 0x3F8u);
            EXPECT_EQ(vars.size, 8u);
        }
    }
}

TEST(ParamSetTest, AddWithoutHandlersIsRefused) {
    for (const AddCase& c : AddCases()) {
        SCOPED_TRACE(c.what);
        ParamSet set;
        Vars vars;
        EXPECT_FALSE(c.add(set, vars, true));
        // A refused declaration must not leave a half-filled entry behind.
        EXPECT_EQ(set.Count(), 0);
    }
}

TEST(ParamSetTest, IrqNeedsAnEnabledVariableOrStandalone) {
    ParamSet set;
    uint64_t line = 5;
    EXPECT_FALSE(set.AddIrq("IRQ", false, nullptr, &line));
    EXPECT_EQ(set.Count(), 0);
    EXPECT_TRUE(set.AddIrq("IRQ", true, nullptr, &line));
    bool enabled = false;
    // The presence of the variable is what counts, not its value: enabled is false here and the
    // declaration still succeeds.
    EXPECT_TRUE(set.AddIrq("IRQ2", false, &enabled, &line));
    Param* p = set.Lookup("IRQ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, Param::kIrq);
    EXPECT_EQ(p->requestedValue, 5u);
    EXPECT_EQ(p->requestedSize, 1u);  // no size variable
}

TEST(ParamSetTest, NullNameTouchesNothing) {
    ParamSet set;
    Vars vars;
    EXPECT_FALSE(
        set.AddPortRange(nullptr, true, &vars.enabled, &vars.value, &vars.size, PortIn, PortOut));
    // The name is checked before the variables are touched, so enabled keeps its true. A duplicate
    // name, tested next, is noticed only after enabled has been cleared.
    EXPECT_TRUE(vars.enabled);
    EXPECT_EQ(set.Count(), 0);
}

TEST(ParamSetTest, SecondDeclarationOfANameIsRefused) {
    ParamSet set;
    Vars first;
    Vars second{true, 0x60, 4};
    ASSERT_TRUE(
        set.AddPortRange("KBD", true, &first.enabled, &first.value, &first.size, PortIn, PortOut));
    EXPECT_FALSE(set.AddPortRange("KBD", true, &second.enabled, &second.value, &second.size, PortIn,
                                  PortOut));
    EXPECT_EQ(set.Count(), 1);
    // The surviving entry still points at the first caller's variables; the refused call has not
    // rebound it.
    EXPECT_EQ(set.Lookup("KBD")->valueVar, &first.value);
    EXPECT_FALSE(second.enabled);  // already cleared by the refused declaration
    EXPECT_EQ(second.value, 0x60u);
}

TEST(ParamSetTest, SizeZeroIsRequestedAsOne) {
    ParamSet set;
    Vars vars{false, 0x20, 0};
    ASSERT_TRUE(
        set.AddPortRange("A", true, &vars.enabled, &vars.value, &vars.size, PortIn, nullptr));
    // The same rule is checked for a size given by value, since the line above reads its zero
    // through a pointer.
    ASSERT_TRUE(set.AddPortRangeFixed("B", true, false, 0x40, 0, PortIn, nullptr));
    EXPECT_EQ(set.Lookup("A")->requestedSize, 1u);
    EXPECT_EQ(set.Lookup("B")->requestedSize, 1u);
}

// ---- Applying -------------------------------------------------------------------------------

TEST(ParamTest, ApplyAndResetDriveTheDeviceVariables) {
    Vars vars{false, 0x3F8, 8};
    // With enabled starting false the parameter is not exact, which is why 0x2F8 can be applied
    // below although 0x3F8 was requested.
    Param p("COM", true, &vars.enabled, &vars.value, &vars.size);
    p.SetApplied(true, 0x2F8, 8);
    EXPECT_TRUE(p.applied);
    EXPECT_TRUE(vars.enabled);
    EXPECT_EQ(vars.value, 0x2F8u);
    EXPECT_EQ(p.appliedValue, 0x2F8u);
    p.Reset();
    EXPECT_FALSE(p.applied);
    EXPECT_FALSE(vars.enabled);
    // Reset writes back the requested value 0x3F8, not the applied 0x2F8, so the next attempt
    // starts from the device's original request.
    EXPECT_EQ(vars.value, 0x3F8u);
    EXPECT_EQ(vars.size, 8u);
}

TEST(ParamTest, ExactParameterRefusesAnotherRange) {
    Vars vars{true, 0x3F8, 8};
    Param p("COM", true, &vars.enabled, &vars.value, &vars.size);
    ASSERT_TRUE(p.exact);
    p.SetApplied(true, 0x3F8, 8);
    ASSERT_TRUE(p.applied);
    // 0x2F8 differs from the requested 0x3F8, so an exact parameter turns it down. The refusal
    // also withdraws the earlier application instead of leaving it in force.
    p.SetApplied(true, 0x2F8, 8);
    EXPECT_FALSE(p.applied);
    EXPECT_FALSE(vars.enabled);
    EXPECT_EQ(vars.value, 0x3F8u);
    EXPECT_EQ(p.appliedValue, 0x3F8u);  // the last successful application stays recorded
}

TEST(ParamTest, SwitchingInactiveResets) {
    Vars vars{false, 0x3F8, 8};
    Param p("COM", true, &vars.enabled, &vars.value, &vars.size);
    p.SetActive(true);
    p.SetApplied(true, 0x2F8, 8);
    p.SetActive(true);  // no change: stays applied
    EXPECT_TRUE(vars.enabled);
    p.SetActive(false);
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(vars.enabled);
    EXPECT_EQ(vars.value, 0x3F8u);
}

TEST(ParamSetTest, DeclarationWhileStoppedIsOnlyRecorded) {
    FakeMachine machine;
    // A stopped machine answers at once; a running one would apply the request.
    bool running = false;
    // running is captured by reference, so flipping it later changes the behaviour of this same
    // callback. The null test matters because a removal reports no entry, as
    // RemoveResetsAppliedAndAsksTheMachine shows.
    machine.onReapply = [&running](Param* changed) {
        if (running && changed != nullptr) {
            changed->SetApplied(true, changed->requestedValue, changed->requestedSize);
        }
    };
    ParamSet set;
    set.machine = &machine;
    Vars vars{true, 0x378, 3};
    ASSERT_TRUE(
        set.AddPortRange("LPT", true, &vars.enabled, &vars.value, &vars.size, PortIn, PortOut));
    ASSERT_EQ(machine.reapplied.size(), 1u);
    // The machine is handed the very object the set holds, so whatever it applies shows up in the
    // set and in the device's variables.
    EXPECT_EQ(machine.reapplied[0], set.Lookup("LPT"));
    EXPECT_FALSE(vars.enabled);
    EXPECT_EQ(vars.value, 0x378u);
    EXPECT_EQ(vars.size, 3u);

    running = true;
    Vars game{true, 0x201, 1};
    ASSERT_TRUE(
        set.AddPortRange("GAME", true, &game.enabled, &game.value, &game.size, PortIn, PortOut));
    // The declaration clears enabled first, as LPT showed, so true here is the result of
    // SetApplied running inside the call and not the initial value left over.
    EXPECT_TRUE(game.enabled);
}

TEST(ParamSetTest, FailedReapplicationKeepsTheParameter) {
    FakeMachine machine;
    machine.reapplyResult = false;
    ParamSet set;
    set.machine = &machine;
    // Unlike the refusals above, false here does not mean that nothing was declared: the entry is
    // stored and only the machine's answer was negative. A caller that retries would meet its own
    // name as a duplicate.
    EXPECT_FALSE(set.AddPortRangeFixed("A", true, true, 0x60, 1, PortIn, PortOut));
    EXPECT_NE(set.Lookup("A"), nullptr);
}

TEST(ParamSetTest, RemoveResetsAppliedAndAsksTheMachine) {
    FakeMachine machine;
    ParamSet set;
    Vars vars{false, 0x3F8, 8};
    ASSERT_TRUE(
        set.AddPortRange("COM", true, &vars.enabled, &vars.value, &vars.size, PortIn, PortOut));
    // 0x2F8 is accepted because enabled started false. Applying it gives Remove something to undo.
    set.Lookup("COM")->SetApplied(true, 0x2F8, 8);
    set.machine = &machine;

    // Removing an unknown name counts as success and does not trouble the machine.
    EXPECT_TRUE(set.Remove("MISSING"));
    EXPECT_TRUE(machine.reapplied.empty());

    machine.reapplyResult = false;
    EXPECT_FALSE(set.Remove("COM"));  // the machine's answer
    EXPECT_EQ(set.Lookup("COM"), nullptr);
    ASSERT_EQ(machine.reapplied.size(), 1u);
    // The entry is gone by now, so null is passed in place of a changed parameter.
    EXPECT_EQ(machine.reapplied[0], nullptr);
    // The variables are put back even though the machine answered false.
    EXPECT_FALSE(vars.enabled);
    EXPECT_EQ(vars.value, 0x3F8u);
}

TEST(ParamSetTest, DeactivateIsForGood) {
    FakeMachine machine;
    ParamSet set;
    Vars vars{false, 0x3F8, 8};
    ASSERT_TRUE(
        set.AddPortRange("COM", true, &vars.enabled, &vars.value, &vars.size, PortIn, PortOut));
    set.machine = &machine;
    set.Lookup("COM")->SetApplied(true, 0x2F8, 8);

    EXPECT_TRUE(set.Deactivate("MISSING"));
    EXPECT_TRUE(machine.reapplied.empty());

    machine.reapplyResult = false;
    EXPECT_TRUE(set.Deactivate("COM"));  // the machine's answer is not passed on
    Param* p = set.Lookup("COM");
    // In contrast to Remove, the entry stays in the set and keeps its name taken; it is only
    // switched off.
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->active);
    EXPECT_FALSE(vars.enabled);
    EXPECT_EQ(vars.value, 0x3F8u);
    EXPECT_EQ(machine.reapplied.size(), 1u);

    EXPECT_TRUE(set.Deactivate("COM"));  // already inactive: nothing happens
    EXPECT_EQ(machine.reapplied.size(), 1u);
}

TEST(ParamSetTest, ResetAppliedKeepsActiveFlags) {
    ParamSet set;
    Vars a{false, 1, 1};
    Vars b{false, 2, 1};
    set.AddIrq("A", true, &a.enabled, &a.value);
    set.AddIrq("B", true, &b.enabled, &b.value);
    set.Lookup("A")->SetApplied(true, 1, 1);
    set.Lookup("B")->SetApplied(true, 2, 1);
    // B is already reset and inactive when ResetApplied runs, which shows that the call neither
    // revives B nor switches off the still active A.
    set.Deactivate("B");
    set.ResetApplied();
    EXPECT_FALSE(a.enabled);
    EXPECT_FALSE(set.Lookup("A")->applied);
    EXPECT_TRUE(set.Lookup("A")->active);
    EXPECT_FALSE(set.Lookup("B")->active);
}

// ---- Order and cursor -----------------------------------------------------------------------

TEST(ParamSetTest, GetAtWalksNamesInByteOrder) {
    ParamSet set;
    set.AddPortRangeFixed("IRQ", true, true, 1, 1, PortIn, nullptr);
    set.AddPortRangeFixed("DMA", true, true, 1, 1, PortIn, nullptr);
    set.AddPortRangeFixed("DATA", true, true, 1, 1, PortIn, nullptr);
    set.AddPortRangeFixed("data", true, true, 1, 1, PortIn, nullptr);

    EXPECT_EQ(set.GetAt(-1), nullptr);
    EXPECT_EQ(set.GetAt(set.Count()), nullptr);
    // Comparison is by byte value, so capitals sort before small letters and "DATA" and "data" are
    // two separate names.
    const char* order[] = {"DATA", "DMA", "IRQ", "data"};
    // The indexes jump back, step forward, repeat and jump back again, so a remembered cursor
    // position is used from both sides and must never change the answer.
    for (int index : {2, 0, 1, 3, 3, 1}) {
        Param* p = set.GetAt(index);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name.CStr(), order[index]) << "index " << index;
    }
    // Taking an entry out drops the cursor; the walk still finds the right entries.
    std::unique_ptr<Param> dma = set.Detach("DMA");
    ASSERT_NE(dma, nullptr);
    EXPECT_STREQ(dma->name.CStr(), "DMA");
    EXPECT_EQ(set.cursorIndex, -1);
    // With DMA gone, IRQ moves from index 2 to 1. A stale cursor could still lead to the removed
    // entry.
    EXPECT_STREQ(set.GetAt(1)->name.CStr(), "IRQ");
    EXPECT_EQ(set.Detach("DMA"), nullptr);
}

TEST(ParamSetTest, InsertRefusesNullAndTakenNames) {
    ParamSet set;
    // Ownership passes to the set only when Insert succeeds. The refused calls leave p usable for
    // the next attempt, and the refused object further down lives on the stack, so the set must
    // not free it.
    auto* p = new Param("X", true, false, 1, 1);
    EXPECT_FALSE(set.Insert(nullptr, "X"));
    EXPECT_FALSE(set.Insert(p, nullptr));
    ASSERT_TRUE(set.Insert(p, "X"));
    Param other("X", true, false, 1, 1);
    EXPECT_FALSE(set.Insert(&other, "X"));
    EXPECT_EQ(set.Lookup("X"), p);
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
}

// ---- State ----------------------------------------------------------------------------------

TEST(ParamSetTest, StateBlockIsTheSame28BytesWhateverTheParameters) {
    // The three records take 9 + 10 + 9 = 28 bytes. The fourth byte of each is the length of the
    // name that follows, 4 for "_CFP" and 3 for "VER", with no terminator counted.
    const std::vector<uint8_t> expected = {
        0xF0, 0x81, 0x85, 0x04, 0x00, '_', 'C', 'F', 'P',         // start "_CFP"
        0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x00,  // "VER" u8 0
        0xFF, 0x81, 0x85, 0x04, 0x00, '_', 'C', 'F', 'P'};        // end "_CFP"
    ParamSet empty;
    ParamSet full;
    full.AddPortRangeFixed("A", true, true, 0x60, 1, PortIn, PortOut);
    full.AddVectorHookFixed("B", true, 0x13, 1, Hook);
    // An empty and a filled set must give identical bytes: the parameters themselves are not
    // saved, so loading does not bring them back.
    for (ParamSet* set : {&empty, &full}) {
        StateStream stream;
        StateBlock block(&stream);
        ASSERT_TRUE(set->SaveState(block));
        EXPECT_EQ(stream.Bytes(), expected);
        // Saving leaves the stream at its end, so it is rewound before the same block reads it
        // back.
        stream.Seek(0);
        NarrowString context;
        EXPECT_TRUE(set->LoadState(block, context));
        // Loading has to consume the closing record as well, or data saved after this block would
        // be read from the wrong place.
        EXPECT_EQ(stream.Position(), 28);
    }
}

TEST(ParamSetTest, LoadStateRefusesAnotherVersionOrName) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case departs from the valid sequence in one respect. In "unclosed" a second opening
    // record stands where the closing one belongs, while in "truncated" the data simply ends after
    // "VER".
    const Case cases[] = {
        {"VER 1", Records().Open("_CFP").U8("VER", 1).Close("_CFP").bytes},
        {"other block", Records().Open("_CFQ").U8("VER", 0).Close("_CFQ").bytes},
        {"unclosed", Records().Open("_CFP").U8("VER", 0).Open("_CFP").bytes},
        {"truncated", Records().Open("_CFP").U8("VER", 0).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamSet set;
        StateStream stream(c.bytes);
        StateBlock block(&stream);
        NarrowString context;
        EXPECT_FALSE(set.LoadState(block, context));
    }
}

}  // namespace
}  // namespace emu
