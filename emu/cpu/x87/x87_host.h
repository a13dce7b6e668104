// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's x87 instructions on the host's own x87 unit. Each run loads the guest's FSAVE image
// into the host FPU (FRSTOR), executes the same instruction, saves the image back (FNSAVE, which
// leaves the host unit initialised) and puts the host's control word back.
//
// Before every load the six exception masks of the image's control word are forced on, so no
// image (a guest's FLDCW or FRSTOR, a loaded snapshot) can unmask an exception and have the host
// raise SIGFPE: every x87 exception takes its masked response and only sets its status flag.
// After every save the pointer fields are zeroed: they would hold host addresses.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu::x87 {

// Control-word bits of the six exception masks.
inline constexpr uint16_t kExceptionMasks = 0x003F;
// The 8087's interrupt-enable mask (control-word bit 7), which later units reserve.
inline constexpr uint16_t kInterruptEnableMask = 0x0080;

// The power-on image: the host's FNINIT state as FNSAVE stores it, with an empty (zeroed)
// register area.
void InitialiseImage(FpuImage& image);

// Runs a decoded register form (opcode D8h-DFh, ModRM C0h-FFh) of kind kPlain.
void RunRegisterForm(FpuImage& image, uint8_t opcode, uint8_t modrm);

// Runs a decoded register form of kind kFlags: the host's status flags are loaded from *eflags
// (OF SF ZF AF PF CF) and stored back into it, with bits 1, 3 and 5 of its low byte as LAHF
// leaves them; the host's own flags are restored afterwards.
void RunFlagsForm(FpuImage& image, uint8_t opcode, uint8_t modrm, uint32_t* eflags);

// Runs a decoded load or store memory form (opcode D8h-DFh, ModRM.reg) on the operand buffer,
// which must hold at least 10 bytes.
void RunMemoryForm(FpuImage& image, uint8_t opcode, uint8_t reg, uint8_t* operand);

}  // namespace emu::x87
