// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 state records.
#include "emu/cpu/x86_cpu.h"

namespace emu {

bool X86CpuBase::SaveState(common::StateBlock& block) {
    return CpuDevice::SaveState(block);
}

bool X86CpuBase::LoadState(common::StateBlock& block, common::NarrowString& context) {
    return CpuDevice::LoadState(block, context);
}

}  // namespace emu
