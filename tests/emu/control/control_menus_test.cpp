// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/locale.h"
#include "control_test_support.h"
#include "emu/machines/menu_test_support.h"
#include "emu/storage/disk_image.h"

namespace emu {
namespace {

using test::Caption;
using test::CaptionsOf;
using test::ControlFixture;
using test::ControlMachine;

// Seven kinds have a model of their own; the others either join one of those or get none. The
// machine's list is compared in order, so kinds 6, 9 and 2, which are joined to the models of 7
// and 1, must come last.
TEST(ControlMenusTest, SevenModelsServeNineKinds) {
    ControlFixture f;
    // Kinds 2, 6 and 9 are null here although the machine serves them: their items appear under
    // kinds 1 and 7 below.
    for (int kind : {2, 6, 8, 9, 0, 12}) {
        EXPECT_EQ(f.control->GetMenu(kind), nullptr) << kind;
    }
    EXPECT_EQ(f.machine->kinds, (std::vector<int>{1, 11, 5, 3, 4, 10, 7, 6, 9, 2}));
    // A separator counts as a child with the caption "-", so "Sync Frequency" is Child(2), the
    // index the next test relies on.
    EXPECT_EQ(CaptionsOf(f.control->GetMenu(1)),
              (std::vector<std::string>{"kind 1", "-", "Sync Frequency", "kind 2"}));
    EXPECT_EQ(CaptionsOf(f.control->GetMenu(7)),
              (std::vector<std::string>{"kind 7", "-", "kind 6", "-", "kind 9"}));
    EXPECT_EQ(CaptionsOf(f.control->GetMenu(10)),
              (std::vector<std::string>{"kind 10", "-", "Ignore equal console strings"}));
    for (int kind : {3, 4, 5, 11}) {
        EXPECT_EQ(CaptionsOf(f.control->GetMenu(kind)),
                  std::vector<std::string>{"kind " + std::to_string(kind)});
    }
}

TEST(ControlMenusTest, SyncRateItemsAreGreyedWhileARunIsPrepared) {
    ControlFixture f;
    common::ObjectNode* sync = f.control->GetMenu(1)->Child(2);
    ASSERT_EQ(sync->ChildCount(), 5);
    EXPECT_EQ(Caption(sync->Child(3)), "22050 Hz (slow emulation)");
    EXPECT_TRUE(sync->Child(0)->IsChecked());
    EXPECT_TRUE(sync->Child(3)->IsEnabled());
    // Activating an item stores its position, 3, and not the 22050 of its caption.
    EXPECT_TRUE(sync->Child(3)->Activate());
    EXPECT_EQ(f.settings.EmuSyncFreq, 3);
    EXPECT_TRUE(sync->Child(3)->IsChecked());

    // Set by hand, the flag alone stands for a prepared run. It greys the rates, while the console
    // item stays enabled.
    f.control->running = true;
    EXPECT_FALSE(sync->Child(4)->IsEnabled());
    common::ObjectNode* ignore = f.control->GetMenu(10)->Child(2);
    EXPECT_TRUE(ignore->IsEnabled());
    f.control->running = false;
}

TEST(ControlMenusTest, IgnoreEqualStringsItemFollowsAndStoresTheSetting) {
    test::InstalledProgram program;
    AppSettings settings;
    // Must be set before the control is built, since the console is expected to have taken the
    // value right after construction.
    settings.dbgIgnoreConsoleDupStr = true;
    EmulationControl control(&settings, new ControlMachine, nullptr, nullptr, nullptr);
    EXPECT_TRUE(control.console.ignoreDuplicates);
    common::ObjectNode* ignore = control.GetMenu(10)->Child(2);
    EXPECT_TRUE(ignore->IsChecked());
    ignore->Activate();
    EXPECT_FALSE(control.console.ignoreDuplicates);
    EXPECT_FALSE(settings.dbgIgnoreConsoleDupStr);
}

TEST(ControlMenusTest, SetMachineIsRefusedWhileARunIsPrepared) {
    ControlFixture f;
    auto* other = new ControlMachine("Other XT");
    f.control->running = true;
    // A refused machine is neither adopted nor destroyed: the same pointer is offered again below.
    EXPECT_FALSE(f.control->SetMachine(other));
    EXPECT_EQ(f.control->machine.get(), f.machine);
    f.control->running = false;

    EXPECT_TRUE(f.control->SetMachine(other));
    // From here on f.machine still names the replaced machine, so the checks go through other.
    EXPECT_EQ(f.control->machine.get(), other);
    EXPECT_EQ(other->breakHookContext, f.control.get());
    // Addresses are compared: the machine must count steps in the control's own counter, not in a
    // copy.
    EXPECT_EQ(other->stepCount, &f.control->stepCount);
    EXPECT_EQ(other->renderer, f.control->screenRenderer);
    const auto lines = test::ConsoleLines(f.control->console);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Computer \"Other XT\"");
    EXPECT_TRUE(f.control->console.IsCentred());
    EXPECT_EQ(CaptionsOf(f.control->GetMenu(3)), std::vector<std::string>{"kind 3"});
    // Setting the machine that is already in place succeeds as well.
    EXPECT_TRUE(f.control->SetMachine(other));
}

TEST(ControlMenusTest, WithoutAMachineEveryModelIsEmpty) {
    ControlFixture f;
    EXPECT_TRUE(f.control->SetMachine(nullptr));
    for (int kind : {1, 3, 4, 5, 7, 10, 11}) {
        // The models outlive the machine: they are emptied, not null.
        ASSERT_NE(f.control->GetMenu(kind), nullptr);
        EXPECT_EQ(f.control->GetMenu(kind)->ChildCount(), 0) << kind;
    }
}

TEST(ControlMenusTest, DriveQueriesOfAMachineWithTwoFloppyAndTwoHardDiskSlots) {
    ControlFixture f;
    // Starting at -1 tells a count that was not written from a written zero, as cart and cd get
    // later.
    int floppy = -1, hard = -1, cart = -1, cd = -1;
    EXPECT_EQ(f.control->GetDriveCounts(&floppy, &hard, &cart, &cd), 0);
    EXPECT_EQ(floppy, -1);  // not written without a live thread
    EXPECT_EQ(f.control->GetDrive(0), nullptr);

    f.GoLive();
    EXPECT_EQ(f.control->GetDriveCounts(&floppy, &hard, &cart, &cd), 4);
    EXPECT_EQ(floppy, 2);
    EXPECT_EQ(hard, 2);
    EXPECT_EQ(cart, 0);
    EXPECT_EQ(cd, 0);
    DriveManager* drives = f.machine->drives;
    using Media = DriveManagerInterface::MediaClass;
    // One flat index runs over the floppy slots, then the hard disks: with two floppies, index 2
    // is hard disk 0. An index outside 0 to 3 gives null.
    EXPECT_EQ(f.control->GetDrive(0), drives->GetImage(Media::kFloppy, 0));
    EXPECT_EQ(f.control->GetDrive(1), drives->GetImage(Media::kFloppy, 1));
    EXPECT_EQ(f.control->GetDrive(2), drives->GetImage(Media::kHardDisk, 0));
    EXPECT_EQ(f.control->GetDrive(3), drives->GetImage(Media::kHardDisk, 1));
    EXPECT_EQ(f.control->GetDrive(4), nullptr);
    EXPECT_EQ(f.control->GetDrive(-1), nullptr);
}

// ---- Current-instruction line ----

struct LineCase {
    const char* what;
    const char* columns[7];
    // Width of each column in characters, without the gap that follows it. A shorter text is
    // padded and a longer one cut.
    int32_t widths[7];
    // Used when the address column is empty: FFFFFh gives eight digits, FFFFh four.
    uint32_t addressMask;
    uint32_t pc;
    const char* line;
};

class InstructionLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(InstructionLineTest, PadsAndCutsItsColumns) {
    const LineCase& c = GetParam();
    ControlFixture f;
    test::ControlCpu* cpu = f.machine->cpu;
    for (int i = 0; i < 7; ++i) {
        cpu->columns[i] = c.columns[i];
        // The processor's widths sit one place further on than its columns, so column 0 has its
        // width at index 1.
        cpu->widths[i + 1] = c.widths[i];
    }
    cpu->linearPc = c.pc;
    cpu->addressMask = c.addressMask;
    f.control->running = true;
    common::NarrowString out;
    ASSERT_TRUE(f.control->FormatCurrentInstruction(out));
    EXPECT_EQ(std::string(out.CStr()), c.line) << c.what;
    f.control->running = false;
}

// In the first case "B80100" is padded to 8 and followed by a gap of two, hence four spaces before
// "MOV". In the second, width 6 keeps four letters of "abcdefghij" and adds "..", while widths 1
// and 0 keep none and still print both dots. An empty text at width 0 gets no dots, only its gap,
// which is where the trailing spaces come from.
INSTANTIATE_TEST_SUITE_P(
    Columns, InstructionLineTest,
    testing::Values(
        LineCase{"padded",
                 {"F000:1234", "B80100", "MOV", "AX", "0001", "R", ""},
                 {9, 8, 6, 3, 5, 2, 0},
                 0xFFFFF,
                 0,
                 "[F000:1234] B80100    MOV    AX   0001  R  "},
        LineCase{"cut to width - 2 and marked",
                 {"abcdefghij", "0123456789", "x", "", "", "", ""},
                 {6, 1, 0, 0, 0, 0, 0},
                 0xFFFFF,
                 0,
                 "[abcd..] ..  ..     "},
        LineCase{"address from the linear address, 8 digits",
                 {"", "90", "NOP", "", "", "", ""},
                 {0, 2, 3, 0, 0, 0, 0},
                 0xFFFFF,
                 0xF1234,
                 "[000F1234] 90  NOP     "},
        LineCase{"address from the linear address, 4 digits",
                 {"", "", "", "", "", "", ""},
                 {0, 0, 0, 0, 0, 0, 0},
                 0xFFFF,
                 0x1234,
                 "[1234]        "}));

TEST(InstructionLineTest, NeedsAPreparedRun) {
    ControlFixture f;
    // The initial text shows that a refused call leaves the output string untouched.
    common::NarrowString out("kept");
    EXPECT_FALSE(f.control->FormatCurrentInstruction(out));
    EXPECT_STREQ(out.CStr(), "kept");
}

}  // namespace
}  // namespace emu
