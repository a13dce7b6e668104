// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/indexed_register_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/device_test_support.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

// Drives a register group through the calls a card makes for its index and data ports, then checks
// what was stored, which trace lines came out and whether the attached renderer was asked to
// redraw. The constructor attaches the group to the harness machine and the renderer. A group must
// be set up and then started with Init before guest writes are stored. Tests that need another
// shape call Setup themselves, while the state tests build further groups and pass them through
// Attach.
class RegisterFileTest : public ::testing::Test {
protected:
    RegisterFileTest() { Attach(file); }

    void Attach(IndexedRegisterFile& group) {
        group.name.Assign("CRTC", -1);
        group.AttachSubsystems(&harness.machine, nullptr, nullptr, nullptr, nullptr, &renderer,
                               nullptr, nullptr, nullptr);
    }
    // The CGA card's set-up.
    void SetUpCga() {
        // Eighteen registers give the valid indexes 0 to 11h, so 12h is the first one out of
        // range.
        ASSERT_TRUE(file.SetupCrtc6845(18, 0xFF, 0xFF, nullptr, 0));
        int32_t rate = 0;
        ASSERT_TRUE(file.Init(&rate));
        // The group leaves the rate it is handed at 0.
        EXPECT_EQ(rate, 0);
    }
    // Every line of the frame drawn, nothing waiting.
    void DrawWholeFrame() {
        // The ten lines match the height given to the renderer. With nothing left to render, a
        // later count of 10 can only come from a new request.
        for (int32_t y = 0; y < 10; ++y) {
            renderer.MarkLineRendered(y);
        }
        ASSERT_EQ(renderer.LinesToRender(), 0);
    }
    bool RedrawRequested() const {
        return renderer.LinesToRender() == 10 &&
               (renderer.LineState(3) & RendererBase::kLineRendered) == 0;
    }

    // The harness and the renderer are declared before the group, so they are destroyed after it
    // and the pointers given in Attach outlive their user.
    test::TraceHarness harness;
    test::FramedRenderer renderer{8, 10};
    IndexedRegisterFile file;
};

TEST_F(RegisterFileTest, CgaCrtcAnswersOutOfRangeIndexesWithAllOnes) {
    SetUpCga();
    // Entry 0 switches the trace of index writes, entry 2 that of data writes and entry 3 that of
    // data reads.
    file.TracePORTS[0] = file.TracePORTS[2] = file.TracePORTS[3] = true;

    // The index write succeeds and 12h stays selected although no such register exists; it is the
    // data write that is refused, and the read then answers FFh.
    EXPECT_TRUE(file.WriteIndexTraced(0x12));
    EXPECT_EQ(file.SelectedIndex(), 0x12);
    EXPECT_FALSE(file.WriteDataTraced(0x55, false));
    EXPECT_EQ(file.ReadDataTraced(false), 0xFF);
    EXPECT_EQ(harness.TakeLines(),
              (Lines{"[CRTC] =>INDEX = 12h (too big)", "[CRTC] =>REG[12h] = 55h ((unknown))",
                     "[CRTC] <=REG[12h] = FFh ((unknown))"}));

    EXPECT_TRUE(file.WriteIndexTraced(0x11));
    EXPECT_TRUE(file.WriteDataTraced(0x1A5, false));  // the data mask keeps 8 bits
    EXPECT_EQ(file.Value(0x11), 0xA5u);
    EXPECT_EQ(file.ReadDataTraced(false), 0xA5);
    EXPECT_EQ(harness.TakeLines(),
              (Lines{"[CRTC] =>INDEX = 11h ", "[CRTC] =>REG[11h] = A5h (Light Pen Offset (LSB))",
                     "[CRTC] <=REG[11h] = A5h (Light Pen Offset (LSB))"}));

    // The debugger's quiet reads print nothing.
    EXPECT_EQ(file.ReadDataTraced(true), 0xA5);
    EXPECT_EQ(file.ReadIndexTraced(true), 0x11u);
    EXPECT_TRUE(harness.TakeLines().empty());
    EXPECT_STREQ(file.RegisterName(0), "Horiz. Total Chars");
    EXPECT_STREQ(file.RegisterName(0x40), "(unknown)");
}

