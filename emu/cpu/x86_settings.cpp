// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's persistent trace and break switches, and the model and frequency choice of the
// 8086-class processor, as keys of the machine settings file.
#include "common/settings_node.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace emu {

namespace {

// Binds switch index of array under format (a hexadecimal index). A name that is already bound
// keeps its earlier binding.
void BindSwitch(common::SettingsNode* node, const char* format, int32_t index, uint8_t* value) {
    common::NarrowString key;
    key.Format(format, index);
    // The switch bytes only ever hold 0 or 1, so they are stored as booleans.
    if (common::ValueRef* ref = node->AddValue(key)) {
        ref->Bind(common::ValueType::Bool, value);
    }
}

}  // namespace

bool X86CpuBase::BindSettings(common::SettingsNode* node, bool forState) {
    if (!forState && node != nullptr) {
        for (int32_t i = 0; i < kTraceExceptions; ++i) {
            BindSwitch(node, "TraceException%.2X", i, &traceException[i]);
        }
        for (int32_t i = 0; i < kTracePageFaults; ++i) {
            BindSwitch(node, "TracePageFault%.1X", i, &tracePageFault[i]);
        }
        for (int32_t i = 0; i < kTraceModeChanges; ++i) {
            BindSwitch(node, "TraceModeChange%.1X", i, &traceModeChange[i]);
        }
        for (int32_t i = 0; i < kTraceInstructions; ++i) {
            BindSwitch(node, "TraceInstruction%.2X", i, &traceInstruction[i]);
            BindSwitch(node, "BreakInstruction%.2X", i, &breakInstruction[i]);
        }
    }
    return CompositeObject::BindSettings(node, forState);
}

bool X86Cpu8086::BindSettings(common::SettingsNode* node, bool forState) {
    if (!forState && node != nullptr) {
        if (common::ValueRef* ref = node->AddValue(common::NarrowString("CPUModel"))) {
            ref->Bind(&modelIndex);
        }
        if (common::ValueRef* ref = node->AddValue(common::NarrowString("CPUFreq"))) {
            ref->Bind(&frequencyPreset);
        }
    }
    return X86CpuBase::BindSettings(node, forState);
}

}  // namespace emu
