// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_dac.h"

#include <cstring>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// A state record is accepted only with this number after the base part, so a change to the list of
// saved fields needs a new one.
constexpr uint8_t kStateVersion = 0;
// Only bits 7-5 of a command write are kept: 3Fh is stored as 20h.
constexpr uint8_t kCommandMask = 0xE0;
// Component letters of the trace lines by phase.
constexpr char kComponentLetters[] = "BGR?";
// Byte of each phase within an entry (blue, green, red).
constexpr int kPhaseRed = 2;

// The port methods keep a phase within 0-2; the clamp makes a larger one print as "?" instead of
// indexing past the letters.
char Letter(uint8_t phase) {
    return kComponentLetters[phase < 3 ? phase : 3];
}

}  // namespace

// Entries start black with FFh in the spare byte; Init later clears that byte too.
VgaDac::VgaDac(VgaCard* owner) : card(owner) {
    name.Assign("DAC Colors", -1);
    id.Assign("VGA DAC", -1);
    for (auto& entry : Palette) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 0xFF;
    }
}

VgaDac::~VgaDac() = default;

// Nothing is reset when the base fails. Model is left alone, so the card's choice survives a
// reset.
bool VgaDac::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    PelMask = 0xFF;
    WriteMode = true;
    WriteIndex = ReadIndex = 0;
    // A colour passes through the data port as red, green, blue, while an entry stores blue first,
    // so the phase counts down from 2 to 0.
    ReadPhase = WritePhase = kPhaseRed;
    std::memset(Palette, 0, sizeof(Palette));
    LastWriteIndex = -1;
    MaskReadCount = 0;
    Command = 0;
    return true;
}