// A register's own switch traces it while the port switches are off. Entry 18, one past the last
// register, serves out-of-range indexes, so the read at 80h is printed. The index writes and the
// write to 0Fh have no switch set and stay silent.
TEST_F(RegisterFileTest, PerRegisterSwitchesSelectTheirOwnRegister) {
    SetUpCga();
    file.TraceWriteREG[0x0E] = true;  // cursor offset MSB
    file.TraceReadREG[18] = true;     // every index out of range
    file.WriteIndexTraced(0x0E);
    file.WriteDataTraced(0x03, false);
    file.ReadDataTraced(false);  // no read switch for 0Eh
    file.WriteIndexTraced(0x0F);
    file.WriteDataTraced(0x20, false);
    file.WriteIndexTraced(0x80);
    file.ReadDataTraced(false);
    EXPECT_EQ(harness.TakeLines(), (Lines{"[CRTC] =>REG[0Eh] = 03h (Cursor Offset (MSB))",
                                          "[CRTC] <=REG[80h] = FFh ((unknown))"}));
}

TEST_F(RegisterFileTest, BreaksDropTheWritesTheyDescribe) {
    SetUpCga();
    // Register 2 gets 2Dh before any break is set, so a dropped write of 11h can be told from a
    // stored one.
    file.WriteIndexTraced(2);
    file.WriteDataTraced(0x2D, false);
    harness.BreakAlways();
    file.BreakPORTS[0] = true;
    EXPECT_FALSE(file.WriteIndexTraced(5));
    EXPECT_EQ(file.SelectedIndex(), 2);
    // With the index port's break off again, the next break can come only from the switch of
    // register 2.
    file.BreakPORTS[0] = false;
    file.BreakWriteREG[2] = true;
    EXPECT_FALSE(file.WriteDataTraced(0x11, false));
    EXPECT_EQ(file.Value(2), 0x2Du);
    // The format takes the place of the register's name in the line and receives the data value:
    // 11h prints as (x=17). The break drops this write too.
    EXPECT_FALSE(file.WriteDataTracedEx(0x11, " (x=%ld)", false));
    EXPECT_EQ(file.Value(2), 0x2Du);
    // A read that breaks still answers.
    file.BreakReadREG[2] = true;
    EXPECT_EQ(file.ReadDataTraced(false), 0x2D);
    EXPECT_EQ(harness.TakeLines(), (Lines{"[CRTC BREAK] =>INDEX = 05h ",
                                          "[CRTC BREAK] =>REG[02h] = 11h (Horiz. Sync Char)",
                                          "[CRTC BREAK] =>REG[02h] = 11h (x=17)",
                                          "[CRTC BREAK] <=REG[02h] = 2Dh (Horiz. Sync Char)"}));
}

// The last argument of the write calls asks to skip a value the register already holds. A skipped
// write returns false and requests nothing, while the same value written without skipping counts
// as stored and requests a redraw. The frame is drawn again before each step so that an earlier
// request cannot satisfy a later check.
TEST_F(RegisterFileTest, StoredWritesAskForOneRedraw) {
    SetUpCga();
    file.WriteIndexTraced(9);
    DrawWholeFrame();
    EXPECT_TRUE(file.WriteDataTraced(7, true));
    EXPECT_TRUE(RedrawRequested());
    DrawWholeFrame();
    EXPECT_FALSE(file.WriteDataTraced(7, true));  // same value: skipped, no redraw
    EXPECT_EQ(renderer.LinesToRender(), 0);
    EXPECT_TRUE(file.WriteDataTraced(7, false));  // same value without skipping: stored
    EXPECT_TRUE(RedrawRequested());

    // Without redraw notify only the decoded family asks for a redraw.
    file.redrawNotify = false;
    DrawWholeFrame();
    EXPECT_TRUE(file.WriteDataTraced(8, false));
    EXPECT_EQ(renderer.LinesToRender(), 0);
    // The 10 is a number for the trace text, not the data; the register gets 9.
    EXPECT_TRUE(file.WriteDataTracedEx2(9, " (rows=%ld)", 10, false));
    EXPECT_TRUE(RedrawRequested());
    DrawWholeFrame();
    EXPECT_TRUE(file.WriteDataTracedEx3(4, " (%ld..%ld)", 1, 2, true));
    EXPECT_TRUE(RedrawRequested());
    // The Ex3 call stored its first argument, 4; the 1 and 2 are for the text alone.
    EXPECT_EQ(file.Value(9), 4u);

    // Tracing starts only here, so the decoded writes above left no lines. The first call formats
    // the data itself, 0Ch as 12, and the second prints the 1 and 2 it was given instead of 0Dh.
    file.TracePORTS[2] = true;
    file.WriteDataTracedEx(0x0C, " (lines=%ld)", false);
    file.WriteDataTracedEx3(0x0D, " (%ld..%ld)", 1, 2, false);
    EXPECT_EQ(harness.TakeLines(),
              (Lines{"[CRTC] =>REG[09h] = 0Ch (lines=12)", "[CRTC] =>REG[09h] = 0Dh (1..2)"}));
}

