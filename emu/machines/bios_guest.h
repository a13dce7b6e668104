// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the emulated BIOS's services: the guest registers they read and write by name, and
// the BIOS data area reached through the processor's linear accessors. A refused read gives 0, as
// on a bus that answers nothing; a refused write is dropped.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu::bios {

// BIOS data area fields (segment 0040h, addressed linearly).
inline constexpr uint32_t kEquipment = 0x410;
inline constexpr uint32_t kMemorySize = 0x413;
inline constexpr uint32_t kShiftFlags = 0x417;
// The character code being typed as Alt with keypad digits.
inline constexpr uint32_t kAltKeypad = 0x419;
inline constexpr uint32_t kKeyHead = 0x41A;
inline constexpr uint32_t kKeyTail = 0x41C;
// Offsets in segment 0040h of the keyboard buffer's first slot and of the byte after its last.
inline constexpr uint32_t kKeyBufferStart = 0x480;
inline constexpr uint32_t kKeyBufferEnd = 0x482;
inline constexpr uint32_t kMotorCount = 0x440;
// Status of the last diskette operation.
inline constexpr uint32_t kDisketteStatus = 0x441;
inline constexpr uint32_t kVideoMode = 0x449;
inline constexpr uint32_t kColumns = 0x44A;
inline constexpr uint32_t kPageSize = 0x44C;
inline constexpr uint32_t kPageStart = 0x44E;
inline constexpr uint32_t kCursorPositions = 0x450;
// The cursor mode is the word CX of INT 10h AH=01h: the end line (CL) first, then the start line.
inline constexpr uint32_t kCursorEnd = 0x460;
inline constexpr uint32_t kCursorStart = 0x461;
inline constexpr uint32_t kActivePage = 0x462;
inline constexpr uint32_t kCrtcPort = 0x463;
inline constexpr uint32_t kModeRegister = 0x465;
inline constexpr uint32_t kColourRegister = 0x466;
inline constexpr uint32_t kTickCount = 0x46C;
// Status of the last fixed-disk operation.
inline constexpr uint32_t kFixedDiskStatus = 0x474;
inline constexpr uint32_t kMidnightFlag = 0x470;
// The VGA's rows less one, its character height in scan lines, and its video control byte (bit 0:
// no cursor emulation; bit 7: the last mode set kept video memory).
inline constexpr uint32_t kRows = 0x484;
inline constexpr uint32_t kCharacterHeight = 0x485;
inline constexpr uint32_t kVideoControl = 0x487;
inline constexpr uint8_t kNoCursorEmulation = 0x01;
inline constexpr uint8_t kMemoryKept = 0x80;
// Bit 7: Ctrl-Break was pressed.
inline constexpr uint32_t kBreakFlag = 0x471;
// 1234h: the restart is a warm one (Ctrl-Alt-Del).
inline constexpr uint32_t kResetFlag = 0x472;

// Colour text and graphics memory of the CGA.
inline constexpr uint32_t kCgaMemory = 0xB8000;
// Monochrome text memory: the VGA's mode 07h.
inline constexpr uint32_t kMonoMemory = 0xB0000;
// Planar and 256-colour VGA memory.
inline constexpr uint32_t kVgaMemory = 0xA0000;
// Characters 00h-7Fh of the ROM font.
inline constexpr uint32_t kRomFont = 0xFFA6E;

inline uint8_t Peek8(X86CpuBase* cpu, uint32_t linear) {
    uint8_t value = 0;
    return cpu->ReadLinearByte(linear, &value, false) ? value : 0;
}
inline uint16_t Peek16(X86CpuBase* cpu, uint32_t linear) {
    uint16_t value = 0;
    return cpu->ReadLinearWord(linear, &value, false) ? value : 0;
}
inline uint32_t Peek32(X86CpuBase* cpu, uint32_t linear) {
    uint32_t value = 0;
    return cpu->ReadLinearDword(linear, &value, false) ? value : 0;
}
inline void Poke8(X86CpuBase* cpu, uint32_t linear, uint8_t value) {
    cpu->WriteLinearByte(linear, value, false);
}
inline void Poke16(X86CpuBase* cpu, uint32_t linear, uint16_t value) {
    cpu->WriteLinearWord(linear, value, false);
}
inline void Poke32(X86CpuBase* cpu, uint32_t linear, uint32_t value) {
    cpu->WriteLinearDword(linear, value, false);
}

inline uint8_t Bh(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->EBX >> 8);
}
inline uint8_t Bl(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->EBX);
}
inline uint8_t Ch(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->ECX >> 8);
}
inline uint8_t Cl(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->ECX);
}
inline uint8_t Dh(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->EDX >> 8);
}
inline uint8_t Dl(const X86CpuBase* cpu) {
    return static_cast<uint8_t>(cpu->EDX);
}
inline void SetAl(X86CpuBase* cpu, uint8_t v) {
    X86CpuBase::SetLow8(cpu->EAX, v);
}
inline void SetAh(X86CpuBase* cpu, uint8_t v) {
    X86CpuBase::SetHigh8(cpu->EAX, v);
}
inline void SetAx(X86CpuBase* cpu, uint16_t v) {
    X86CpuBase::SetLow16(cpu->EAX, v);
}
inline void SetFlag(X86CpuBase* cpu, uint32_t flag, bool on) {
    cpu->EFLAGS = on ? (cpu->EFLAGS | flag) : (cpu->EFLAGS & ~flag);
}

}  // namespace emu::bios
