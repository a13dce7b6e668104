// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA CRT controller: the 25 standard registers 00h-18h behind 3B4h/3B5h and 3D4h/3D5h.
// Every data write decodes the register at once into the timing, scrolling, cursor and
// addressing fields below, which the card's rendering, memory access and input status read;
// the controller itself never renders. Indexes above 18h belong to the card's active SVGA chip.
//
// Register 11h bit 7 protects registers 00h-07h: they keep their values, except the line
// compare bit 8 in 07h.
#pragma once

#include <cstdint>

#include "emu/video/crtc6845.h"

namespace emu {

class VgaCard;

class VgaCrtc : public Crtc6845 {
public:
    static constexpr int32_t kRegisterCount = 25;
    static constexpr uint8_t kLastStandard = 0x18;

    explicit VgaCrtc(VgaCard* owner);
    ~VgaCrtc() override;

    // The register file's reset, then the fields' start values.
    bool Init(int32_t* rate) override;
    // The register file's state, then the decoded fields ("VER" 0 first); the load recomputes
    // nothing: the card's own record and its resynchronisation rebuild the card side.
    bool VisitState(common::StateVisitor& s) override;
    // Standard registers through the traced write and their decoding; beyond 18h the active
    // chip's hook (or the register file, which stores nothing, for the kinds without one).
    bool WriteDataTraced(uint32_t value, bool skipIfSame) override;
    uint8_t ReadDataTraced(bool quiet) override;
    // Scan lines per display row of a graphics frame: the row height (09h bits 0-4, plus 1), or
    // 2 for double scanning (09h bit 7) with rows of one or two lines.
    int32_t GraphicsRowRepeat() const;
    // Character cells from one text row to the next: the offset register (13h) counts them in
    // pairs in word mode, singly in byte mode and in fours in doubleword mode.
    uint32_t TextRowCells() const;

    // Not owned.
    VgaCard* card = nullptr;
    uint8_t cursorEnd = 0;
    uint8_t cursorSkew = 0;
    bool writeProtect = false;
    int32_t horizontalDisplayChars = 0;
    // Bits 0-9 from the standard registers; the chip extensions own the bits above.
    uint32_t verticalTotal = 0;
    int32_t presetRowScan = 0;
    int32_t bytePanning = 0;
    int32_t horizontalTotal = 0;
    int32_t horizontalBlankStart = 0;
    int32_t horizontalBlankEnd = 0;
    int32_t displayEnableSkew = 0;
    bool verticalRetraceAccess = false;
    int32_t horizontalRetraceStart = 0;
    int32_t horizontalRetraceEnd = 0;
    int32_t horizontalRetraceSkew = 0;
    bool doubleScan = false;
    uint16_t lineCompare = 0;
    int32_t cursorStart = 0;
    bool cursorVisible = false;
    // Bits 0-15 from 0Ch/0Dh; the chip extensions own the bits above.
    uint32_t startAddress = 0;
    uint16_t cursorLocation = 0;
    uint16_t verticalRetraceStart = 0;
    uint8_t verticalRetraceEnd = 0;
    // Reported by input status 0 bit 7; only a state load sets it.
    bool verticalInterruptPending = false;
    bool verticalInterruptDisabled = false;
    uint16_t verticalDisplayEnd = 0;
    uint8_t underlineLocation = 0;
    // 0 byte, 1 word, 2 doubleword addressing.
    uint8_t addressSize = 0;
    uint16_t verticalBlankStart = 0;
    uint16_t verticalBlankEnd = 0;
    // Row scan bits 0 and 1 take the place of address bits 13 and 14 (CGA-compatible modes).
    bool rowScanAddress13 = false;
    bool rowScanAddress14 = false;
    bool scanLineBy2 = false;
    bool addressBy2 = false;
    bool addressWrap = false;
    bool syncDisabled = false;

private:
    // The decoding of standard register i after its write of v (previous: its old value).
    void Decode(uint8_t i, uint8_t v, uint8_t previous, bool protectedWrite);
    // LineSize from 13h and the address size.
    void UpdateLineSize();
};

}  // namespace emu
