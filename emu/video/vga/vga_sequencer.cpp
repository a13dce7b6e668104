// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_sequencer.h"

#include "common/state_block.h"

#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_graphics.h"

namespace emu {

// Decodes guest writes to the sequencer registers into the fields that the text and graphics
// renderers read, and into plane masks and access modes kept on the card. A write is stored by the
// register file first and decoded afterwards, so the register and its fields change together.
// Indexes above 04h go to the SVGA chip if the card has one, otherwise to plain register storage.
// Loading a state restores registers and fields but leaves the card alone.
VgaSequencer::VgaSequencer(VgaCard* owner) : card(owner) {}

VgaSequencer::~VgaSequencer() = default;

bool VgaSequencer::Init(int32_t* rate) {
    if (!IndexedRegisterFile::Init(rate)) {
        return false;
    }
    dotsPerChar = 8;
    shiftLoad2 = dotClockHalf = shiftLoad4 = screenOff = false;
    charMapB = charMapA = 0;
    graphicsMemoryMode = false;
    extendedMemory = true;
    oddEven = chain4 = false;
    return true;
}

bool VgaSequencer::WriteDataTraced(uint32_t value, bool skipIfSame) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    auto v = static_cast<uint8_t>(value);
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->WriteSeqExt(i, v);
        }
        return IndexedRegisterFile::WriteDataTraced(v, skipIfSame);
    }
    if (i == 0x03) {
        // Only six bits are kept, so a write of C5h is stored as 05h and counts as no change if
        // 05h was there.
        v &= 0x3F;
    }
    // Reset, clocking mode and the character maps redraw when they change.
    if ((i == 0x00 || i == 0x01 || i == 0x03) && v != Value(i)) {
        // Value(i) still holds the old byte here; after the store below, the comparison could find
        // no difference.
        card->MemoryChanged = true;
    }
    // skipIfSame is not passed on for the standard registers. If the store is refused, nothing is
    // decoded.
    if (!IndexedRegisterFile::WriteDataTraced(v, false)) {
        return false;
    }
    switch (i) {
        case 0x01:  // Clocking mode
            // Bit 0 set gives 8 dots, clear gives 9.
            dotsPerChar = 9 - (v & 0x01);
            shiftLoad2 = (v & 0x04) != 0;
            dotClockHalf = (v & 0x08) != 0;
            shiftLoad4 = (v & 0x10) != 0;
            screenOff = (v & 0x20) != 0;
            if (!screenOff) {
                // PrepareFrame blanks only if the display stayed off since the previous frame, so
                // switching it on is reported at once.
                card->NoteDisplayOn();
            }
            card->UpdateDisplaySize();
            break;
        case 0x02: {  // Map mask
            const uint32_t mask = VgaCard::NibbleByteMask[v & 0x0F];
            card->PlaneKeepMask = ~mask;
            // These products combine the map mask with graphics controller values and go stale
            // unless recomputed here. Within the enabled planes, LatchMasked takes the bits that
            // the bit mask clears, DataMasked those it sets where set/reset is not enabled.
            card->LatchMasked = ~card->BitMaskX4 & mask;
            card->PlaneWriteMask = mask;
            card->DataMasked = ~card->EnableSetResetX4 & card->BitMaskX4 & mask;
            card->SetResetMasked = card->SetResetEnabled & card->BitMaskX4 & mask;
            break;
        }
        case 0x03:  // Character map select: bits 0-1 and 4 map B, bits 2-3 and 5 map A
            // The third bit of each map number lies apart from its lower two: 2Dh gives map B 1
            // and map A 7 (3 + 4).
            charMapB = static_cast<uint8_t>((v & 0x03) | ((v >> 2) & 0x04));
            charMapA = static_cast<uint8_t>(((v >> 2) & 0x03) | ((v >> 3) & 0x04));
            break;
        case 0x04: {  // Memory mode
            card->MemoryChanged = true;
            graphicsMemoryMode = (v & 0x01) == 0;
            extendedMemory = (v & 0x02) != 0;
            oddEven = (v & 0x04) == 0;
            chain4 = (v & 0x08) != 0;
            if (chain4) {
                // Chain-4 addresses the memory as bytes, whatever the graphics mode says.
                card->WriteMode = 4;
                card->ReadMode = 2;
            } else {
                // Leaving chain-4 takes both modes back from the graphics controller's register 5:
                // 0Ah there gives write mode 2 and read mode 1.
                const uint32_t mode = card->GraphicsController->Value(0x05);
                card->WriteMode = static_cast<uint8_t>(mode & 0x03);
                card->ReadMode = static_cast<uint8_t>((mode >> 3) & 0x01);
            }
            card->SelectMemoryHandlers();
            break;
        }
        default:
            break;
    }
    return true;
}

uint8_t VgaSequencer::ReadDataTraced(bool quiet) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->ReadSeqExt(i, quiet);
        }
    }
    return IndexedRegisterFile::ReadDataTraced(quiet);
}

// ---- State --------------------------------------------------------------------------------------

bool VgaSequencer::VisitState(common::StateVisitor& s) {
    // A character clock of 8 or 9 dots: the text renderer draws no other.
    const auto dotsValid = [this](uint8_t dots) {
        // RenderText draws eight columns and adds a ninth only for 9, but places the cursor by
        // this width, so another value would part the two.
        if (dots != 8 && dots != 9) {
            Log("[ERROR] %s: saved character clock of %ld dots", name.CStr(),
                static_cast<uint32_t>(dots));
            return false;
        }
        return true;
    };
    return IndexedRegisterFile::VisitState(s) && s.Expect(uint8_t{0}, "VER") &&
           s.As<uint8_t>(dotsPerChar, "D9PC", dotsValid) && s(shiftLoad2, "SR2L") &&
           s(dotClockHalf, "DPIX") && s(shiftLoad4, "SR4L") && s(screenOff, "OFSC") &&
           s(graphicsMemoryMode, "MGRM") && s(extendedMemory, "MR64") && s(oddEven, "MOES") &&
           s(chain4, "MCH4") && s(charMapB, "CMA1") && s(charMapA, "CMA2");
}

}  // namespace emu
