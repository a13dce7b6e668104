// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA attribute controller: the sixteen palette registers, mode control, overscan colour,
// colour plane enable, horizontal panning and colour select (21 registers). Index and data share
// port 3C0h, told apart by a flip-flop that a read of input status 1 resets; 3C1h reads the
// selected register. The controller keeps the card's attribute-to-DAC map for pixel values 0-15.
// Indexes 15h-1Fh belong to the card's active SVGA chip.
#pragma once

#include <cstdint>

#include "emu/devices/indexed_register_file.h"

namespace emu {

class VgaCard;

class VgaAttributeController : public IndexedRegisterFile {
public:
    static constexpr int32_t kRegisterCount = 21;
    static constexpr uint8_t kLastStandard = 0x14;

    explicit VgaAttributeController(VgaCard* owner);
    ~VgaAttributeController() override;

    bool Init(int32_t* rate) override;
    // The register file's state, then the decoded fields ("VER" 0 first); the load recomputes
    // nothing: the card's own record and its resynchronisation rebuild the card side.
    bool VisitState(common::StateVisitor& s) override;
    // 3C0h in the index phase: bit 5 is the palette address source.
    bool WriteIndexTraced(uint32_t value) override;
    // 3C0h: 0 in the data phase, else the index with the palette address source in bit 5.
    uint32_t ReadIndexTraced(bool quiet) override;
    // 3C0h in the data phase.
    bool WriteDataTraced(uint32_t value, bool skipIfSame) override;
    // 3C1h.
    uint8_t ReadDataTraced(bool quiet) override;

    // The card's DAC index for pixel value n (0-15) from the stored registers.
    uint8_t MapEntry(int32_t n) const;

    // Not owned.
    VgaCard* card = nullptr;
    // The next 3C0h write is data.
    bool dataPhase = false;
    // Palette address source: while set the palette registers are stored but not applied, and
    // the display is on.
    bool paletteSource = true;
    bool graphicsAttributes = false;
    bool monoEmulation = false;
    bool lineGraphics = true;
    bool blinkEnable = false;
    bool panningCompat = false;
    bool pixelWidth8 = false;
    bool paletteBits54Select = false;
    uint8_t overscanColour = 0;
    uint8_t colourPlaneEnable = 0x0F;
    uint8_t horizontalPanning = 0;
    uint8_t colourSelect = 0;

private:
    // Entries 0-15 of the card's map recomputed; PaletteChanged when one changed.
    void UpdateMap();
};

}  // namespace emu
