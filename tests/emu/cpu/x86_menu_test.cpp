// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's menus: the debug menu's trace and break switches with their marks and group
// actions, and the model and frequency choices of the configuration menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/locale.h"
#include "common/object_node.h"
#include "emu/core/device.h"
#include "emu/core/emu_object_node.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_cpu_at.h"
#include "tests/emu/machines/menu_test_support.h"

namespace emu {
namespace {

// Builds a processor's own menus into an empty root node with BuildMenu, activates entries and
// compares captions, marks and processor fields. The entries act on the processor they were built
// from, so a test reads the effect of Activate in cpu, or writes a cpu field directly and checks
// that the menu follows. Model code, model and frequency are set before BuildMenu, because they
// decide which entries exist and in what order. A mark on a debug submenu means that one of its
// switches is on; on a configuration submenu it means that the choice departs from the machine's
// own.
constexpr int kConfigMenu = X86CpuBase::kMenuConfiguration;

using test::Caption;
using test::CaptionsOf;

// The first entry of node with that caption; where there is none the test has failed, and a
// blank entry stands in, so that the checks that follow fail rather than crash.
common::ObjectNode* Find(common::ObjectNode* node, const std::string& caption) {
    // Static, so the returned pointer stays valid after the call and a nested lookup can search
    // the blank node in turn. Failed lookups share this one node, so nothing should be stored in
    // it.
    static common::ObjectNode none;
    common::ObjectNode* entry = test::Find(node, caption);
    return entry != nullptr ? entry : &none;
}

// The size is deduced from the array, so switch groups of different lengths go through the same
// check. The comparison is exact: a switch holding 2 counts neither as on (1) nor as off (0).
template <size_t N>
bool AllEqual(const std::array<uint8_t, N>& switches, uint8_t value) {
    return std::all_of(switches.begin(), switches.end(), [&](uint8_t v) { return v == value; });
}

// Keeps a processor and its debug menu together, since the entries work on that processor. The
// members are destroyed in reverse order, so root goes before the cpu that its entries refer to.
struct DebugMenu {
    explicit DebugMenu(uint32_t modelCode) {
        // Has to precede BuildMenu: the model code decides whether the exception submenu gets its
        // SO and MC entries.
        cpu.modelCode = modelCode;
        cpu.BuildMenu(&root, kMenuDebug);
    }
    common::ObjectNode* Entry(const std::string& caption) { return Find(&root, caption); }
    // Captions such as "Select All" and "Clear All" occur in several submenus, so the submenu is
    // looked up first and the entry only inside it.
    common::ObjectNode* Entry(const std::string& submenu, const std::string& caption) {
        return Find(Entry(submenu), caption);
    }

