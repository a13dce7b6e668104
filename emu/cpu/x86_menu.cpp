// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's debug and configuration menu entries.
#include "emu/cpu/x86_cpu.h"

namespace emu {

void X86CpuBase::BuildMenu(EmuObjectNode* menu, int kind) {
    CpuDevice::BuildMenu(menu, kind);
}

}  // namespace emu
