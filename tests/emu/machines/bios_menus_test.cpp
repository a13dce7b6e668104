// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS device's debug menus: the trace and break submenus of each vector on both processor
// classes, the "DOS X86" menu with its function groups, the POST-code menu, and what their items
// and commands do to the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/core/emu_object_node.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/bios_x86.h"
#include "menu_test_support.h"
#include "qor_board.h"

namespace emu::test {
namespace {

using common::ObjectNode;
using Captions = std::vector<std::string>;

// Both kDosMenu and kPostMenu are built into the same debug menu, so these values tell BuildMenu
// which part to add, not which menu object to fill.
constexpr int kBiosMenu = 7;
constexpr int kDosMenu = 8;
constexpr int kPostMenu = 9;

// The standard end of every vector submenu.
Captions WithEnd(Captions items, bool unknown) {
    // "(unknown)" comes before the separator, so a submenu that has it ends in four extra entries
    // and one without it in three. The size checks below that add 4u count this tail.
    if (unknown) {
        items.push_back("(unknown)");
    }
    for (const char* tail : {"-", "Select All", "Clear All"}) {
        items.push_back(tail);
    }
    return items;
}

// A BIOS device with its processor and the menus it fills.
struct MenuRig {
    void Build(bool atClass) {
        // The class is set before anything is attached or built, because the vector list and the
        // POST-code menu differ by it. The DOS part goes into debugMenu before the POST part,
        // which gives the order "DOS X86", "-", "BIOS POST Codes" that the tests expect.
        cpu.modelCode = atClass ? ModelClass::kLast286 : ModelClass::kI8086;
        bios.Attach(&cpu, nullptr, BiosX86::kVideoCga, nullptr);
        bios.BuildMenu(&biosMenu, kBiosMenu);
        bios.BuildMenu(&debugMenu, kDosMenu);
        bios.BuildMenu(&debugMenu, kPostMenu);
    }

    // Members are destroyed in reverse order, so the menus go before the BIOS device whose
    // switches their items change, and the device goes before the processor it was attached to.
    // Keep this order when adding members.
    X86Cpu8086 cpu;
    BiosX86 bios;
    EmuObjectNode biosMenu;
    EmuObjectNode debugMenu;
};

// Each test gets its own rig with empty menus. Build is left to the test, because the processor
// class has to be chosen first and one test fills a menu of its own without it.
class BiosMenuTest : public ::testing::Test, public MenuRig {};

// Column 0 holds the trace title and column 1 the break title. The rows stand in menu order, since
// the top-level test compares the whole caption list position by position.
const char* const kTitles[][2] = {
    {"Trace INT05 (Print screen)", "Break On INT05 (Print screen)"},
    {"Trace INT08 (Hardware timer)", "Break On INT08 (Hardware timer)"},
    {"Trace INT09 (Hardware keyboard)", "Break On INT09 (Hardware keyboard)"},
    {"Trace INT0B (Hardware COM2)", "Break On INT0B (Hardware COM2)"},
    {"Trace INT0C (Hardware COM1)", "Break On INT0C (Hardware COM1)"},
    {"Trace INT0E (Hardware FDC)", "Break On INT0E (Hardware FDC)"},
    {"Trace INT10 (Video services)", "Break On INT10 (Video services)"},
    {"Trace INT11 (Get equipment list)", "Break On INT11 (Get equipment list)"},
    {"Trace INT12 (Get memory size)", "Break On INT12 (Get memory size)"},
    {"Trace INT13 (FDD/HDD services)", "Break On INT13 (FDD/HDD services)"},
    {"Trace INT14 (Serial port services)", "Break On INT14 (Serial port services)"},
    {"Trace INT15 (AT services)", "Break On INT15 (AT services)"},
    {"Trace INT16 (Keyboard services)", "Break On INT16 (Keyboard services)"},
    {"Trace INT17 (Printer services)", "Break On INT17 (Printer services)"},
    {"Trace INT19 (Bootstrap loader)", "Break On INT19 (Bootstrap loader)"},
    {"Trace INT1A (Clock services)", "Break On INT1A (Clock services)"},
    {"Trace INT70 (Hardware real-time clocks)", "Break On INT70 (Hardware real-time clocks)"},
};

TEST_F(BiosMenuTest, TopLevelOnBothProcessorClasses) {
    // A local rig per pass keeps the menus of one class out of the other's; the fixture's own
    // members stay unbuilt here.
    for (const bool atClass : {false, true}) {
        SCOPED_TRACE(atClass ? "286" : "8086");
        MenuRig fresh;
        fresh.Build(atClass);
        Captions expected;
        // The menu is two runs of titles, first trace and then break, each closed by its "All"
        // command and a separator. With the final two commands that makes 2 * (17 + 2) + 2 = 40
        // entries on the 286 and 2 * (15 + 2) + 2 = 36 on the 8086.
        for (const int kind : {0, 1}) {
            for (const auto& titles : kTitles) {
                const std::string title = titles[kind];
                // INT15 and INT70 are listed only for the later class, in both runs, which is
                // where the difference between 17 and 15 vectors comes from.
                if (atClass || (title.find("INT15") == std::string::npos &&
                                title.find("INT70") == std::string::npos)) {
                    expected.push_back(title);
                }
            }
            expected.push_back(kind == 0 ? "Trace All" : "Break On All");
            expected.push_back("-");
        }
        expected.push_back("Select All");
        expected.push_back("Clear All");
        EXPECT_EQ(CaptionsOf(&fresh.biosMenu), expected);
        // rfind with position 0 is a prefix test, so "Trace All" is not counted. The count is
        // taken on the expected list and so guards the title table itself: a row lost there would
        // show up here.
        EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                                [](const std::string& t) { return t.rfind("Trace INT", 0) == 0; }),
                  atClass ? 17 : 15);
        // The POST-code menu only above the 8086 class.
        EXPECT_EQ(CaptionsOf(&fresh.debugMenu),
                  (atClass ? Captions{"DOS X86", "-", "BIOS POST Codes"} : Captions{"DOS X86"}));
    }
}

