// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's debug menu of trace and break switches, and the configuration menus of the
// 8086-class model and frequency and of the AT-class model list. Entry texts are fixed English
// texts in every UI language; only the 8086 submenu titles come from the UI string tables.
#include <array>
#include <cstddef>
#include <initializer_list>

#include "common/object_node.h"
#include "emu/core/device.h"
#include "emu/core/emu_object_node.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_cpu_at.h"

namespace emu {

namespace {

// UI texts of the 8086-class configuration submenus.
constexpr int kTextCpuModel = 106;
constexpr int kTextCpuFrequency = 107;

// A run of switch bytes that an action item stores into.
struct SwitchRun {
    // Points into a switch array of the processor object; the run owns nothing, so that array has
    // to outlive each item built from it.
    uint8_t* first;
    int count;
};

// N is deduced from the array, so the count cannot drift from its size: an array that grows is
// covered in full by every action that uses its run.
template <size_t N>
SwitchRun Run(std::array<uint8_t, N>& switches) {
    return {switches.data(), static_cast<int>(N)};
}

// A submenu of menu; menu shows a mark while the submenu does.
common::ObjectNode* AddSubmenu(common::ObjectNode* menu, const char* caption) {
    common::ObjectNode* submenu = menu->AddItem(common::NarrowString(caption));
    if (submenu != nullptr) {
        // The submenu is linked as a check node of its parent, so a mark set deep down climbs one
        // level at a time: switch, submenu, menu.
        menu->AddCheckNode(submenu, 1);
    }
    return submenu;
}

// A check item over one switch byte, always enabled; its submenu shows a mark while it does.
void AddSwitch(common::ObjectNode* submenu, const char* caption, uint8_t* flag) {
    // The flag's address is passed, not its value, and 1 is the value that counts as chosen. The
    // null stands where the configuration menus pass their lock byte.
    common::ObjectNode* item =
        submenu->AddByteOption(common::NarrowString(caption), flag, 1, nullptr, 1);
    if (item != nullptr) {
        submenu->AddCheckNode(item, 1);
    }
}

// An action item that stores value into every switch of runs, in the order given.
void AddSetItem(common::ObjectNode* menu, const char* caption,
                std::initializer_list<SwitchRun> runs, uint8_t value) {
    common::ObjectNode* item = menu->AddItem(common::NarrowString(caption));
    if (item == nullptr) {
        return;
    }
    // One item collects one action per run, so a single click covers arrays that are not adjacent
    // in memory. The list is only walked here, which lets callers pass a temporary one.
    for (const SwitchRun& run : runs) {
        item->AddSetBytesAction(run.first, value, run.count);
    }
}

void AddSelectClear(common::ObjectNode* menu, std::initializer_list<SwitchRun> runs) {
    AddSetItem(menu, "Select All", runs, 1);
    AddSetItem(menu, "Clear All", runs, 0);
}

struct ExceptionEntry {
    const char* caption;
    // Doubles as the index into traceException, so it must stay below that array's size. 0x0E has
    // no entry in the table because page faults are listed by kind in kPageFaultEntries.
    int32_t vector;
};

// The menu's exception list; "SO" and "MC" are shown only on the classes that raise them.
constexpr ExceptionEntry kExceptionEntries[] = {
    {"DE  (Divide Error Fault)", 0x00},
    {"DB  (Debug Trap/Fault)", 0x01},
    {"NMI (Non-Maskable Interrupt)", 0x02},
    {"BP  (INT3 Breakpoint Trap)", 0x03},
    {"OF  (INTO Overflow Trap)", 0x04},
    {"BR  (BOUND Range Fault)", 0x05},
    {"UD  (Invalid Opcode Fault)", 0x06},
    {"NM  (Device Non Available Fault)", 0x07},
    {"DF  (Double Fault Abort)", 0x08},
    {"SO  (Coprocessor Segment Overrun Abort)", 0x09},
    {"TS  (Invalid TSS Fault)", 0x0A},
    {"NP  (Segment Not Present Fault)", 0x0B},
    {"SS  (Stack Fault)", 0x0C},
    {"GP  (General Protection Fault)", 0x0D},
    {"MF  (FPU Error Fault)", 0x10},
    {"AC  (Alignment Check Fault)", 0x11},
    {"MC  (Machine-Check Abort)", 0x12},
};

// The position is the index into tracePageFault, so reordering the texts would attach them to
// other switches. A larger array bound without a new text would leave a null caption.
constexpr const char* kPageFaultEntries[X86CpuBase::kTracePageFaults] = {
    "PF (Read Non-Present Page Fault)",
    "PF (Write Non-Present Page Fault)",
    "PF (Read Priviledged Page Fault)",
    "PF (Write Priviledged Page Fault)",
};

// Entering a mode uses its number, leaving it 3 plus its number, the same layout that Decide in
// x86_modes.cpp tests. Going from protected mode (1) to real mode (0) checks entries 0 and 3 + 1 =
// 4.
constexpr const char* kModeEntries[X86CpuBase::kTraceModeChanges] = {
    "Switch To Real Mode",   "Switch To Protected Mode",   "Switch To Virtual-8086 Mode",
    "Switch From Real Mode", "Switch From Protected Mode", "Switch From Virtual-8086 Mode",
};

// Indexed directly by kModelI8088 and kModelI8086, so the order must follow those constants.
constexpr const char* kModelEntries[] = {"I8088 (16-bit, 8-bit bus)", "I8086 (16-bit, 16-bit bus)"};

// Presets are numbered from 1 to 5; 0 is kept for the option that stands for the machine's own
// frequency.
constexpr int32_t kFrequencyPresetCount = 5;

}  // namespace

void X86CpuBase::BuildMenu(EmuObjectNode* menu, int kind) {
    CpuDevice::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    // Shared by the trace and break submenus, which differ only in the array passed, so both list
    // the same instructions at the same indexes.
    auto addInstructionEntries = [](common::ObjectNode* submenu,
                                    std::array<uint8_t, kTraceInstructions>& switches) {
        AddSwitch(submenu, "CPUID (Processor Identification)", &switches[kInstructionCpuid]);
        AddSwitch(submenu, "HLT (Halt Execution)", &switches[kInstructionHlt]);
        submenu->AddSeparator();
        AddSelectClear(submenu, {Run(switches)});
    };

    if (common::ObjectNode* submenu = AddSubmenu(menu, "Trace Instructions")) {
        addInstructionEntries(submenu, traceInstruction);
    }

    if (common::ObjectNode* submenu = AddSubmenu(menu, "Trace Exceptions")) {
        for (const ExceptionEntry& entry : kExceptionEntries) {
            const bool is386 =
                modelCode > ModelClass::kLast286 && modelCode <= ModelClass::kLast386;
            // Vector 0x09 is listed for the 386 class alone and 0x12 only above the 486 class. A
            // 486 thus shows 15 of the 17 entries, a 386 shows 16. The test uses modelCode as it
            // stands when the menu is built.
            if ((entry.vector == 0x09 && !is386) ||
                (entry.vector == 0x12 && modelCode <= ModelClass::kLast486)) {
                continue;
            }
            // The switch is picked by vector, not by table position: "MF" is at position 14 of the
            // table but drives traceException[0x10], which is 16.
            AddSwitch(submenu, entry.caption, &traceException[entry.vector]);
        }
        // Every exception switch, also those of the entries not shown.
        AddSetItem(submenu, "Trace All Above", {Run(traceException)}, 1);
        submenu->AddSeparator();
        for (int32_t i = 0; i < kTracePageFaults; ++i) {
            AddSwitch(submenu, kPageFaultEntries[i], &tracePageFault[i]);
        }
        submenu->AddSeparator();
        // Wider than "Trace All Above", since these two items also cover the page-fault switches.
        AddSelectClear(submenu, {Run(traceException), Run(tracePageFault)});
    }

    if (common::ObjectNode* submenu = AddSubmenu(menu, "Trace Modes")) {
        for (int32_t i = 0; i < kTraceModeChanges; ++i) {
            AddSwitch(submenu, kModeEntries[i], &traceModeChange[i]);
            // Index 2 ends the "Switch To" group and index 5 the "Switch From" group, which also
            // sets off the two items that follow.
            if (i == 2 || i == 5) {
                submenu->AddSeparator();
            }
        }
        AddSelectClear(submenu, {Run(traceModeChange)});
    }

    AddSetItem(
        menu, "Trace All",
        {Run(traceException), Run(tracePageFault), Run(traceModeChange), Run(traceInstruction)}, 1);
    menu->AddSeparator();

    if (common::ObjectNode* submenu = AddSubmenu(menu, "Break on Instructions")) {
        addInstructionEntries(submenu, breakInstruction);
    }
    // Stores into the instruction break switches only; the trace switches keep their state.
    AddSetItem(menu, "Break all", {Run(breakInstruction)}, 1);
    menu->AddSeparator();

    // The only entry that reaches the break switches of exceptions, page faults and mode
    // changes and the per-vector interrupt switches.
    AddSetItem(menu, "Clear All",
               {Run(traceException), Run(tracePageFault), Run(traceModeChange), Run(breakException),
                Run(breakPageFault), Run(breakModeChange), Run(traceSoftInterrupt),
                Run(traceHardwareInterrupt), Run(breakSoftInterrupt), Run(breakHardwareInterrupt),
                Run(traceInstruction), Run(breakInstruction)},
               0);
}

void X86Cpu8086::BuildMenu(EmuObjectNode* menu, int kind) {
    X86CpuBase::BuildMenu(menu, kind);
    if (kind != kMenuConfiguration || menu == nullptr) {
        return;
    }
    // The options receive the address of running rather than a copy of its present value.
    auto* lock = reinterpret_cast<uint8_t*>(&running);

    // The machine's own choice comes first; the title shows a mark while another is chosen.
    if (common::ObjectNode* submenu = menu->AddItemById(kTextCpuModel)) {
        auto* variable = reinterpret_cast<uint32_t*>(&modelIndex);
        // Guards the lookup in kModelEntries. With any other index no own entry is added, and both
        // models are listed below the separator with check nodes.
        const bool ownModel = lastModelIndex == kModelI8088 || lastModelIndex == kModelI8086;
        if (ownModel) {
            submenu->AddU32Option(common::NarrowString(kModelEntries[lastModelIndex]), variable,
                                  static_cast<uint32_t>(lastModelIndex), lock, 0);
        }
        submenu->AddSeparator();
        for (int32_t i = kModelI8088; i <= kModelI8086; ++i) {
            // Avoids listing the own model twice. If it is the I8086, that entry stands above the
            // separator without a check node and only the I8088 follows below.
            if (ownModel && i == lastModelIndex) {
                continue;
            }
            common::ObjectNode* item =
                submenu->AddU32Option(common::NarrowString(kModelEntries[i]), variable,
                                      static_cast<uint32_t>(i), lock, 0);
            if (item != nullptr) {
                submenu->AddCheckNode(item, 1);
            }
        }
    }

    if (common::ObjectNode* submenu = menu->AddItemById(kTextCpuFrequency)) {
        auto* variable = reinterpret_cast<uint32_t*>(&frequencyPreset);
        common::NarrowString caption;
        bool ownFrequency = false;
        for (int32_t i = 1; i <= kFrequencyPresetCount; ++i) {
            // The preset equal to customFrequency is offered with the value 0 instead of its
            // number. If preset 3 matches, the first entry stores 0 and the loop below offers 1,
            // 2, 4 and 5. Without a match no entry stores 0 and all five presets are listed.
            if (GetPresetFrequency(i) == customFrequency) {
                caption.Format("%ld Hz", GetPresetFrequency(i));
                submenu->AddU32Option(caption, variable, 0, lock, 0);
                ownFrequency = true;
                break;
            }
        }
        if (ownFrequency) {
            submenu->AddSeparator();
        }
        for (int32_t i = 1; i <= kFrequencyPresetCount; ++i) {
            if (GetPresetFrequency(i) == customFrequency) {
                continue;
            }
            caption.Format("%ld Hz", GetPresetFrequency(i));
            common::ObjectNode* item =
                submenu->AddU32Option(caption, variable, static_cast<uint32_t>(i), lock, 0);
            if (item != nullptr) {
                submenu->AddCheckNode(item, 1);
            }
        }
    }
}

void X86CpuAt::BuildMenu(EmuObjectNode* menu, int kind) {
    X86CpuBase::BuildMenu(menu, kind);
    if (kind != kMenuConfiguration || menu == nullptr) {
        return;
    }
    common::ObjectNode* submenu = menu->AddItem(common::NarrowString("Processor"));
    if (submenu == nullptr) {
        return;
    }
    auto* variable = reinterpret_cast<uint32_t*>(&modelIndex);
    auto* lock = reinterpret_cast<uint8_t*>(&running);
    ModelInfo info;
    // The list ends at the first index QueryModel refuses. info is reset before each further
    // query, so a field left unfilled cannot carry over from the previous model.
    for (int32_t i = 0; QueryModel(i, &info); ++i, info = ModelInfo()) {
        const char* caption =
            info.menuText != nullptr && info.menuText[0] != '\0' ? info.menuText : "(unknown)";
        if (i == 0) {
            // Index 0 is the default choice, so its own text, or "(unknown)", is replaced here.
            caption = modelCode <= ModelClass::kLast486 ? "Default" : "Default (Auto)";
        }
        common::ObjectNode* item = submenu->AddU32Option(common::NarrowString(caption), variable,
                                                         static_cast<uint32_t>(i), lock, 0);
        // The default gets no check node, so the "Processor" title is marked only while another
        // model is chosen. The separator is added even if creating the default item failed.
        if (i == 0) {
            submenu->AddSeparator();
        } else if (item != nullptr) {
            submenu->AddCheckNode(item, 1);
        }
    }
}

}  // namespace emu