TEST_F(RegisterFileTest, IndexMaskCanSelectAnOutOfRangeRegister) {
    // A VGA graphics controller: 9 registers, index mask 0Fh.
    const char* names[] = {"Set/Reset", "Enable Set/Reset"};
    ASSERT_TRUE(file.Setup(9, 0xFF, 0xFF, 0x0F, names, 2));
    int32_t rate = 0;
    ASSERT_TRUE(file.Init(&rate));
    file.TracePORTS[0] = true;
    // The mask turns 1Fh into 0Fh, which is 15 and still beyond the last register, 8. The trace
    // shows the index as the guest wrote it, before masking.
    EXPECT_TRUE(file.WriteIndexTraced(0x1F));
    EXPECT_EQ(file.SelectedIndex(), 0x0F);
    EXPECT_EQ(file.ReadIndexTraced(false), 0x0Fu);
    EXPECT_EQ(file.ReadDataTraced(false), 0xFF);
    EXPECT_FALSE(file.WriteDataTraced(1, false));
    EXPECT_EQ(harness.TakeLines(), (Lines{"[CRTC] =>INDEX = 1Fh (too big)"}));
}

// When fewer names than registers are given, the last name is repeated, up to and including the
// out-of-range entry. A refused Setup leaves the previous register count in place.
TEST_F(RegisterFileTest, SetupNamesAndRefusals) {
    const char* names[] = {"Reset", "Clocking Mode"};
    ASSERT_TRUE(file.Setup(5, 0x77, 0x0F, 0xFF, names, 2));
    const char* expected[] = {"Reset",         "Clocking Mode", "Clocking Mode",
                              "Clocking Mode", "Clocking Mode", "Clocking Mode"};
    for (int32_t i = 0; i <= 5; ++i) {
        EXPECT_STREQ(file.RegisterName(i), expected[i]) << i;
    }
    // The entry one past the last register holds the out-of-range value, the second argument of
    // Setup.
    EXPECT_EQ(file.Value(5), 0x77u);
    ASSERT_TRUE(file.Setup(3, 0, 0xFF, 0xFF, nullptr, 0));
    EXPECT_STREQ(file.RegisterName(1), "(unknown)");
    EXPECT_STREQ(file.RegisterName(3), "(unknown)");
    EXPECT_FALSE(file.Setup(-1, 0, 0xFF, 0xFF, nullptr, 0));
    EXPECT_EQ(file.RegisterCount(), 3);

    int32_t rate = 0;
    ASSERT_TRUE(file.Init(&rate));
    // A running group refuses a new Setup; after Done it accepts one again.
    EXPECT_FALSE(file.Setup(4, 0, 0xFF, 0xFF, nullptr, 0));  // running
    EXPECT_EQ(file.RegisterCount(), 3);
    file.Done();

    // A group without registers cannot start.
    ASSERT_TRUE(file.Setup(0, 0, 0xFF, 0xFF, nullptr, 0));
    EXPECT_EQ(file.RegisterCount(), 0);
    EXPECT_FALSE(file.Init(&rate));
    EXPECT_FALSE(file.WriteDataTraced(1, false));
    // The FFh is not the out-of-range value, which this Setup gave as 0.
    EXPECT_EQ(file.ReadDataTraced(true), 0xFF);
}

TEST_F(RegisterFileTest, InitClearsRegistersButKeepsTheOutOfRangeValue) {
    ASSERT_TRUE(file.Setup(4, 0xEE, 0xFF, 0xFF, nullptr, 0));
    int32_t rate = 0;
    ASSERT_TRUE(file.Init(&rate));
    file.WriteIndexTraced(3);
    file.WriteDataTraced(0x42, false);
    file.Done();
    ASSERT_TRUE(file.Init(&rate));
    // Init has reset both the index, which was 3, and register 3, which held 42h. Entry 4 lies
    // past the four registers and keeps EEh.
    EXPECT_EQ(file.SelectedIndex(), 0);
    EXPECT_EQ(file.Value(3), 0u);
    EXPECT_EQ(file.Value(4), 0xEEu);
}