TEST_F(BiosMenuTest, VectorSubmenus) {
    // The later class is needed because the cases include INT15 and INT70, which the 8086 menu
    // does not have.
    Build(true);
    struct Case {
        const char* title;
        Captions entries;
    };
    // The cases mix trace and break titles, and cover vectors with a single handler entry, vectors
    // with several named functions, and INT15, which names no function and consists of the common
    // end alone.
    const Case cases[] = {
        {"Trace INT05 (Print screen)", WithEnd({"INT05 Handler"}, false)},
        {"Break On INT0C (Hardware COM1)", WithEnd({"IRQ4 Handler"}, false)},
        {"Trace INT0E (Hardware FDC)", WithEnd({"IRQ6 Handler"}, false)},
        {"Trace INT15 (AT services)", WithEnd({}, true)},
        {"Trace INT1A (Clock services)",
         WithEnd({"AH=00h (Get System Time)", "AH=01h (Set System Time)"}, true)},
        {"Break On INT16 (Keyboard services)",
         WithEnd({"AH=00/10h (Wait key in buffer)", "AH=01/11h (Check key in buffer)",
                  "AH=02h (Read control keys state)"},
                 true)},
        {"Trace INT70 (Hardware real-time clocks)", WithEnd({"IRQ8 Handler"}, false)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptionsOf(Find(&biosMenu, c.title)), c.entries) << c.title;
    }
    const Captions video = CaptionsOf(Find(&biosMenu, "Trace INT10 (Video services)"));
    // 24 named functions plus the four closing entries. The size is asserted, not just expected,
    // because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(video.size(), 24u + 4u);
    EXPECT_EQ(video[11], "AH=0Bh (Select Palette/Backround)");
    // Position and function number are different things: entry 11 happens to be AH=0Bh, but entry
    // 23, the last named one, is AH=4Fh.
    EXPECT_EQ(video[23], "AH=4Fh (SVGA VESA)");
    const Captions disk = CaptionsOf(Find(&biosMenu, "Break On INT13 (FDD/HDD services)"));
    // 17 named functions plus the same four closing entries. Position 16 is AH=41h, while the
    // switch arrays are indexed by the function number itself, as in breakFunctions13[0x41]
    // further down.
    ASSERT_EQ(disk.size(), 17u + 4u);
    EXPECT_EQ(disk[0], "AH=00h (Reset Disk System");
    EXPECT_EQ(disk[16], "AH=41h (Check INT13 Extensions)");
}

