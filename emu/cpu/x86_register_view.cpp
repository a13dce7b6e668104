// SPDX-License-Identifier: GPL-2.0-or-later
// The register view of the paused debugger.
#include "emu/cpu/x86_cpu.h"

namespace emu {

bool X86Cpu::DescribeState(common::NarrowString& out, bool flag, int arg) {
    return X86CpuBase::DescribeState(out, flag, arg);
}

}  // namespace emu