// The entries may hold full bytes, so the masks matter: FFh * 4 would be 3FCh and spill into the
// neighbouring channel. Red 3Fh, green 20h and blue 0 give FFFC8000h.
uint32_t VgaDac::HostColour(int32_t i) const {
    const uint8_t* entry = Palette[i];
    const uint32_t red = (entry[2] & 0x3Fu) * 4;
    const uint32_t green = (entry[1] & 0x3Fu) * 4;
    const uint32_t blue = (entry[0] & 0x3Fu) * 4;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// ---- Ports ------------------------------------------------------------------------------------

uint8_t VgaDac::ReadPelMask(bool peek) {
    // Four reads return the mask and the fifth lands here. This branch leaves MaskReadCount alone,
    // so the command register stays reachable until an access to another DAC port clears the
    // count.
    if (CommandReached()) {
        // Bit 0 reads set in the high-colour modes (bit 5 set, bit 7 clear).
        const uint8_t value =
            static_cast<uint8_t>((Command & 0xFE) | ((Command & 0xA0) == 0x20 ? 1 : 0));
        TraceQuietCheckBreak2(TraceReadDACCMD, BreakReadDACCMD, peek, "<=DAC_CMD = %.2lXh",
                              static_cast<uint32_t>(value));
        return value;
    }
    // A peek or a read stopped by a breakpoint is not counted, so debugger views cannot open the
    // command register and a repeated read counts once.
    const bool stop = TraceQuietCheckBreak2(TraceReadPELMASK, BreakReadPELMASK, peek,
                                            "<=PELMASK = %.2lXh", static_cast<uint32_t>(PelMask));
    if (!stop && !peek) {
        ++MaskReadCount;
    }
    return PelMask;
}

void VgaDac::WritePelMask(uint8_t value) {
    if (CommandReached()) {
        // A true result means the access was stopped: nothing may change, since the write is to be
        // repeated.
        if (!TraceAccessCheckBreak(TraceWriteDACCMD, BreakWriteDACCMD, false, "=>DAC_CMD = %.2lXh",
                                   static_cast<uint32_t>(value))) {
            Command = value & kCommandMask;
        }
        return;
    }
    if (TraceAccessCheckBreak(TraceWritePELMASK, BreakWritePELMASK, false, "=>PELMASK = %.2lXh",
                              static_cast<uint32_t>(value))) {
        return;
    }
    // Writing the mask ends a run of reads even when the value stays the same; only a real change
    // asks for a redraw.
    MaskReadCount = 0;
    if (value != PelMask) {
        PelMask = value;
        card->MemoryChanged = true;
    }
}

// The state reads 0 after a write-index write and 3 after a read-index write. A peek leaves the
// run of mask reads intact.
uint8_t VgaDac::ReadState(bool peek) {
    const uint8_t value = WriteMode ? 0 : 3;
    TraceQuietCheckBreak2(
        TraceReadSTATE, BreakReadSTATE, peek,
        WriteMode ? "<=STATE = 0 (DAC in writing mode)" : "<=STATE = 3 (DAC in reading mode)");
    if (!peek) {
        MaskReadCount = 0;
    }
    return value;
}

// Reading and writing have separate indexes and phases, so this restarts the read side at red and
// leaves a half-written colour where it was.
void VgaDac::WriteReadIndex(uint8_t value) {
    if (TraceAccessCheckBreak(TraceWriteRINDEX, BreakWriteRINDEX, false,
                              "=>READ_INDEX = %.2lXh (index of DAC color to read)",
                              static_cast<uint32_t>(value))) {
        return;
    }
    MaskReadCount = 0;
    WriteMode = false;
    ReadIndex = value;
    ReadPhase = kPhaseRed;
}

// The index has already moved on after a complete colour: select 10h, write three components, and
// 11h is read here.
uint8_t VgaDac::ReadWriteIndex(bool peek) {
    TraceQuietCheckBreak2(TraceReadWINDEX, BreakReadWINDEX, peek,
                          "<=WRITE_INDEX = %.2lXh (index of DAC color to write)",
                          static_cast<uint32_t>(WriteIndex));
    if (!peek) {
        MaskReadCount = 0;
    }
    return WriteIndex;
}

void VgaDac::WriteWriteIndex(uint8_t value) {
    if (TraceAccessCheckBreak(TraceWriteWINDEX, BreakWriteWINDEX, false,
                              "=>WRITE_INDEX = %.2lXh (index of DAC color to write)",
                              static_cast<uint32_t>(value))) {
        return;
    }
    MaskReadCount = 0;
    WriteMode = true;
    WriteIndex = value;
    WritePhase = kPhaseRed;
}

uint8_t VgaDac::ReadData(bool peek) {
    // The DAC's registers are six bits wide: bits 7-6 of what was written read back clear.
    const uint8_t value =
        ReadPhase <= kPhaseRed ? static_cast<uint8_t>(Palette[ReadIndex][ReadPhase] & 0x3F) : 0;
    const bool stop = TraceQuietCheckBreak2(
        TraceReadDATA, BreakReadDATA, peek, "<=DATA [ %.2lXh ].%c = %.2lXh",
        static_cast<uint32_t>(ReadIndex), Letter(ReadPhase), static_cast<uint32_t>(value));
    // A stopped read must not advance, or its repetition would deliver the next component.
    if (stop || peek) {
        return value;
    }
    if (ReadPhase != 0) {
        --ReadPhase;
    } else {
        // The 8-bit index wraps from FFh to 0, so it cannot leave the palette.
        ++ReadIndex;
        ReadPhase = kPhaseRed;
    }
    MaskReadCount = 0;
    return value;
}

// LastWriteIndex names the entry at which the next write counts as a continuation. Writing red and
// green of entry 10h leaves it at 10h, and blue moves both it and WriteIndex to 11h. Selecting 11h
// again is therefore no new block, while selecting 20h is.
void VgaDac::WriteData(uint8_t value) {
    // A write that does not continue the colour written before starts a new block.
    const bool breakOn =
        BreakWriteDATA || (BreakWriteNDATA && LastWriteIndex != static_cast<int32_t>(WriteIndex));
    if (TraceAccessCheckBreak(TraceWriteDATA, breakOn, false, "=>DATA [ %.2lXh ].%c = %.2lXh",
                              static_cast<uint32_t>(WriteIndex), Letter(WritePhase),
                              static_cast<uint32_t>(value))) {
        // The repeated write does not break on the new block again.
        LastWriteIndex = WriteIndex;
        return;
    }
    // The guard keeps a phase of 3 or more from writing the spare byte or beyond the entry. The
    // host colour follows each component, so a half-written colour already mixes new and old
    // parts.
    if (WritePhase <= kPhaseRed) {
        Palette[WriteIndex][WritePhase] = value;
        card->PaletteColors[WriteIndex] = HostColour(WriteIndex);
    }
    if (WritePhase == 0) {
        ++WriteIndex;
        ++LastWriteIndex;
        WritePhase = kPhaseRed;
    } else {
        // This also brings a phase above 2 back towards the valid range.
        --WritePhase;
        LastWriteIndex = WriteIndex;
    }
    card->PaletteChanged = true;
    MaskReadCount = 0;
}

// The palette copy must come before the scaling, which overwrites the caller's buffer. Passing the
// same buffer again would scale it twice. The port indexes, phases and mask-read count stay
// untouched.
void VgaDac::SetEntryScaled(uint8_t index, uint8_t* entry) {
    // The entry keeps the 6-bit components, as a load through the data port leaves them.
    std::memcpy(Palette[index], entry, 4);
    for (int k = 0; k < 3; ++k) {
        // The cast drops what exceeds eight bits, which equals using the low six bits as
        // HostColour does: 3Fh becomes FCh and 41h becomes 04h.
        entry[k] = static_cast<uint8_t>(entry[k] * 4);
    }
    card->PaletteColors[index] = 0xFF000000u | (static_cast<uint32_t>(entry[2]) << 16) |
                                 (static_cast<uint32_t>(entry[1]) << 8) | entry[0];
    card->PaletteChanged = true;
}

// ---- Settings and menu ------------------------------------------------------------------------

std::vector<switch_menu::SwitchPair> VgaDac::SwitchRows() {
    // The first number picks the submenu from the titles given in BuildMenu. The new-block row has
    // no trace switch, only a break. The rows point into this object and must not outlive it.
    return {
        {0, "WriteWINDEX", "Write INDEX", &TraceWriteWINDEX, &BreakWriteWINDEX},
        {0, "ReadWINDEX", "Read INDEX", &TraceReadWINDEX, &BreakReadWINDEX},
        {0, "WriteDATA", "Write DATA", &TraceWriteDATA, &BreakWriteDATA},
        {0, "WriteNDATA", "Write New DATA Block", nullptr, &BreakWriteNDATA},
        {1, "WriteRINDEX", "Write INDEX", &TraceWriteRINDEX, &BreakWriteRINDEX},
        {1, "ReadDATA", "Read DATA", &TraceReadDATA, &BreakReadDATA},
        {2, "WritePELMASK", "Write PELMASK", &TraceWritePELMASK, &BreakWritePELMASK},
        {2, "ReadPELMASK", "Read PELMASK", &TraceReadPELMASK, &BreakReadPELMASK},
        {2, "WriteDACCMD", "Write DAC_CMD", &TraceWriteDACCMD, &BreakWriteDACCMD},
        {2, "ReadDACCMD", "Read DAC_CMD", &TraceReadDACCMD, &BreakReadDACCMD},
        {3, "ReadSTATE", "Read STATE", &TraceReadSTATE, &BreakReadSTATE},
    };
}

// Settings and debug menu share one table, so a switch added to SwitchRows appears in both.
bool VgaDac::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

void VgaDac::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    // The order of the titles must match the group numbers 0-3 of SwitchRows.
    if (kind == kMenuDebug && menu != nullptr) {
        // The state register's entries stand in the menu itself.
        switch_menu::AddPairMenu(menu, SwitchRows(),
                                 {"Write COLORS", "Read COLORS", "PELMASK", nullptr});
    }
}

// ---- State --------------------------------------------------------------------------------------

bool VgaDac::VisitState(common::StateVisitor& s) {
    // "LWDX" holds the write phase once more.
    return Device::VisitState(s) && s.Expect(kStateVersion, "VER") && s(PelMask, "PMSK") &&
           s(WriteMode, "WMOD") && s(WriteIndex, "WIDX") && s(ReadIndex, "RIDX") &&
           s(ReadPhase, "PRDX") && s(WritePhase, "PWDX") && s.As<int16_t>(WritePhase, "LWDX") &&
           s.Raw(Palette, "PALA") && s.As<uint8_t>(Model, "MODL") &&
           s(MaskReadCount, "ACNT") && s(Command, "ACTR");
}

}  // namespace emu