TEST_F(BiosMenuTest, ItemsAndCommandsSetTheirSwitches) {
    Build(true);
    // A check item toggles its switch, and the titles above it show a mark while it is on.
    ObjectNode* timer = Find(&biosMenu, "Trace INT08 (Hardware timer)");
    ObjectNode* irq0 = Find(timer, "IRQ0 Handler");
    irq0->Activate();
    EXPECT_TRUE(bios.traceFunctions08[0]);
    EXPECT_TRUE(timer->IsChecked());
    EXPECT_TRUE(biosMenu.IsChecked());
    irq0->Activate();
    EXPECT_FALSE(bios.traceFunctions08[0]);
    EXPECT_FALSE(timer->IsChecked());

    // A submenu without "(unknown)" selects only its function switches.
    Find(Find(&biosMenu, "Trace INT05 (Print screen)"), "Select All")->Activate();
    EXPECT_TRUE(bios.traceFunctions05[0]);
    EXPECT_FALSE(bios.traceInt[0x05]);
    Find(Find(&biosMenu, "Trace INT15 (AT services)"), "Select All")->Activate();
    // INT15 has "(unknown)" as its only switch item, yet "Select All" sets the vector's own switch
    // and also the five function switches that have no item of their own.
    EXPECT_TRUE(bios.traceInt[0x15]);
    EXPECT_TRUE(
        std::all_of(bios.traceFunctions15, bios.traceFunctions15 + 5, [](bool b) { return b; }));
    EXPECT_FALSE(bios.breakFunctions15[0]);

    // "Break On All" sets every break switch of the listed vectors; the top-level "Clear All"
    // clears both kinds but not the POST-code or DOS-level switches.
    Find(&biosMenu, "Break On All")->Activate();
    // Unlike "Select All" in the INT05 submenu, which left traceInt[0x05] off, the "All" command
    // also sets the vector switch of a submenu that has no "(unknown)" item.
    EXPECT_TRUE(bios.breakInt[0x05]);
    EXPECT_TRUE(bios.breakFunctions13[0x41]);
    EXPECT_TRUE(bios.breakFunctions70[0]);
    EXPECT_FALSE(bios.breakFunctions21[0]);
    // These two are set directly, not through a menu, so that the "Clear All" below has something
    // outside its reach to leave alone.
    bios.traceWritePost = true;
    bios.traceFunctions21[0x30] = true;
    Find(&biosMenu, "Clear All")->Activate();
    EXPECT_FALSE(bios.breakInt[0x05]);
    EXPECT_FALSE(bios.breakFunctions13[0x41]);
    // The trace switches checked here were turned on by the "Select All" steps above, so the order
    // of the steps in this test matters.
    EXPECT_FALSE(bios.traceFunctions05[0]);
    EXPECT_FALSE(bios.traceInt[0x15]);
    EXPECT_TRUE(bios.traceWritePost);
    EXPECT_TRUE(bios.traceFunctions21[0x30]);

    // The POST-code menu.
    ObjectNode* post = Find(&debugMenu, "BIOS POST Codes");
    EXPECT_EQ(CaptionsOf(post),
              (Captions{"Trace Write POST Code", "Trace Read POST Code", "Trace All", "-",
                        "Break On Write POST Code", "Break On Read POST Code", "Break On All", "-",
                        "Select All", "Clear All"}));
    Find(post, "Break On All")->Activate();
    EXPECT_TRUE(bios.breakWritePost && bios.breakReadPost);
    EXPECT_FALSE(bios.traceReadPost);
    EXPECT_TRUE(post->IsChecked());
    // "BIOS POST Codes" marks the debug menu.
    EXPECT_TRUE(debugMenu.IsChecked());
    // traceWritePost is still on from above, so this "Clear All" has one trace switch and two
    // break switches to turn off.
    Find(post, "Clear All")->Activate();
    EXPECT_FALSE(bios.breakWritePost || bios.breakReadPost || bios.traceWritePost);
    // traceFunctions21[0x30] was still on when last checked, so a clear mark here also fits the
    // rule that "DOS X86" does not pass its mark up to the debug menu.
    EXPECT_FALSE(debugMenu.IsChecked());
}

