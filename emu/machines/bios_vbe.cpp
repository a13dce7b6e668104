// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h AH=4Fh of the emulated BIOS as a VGA BIOS (video type 2): the VESA BIOS extension's
// controller and mode information, mode set and query, window control and palette data, served
// from the VBE state of the VGA card. The blocks go to ES:DI at the linear address of ES's base.
// The video option ROM holds the OEM string and the mode list that the controller information
// points at.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"
#include "emu/video/vga/svga_extension.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_dac.h"

namespace emu {

using namespace bios;

namespace {

// The OEM string and the mode list in the video option ROM, as segment C000h offsets.
constexpr uint32_t kRomSegment = 0xC000;
constexpr uint32_t kOemStringOffset = 0xFC00;
constexpr uint32_t kModeListOffset = 0xFC08;
constexpr char kOemString[] = "QOR/VBE";
// Bytes of the mode information block that 4F01h writes.
constexpr uint32_t kModeInfoBlockBytes = 0x100;
constexpr uint32_t kVbe2Signature = 0x32454256;  // "VBE2"
constexpr uint32_t kVesaSignature = 0x41534556;  // "VESA"

// Whether number is one of the card's listed modes.
bool Listed(const VbeState& vbe, uint32_t number) {
    for (int32_t i = 0; i < VbeState::kModeCount; ++i) {
        if (vbe.GetModeNumber(i) == static_cast<int32_t>(number)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool BiosX86::HandleVbe(X86CpuBase* c) {
    auto* card = dynamic_cast<VgaCard*>(displayAdapter);
    if (videoType != kVideoVga || card == nullptr || c == nullptr) {
        return false;
    }
    if (c->AH() != 0x4F) {
        return true;
    }
    VbeState& vbe = card->Vbe;
    const uint32_t block = c->ES.base + c->DI();
    bool ok = true;
    switch (c->AL()) {
        case 0x00: {  // Controller information.
            uint32_t signature = 0;
            const bool vbe2 =
                c->ReadLinearDword(block, &signature, false) && signature == kVbe2Signature;
            const uint32_t totalMemory = card->ActiveChip->GetVideoMemoryKb() / 64;
            ok = c->WriteLinearDword(block, kVesaSignature, false) &&
                 c->WriteLinearWord(block + 0x04, vbe2 ? 0x0200 : 0x0102, false) &&
                 c->WriteLinearDword(block + 0x06, kRomSegment << 16 | kOemStringOffset, false) &&
                 c->WriteLinearDword(block + 0x0A, 0, false) &&
                 c->WriteLinearDword(block + 0x0E, kRomSegment << 16 | kModeListOffset, false) &&
                 c->WriteLinearWord(block + 0x12, static_cast<uint16_t>(totalMemory), false) &&
                 c->WriteLinearWord(block + 0x14, 0, false) &&
                 c->WriteLinearDword(block + 0x16, 0, false) &&
                 c->WriteLinearDword(block + 0x1A, 0, false) &&
                 c->WriteLinearDword(block + 0x1E, 0, false);
            break;
        }
        case 0x01: {  // Mode information of mode CX.
            // Only the card's listed modes have information.
            uint8_t info[VbeState::kModeInfoBytes] = {};
            ok = Listed(vbe, c->CX()) && vbe.GetModeInfo(c->CX(), info);
            // The fields up to the physical base pointer, then zeros.
            for (uint32_t i = 0; ok && i < kModeInfoBlockBytes; i += 4) {
                uint32_t value = 0;
                if (i < 0x2C) {
                    std::memcpy(&value, info + i, 4);
                }
                ok = c->WriteLinearDword(block + i, value, false);
            }
            break;
        }
        case 0x02: {  // Set mode BX.
            const uint16_t number = c->BX();
            if ((number & 0x7FFF) < 0x80) {
                // A standard VGA mode, set as AH=00h sets it; bit 15 keeps the video memory as
                // bit 7 of AL does there.
                SetAl(c, static_cast<uint8_t>(number | (number >> 8 & 0x80)));
                ok = SetVgaMode(c);
            } else {
                // A number the card does not list fails and leaves the current mode on, as a
                // mode larger than the memory does.
                ok = Listed(vbe, number & 0x3FFF) && vbe.SetMode(number);
            }
            break;
        }
        case 0x03: {  // Current mode; in a standard VGA mode, that mode's number.
            const int32_t mode = vbe.GetModeNumber(-1);
            const uint16_t number = mode >= 0 ? static_cast<uint16_t>(mode & 0x7FFF)
                                              : static_cast<uint16_t>(Peek8(c, kVideoMode) & 0x7F);
            X86CpuBase::SetLow16(c->EBX, number);
            break;
        }
        case 0x05:  // Window control; only window A, its position DX in 64 KB units.
            if (Bl(c) != 0) {
                ok = false;
            } else if (Bh(c) == 0) {
                ok = vbe.enabled && vbe.SetBanks(c->DX(), c->DX(), 64);
            } else {
                X86CpuBase::SetLow16(c->EDX, static_cast<uint16_t>(vbe.GetBank()));
            }
            break;
        case 0x09: {  // Palette data at ES:DI, CX entries from entry DX on; none past 255.
            const uint32_t first = c->DX();
            const uint32_t count = first < 256 ? std::min<uint32_t>(c->CX(), 256 - first) : 0;
            if (Bl(c) == 0x00 || Bl(c) == 0x80) {
                // Set; the wait for the retrace (80h) takes no time here.
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t entry = 0;
                    if (!c->ReadLinearDword(block + 4 * i, &entry, false)) {
                        break;
                    }
                    uint8_t bytes[4];
                    std::memcpy(bytes, &entry, 4);
                    card->Dac->SetEntryScaled(static_cast<uint8_t>(first + i), bytes);
                }
            } else if (Bl(c) == 0x01) {
                // Get: blue, green, red and a zero byte per entry, six bits each as the DAC
                // holds them.
                for (uint32_t i = 0; ok && i < count; ++i) {
                    const uint8_t* colour = card->Dac->Palette[first + i];
                    const uint32_t entry =
                        (colour[0] & 0x3Fu) | (colour[1] & 0x3Fu) << 8 | (colour[2] & 0x3Fu) << 16;
                    ok = c->WriteLinearDword(block + 4 * i, entry, false);
                }
            } else {
                // The secondary palette (02h, 03h) does not exist.
                ok = false;
            }
            break;
        }
        default:  // 04h, 06h-08h and above 09h.
            return true;
    }
    X86CpuBase::SetLow16(c->EAX, ok ? 0x004F : 0x014F);
    return true;
}

void BiosX86::WriteVbeStrings() {
    auto* card = dynamic_cast<VgaCard*>(displayAdapter);
    if (vbeStringWritten || card == nullptr || memory == nullptr || memory->RamBase() == nullptr ||
        memory->MemorySize() < (kRomSegment << 4) + 0x10000) {
        return;
    }
    vbeStringWritten = true;
    uint8_t* at = memory->RamBase() + (kRomSegment << 4);
    std::memcpy(at + kOemStringOffset, kOemString, sizeof(kOemString));
    uint32_t offset = kModeListOffset;
    for (int32_t i = 0;; ++i) {
        const int32_t mode = card->Vbe.GetModeNumber(i);
        const uint16_t word = mode < 0 ? 0xFFFF : static_cast<uint16_t>(mode);
        at[offset] = static_cast<uint8_t>(word);
        at[offset + 1] = static_cast<uint8_t>(word >> 8);
        offset += 2;
        if (mode < 0) {
            break;
        }
    }
}

}  // namespace emu
