// SPDX-License-Identifier: GPL-2.0-or-later
// INT 08h and INT 1Ah of the emulated BIOS: the time of day as a count of timer ticks in the BIOS
// data area, advanced once per IRQ 0, with the midnight flag and the diskette motor count.
// The real-time clock functions of INT 1Ah (AH 02h-07h) are refused with the carry set.
#include <cstdint>

#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using namespace bios;

namespace {

// Ticks per day at 1193182 / 65536 Hz.
constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace

bool BiosX86::HandleInt08(uint32_t /*vector*/, X86CpuBase* c) {
    uint32_t ticks = Peek32(c, kTickCount) + 1;
    if (ticks >= kTicksPerDay) {
        Poke8(c, kMidnightFlag, static_cast<uint8_t>(Peek8(c, kMidnightFlag) + 1));
        ticks = 0;
    }
    Poke32(c, kTickCount, ticks);
    // The motor count runs down; nothing happens when it reaches 0.
    if (const uint8_t motor = Peek8(c, kMotorCount); motor != 0) {
        Poke8(c, kMotorCount, static_cast<uint8_t>(motor - 1));
    }
    return true;
}

bool BiosX86::HandleInt1A(uint32_t /*vector*/, X86CpuBase* c) {
    switch (c->AH()) {
        case 0x00: {
            const uint32_t ticks = Peek32(c, kTickCount);
            X86CpuBase::SetLow16(c->EDX, static_cast<uint16_t>(ticks));
            X86CpuBase::SetLow16(c->ECX, static_cast<uint16_t>(ticks >> 16));
            SetAl(c, Peek8(c, kMidnightFlag));
            // Reading the flag clears it, as PC BIOSes do; otherwise DOS would add a day at every
            // clock read after the first midnight.
            Poke8(c, kMidnightFlag, 0);
            return true;
        }
        case 0x01: {
            const uint32_t ticks = (uint32_t{c->CX()} << 16) | c->DX();
            if (ticks >= kTicksPerDay) {
                SetFlag(c, Flag::kCF, true);
                return true;
            }
            SetFlag(c, Flag::kCF, false);
            Poke32(c, kTickCount, ticks);
            Poke8(c, kMidnightFlag, 0);
            return true;
        }
        default:
            // No clock chip answers the real-time clock functions (AH 02h-07h): the caller is
            // told so with the carry, as an AT BIOS tells it when its clock does not run, and
            // does not take its own registers for a time or date.
            SetFlag(c, Flag::kCF, true);
            return true;
    }
}

}  // namespace emu