TEST_F(BiosMenuTest, DosMenuGroupsTheFunctions) {
    Build(false);
    ObjectNode* dos = Find(&debugMenu, "DOS X86");
    EXPECT_EQ(
        CaptionsOf(dos),
        (Captions{"Trace INT21 (DOS services)", "Trace INT2F (Various services)",
                  "Trace INT67 (EMS memory)", "Trace All", "-", "Break On INT21 (DOS services)",
                  "Break On INT2F (Various services)", "Break On INT67 (EMS memory)",
                  "Break On All", "-", "Select All", "Clear All"}));
    ObjectNode* trace21 = Find(dos, "Trace INT21 (DOS services)");
    EXPECT_EQ(CaptionsOf(trace21),
              WithEnd({"File Operations using FCB", "Date/Time Operations", "Console In/Out",
                       "File Operations", "Directory Operations", "Drives Operations",
                       "Program/Process Functions", "Memory Management", "ROM Handling",
                       "DOS Networking", "Interrupt Vectors", "Localization Support",
                       "Null Function Stubs", "Various Functions"},
                      true));
    // Every function 00h-6Fh has exactly one item.
    int items = 0;
    // The 14 groups are the first children, ahead of "(unknown)" and the closing commands, so
    // indexes 0 to 13 reach groups only.
    for (int g = 0; g < 14; ++g) {
        const Captions group = CaptionsOf(trace21->Child(g));
        // At least one function besides the three closing entries; this also keeps end() - 3
        // inside the list.
        ASSERT_GE(group.size(), 4u);
        EXPECT_EQ(Captions(group.end() - 3, group.end()),
                  (Captions{"-", "Select All", "Clear All"}));
        items += static_cast<int>(group.size()) - 3;
    }
    // 70h is 112, the number of functions from 00h to 6Fh; the groups' closing entries were taken
    // off above.
    EXPECT_EQ(items, 0x70);

    ObjectNode* program = Find(trace21, "Program/Process Functions");
    Find(program, "AH=50h (Set current process ID = PSP address");
    Find(program, "AH=51h (Get current process ID = PSP address");

    // A group's "Select All" covers exactly its own functions.
    ObjectNode* console = Find(trace21, "Console In/Out");
    // Twelve functions, 01h to 0Ch, and three closing entries: a group has no "(unknown)" item of
    // its own.
    EXPECT_EQ(console->ChildCount(), 12 + 3);
    EXPECT_EQ(Caption(console->Child(0)), "AH=01h (Read char from STDIN with echo)");
    Find(console, "Select All")->Activate();
    // The whole table is walked so that a switch set outside the group is noticed as well: 0Ch
    // must be on and 0Dh off. A failure prints the function number in decimal.
    for (int ah = 0; ah < BiosX86::kFunctions21; ++ah) {
        EXPECT_EQ(bios.traceFunctions21[ah], ah >= 0x01 && ah <= 0x0C) << ah;
    }
    EXPECT_TRUE(console->IsChecked());
    // Marks travel upwards only: the parent shows one for "Console In/Out", while the neighbouring
    // group stays unmarked.
    EXPECT_FALSE(Find(trace21, "File Operations")->IsChecked());
    EXPECT_TRUE(trace21->IsChecked());
    Find(console, "Clear All")->Activate();
    EXPECT_FALSE(trace21->IsChecked());

    // A click on an item in the break submenu toggles that one switch.
    ObjectNode* open = Find(Find(Find(dos, "Break On INT21 (DOS services)"), "File Operations"),
                            "AH=3Dh (OPEN open existing file)");
    open->Activate();
    for (int ah = 0; ah < BiosX86::kFunctions21; ++ah) {
        EXPECT_EQ(bios.breakFunctions21[ah], ah == 0x3D) << ah;
    }
    open->Activate();
    EXPECT_FALSE(bios.breakFunctions21[0x3D]);

    EXPECT_EQ(CaptionsOf(Find(dos, "Trace INT2F (Various services)")),
              WithEnd({"AH=15h (CD-ROM Operations)"}, true));
    const Captions ems = CaptionsOf(Find(dos, "Break On INT67 (EMS memory)"));
    ASSERT_EQ(ems.size(), 29u + 4u);
    EXPECT_EQ(ems[0], "AH=40h (Get EMM status)");
    EXPECT_EQ(ems[28], "AH=DEh (VCPI services)");

    // "Trace All" sets every trace switch of the three vectors and no break switch.
    Find(dos, "Trace All")->Activate();
    EXPECT_TRUE(bios.traceInt[0x21] && bios.traceInt[0x2F] && bios.traceInt[0x67]);
    // The checks pick entries at the far end of the tables. Index DFh lies above DEh, the last
    // function listed in the INT67 submenu, so "Trace All" is not limited to switches that have an
    // item.
    EXPECT_TRUE(bios.traceFunctions21[0x6F] && bios.traceFunctions2F[0] &&
                bios.traceFunctions67[0xDF]);
    EXPECT_FALSE(bios.breakInt[0x21] || bios.breakFunctions67[0x40]);
    // "DOS X86" shows the mark of its submenus but does not pass it to the debug menu.
    EXPECT_TRUE(dos->IsChecked());
    EXPECT_FALSE(debugMenu.IsChecked());
}

