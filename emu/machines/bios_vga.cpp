// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h of the emulated BIOS as a VGA BIOS (video type 2): the mode set from the register
// tables with its colour table, palette and DAC functions (AH=10h), character generator queries
// (AH=11h), the configuration query (AH=12h), the display combination code (AH=1Ah) and the VBE
// functions (AH=4Fh, bios_vbe.cpp). The card
// is programmed through its ports; guest buffers are read and written through the processor.
#include <algorithm>
#include <cstdint>

#include "emu/core/port_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_vga_tables.h"
#include "emu/machines/bios_video_ports.h"
#include "emu/machines/bios_x86.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

using namespace bios;

namespace {

// Display on: the attribute controller's palette address source.
constexpr uint8_t kPaletteSource = 0x20;

// The monochrome text mode, whose CRT controller answers at 3B4h/3B5h (misc output bit 0 clear).
constexpr uint32_t kMonoTextMode = 0x07;
constexpr uint16_t kMonoCrtcIndex = 0x3B4;

// The 8x8 font of the video option ROM, its characters 80h-FFh, and the vectors that point at the
// graphics fonts (INT 1Fh the characters 80h-FFh, INT 43h the whole set).
constexpr uint16_t kFontSegment = 0xC000;
constexpr uint16_t kFontOffset = 0x1000;
constexpr uint16_t kUpperFontStart = 0x80 * 8;
constexpr uint32_t kUpperFontVector = 0x1F * 4;
constexpr uint32_t kFontVector = 0x43 * 4;
constexpr uint32_t kDisplayCombination = 0x48A;

// The regions that the memory map field of graphics register 06h selects.
constexpr uint32_t kClearStart[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
constexpr uint32_t kClearSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};

}  // namespace

bool BiosX86::HandleVgaInt10(X86CpuBase* c) {
    if (videoType != kVideoVga || displayAdapter == nullptr || c == nullptr) {
        return false;
    }
    switch (c->AH()) {
        case 0x00:
            return SetVgaMode(c);
        case 0x10:
            return VgaPaletteService(c);
        case 0x11:
            if (c->AL() == 0x00) {
                X86CpuBase::SetLow16(c->ECX, 0x0001);
                X86CpuBase::SetLow16(c->EDX, 0x0018);
            } else if (c->AL() == 0x30) {
                // Font information: CX is the height of the characters on the screen, the bytes
                // per character of the 8x8 font of the video option ROM. BH names the table: the
                // current INT 1Fh (00h) or INT 43h (01h) pointer, the font's characters 80h-FFh
                // (04h); every other table is the whole font.
                X86CpuBase::SetLow16(c->ECX, Peek8(c, kCharacterHeight));
                X86CpuBase::SetLow8(c->EDX, Peek8(c, kRows));
                uint16_t segment = kFontSegment;
                uint16_t offset = kFontOffset;
                if (Bh(c) == 0x00 || Bh(c) == 0x01) {
                    const uint32_t vector = Bh(c) == 0x00 ? kUpperFontVector : kFontVector;
                    offset = Peek16(c, vector);
                    segment = Peek16(c, vector + 2);
                } else if (Bh(c) == 0x04) {
                    offset = kFontOffset + kUpperFontStart;
                }
                c->LoadDataSegment(&c->ES, segment, false);
                X86CpuBase::SetLow16(c->EBP, offset);
            }
            return true;
        case 0x12:
            if (Bl(c) == 0x10) {
                // 256 KB; BH=01h while the CRT controller is on the monochrome ports (mode 07h),
                // 00h on the colour ones.
                const uint16_t mono = Peek16(c, kCrtcPort) == kMonoCrtcIndex ? 0x0100 : 0x0000;
                X86CpuBase::SetLow16(c->EBX, static_cast<uint16_t>(mono | 0x0003));
                X86CpuBase::SetLow16(c->ECX, 0x0010);
            }
            return true;
        case 0x4F:
            return HandleVbe(c);
        case 0x1A:
            if (c->AL() == 0x00) {
                SetAl(c, 0x1A);
                X86CpuBase::SetLow16(c->EBX, Peek8(c, kDisplayCombination));
            }
            return true;
        default:
            return true;
    }
}