TEST_F(RegisterFileTest, SettingsBindEveryArrayEntry) {
    ASSERT_TRUE(file.SetupCrtc6845(18, 0xFF, 0xFF, nullptr, 0));
    common::SettingsNode node;
    EXPECT_TRUE(file.BindSettings(&node, false));
    const auto& values = node.Values();
    // Four trace and four break switches for the ports, then four per-register arrays of 18 + 1
    // entries, the extra one for out-of-range indexes: 8 + 76 = 84 values.
    EXPECT_EQ(values.size(), 4u + 4u + 4u * 19u);
    for (const char* key : {"TracePORTS[0]", "BreakPORTS[3]", "TraceWriteREG[0]",
                            "TraceReadREG[18]", "BreakWriteREG[17]", "BreakReadREG[18]"}) {
        EXPECT_EQ(values.count(common::NarrowString(key)), 1u) << key;
    }
    common::SettingsNode enabledOnly;
    // With the second argument true and no switch set, nothing is bound.
    EXPECT_TRUE(file.BindSettings(&enabledOnly, true));
    EXPECT_TRUE(enabledOnly.Values().empty());
}

// Lists the direct children of a menu in order, with "-" for a separator, so that a whole menu can
// be compared in one check.
std::vector<std::string> Captions(common::ObjectNode* menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu->ChildCount(); ++i) {
        common::ObjectNode* child = menu->Child(i);
        out.push_back(child->IsSeparator() ? "-" : common::NarrowString().CStr());
        if (!child->IsSeparator()) {
            common::NarrowString text;
            text.AssignAny(child->Caption());
            out.back() = text.CStr();
        }
    }
    return out;
}

TEST_F(RegisterFileTest, DebugMenuListsRegistersAndSetsGroupsOfSwitches) {
    ASSERT_TRUE(file.SetupCrtc6845(18, 0xFF, 0xFF, nullptr, 0));
    EmuObjectNode menu;
    // Menu kind 5 adds nothing, so the twelve entries below come from the debug call alone.
    file.BuildMenu(&menu, 5);
    EXPECT_EQ(menu.ChildCount(), 0);
    file.BuildMenu(&menu, kMenuDebug);
    const std::vector<std::string> top = Captions(&menu);
    ASSERT_EQ(top.size(), 12u);
    // Entries 10 and 11 are compared with themselves here, which leaves their captions open; their
    // text ids are checked below instead.
    EXPECT_EQ(top,
              (std::vector<std::string>{"Trace Write REG", "Trace Read REG", "Trace Ports",
                                        "Trace All", "-", "Break On Write REG", "Break On Read REG",
                                        "Break On Ports", "Break On All", "-", top[10], top[11]}));
    EXPECT_EQ(menu.Child(10)->TextId(), 78);
    EXPECT_EQ(menu.Child(11)->TextId(), 79);

    const std::vector<std::string> regs = Captions(menu.Child(0));
    // Entries 0 to 17 are the registers, numbered in hexadecimal, 18 is the out-of-range entry, 19
    // a separator, and two more entries follow.
    ASSERT_EQ(regs.size(), 18u + 1u + 3u);
    EXPECT_EQ(regs[0], "00 - Horiz. Total Chars");
    EXPECT_EQ(regs[17], "11 - Light Pen Offset (LSB)");
    EXPECT_EQ(regs[18], "(unknown)");
    EXPECT_EQ(regs[19], "-");
    EXPECT_EQ(Captions(menu.Child(7))[2], "Write DATA (Set register value)");

    // A check item toggles its switch and marks its submenu and the menu.
    EXPECT_FALSE(menu.Child(5)->IsChecked());
    menu.Child(5)->Child(18)->Activate();
    EXPECT_TRUE(file.BreakWriteREG[18]);
    EXPECT_TRUE(menu.Child(5)->IsChecked());

    ASSERT_EQ(file.traceAllItem, menu.Child(3));
    ASSERT_EQ(file.breakAllItem, menu.Child(8));
    ASSERT_EQ(file.clearAllItem, menu.Child(11));
    // Trace All sets the trace switches of ports and registers and leaves the port breaks alone;
    // Select All then sets the breaks as well.
    file.traceAllItem->Activate();
    EXPECT_TRUE(file.TracePORTS[3] && file.TraceWriteREG[0] && file.TraceReadREG[18]);
    EXPECT_FALSE(file.BreakPORTS[0]);
    menu.Child(10)->Activate();  // Select All
    EXPECT_TRUE(file.BreakPORTS[0] && file.BreakReadREG[5]);
    file.clearAllItem->Activate();
    // The bound includes 18, so the out-of-range switches must be cleared too.
    for (int i = 0; i <= 18; ++i) {
        EXPECT_FALSE(file.TraceWriteREG[i] || file.TraceReadREG[i] || file.BreakWriteREG[i] ||
                     file.BreakReadREG[i])
            << i;
    }
    EXPECT_FALSE(file.TracePORTS[1] || file.BreakPORTS[2]);
}