// A menu that refuses the submenu of one title.
struct RefusingMenu : EmuObjectNode {
    // Inside the initializer, refused names the parameter, which hides the member, so the argument
    // is moved into the member.
    explicit RefusingMenu(std::string refused) : refused(std::move(refused)) {}
    // The caption is copied character by character into a std::string to compare it as a whole. A
    // null result tells the menu builder that no submenu was made; other captions take the normal
    // path.
    ObjectNode* AddItem(const common::StringBase& caption) override {
        std::string text;
        for (int i = 0; i < caption.Length(); ++i) {
            text.push_back(caption.CharAt(i));
        }
        return text == refused ? nullptr : EmuObjectNode::AddItem(caption);
    }
    std::string refused;
};

TEST_F(BiosMenuTest, RefusedGroupPutsItsItemsIntoTheMenuWithoutGroupCommands) {
    RefusingMenu menu("Console In/Out");
    // The builder is called directly on the test's own menu, without Build, and the items it adds
    // work on the trace switches passed in.
    bios.BuildDosMenu(&menu, bios.traceFunctions21, 0, 0x21);
    const Captions top = CaptionsOf(&menu);
    const Captions console = {"AH=01h (Read char from STDIN with echo)",
                              "AH=0Ch (Flush buffer and read STDIN)",
                              "AH=0Bh (Get STDIN status)",
                              "AH=02h (Write char to STDOUT)",
                              "AH=09h (Write string to STDOUT)",
                              "AH=08h (Char input w/o echo)",
                              "AH=03h (Read char from STDAUX)",
                              "AH=04h (Write char to STDAUX)",
                              "AH=05h (Write char to printer)",
                              "AH=06h (Direct console input/output)",
                              "AH=07h (Direct char input w/o echo)",
                              "AH=0Ah (Buffered user Input)"};
    // The 13 remaining groups and the 12 loose items make 25 entries. There is no "(unknown)",
    // "Select All" or "Clear All" among them, so that end is not added by BuildDosMenu.
    ASSERT_EQ(top.size(), 13u + console.size());
    EXPECT_EQ(Captions(top.begin(), top.begin() + 2),
              (Captions{"File Operations using FCB", "Date/Time Operations"}));
    // The loose items take the place of the refused third group, positions 2 to 13, in the group's
    // own order, which is not ascending. The next group therefore follows at position 14.
    EXPECT_EQ(Captions(top.begin() + 2, top.begin() + 14), console);
    EXPECT_EQ(top[14], "File Operations");
    // The groups on either side are whole.
    for (const char* title : {"Date/Time Operations", "File Operations"}) {
        const Captions group = CaptionsOf(Find(&menu, title));
        EXPECT_EQ(Captions(group.end() - 3, group.end()),
                  (Captions{"-", "Select All", "Clear All"}))
            << title;
    }
    // No group command reaches the loose items; a loose item marks the menu itself.
    Find(Find(&menu, "Date/Time Operations"), "Select All")->Activate();
    EXPECT_TRUE(bios.traceFunctions21[0x2A]);
    // 01h and 0Ah are the first and the last loose item, the ones nearest to the neighbouring
    // groups.
    EXPECT_FALSE(bios.traceFunctions21[0x01] || bios.traceFunctions21[0x0A]);
    // The switches are cleared first so that the mark checked at the end can come only from the
    // loose item activated below.
    Find(Find(&menu, "Date/Time Operations"), "Clear All")->Activate();
    EXPECT_FALSE(menu.IsChecked());
    Find(&menu, "AH=0Bh (Get STDIN status)")->Activate();
    EXPECT_TRUE(bios.traceFunctions21[0x0B]);
    EXPECT_TRUE(menu.IsChecked());
}

TEST(BiosMenuInMachine, DebugMenuHoldsTheBiosSubmenuAndDosX86AfterIt) {
    QorBoard board;
    ASSERT_TRUE(board.created);
    EmuObjectNode menu;
    board.machine.BuildMenu(&menu, kMenuDebug);
    const Captions top = CaptionsOf(&menu);
    const auto bios = std::find(top.begin(), top.end(), "BIOS X86");
    ASSERT_NE(bios, top.end());
    // This is asserted before the next entry is read, since "BIOS X86" could otherwise be the last
    // caption and the iterator would point past the list.
    ASSERT_NE(bios + 1, top.end());
    EXPECT_EQ(*(bios + 1), "DOS X86");
    const Captions entries = CaptionsOf(Find(&menu, "BIOS X86"));
    // Here the count is taken from the real menu of a whole machine. 15 is the figure of the 8086
    // class, without INT15 and INT70.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& t) { return t.rfind("Trace INT", 0) == 0; }),
              15);
}

}  // namespace
}  // namespace emu::test
