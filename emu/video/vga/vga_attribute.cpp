// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_attribute.h"

#include "common/state_block.h"

#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

constexpr uint8_t kPaletteSource = 0x20;
constexpr uint8_t kModeControl = 0x10;
constexpr uint8_t kColourSelect = 0x14;

}  // namespace

VgaAttributeController::VgaAttributeController(VgaCard* owner) : card(owner) {}

VgaAttributeController::~VgaAttributeController() = default;

bool VgaAttributeController::Init(int32_t* rate) {
    if (!IndexedRegisterFile::Init(rate)) {
        return false;
    }
    dataPhase = false;
    paletteSource = true;
    graphicsAttributes = monoEmulation = false;
    lineGraphics = true;
    blinkEnable = panningCompat = pixelWidth8 = paletteBits54Select = false;
    overscanColour = 0;
    colourPlaneEnable = 0x0F;
    colourSelect = 0;
    return true;
}

uint8_t VgaAttributeController::MapEntry(int32_t n) const {
    const uint32_t palette = Value(n);
    const uint32_t select = Value(kColourSelect);
    // Bits 7-6 always come from colour select bits 3-2; bits 5-4 from the palette register or,
    // with mode control bit 7, from colour select bits 1-0.
    uint32_t entry = (select & 0x0C) << 4;
    if ((Value(kModeControl) & 0x80) != 0) {
        entry += (palette & 0x0F) + ((select & 0x03) << 4);
    } else {
        entry += palette & 0x3F;
    }
    return static_cast<uint8_t>(entry);
}

void VgaAttributeController::UpdateMap() {
    for (int32_t n = 0; n < 16; ++n) {
        const uint8_t entry = MapEntry(n);
        if (card->PaletteIndex[n] != entry) {
            card->PaletteIndex[n] = entry;
            card->PaletteChanged = true;
        }
    }
}

bool VgaAttributeController::WriteIndexTraced(uint32_t value) {
    if (!IndexedRegisterFile::WriteIndexTraced(value & 0x1F)) {
        return false;
    }
    const bool source = (value & kPaletteSource) != 0;
    if (source != paletteSource) {
        paletteSource = source;
        card->MemoryChanged = true;
    }
    if (source) {
        card->NoteDisplayOn();
    }
    dataPhase = !dataPhase;
    return true;
}

uint32_t VgaAttributeController::ReadIndexTraced(bool quiet) {
    // The address register reads back in either phase of the flip-flop, which the read leaves
    // as it is: a handler that saves the index while the interrupted code is between an index
    // and its data writes the same index (and display state) back.
    const uint32_t index = IndexedRegisterFile::ReadIndexTraced(quiet);
    return index + (paletteSource ? kPaletteSource : 0u);
}

bool VgaAttributeController::WriteDataTraced(uint32_t value, bool /*skipIfSame*/) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    const auto v = static_cast<uint8_t>(value);
    if (i > kLastStandard) {
        SvgaChip* chip = card->ExtensionChip();
        if (chip == nullptr) {
            // No register there: nothing is stored, but the flip-flop toggles on every write of
            // 3C0h, so the next write is an index again (a guest's chip detection that writes
            // such a register would otherwise have its next index, and with it the display,
            // taken as data).
            if (!DataWriteBreaks(v)) {
                dataPhase = !dataPhase;
            }
            return false;
        }
        if (!chip->WriteAttrExt(i, v)) {
            return false;
        }
        dataPhase = !dataPhase;
        return true;
    }
    // A break keeps the flip-flop, so that the repeated write finds the same phase.
    if (!IndexedRegisterFile::WriteDataTraced(v, false)) {
        return false;
    }
    if (i < 0x10) {
        // Palette registers take effect only while the display is off (palette address source
        // clear); the next mode control or colour select write applies them.
        if (!paletteSource) {
            const uint8_t entry = MapEntry(i);
            if (card->PaletteIndex[i] != entry) {
                card->PaletteIndex[i] = entry;
                card->PaletteChanged = true;
            }
        }
    } else {
        switch (i) {
            case kModeControl:
                graphicsAttributes = (v & 0x01) != 0;
                monoEmulation = (v & 0x02) != 0;
                lineGraphics = (v & 0x04) != 0;
                blinkEnable = (v & 0x08) != 0;
                panningCompat = (v & 0x20) != 0;
                pixelWidth8 = (v & 0x40) != 0;
                paletteBits54Select = (v & 0x80) != 0;
                UpdateMap();
                card->PaletteChanged = true;
                card->UpdateDisplaySize();
                card->MemoryChanged = true;
                break;
            case 0x11:
                overscanColour = v & 0x3F;
                break;
            case 0x12:
                colourPlaneEnable = v & 0x0F;
                break;
            case 0x13:
                if (horizontalPanning != (v & 0x0F)) {
                    horizontalPanning = v & 0x0F;
                    card->MemoryChanged = true;
                }
                break;
            case kColourSelect:
                colourSelect = v & 0x0F;
                UpdateMap();
                break;
            default:
                break;
        }
    }
    dataPhase = !dataPhase;
    return true;
}

uint8_t VgaAttributeController::ReadDataTraced(bool quiet) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->ReadAttrExt(i, quiet);
        }
        return IndexedRegisterFile::ReadDataTraced(quiet);
    }
    const uint8_t value = IndexedRegisterFile::ReadDataTraced(quiet);
    switch (i) {
        case kModeControl:
            return value & static_cast<uint8_t>(~0x10u);
        case 0x11:
            return value & 0x3F;
        case 0x12:
        case 0x13:
        case kColourSelect:
            return value & 0x0F;
        default:
            return value;
    }
}

// ---- State --------------------------------------------------------------------------------------

bool VgaAttributeController::VisitState(common::StateVisitor& s) {
    // "MOMD" stands twice: monochrome emulation, then line graphics.
    return IndexedRegisterFile::VisitState(s) && s.Expect(uint8_t{0}, "VER") &&
           s(dataPhase, "F3C0") && s(paletteSource, "SCEN") && s(graphicsAttributes, "GRMD") &&
           s(monoEmulation, "MOMD") && s(lineGraphics, "MOMD") && s(blinkEnable, "BLNK") &&
           s(panningCompat, "PEL0") && s(pixelWidth8, "BPP8") && s(paletteBits54Select, "PALE") &&
           s(overscanColour, "OCLR") && s(colourPlaneEnable, "CPLE") &&
           s(horizontalPanning, "HPEL") && s(colourSelect, "CLSL");
}

}  // namespace emu
