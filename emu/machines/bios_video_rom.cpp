// SPDX-License-Identifier: GPL-2.0-or-later
// The video option ROM that the power-on self test places at C0000h: the option-ROM signature
// with a bare far return as its initialisation entry, the BIOS's 8x8 character set behind the
// INT 1Fh and INT 43h vectors, and a checksum byte; with the VGA video type also the VGA fields of
// the BIOS data area. The VBE information strings are not built yet.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_font_8x8.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using bios::kCharacterHeight;
using bios::kVideoControl;

namespace {

constexpr uint32_t kRomBase = 0xC0000;
constexpr uint32_t kRomSize = 0x10000;
constexpr uint32_t kFontOffset = 0x1000;
constexpr uint32_t kEquipmentWord = 0x410;
// VGA fields of the BIOS data area.
// The cursor mode word: start line in the high byte, end line in the low byte.
constexpr uint32_t kCursorShape = 0x460;
constexpr uint32_t kVideoFlags = 0x489;
constexpr uint32_t kDisplayCombination = 0x48A;
constexpr uint32_t kSavePointer = 0x4A8;

}  // namespace

void BiosX86::BuildVideoRom() {
    if (memory == nullptr || memory->RamBase() == nullptr ||
        memory->MemorySize() < kRomBase + kRomSize) {
        return;
    }
    uint8_t* ram = memory->RamBase();
    uint8_t* rom = ram + kRomBase;
    // Signature, 128 blocks of 512 bytes, RETF as the initialisation entry.
    static constexpr uint8_t kHeader[] = {0x55, 0xAA, 0x80, 0xCB};
    std::memcpy(rom, kHeader, sizeof(kHeader));
    std::memcpy(rom + 0x1E, "IBM", 3);
    std::memcpy(rom + kFontOffset, BiosFont8x8, kBiosFontBytes);
    // INT 1Fh: characters 80h-FFh; INT 43h: the whole set.
    StoreU16(ram + 0x1F * 4, 0x0000);
    StoreU16(ram + 0x1F * 4 + 2, 0xC140);
    StoreU16(ram + 0x43 * 4, 0x0000);
    StoreU16(ram + 0x43 * 4 + 2, 0xC100);
    if (videoType == kVideoCga) {
        // Initial video mode 80x25 colour.
        StoreU16(ram + kEquipmentWord,
                 static_cast<uint16_t>((LoadU16(ram + kEquipmentWord) & 0xFFCF) | 0x0020));
    } else if (videoType == kVideoVga) {
        // An adapter with its own BIOS (equipment bits 4-5 clear), 8-line characters, the cursor
        // at lines 6-7, and the VGA's switches, flags and display combination code.
        StoreU16(ram + kEquipmentWord,
                 static_cast<uint16_t>(LoadU16(ram + kEquipmentWord) & 0xFFCF));
        ram[kCharacterHeight] = 0x08;
        StoreU16(ram + kCursorShape, 0x0607);
        ram[kVideoControl] = 0x60;
        ram[kDisplayCombination] = 0x08;
        ram[kVideoFlags] = 0x81;
        StoreU16(ram + kSavePointer, 0);
        StoreU16(ram + kSavePointer + 2, 0);
        WriteVbeStrings();
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i + 1 < kRomSize; ++i) {
        sum = static_cast<uint8_t>(sum + rom[i]);
    }
    rom[kRomSize - 1] = static_cast<uint8_t>(-sum);
}

}  // namespace emu