// Adds Fill, which sets up and starts a group with known contents, so that a saved state can be
// compared with them after a load.
class RegisterFileStateTest : public RegisterFileTest {
protected:
    // A VGA CRT controller's shape: 25 registers, index mask 7Fh.
    void Fill(IndexedRegisterFile& group, int32_t count) {
        Attach(group);
        ASSERT_TRUE(group.SetupCrtc6845(count, 0xFF, 0x7F, nullptr, 0));
        int32_t rate = 0;
        ASSERT_TRUE(group.Init(&rate));
        for (int32_t i = 0; i < count; ++i) {
            group.WriteIndexTraced(static_cast<uint32_t>(i));
            // Each register gets its own value, 10h for register 0 up to 28h for register 24, so a
            // shifted or swapped register would show.
            group.WriteDataTraced(static_cast<uint32_t>(0x10 + i), false);
        }
        // Index 33h is beyond the last register but inside the mask 7Fh. It is a legal selection
        // that a state has to keep, and it differs from the 0 that Init leaves.
        group.WriteIndexTraced(0x33);
    }
};

TEST_F(RegisterFileStateTest, RoundTripKeepsRegistersAndIndex) {
    IndexedRegisterFile source;
    Fill(source, 25);
    const std::vector<uint8_t> bytes = test::SaveStateBytes(source);
    const std::vector<uint8_t> head = test::Records().DeviceHead().Open("_RSET").U8("VER", 0).bytes;
    // The size is checked first because std::equal reads as many bytes from the state as the
    // expected head has.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

    IndexedRegisterFile target;
    Attach(target);
    // The target gets the same shape but no Init, so its registers and index must come from the
    // state.
    ASSERT_TRUE(target.SetupCrtc6845(25, 0xFF, 0x7F, nullptr, 0));
    ASSERT_TRUE(test::LoadStateBytes(target, bytes));
    EXPECT_EQ(target.SelectedIndex(), 0x33);
    for (int32_t i = 0; i < 25; ++i) {
        EXPECT_EQ(target.Value(i), static_cast<uint32_t>(0x10 + i)) << i;
    }
    EXPECT_EQ(test::SaveStateBytes(target), bytes);
}

TEST_F(RegisterFileStateTest, BadStatesLeaveTheRegistersAlone) {
    IndexedRegisterFile source;
    Fill(source, 25);
    const std::vector<uint8_t> bytes = test::SaveStateBytes(source);

    // Another register count.
    IndexedRegisterFile smaller;
    Fill(smaller, 21);
    EXPECT_FALSE(test::LoadStateBytes(smaller, bytes));
    EXPECT_EQ(smaller.Value(0), 0x10u);
    EXPECT_EQ(smaller.SelectedIndex(), 0x33);

    IndexedRegisterFile target;
    Fill(target, 25);
    // The cases share one target, which must still hold its own last register, 28h, and its index
    // after each refusal.
    auto expectRefused = [&](const std::vector<uint8_t>& damaged, const char* what) {
        EXPECT_FALSE(test::LoadStateBytes(target, damaged)) << what;
        EXPECT_EQ(target.Value(24), 0x10u + 24) << what;
        EXPECT_EQ(target.SelectedIndex(), 0x33) << what;
    };
    // Cut inside the blob and before the closing marker.
    expectRefused(std::vector<uint8_t>(bytes.begin(), bytes.end() - 40), "short blob");
    expectRefused(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3), "no closing marker");
    // A negative index.
    std::vector<uint8_t> negative = bytes;
    const long ridx = test::FieldValue(negative, "RIDX");
    ASSERT_GT(ridx, 0);
    // The index is stored low byte first, so offset 3 is its top byte and 80h there sets the sign:
    // 00000033h becomes 80000033h.
    negative[static_cast<size_t>(ridx) + 3] = 0x80;
    expectRefused(negative, "negative index");
    // An index no guest write can select: the group keeps its index masked.
    std::vector<uint8_t> unmasked = bytes;
    // The low byte changes from 33h to 80h, a bit that the mask 7Fh clears, so masking could never
    // have left this index.
    unmasked[static_cast<size_t>(ridx)] = 0x80;
    expectRefused(unmasked, "index outside the mask");
    // Version 1: the block's "VER" value is the byte before the "RCNT" record.
    std::vector<uint8_t> version = bytes;
    const long rcnt = test::FindField(version, "RCNT");
    ASSERT_GT(rcnt, 0);
    // Confirms that the byte about to be changed holds version 0.
    ASSERT_EQ(version[static_cast<size_t>(rcnt) - 1], 0);
    version[static_cast<size_t>(rcnt) - 1] = 1;
    expectRefused(version, "version 1");
}

}  // namespace
}  // namespace emu