    X86Cpu8086 cpu;
    EmuObjectNode root;
};

// A "-" is a separator. It counts as a child of its node, which matters wherever entries are
// addressed by position.
const std::vector<std::string> kTopLevel = {
    "Trace Instructions",    "Trace Exceptions", "Trace Modes", "Trace All", "-",
    "Break on Instructions", "Break all",        "-",           "Clear All"};

// The trace and the break submenu offer the same instructions, so one list serves for both.
const std::vector<std::string> kInstructionEntries = {
    "CPUID (Processor Identification)", "HLT (Halt Execution)", "-", "Select All", "Clear All"};

// Captions are compared character for character, padding spaces included, so a changed menu text
// has to be changed here as well. The 8088 class shows the exception list without the SO and MC
// entries.
TEST(X86DebugMenu, EntriesInOrder) {
    DebugMenu menu(ModelClass::kI8088);
    EXPECT_EQ(CaptionsOf(&menu.root), kTopLevel);
    EXPECT_EQ(CaptionsOf(menu.Entry("Trace Instructions")), kInstructionEntries);
    EXPECT_EQ(CaptionsOf(menu.Entry("Break on Instructions")), kInstructionEntries);
    EXPECT_EQ(CaptionsOf(menu.Entry("Trace Modes")),
              (std::vector<std::string>{
                  "Switch To Real Mode", "Switch To Protected Mode", "Switch To Virtual-8086 Mode",
                  "-", "Switch From Real Mode", "Switch From Protected Mode",
                  "Switch From Virtual-8086 Mode", "-", "Select All", "Clear All"}));
    // "Trace All Above" closes the group whose switches lie in traceException. The four page fault
    // entries after it have their own array, tracePageFault, and only "Select All" and "Clear All"
    // cover both groups.
    EXPECT_EQ(CaptionsOf(menu.Entry("Trace Exceptions")),
              (std::vector<std::string>{"DE  (Divide Error Fault)",
                                        "DB  (Debug Trap/Fault)",
                                        "NMI (Non-Maskable Interrupt)",
                                        "BP  (INT3 Breakpoint Trap)",
                                        "OF  (INTO Overflow Trap)",
                                        "BR  (BOUND Range Fault)",
                                        "UD  (Invalid Opcode Fault)",
                                        "NM  (Device Non Available Fault)",
                                        "DF  (Double Fault Abort)",
                                        "TS  (Invalid TSS Fault)",
                                        "NP  (Segment Not Present Fault)",
                                        "SS  (Stack Fault)",
                                        "GP  (General Protection Fault)",
                                        "MF  (FPU Error Fault)",
                                        "AC  (Alignment Check Fault)",
                                        "Trace All Above",
                                        "-",
                                        "PF (Read Non-Present Page Fault)",
                                        "PF (Write Non-Present Page Fault)",
                                        "PF (Read Priviledged Page Fault)",
                                        "PF (Write Priviledged Page Fault)",
                                        "-",
                                        "Select All",
                                        "Clear All"}));
    // Every entry is enabled, also while the processor runs.
    menu.cpu.running = true;
    // running is set after the menu was built, so the entries must work out their enabled state
    // when asked and not keep the one from building. The configuration menu, by contrast, locks
    // its choices while the processor runs.
    EXPECT_TRUE(menu.Entry("Trace Instructions", "HLT (Halt Execution)")->IsEnabled());
    EXPECT_TRUE(menu.Entry("Clear All")->IsEnabled());
}

// The codes sit on the borders of the classes. SO is absent at 0x2000, present at 0x3000 and
// 0x3FFF and gone again at 0x4FFF; MC is absent at 0x4FFF and present from 0x5000 on.
TEST(X86DebugMenu, OverrunAndMachineCheckFollowTheModelClass) {
    const std::string so = "SO  (Coprocessor Segment Overrun Abort)";
    const std::string mc = "MC  (Machine-Check Abort)";
    struct Case {
        uint32_t modelCode;
        bool hasSo;
        bool hasMc;
    };
    for (const Case& c :
         {Case{0x0100, false, false}, Case{0x2000, false, false}, Case{0x3000, true, false},
          Case{0x3FFF, true, false}, Case{0x4FFF, false, false}, Case{0x5000, false, true},
          Case{0x6000, false, true}}) {
        SCOPED_TRACE(c.modelCode);
        DebugMenu menu(c.modelCode);
        std::vector<std::string> entries = CaptionsOf(menu.Entry("Trace Exceptions"));
        // Gives the position of a caption, or entries.size() when it is missing. That is why
        // presence is tested as at(...) != end.
        auto at = [&](const std::string& caption) {
            return std::find(entries.begin(), entries.end(), caption) - entries.begin();
        };
        const auto end = static_cast<ptrdiff_t>(entries.size());
        EXPECT_EQ(at(so) != end, c.hasSo);
        EXPECT_EQ(at(mc) != end, c.hasMc);
        // The neighbours are checked only when the entry exists, because a missing one would yield
        // the end position and make the sums meaningless.
        if (c.hasSo) {
            EXPECT_EQ(at(so), at("DF  (Double Fault Abort)") + 1);
            EXPECT_EQ(at("TS  (Invalid TSS Fault)"), at(so) + 1);
            menu.Entry("Trace Exceptions", so)->Activate();
            // The array is indexed by exception vector. Vector 9 belongs between the double fault
            // (8) and the invalid TSS fault (10), which is also the order of the entries.
            EXPECT_EQ(menu.cpu.traceException[0x09], 1);
        }
        if (c.hasMc) {
            // The machine check is vector 0x12, right after the alignment check at 0x11. It must
            // also stay in front of "Trace All Above" to be among the entries which that caption
            // speaks of.
            EXPECT_EQ(at(mc), at("AC  (Alignment Check Fault)") + 1);
            EXPECT_EQ(at("Trace All Above"), at(mc) + 1);
            menu.Entry("Trace Exceptions", mc)->Activate();
            EXPECT_EQ(menu.cpu.traceException[0x12], 1);
        }
    }
}

// Each check item flips its own element, and its submenu and the processor's entry show a mark
// exactly while it is on.
TEST(X86DebugMenu, CheckItemsFlipTheirSwitch) {
    struct Case {
        const char* submenu;
        const char* entry;
        // A function rather than a pointer, because each case creates its own processor and the
        // element's address is known only then. The lambdas below capture nothing, so they convert
        // to this plain function pointer.
        uint8_t* (*element)(X86Cpu8086&);
    };
    // The indices do not follow the position in the menu everywhere. CPUID is listed first but is
    // switch 3, while HLT is switch 1. Exceptions go by vector, and the mode entries are numbered
    // across the separator: the third "To" entry is 2 and the first "From" entry is 3.
    const Case cases[] = {
        {"Trace Instructions", "CPUID (Processor Identification)",
         [](X86Cpu8086& c) { return &c.traceInstruction[0x03]; }},
        {"Trace Instructions", "HLT (Halt Execution)",
         [](X86Cpu8086& c) { return &c.traceInstruction[0x01]; }},
        {"Break on Instructions", "CPUID (Processor Identification)",
         [](X86Cpu8086& c) { return &c.breakInstruction[0x03]; }},
        {"Break on Instructions", "HLT (Halt Execution)",
         [](X86Cpu8086& c) { return &c.breakInstruction[0x01]; }},
        {"Trace Exceptions", "DE  (Divide Error Fault)",
         [](X86Cpu8086& c) { return &c.traceException[0x00]; }},
        {"Trace Exceptions", "GP  (General Protection Fault)",
         [](X86Cpu8086& c) { return &c.traceException[0x0D]; }},
        {"Trace Exceptions", "MF  (FPU Error Fault)",
         [](X86Cpu8086& c) { return &c.traceException[0x10]; }},
        {"Trace Exceptions", "AC  (Alignment Check Fault)",
         [](X86Cpu8086& c) { return &c.traceException[0x11]; }},
        {"Trace Exceptions", "PF (Write Priviledged Page Fault)",
         [](X86Cpu8086& c) { return &c.tracePageFault[3]; }},
        {"Trace Modes", "Switch To Virtual-8086 Mode",
         [](X86Cpu8086& c) { return &c.traceModeChange[2]; }},
        {"Trace Modes", "Switch From Real Mode",
         [](X86Cpu8086& c) { return &c.traceModeChange[3]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.submenu) + " / " + c.entry);
        // A fresh processor for each case, so that no switch left on by an earlier case can
        // account for a mark.
        DebugMenu menu(ModelClass::kI8088);
        common::ObjectNode* submenu = menu.Entry(c.submenu);
        common::ObjectNode* item = Find(submenu, c.entry);
        uint8_t* element = c.element(menu.cpu);
        EXPECT_FALSE(item->IsChecked());
        EXPECT_FALSE(menu.root.IsChecked());

        // One activation must show at three levels: the item, its submenu and the processor's root
        // entry.
        EXPECT_TRUE(item->Activate());
        EXPECT_EQ(*element, 1);
        EXPECT_TRUE(item->IsChecked());
        EXPECT_TRUE(submenu->IsChecked());
        EXPECT_TRUE(menu.root.IsChecked());
        // Only that element changed.
        *element = 0;
        // With the tested element put back to 0 by hand, the five arrays must equal those of a
        // processor that no menu has touched. A second switch flipped by mistake would show up
        // here. The element is then set to 1 again, so that the next activation finds it on.
        X86Cpu8086 untouched;
        EXPECT_EQ(menu.cpu.traceInstruction, untouched.traceInstruction);
        EXPECT_EQ(menu.cpu.breakInstruction, untouched.breakInstruction);
        EXPECT_EQ(menu.cpu.traceException, untouched.traceException);
        EXPECT_EQ(menu.cpu.tracePageFault, untouched.tracePageFault);
        EXPECT_EQ(menu.cpu.traceModeChange, untouched.traceModeChange);
        *element = 1;

        // Activating an item that is on turns it off. As it was the only switch set, the marks of
        // the submenu and the root must vanish with it.
        EXPECT_TRUE(item->Activate());
        EXPECT_EQ(*element, 0);
        EXPECT_FALSE(submenu->IsChecked());
        EXPECT_FALSE(menu.root.IsChecked());
    }
}

// The steps share one processor and build on each other, so their order matters: a check may rely
// on the state that an earlier action left behind.
TEST(X86DebugMenu, GroupActions) {
    DebugMenu menu(ModelClass::kI8086);
    X86Cpu8086& cpu = menu.cpu;

    // All 19 exception switches, also those without an entry on this model.
    menu.Entry("Trace Exceptions", "Trace All Above")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceException, 1));
    EXPECT_TRUE(AllEqual(cpu.tracePageFault, 0));
    // traceException is already full from the step before, so only the page fault switches are new
    // here.
    menu.Entry("Trace Exceptions", "Select All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.tracePageFault, 1));
    menu.Entry("Trace Exceptions", "Clear All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceException, 0));
    EXPECT_TRUE(AllEqual(cpu.tracePageFault, 0));

    menu.Entry("Trace Modes", "Select All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceModeChange, 1));
    menu.Entry("Trace Modes", "Clear All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceModeChange, 0));
    menu.Entry("Trace Instructions", "Select All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceInstruction, 1));
    // Trace and break switches for the same instruction are separate arrays, and selecting on the
    // trace side must not reach the break side.
    EXPECT_TRUE(AllEqual(cpu.breakInstruction, 0));
    menu.Entry("Trace Instructions", "Clear All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.traceInstruction, 0));

    // "Trace All" marks the three trace submenus and sets no break switch.
    menu.Entry("Trace All")->Activate();
    // The steps above ended with these four arrays cleared, so the ones found here come from
    // "Trace All" alone.
    EXPECT_TRUE(AllEqual(cpu.traceException, 1));
    EXPECT_TRUE(AllEqual(cpu.tracePageFault, 1));
    EXPECT_TRUE(AllEqual(cpu.traceModeChange, 1));
    EXPECT_TRUE(AllEqual(cpu.traceInstruction, 1));
    EXPECT_TRUE(AllEqual(cpu.breakInstruction, 0));
    EXPECT_TRUE(AllEqual(cpu.breakException, 0));
    // Software interrupts have no submenu here, and "Trace All" leaves their trace switches off
    // too.
    EXPECT_TRUE(AllEqual(cpu.traceSoftInterrupt, 0));
    EXPECT_TRUE(menu.root.IsChecked());
    for (const char* submenu : {"Trace Instructions", "Trace Exceptions", "Trace Modes"}) {
        EXPECT_TRUE(menu.Entry(submenu)->IsChecked()) << submenu;
    }
    EXPECT_FALSE(menu.Entry("Break on Instructions")->IsChecked());
    // "Trace All" is an action and not a check item, so it carries no mark even when the switches
    // it sets are on.
    EXPECT_FALSE(menu.Entry("Trace All")->IsChecked());

    // "Break all", then the submenu's "Clear All": nothing of the break side stays marked.
    menu.Entry("Break all")->Activate();
    EXPECT_TRUE(AllEqual(cpu.breakInstruction, 1));
    EXPECT_TRUE(menu.Entry("Break on Instructions")->IsChecked());
    // The trace switches are still on at this point, so the root's mark would say nothing about
    // the break side. The submenu and one of its items are examined instead.
    menu.Entry("Break on Instructions", "Clear All")->Activate();
    EXPECT_TRUE(AllEqual(cpu.breakInstruction, 0));
    EXPECT_FALSE(menu.Entry("Break on Instructions")->IsChecked());
    EXPECT_FALSE(
        menu.Entry("Break on Instructions", "CPUID (Processor Identification)")->IsChecked());
}

TEST(X86DebugMenu, TopLevelClearAllReachesEverySwitch) {
    DebugMenu menu(ModelClass::kI8088);
    X86Cpu8086& cpu = menu.cpu;
    // The visitor is a generic lambda because the arrays may differ in length and so in type. A
    // switch array added to the processor is covered by this test only once it is listed here.
    auto arrays = [&](auto visit) {
        visit(cpu.traceException);
        visit(cpu.breakException);
        visit(cpu.tracePageFault);
        visit(cpu.breakPageFault);
        visit(cpu.traceModeChange);
        visit(cpu.breakModeChange);
        visit(cpu.traceSoftInterrupt);
        visit(cpu.breakSoftInterrupt);
        visit(cpu.traceHardwareInterrupt);
        visit(cpu.breakHardwareInterrupt);
        visit(cpu.traceInstruction);
        visit(cpu.breakInstruction);
    };
    // Filled directly and not through the menu, since "Trace All" and "Break all" do not reach
    // every one of these arrays; the software interrupt traces, for example, stay at 0.
    arrays([](auto& switches) { switches.fill(1); });
    const uint32_t modelCode = cpu.modelCode;
    EXPECT_TRUE(menu.Entry("Clear All")->Activate());
    arrays([](auto& switches) { EXPECT_TRUE(AllEqual(switches, 0)); });
    EXPECT_FALSE(menu.root.IsChecked());
    // Clearing must stop at the switches and leave the processor's identity as it was.
    EXPECT_EQ(cpu.modelCode, modelCode);
}

// Other menu kinds receive nothing from the 8086-class processor's debug side, and the debug
// menu receives no configuration entries.
TEST(X86DebugMenu, KindsStaySeparate) {
    X86Cpu8086 cpu;
    EmuObjectNode video;
    cpu.BuildMenu(&video, kMenuVideo);
    EXPECT_EQ(video.ChildCount(), 0);
    EmuObjectNode debug;
    cpu.BuildMenu(&debug, kMenuDebug);
    EXPECT_EQ(CaptionsOf(&debug), kTopLevel);
}

// Holds a processor set up as a machine would do it, together with its configuration menu. Tests
// call Build first; before that the root has no children for Models and Frequencies to return.
class X86ConfigMenu : public ::testing::Test {
protected:
    // The selected language is shared by the whole program. Restoring it here rather than at the
    // end of a test body also covers a test that a failed ASSERT leaves early, so that later tests
    // find the English captions they compare with.
    void TearDown() override { common::CLocale::Select(common::CLocale::kEnglish); }

    void Build(int32_t ownModel, int32_t frequency) {
        // Model and frequency come before BuildMenu because the menu puts the machine's own values
        // first. The ASSERT macros require a function that returns void.
        ASSERT_TRUE(cpu.SetModel(ownModel));
        ASSERT_TRUE(cpu.SetFrequency(frequency));
        cpu.BuildMenu(&root, kConfigMenu);
        ASSERT_EQ(root.ChildCount(), 2);
    }
    // Both submenus are found by position and not by caption, so these helpers work in every
    // language.
    common::ObjectNode* Models() { return root.Child(0); }
    common::ObjectNode* Frequencies() { return root.Child(1); }

    X86Cpu8086 cpu;
    EmuObjectNode root;
};

// The machine's own model stands above the separator and the other one below it. The submenu is
// marked while the chosen model is not the machine's own, so going to the 8088 sets the mark and
// returning to the 8086 removes it.
TEST_F(X86ConfigMenu, TheMachinesModelComesFirst) {
    const std::string i8088 = "I8088 (16-bit, 8-bit bus)";
    const std::string i8086 = "I8086 (16-bit, 16-bit bus)";
    Build(X86Cpu8086::kModelI8086, 4770000);
    EXPECT_EQ(Caption(Models()), "CPU Model");
    EXPECT_EQ(CaptionsOf(Models()), (std::vector<std::string>{i8086, "-", i8088}));
    EXPECT_FALSE(Models()->IsChecked());
    EXPECT_TRUE(Find(Models(), i8086)->IsChecked());

    EXPECT_TRUE(Find(Models(), i8088)->Activate());
    EXPECT_EQ(cpu.modelIndex, X86Cpu8086::kModelI8088);
    EXPECT_TRUE(Find(Models(), i8088)->IsChecked());
    EXPECT_FALSE(Find(Models(), i8086)->IsChecked());
    EXPECT_TRUE(Models()->IsChecked());
    EXPECT_TRUE(Find(Models(), i8086)->Activate());
    EXPECT_EQ(cpu.modelIndex, X86Cpu8086::kModelI8086);
    EXPECT_FALSE(Models()->IsChecked());

    X86Cpu8086 other;
    ASSERT_TRUE(other.SetModel(X86Cpu8086::kModelI8088));
    EmuObjectNode menu;
    other.BuildMenu(&menu, kConfigMenu);
    // The same two models in reverse order, which shows that the order comes from SetModel and not
    // from a fixed list.
    EXPECT_EQ(CaptionsOf(menu.Child(0)), (std::vector<std::string>{i8088, "-", i8086}));

    // A processor that no machine gave a model lists both after the separator.
    X86Cpu8086 none;
    EmuObjectNode bare;
    none.BuildMenu(&bare, kConfigMenu);
    // With no model of its own there is nothing to put above the separator, so the list starts
    // with it. Choosing the 8086 then counts as a departure and marks the submenu.
    EXPECT_EQ(CaptionsOf(bare.Child(0)), (std::vector<std::string>{"-", i8088, i8086}));
    Find(bare.Child(0), i8086)->Activate();
    EXPECT_TRUE(bare.Child(0)->IsChecked());
}

// Presets 1 to 5 stand for 4770000, 5000000, 6000000, 7000000 and 8000000 Hz, and 0 for the
// machine's own frequency. Here that equals preset 1, which is therefore left out below the
// separator.
TEST_F(X86ConfigMenu, TheMachinesFrequencyComesFirst) {
    Build(X86Cpu8086::kModelI8088, 4770000);
    EXPECT_EQ(Caption(Frequencies()), "CPU Frequency");
    EXPECT_EQ(CaptionsOf(Frequencies()),
              (std::vector<std::string>{"4770000 Hz", "-", "5000000 Hz", "6000000 Hz", "7000000 Hz",
                                        "8000000 Hz"}));
    // The machine's own frequency is the custom preset.
    struct Case {
        int child;
        int32_t preset;
    };
    // Child 0 is preset 0 and child 1 the separator, so from child 2 on position and preset number
    // agree: child 5 is 8000000 Hz, preset 5. Going back to preset 0 last shows that the submenu
    // loses its mark again.
    for (const Case& c : {Case{5, 5}, Case{2, 2}, Case{0, 0}}) {
        Frequencies()->Child(c.child)->Activate();
        EXPECT_EQ(cpu.frequencyPreset, c.preset);
        EXPECT_EQ(Frequencies()->IsChecked(), c.preset != 0);
    }
    // The preset that equals the machine's frequency (possible through the settings file)
    // marks no item.
    cpu.frequencyPreset = 1;
    // The first item shows the same 4770000 Hz but stands for preset 0, so it must not be marked
    // for preset 1.
    for (int i = 0; i < Frequencies()->ChildCount(); ++i) {
        EXPECT_FALSE(Frequencies()->Child(i)->IsChecked()) << i;
    }
}

// 4000000 Hz matches no preset, so the menu has neither an entry for it nor a separator, and the
// five presets start at child 0.
TEST_F(X86ConfigMenu, AFrequencyOffThePresetsListsAllFive) {
    Build(X86Cpu8086::kModelI8088, 4000000);
    EXPECT_EQ(CaptionsOf(Frequencies()),
              (std::vector<std::string>{"4770000 Hz", "5000000 Hz", "6000000 Hz", "7000000 Hz",
                                        "8000000 Hz"}));
    // Without the two leading children, preset n is child n - 1; child 4, for example, sets preset
    // 5. The submenu stays marked throughout, since none of the presets is the machine's own
    // frequency.
    for (int32_t preset = 1; preset <= 5; ++preset) {
        Frequencies()->Child(preset - 1)->Activate();
        EXPECT_EQ(cpu.frequencyPreset, preset);
        EXPECT_TRUE(Frequencies()->IsChecked());
    }
}

TEST_F(X86ConfigMenu, ChoicesAreLockedWhileRunning) {
    Build(X86Cpu8086::kModelI8088, 4770000);
    // Set after the menu was built, so the lock has to be looked up in the processor at each
    // request.
    cpu.running = true;
    common::ObjectNode* i8086 = Find(Models(), "I8086 (16-bit, 16-bit bus)");
    common::ObjectNode* fast = Find(Frequencies(), "8000000 Hz");
    EXPECT_FALSE(i8086->IsEnabled());
    EXPECT_FALSE(fast->IsEnabled());
    // A locked item refuses by returning false, and the checks below confirm that model and preset
    // still have the values from Build.
    EXPECT_FALSE(i8086->Activate());
    EXPECT_FALSE(fast->Activate());
    EXPECT_EQ(cpu.modelIndex, X86Cpu8086::kModelI8088);
    EXPECT_EQ(cpu.frequencyPreset, 0);
    cpu.running = false;
    EXPECT_TRUE(i8086->IsEnabled());
    // The same node works again once the processor has stopped; the menu does not have to be
    // rebuilt.
    EXPECT_TRUE(fast->Activate());
    EXPECT_EQ(cpu.frequencyPreset, 5);
}

TEST_F(X86ConfigMenu, TitlesFollowTheLanguage) {
    // Static, so that the address given to Register stays valid however long the registration
    // lasts.
    static const common::CLocale_Rus russian;
    common::CLocale::Register(1, &russian);
    common::CLocale::Select(1);
    // Built after the language was selected, so the titles are checked on a menu created under
    // that language.
    Build(X86Cpu8086::kModelI8088, 4770000);
    EXPECT_EQ(std::u16string(Models()->Caption().WStr()), u"Тип процессора");
    EXPECT_EQ(std::u16string(Frequencies()->Caption().WStr()), u"Частота процессора");
    EXPECT_EQ(Models()->TextId(), 106);
    EXPECT_EQ(Frequencies()->TextId(), 107);
    // The entries themselves are English in every language.
    EXPECT_EQ(Caption(Models()->Child(0)), "I8088 (16-bit, 8-bit bus)");
    // Empties the slot again, so that the registration does not carry over into other tests.
    // TearDown then returns to English.
    common::CLocale::Register(1, nullptr);
}

// An AT-class processor with a list of three models, the last without a menu text.
class ListedCpu : public X86CpuAt {
public:
    // An index outside 0 to 2 returns false and leaves info unwritten. For a valid index info is
    // written without a check, so it must not be null.
    bool QueryModel(int32_t index, ModelInfo* info) override {
        static const ModelInfo kModels[] = {
            {16000000, "80386", "CPU 80386"},
            {33000000, "80486DX", "CPU 80486"},
            {66000000, "", "CPU P5"},
        };
        // The bound has to match the number of rows in kModels. The negative test keeps such an
        // index from reaching the subscript.
        if (index < 0 || index >= 3) {
            return false;
        }
        *info = kModels[index];
        return true;
    }
};

// Model 0 is offered as the default entry and not under its own text, so "80386" does not appear.
// The two model codes lie on either side of the border at which the caption changes to "Default
// (Auto)".
TEST(X86AtConfigMenu, ModelListWithDefaultFirst) {
    for (uint32_t modelCode : {0x4FFFu, 0x5000u}) {
        SCOPED_TRACE(modelCode);
        ListedCpu cpu;
        cpu.modelCode = modelCode;
        EmuObjectNode root;
        cpu.BuildMenu(&root, kConfigMenu);
        // The AT class offers one submenu and no frequency choice. The check is fatal because
        // Child(0) is used right after it.
        ASSERT_EQ(CaptionsOf(&root), (std::vector<std::string>{"Processor"}));
        common::ObjectNode* models = root.Child(0);
        const std::string first = modelCode == 0x5000 ? "Default (Auto)" : "Default";
        EXPECT_EQ(CaptionsOf(models),
                  (std::vector<std::string>{first, "-", "80486DX", "(unknown)"}));
        EXPECT_FALSE(models->IsChecked());
        // Below the separator the position is one more than the model index: child 2 is model 1
        // and child 3 is model 2.
        models->Child(3)->Activate();
        EXPECT_EQ(cpu.modelIndex, 2);
        EXPECT_TRUE(models->IsChecked());
        // Index 0 is the default, so returning to it removes the submenu's mark.
        models->Child(0)->Activate();
        EXPECT_EQ(cpu.modelIndex, 0);
        EXPECT_FALSE(models->IsChecked());
        cpu.running = true;
        EXPECT_FALSE(models->Child(2)->IsEnabled());
    }
}

}  // namespace
}  // namespace emu
