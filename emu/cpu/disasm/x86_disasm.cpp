// SPDX-License-Identifier: GPL-2.0-or-later
// The tracing disassembler of the x86 processor.
#include "emu/cpu/x86_cpu.h"

namespace emu {

int32_t X86Cpu::Disassemble(const DisasmTexts& texts, const DisasmValues& values) {
    return CpuInterface::Disassemble(texts, values);
}

}  // namespace emu