void BiosX86::WriteVgaRegisters(uint32_t mode) {
    const VgaModeRegisters& r = kVgaModeRegisters[mode];
    ports->WriteByte(kMiscOutput, r.misc);
    // Registers 00h-07h are unprotected first.
    ports->WriteByte(kCrtcIndex, 0x11);
    ports->WriteByte(kCrtcIndex + 1, 0x00);
    for (uint8_t i = 0; i < 25; ++i) {
        ports->WriteByte(kCrtcIndex, i);
        ports->WriteByte(kCrtcIndex + 1, r.crtc[i]);
    }
    for (uint8_t i = 0; i < 5; ++i) {
        ports->WriteByte(kSequencerIndex, i);
        ports->WriteByte(kSequencerIndex + 1, r.sequencer[i]);
    }
    for (uint8_t i = 0; i < 9; ++i) {
        ports->WriteByte(kGraphicsIndex, i);
        ports->WriteByte(kGraphicsIndex + 1, r.graphics[i]);
    }
    uint8_t retry = 0;
    for (uint8_t i = 0; i < 21; ++i) {
        ports->ReadByte(kInputStatus1, 0, &retry);
        ports->WriteByte(kAttribute, i);
        ports->WriteByte(kAttribute, r.attribute[i]);
    }
    ports->WriteByte(kAttribute, kPaletteSource);
}

bool BiosX86::SetVgaMode(X86CpuBase* c) {
    const uint8_t request = c->AL();
    const uint32_t mode = request & 0x7Fu;
    if (mode >= kVgaModeCount) {
        return false;
    }
    WriteVgaRegisters(mode);
    const VgaModeValues& v = kVgaModeValues[mode];
    if (!v.present) {
        return false;
    }
    auto* card = dynamic_cast<VgaCard*>(displayAdapter);
    if (v.loadCharacterSet && card != nullptr) {
        card->LoadCharTable8x8(0);
        // Mode 07h's 14-line cells show the glyph rows below the 8 x 8 font too.
        if ((kVgaModeRegisters[mode].crtc[9] & 0x1F) + 1 > 8) {
            card->ClearCharTableRows(8);
        }
    }
    if (card != nullptr) {
        card->Vbe.SetMode(-1);
    }
    // The mode's colour table into the DAC, six bits per component.
    const uint32_t* table = kCgaCompatibleDacTable.data();
    size_t entries = kCgaCompatibleDacTable.size();
    if (v.dac == DacTable::kEga) {
        table = kEgaDacTable.data();
        entries = kEgaDacTable.size();
    } else if (v.dac == DacTable::k256Colour) {
        table = k256ColourDacTable.data();
        entries = k256ColourDacTable.size();
    } else if (v.dac == DacTable::kMonochrome) {
        table = kMonochromeDacTable.data();
        entries = kMonochromeDacTable.size();
    }
    ports->WriteByte(kDacWriteIndex, 0x00);
    for (size_t i = 0; i < entries; ++i) {
        ports->WriteByte(kDacData, static_cast<uint8_t>((table[i] >> 18) & 0x3F));
        ports->WriteByte(kDacData, static_cast<uint8_t>((table[i] >> 10) & 0x3F));
        ports->WriteByte(kDacData, static_cast<uint8_t>((table[i] >> 2) & 0x3F));
    }
    const auto pageSize = static_cast<uint16_t>((v.regenLength + 0x3FFu) & ~0x3FFu);
    // Mode 07h puts the card on the monochrome ports, where the colour card's are not decoded.
    if (mode < 0x0D && mode != kMonoTextMode) {
        ports->WriteByte(kColourPort, v.colourRegister);
        ports->WriteByte(kModePort, v.modeRegister);
        ports->WriteByte(kLightPenClear, 0x00);
    }
    StoreModeFields(c, static_cast<uint8_t>(mode), v.modeRegister, v.colourRegister, v.columns,
                    pageSize);
    Poke8(c, kRows, static_cast<uint8_t>(v.rows - 1));
    if (mode == kMonoTextMode) {
        Poke16(c, kCrtcPort, kMonoCrtcIndex);
    }
    // The text modes' characters are as tall as their rows (CRTC 09h); the graphics services draw
    // the 8 x 8 font. A cell taller than 8 lines takes the cursor's 06h-07h at its bottom.
    const uint8_t rowLines = static_cast<uint8_t>((kVgaModeRegisters[mode].crtc[9] & 0x1F) + 1);
    const uint8_t height = v.loadCharacterSet ? rowLines : 8;
    Poke8(c, kCharacterHeight, height);
    if (height > 8) {
        WriteCursorShape(Peek8(c, kCursorStart), Peek8(c, kCursorEnd));
    }
    // AH=0Fh reports this bit with the mode.
    Poke8(c, kVideoControl,
          static_cast<uint8_t>((Peek8(c, kVideoControl) & ~kMemoryKept) | (request & kMemoryKept)));
    // Bit 7 keeps video memory; otherwise the region of the mode's memory map is filled.
    if ((request & 0x80) == 0) {
        const uint32_t map = (kVgaModeRegisters[mode].graphics[6] >> 2) & 3;
        for (uint32_t a = kClearStart[map]; a < kClearStart[map] + kClearSize[map]; a += 2) {
            c->WriteLinearWord(a, v.fillWord, false);
        }
    }
    return true;
}

