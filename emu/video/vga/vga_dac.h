// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA DAC: 256 colour entries with the PEL mask, the read and write index registers and the
// data register at ports 3C6h-3C9h. Every colour write updates the card's host palette at once.
// A DAC of model 1 has a hidden command register that four consecutive PEL-mask reads make
// reachable at 3C6h.
//
// The card applies the PEL mask to the picture (VgaCard::PrepareFrame).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class VgaCard;

class VgaDac : public Device {
public:
    static constexpr int32_t kEntryCount = 256;

    explicit VgaDac(VgaCard* owner);
    ~VgaDac() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // ---- The ports ----
    uint8_t ReadPelMask(bool peek);
    void WritePelMask(uint8_t value);
    uint8_t ReadState(bool peek);
    void WriteReadIndex(uint8_t value);
    uint8_t ReadWriteIndex(bool peek);
    void WriteWriteIndex(uint8_t value);
    uint8_t ReadData(bool peek);
    void WriteData(uint8_t value);

    // The VBE palette service: stores entry (blue, green, red, spare; 6-bit components) as entry
    // index, then multiplies blue, green and red by 4 in place and stores the result as its host
    // colour.
    void SetEntryScaled(uint8_t index, uint8_t* entry);
    // The host colour of entry i: each component's low 6 bits times 4, alpha FFh.
    uint32_t HostColour(int32_t i) const;

    // Not owned.
    VgaCard* card = nullptr;
    bool TraceReadSTATE = false;
    bool BreakReadSTATE = false;
    bool TraceWriteRINDEX = false;
    bool BreakWriteRINDEX = false;
    bool TraceWriteWINDEX = false;
    bool BreakWriteWINDEX = false;
    bool TraceReadWINDEX = false;
    bool BreakReadWINDEX = false;
    bool TraceWriteDATA = false;
    bool BreakWriteDATA = false;
    bool TraceReadDATA = false;
    bool BreakReadDATA = false;
    // Break on a data write that does not continue the colour written before.
    bool BreakWriteNDATA = false;
    bool TraceReadPELMASK = false;
    bool BreakReadPELMASK = false;
    bool TraceWritePELMASK = false;
    bool BreakWritePELMASK = false;
    bool TraceReadDACCMD = false;
    bool BreakReadDACCMD = false;
    bool TraceWriteDACCMD = false;
    bool BreakWriteDACCMD = false;

    uint8_t PelMask = 0xFF;
    // Set by a write-index write, cleared by a read-index write; only the state register shows
    // it.
    bool WriteMode = true;
    uint8_t WriteIndex = 0;
    uint8_t ReadIndex = 0;
    // The component of the next access: 2 red, 1 green, 0 blue.
    uint8_t ReadPhase = 2;
    uint8_t WritePhase = 2;
    // Blue, green, red and a spare byte per entry, as the guest wrote them; the colour and the
    // data port use the low six bits of each component.
    uint8_t Palette[kEntryCount][4] = {};
    // The colour being written, for BreakWriteNDATA; -1 after Init.
    int32_t LastWriteIndex = -1;
    // Consecutive PEL-mask reads since the last other DAC access, modulo 256 as the state
    // records hold it (only a count of four matters).
    uint8_t MaskReadCount = 0;
    uint8_t Command = 0;
    // 0 plain, 1 with the hidden command register; the card sets it before Init.
    int32_t Model = 0;

private:
    // One row per register and direction: its switches, setting names and debug-menu entry.
    std::vector<switch_menu::SwitchPair> SwitchRows();
    // The command register is reached at 3C6h.
    bool CommandReached() const { return Model != 0 && MaskReadCount > 3; }
};

}  // namespace emu