bool BiosX86::VgaPaletteService(X86CpuBase* c) {
    uint8_t retry = 0;
    switch (c->AL()) {
        case 0x00:  // Set one palette register.
            ports->ReadByte(kInputStatus1, 0, &retry);
            ports->WriteByte(kAttribute, Bl(c));
            ports->WriteByte(kAttribute, Bh(c));
            ports->WriteByte(kAttribute, kPaletteSource);
            return true;
        case 0x02: {  // Set the sixteen palette registers from ES:DX.
            for (uint32_t i = 0; i < 16; ++i) {
                uint8_t value = 0;
                if (c->ReadByte(&c->ES, (c->DX() + i) & 0xFFFF, &value)) {
                    ports->ReadByte(kInputStatus1, 0, &retry);
                    ports->WriteByte(kAttribute, static_cast<uint8_t>(i));
                    ports->WriteByte(kAttribute, value);
                }
            }
            ports->WriteByte(kAttribute, kPaletteSource);
            return true;
        }
        case 0x10:  // Set one DAC register.
            ports->WriteByte(kDacWriteIndex, Bl(c));
            ports->WriteByte(kDacData, Dh(c));
            ports->WriteByte(kDacData, Ch(c));
            ports->WriteByte(kDacData, Cl(c));
            return true;
        case 0x12: {  // Set a block of DAC registers from ES:DX.
            const uint32_t first = Bl(c);
            const uint32_t count = Cl(c) == 0 ? 256 : Cl(c);
            const uint32_t last = (first + count - 1) & 0xFF;
            for (uint32_t r = first; last >= first && r <= last; ++r) {
                ports->WriteByte(kDacWriteIndex, static_cast<uint8_t>(r));
                for (uint32_t k = 0; k < 3; ++k) {
                    uint8_t value = 0;
                    if (c->ReadByte(&c->ES, (c->DX() + 3 * (r - first) + k) & 0xFFFF, &value)) {
                        ports->WriteByte(kDacData, value);
                    }
                }
            }
            return true;
        }
        case 0x13:
            return true;
        case 0x15:  // Read one DAC register.
            ports->WriteByte(kDacReadIndex, Bl(c));
            X86CpuBase::SetHigh8(c->EDX, ports->ReadByte(kDacData, 0, &retry));
            X86CpuBase::SetHigh8(c->ECX, ports->ReadByte(kDacData, 0, &retry));
            X86CpuBase::SetLow8(c->ECX, ports->ReadByte(kDacData, 0, &retry));
            return true;
        case 0x17: {  // Read a block of DAC registers to ES:DX.
            // CX registers from BL on, at most up to 255; a count of 0 reads none.
            const uint32_t first = Bl(c);
            const int64_t last = std::min<int64_t>(int64_t{first} + c->CX() - 1, 255);
            for (int64_t r = first; r <= last; ++r) {
                ports->WriteByte(kDacReadIndex, static_cast<uint8_t>(r));
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint8_t value = ports->ReadByte(kDacData, 0, &retry);
                    const auto offset = static_cast<uint32_t>(3 * (r - first) + k);
                    c->WriteByte(&c->ES, (c->DX() + offset) & 0xFFFF, value);
                }
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace emu
