// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: the card's own state records, after the adapter's blocks and before the children's.
// The load restores values only; Resync (after the children) reinstalls the memory handlers,
// sets the picture size and redraws.
#include <algorithm>
#include <cstring>

#include "common/state_block.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 1;
constexpr uint8_t kLinearWindowSet = 0xFB;
constexpr uint8_t kLinearWindowClear = 0xBF;
// A bank view spans one 64 KB window.
constexpr uint64_t kBankWindowBytes = 0x10000;

common::NarrowString Tag(const char* text) {
    return common::NarrowString(text);
}

}  // namespace

bool VgaCard::ReadPlaneSelect(common::StateBlock& block) {
    uint8_t shift = 0;
    if (!block.ReadU8(&shift, Tag("MRCP"))) {
        return false;
    }
    // The read map select times 8: the latches shift by it.
    if (shift > 24 || shift % 8 != 0) {
        Log("[ERROR] %s: saved read map shift %ld is no plane", name.CStr(),
            static_cast<uint32_t>(shift));
        return false;
    }
    ReadPlaneShift = shift;
    return true;
}

bool VgaCard::SaveState(common::StateBlock& block) {
    if (!DisplayAdapter::SaveState(block)) {
        return false;
    }
    const uint8_t version = kStateVersion;
    const auto kind = static_cast<uint8_t>(ActiveKind);
    const auto retrace = static_cast<uint8_t>(RetraceReadCount);
    const uint32_t readBank = ReadBankOffset;
    const uint32_t writeBank = WriteBankOffset;
    const auto spareMode = static_cast<uint8_t>(SpareMode);
    const uint32_t vbeMode = Vbe.mode;
    const uint8_t linearWindow = LinearWindowState ? kLinearWindowSet : kLinearWindowClear;
    const uint64_t linearLow = LinearWindowLow;
    const uint64_t linearHigh = LinearWindowHigh;
    // The display view's offset, sign-extended from 32 bits.
    const auto view = static_cast<uint64_t>(
        static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(DisplayViewOffset))));
    bool ok =
        block.WriteU8(&version, Tag("VER")) && block.WriteBool(&MemoryChanged, Tag("CHNG")) &&
        block.WriteBool(&BlinkPhase, Tag("BLNK")) && block.WriteBool(&SpareFlag, Tag("VBLN")) &&
        block.WriteU8(&kind, Tag("VICR")) && block.WriteU8(&retrace, Tag("HRCN")) &&
        block.WriteU32(&readBank, Tag("MROF")) && block.WriteU32(&writeBank, Tag("MWOF")) &&
        block.WriteU8(&spareMode, Tag("MSPS")) && block.WriteU32(&MapOffset, Tag("MBAS")) &&
        block.WriteU32(&MapSize, Tag("MRNG")) && block.WriteU32(&MapMask, Tag("MMSK")) &&
        block.WriteBool(&RamDisabled, Tag("MMBL")) && block.WriteBool(&MonoPorts, Tag("MCLP")) &&
        block.WriteU8(&ClockSelect, Tag("MVCF")) && block.WriteBool(&OddEvenPage, Tag("MOHB")) &&
        block.WriteBool(&HSyncPositive, Tag("MPHS")) && block.WriteU8(&ReadMode, Tag("MRRM")) &&
        block.WriteU8(&ReadPlaneShift, Tag("MRCP")) && block.WriteU8(&ColorDontCare, Tag("MRDC")) &&
        block.WriteU8(&ColorCompare, Tag("MRCC")) && block.WriteU32(&SpareWord1, Tag("RMAM")) &&
        block.WriteU32(&SpareWord2, Tag("RMXM")) && block.WriteU32(&Latches, Tag("PXRG")) &&
        block.WriteU8(&WriteMode, Tag("MWWM")) && block.WriteU8(&RotateCount, Tag("MWRC")) &&
        block.WriteU8(&LogicalOp, Tag("MWLO")) && block.WriteU32(&BitMaskX4, Tag("MWBM")) &&
        block.WriteU32(&SetResetX4, Tag("MWCV")) &&
        block.WriteU32(&EnableSetResetX4, Tag("MWCM")) &&
        block.WriteU32(&SetResetEnabled, Tag("MWC1")) &&
        block.WriteU32(&SetResetMasked, Tag("MWC2")) && block.WriteU32(&DataMasked, Tag("MWC3")) &&
        block.WriteU32(&LatchMasked, Tag("MWC4")) && block.WriteU32(&PlaneWriteMask, Tag("WPLM")) &&
        block.WriteU32(&PlaneKeepMask, Tag("NWPM")) &&
        block.WriteBool(&PaletteChanged, Tag("PLCH")) &&
        block.WriteBlob(PaletteIndex, sizeof(PaletteIndex), Tag("PALI")) &&
        block.WriteBlob(PaletteColors, sizeof(PaletteColors), Tag("PALC")) &&
        block.WriteBlob(DisplayPalette, sizeof(DisplayPalette), Tag("PALD")) &&
        block.WriteU8(&Reg3D8, Tag("R3D8")) && block.WriteU8(&Reg3D9, Tag("R3D9")) &&
        block.WriteU8(&Reg3DB, Tag("R3DB")) && block.WriteU8(&Reg3DC, Tag("R3DC")) &&
        block.WriteU8(&MiscOutput, Tag("R3C2")) && block.WriteU8(&Reg3CC, Tag("R3CC")) &&
        block.WriteU8(&VideoEnable, Tag("R3C3")) && block.WriteU8(&InputStatus1, Tag("R3DA")) &&
        block.WriteU8(&FeatureControl, Tag("R3CA")) && block.WriteU32(&SpareLong, Tag("FAFF")) &&
        block.WriteU16(&BankCount, Tag("SVPC")) &&
        block.WriteU16(&BankGranularityKb, Tag("SVPS")) &&
        block.WriteU16(&WriteBank, Tag("SVPW")) && block.WriteU16(&ReadBank, Tag("SVPR")) &&
        block.WriteBool(&Vbe.enabled, Tag("VESA")) && block.WriteBool(&Vbe.linear, Tag("VESL")) &&
        block.WriteS32(&Vbe.width, Tag("VESW")) && block.WriteS32(&Vbe.height, Tag("VESH")) &&
        block.WriteU32(&vbeMode, Tag("VESM")) && block.WriteU8(&linearWindow, Tag("FBEN"));
    if (ok && LinearWindowState) {
        ok = block.WriteU64(&linearLow, Tag("FBLA")) && block.WriteU64(&linearHigh, Tag("FBHA"));
    }
    return ok && block.WriteU32(&ChangedKbMapSize, Tag("CHKB")) &&
           block.WriteU64(&view, Tag("VMEMDR"));
}

bool VgaCard::LoadState(common::StateBlock& block, common::NarrowString& context) {
    if (!DisplayAdapter::LoadState(block, context)) {
        return false;
    }
    uint8_t version = 0;
    uint8_t kind = 0;
    uint8_t retrace = 0;
    uint32_t readBank = 0;
    uint32_t writeBank = 0;
    uint8_t spareMode = 0;
    if (!block.ReadU8(&version, Tag("VER")) || version != kStateVersion ||
        !block.ReadBool(&MemoryChanged, Tag("CHNG")) || !block.ReadBool(&BlinkPhase, Tag("BLNK")) ||
        !block.ReadBool(&SpareFlag, Tag("VBLN")) || !block.ReadU8(&kind, Tag("VICR")) ||
        kind < kKindBochs || kind > kKindOak) {
        return false;
    }
    ActiveKind = kind;
    if (!block.ReadU8(&retrace, Tag("HRCN"))) {
        return false;
    }
    RetraceReadCount = static_cast<int8_t>(retrace);
    // A bank view and its 64 KB window lie inside this card's memory.
    auto bankFits = [&](uint32_t offset, const char* tag) {
        if (uint64_t{offset} + kBankWindowBytes <= VideoMemoryBytes) {
            return true;
        }
        Log("[ERROR] %s: saved bank view at %.8lXh (\"%s\") reaches past %ld KB of video memory",
            name.CStr(), offset, tag, static_cast<int32_t>(VideoMemoryBytes >> 10));
        return false;
    };
    if (!block.ReadU32(&readBank, Tag("MROF")) || !bankFits(readBank, "MROF")) {
        return false;
    }
    ReadBankOffset = readBank;
    if (!block.ReadU32(&writeBank, Tag("MWOF")) || !bankFits(writeBank, "MWOF")) {
        return false;
    }
    WriteBankOffset = writeBank;
    if (!block.ReadU8(&spareMode, Tag("MSPS")) || spareMode > 1) {
        return false;
    }
    SpareMode = spareMode;
    uint8_t paletteIndex[sizeof(PaletteIndex)];
    uint32_t paletteColors[256];
    uint32_t displayPalette[256];
    if (!block.ReadU32(&MapOffset, Tag("MBAS")) || !block.ReadU32(&MapSize, Tag("MRNG")) ||
        !block.ReadU32(&MapMask, Tag("MMSK")) || !block.ReadBool(&RamDisabled, Tag("MMBL")) ||
        !block.ReadBool(&MonoPorts, Tag("MCLP")) || !block.ReadU8(&ClockSelect, Tag("MVCF")) ||
        !block.ReadBool(&OddEvenPage, Tag("MOHB")) ||
        !block.ReadBool(&HSyncPositive, Tag("MPHS")) || !block.ReadU8(&ReadMode, Tag("MRRM")) ||
        !ReadPlaneSelect(block) || !block.ReadU8(&ColorDontCare, Tag("MRDC")) ||
        !block.ReadU8(&ColorCompare, Tag("MRCC")) || !block.ReadU32(&SpareWord1, Tag("RMAM")) ||
        !block.ReadU32(&SpareWord2, Tag("RMXM")) || !block.ReadU32(&Latches, Tag("PXRG")) ||
        !block.ReadU8(&WriteMode, Tag("MWWM")) || !block.ReadU8(&RotateCount, Tag("MWRC")) ||
        !block.ReadU8(&LogicalOp, Tag("MWLO")) || !block.ReadU32(&BitMaskX4, Tag("MWBM")) ||
        !block.ReadU32(&SetResetX4, Tag("MWCV")) ||
        !block.ReadU32(&EnableSetResetX4, Tag("MWCM")) ||
        !block.ReadU32(&SetResetEnabled, Tag("MWC1")) ||
        !block.ReadU32(&SetResetMasked, Tag("MWC2")) || !block.ReadU32(&DataMasked, Tag("MWC3")) ||
        !block.ReadU32(&LatchMasked, Tag("MWC4")) || !block.ReadU32(&PlaneWriteMask, Tag("WPLM")) ||
        !block.ReadU32(&PlaneKeepMask, Tag("NWPM")) ||
        !block.ReadBool(&PaletteChanged, Tag("PLCH")) ||
        !block.ReadBlob(paletteIndex, sizeof(paletteIndex), Tag("PALI"))) {
        return false;
    }
    std::memcpy(PaletteIndex, paletteIndex, sizeof(PaletteIndex));
    if (!block.ReadBlob(paletteColors, sizeof(paletteColors), Tag("PALC"))) {
        return false;
    }
    std::memcpy(PaletteColors, paletteColors, sizeof(PaletteColors));
    if (!block.ReadBlob(displayPalette, sizeof(displayPalette), Tag("PALD"))) {
        return false;
    }
    std::memcpy(DisplayPalette, displayPalette, sizeof(DisplayPalette));
    uint32_t vbeMode = 0;
    uint8_t linearWindow = 0;
    if (!block.ReadU8(&Reg3D8, Tag("R3D8")) || !block.ReadU8(&Reg3D9, Tag("R3D9")) ||
        !block.ReadU8(&Reg3DB, Tag("R3DB")) || !block.ReadU8(&Reg3DC, Tag("R3DC")) ||
        !block.ReadU8(&MiscOutput, Tag("R3C2")) || !block.ReadU8(&Reg3CC, Tag("R3CC")) ||
        !block.ReadU8(&VideoEnable, Tag("R3C3")) || !block.ReadU8(&InputStatus1, Tag("R3DA")) ||
        !block.ReadU8(&FeatureControl, Tag("R3CA")) || !block.ReadU32(&SpareLong, Tag("FAFF")) ||
        !block.ReadU16(&BankCount, Tag("SVPC")) ||
        !block.ReadU16(&BankGranularityKb, Tag("SVPS")) ||
        !block.ReadU16(&WriteBank, Tag("SVPW")) || !block.ReadU16(&ReadBank, Tag("SVPR")) ||
        !block.ReadBool(&Vbe.enabled, Tag("VESA")) || !block.ReadBool(&Vbe.linear, Tag("VESL")) ||
        !block.ReadS32(&Vbe.width, Tag("VESW")) || !block.ReadS32(&Vbe.height, Tag("VESH")) ||
        !block.ReadU32(&vbeMode, Tag("VESM"))) {
        return false;
    }
    Vbe.mode = static_cast<uint16_t>(vbeMode);
    // An active VBE mode is one of the list, at its own resolution.
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    if (Vbe.enabled && (vbeMode > 0x3FFF || !VbeState::ModeSize(vbeMode, &modeWidth, &modeHeight) ||
                        modeWidth != Vbe.width || modeHeight != Vbe.height)) {
        Log("[ERROR] %s: saved VBE mode %.4lXh of %ld x %ld is not one of the card's", name.CStr(),
            vbeMode, Vbe.width, Vbe.height);
        Vbe.enabled = false;
        return false;
    }
    if (!block.ReadU8(&linearWindow, Tag("FBEN")) ||
        (linearWindow != kLinearWindowSet && linearWindow != kLinearWindowClear)) {
        return false;
    }
    if (linearWindow == kLinearWindowSet) {
        uint64_t low = 0;
        uint64_t high = 0;
        if (!block.ReadU64(&low, Tag("FBLA")) || !block.ReadU64(&high, Tag("FBHA"))) {
            return false;
        }
        LinearWindowLow = static_cast<uint32_t>(low);
        LinearWindowHigh = static_cast<uint32_t>(high);
        LinearWindowState = true;
    } else {
        LinearWindowLow = 0xFFFFFFFFu;
        LinearWindowHigh = 0;
        LinearWindowState = false;
    }
    uint32_t mapSize = 0;
    if (!block.ReadU32(&mapSize, Tag("CHKB"))) {
        return false;
    }
    // The change map covers this card's memory; another size is another card's.
    if (mapSize != ChangedKbMapSize || ChangedKbMap == nullptr) {
        Log("[ERROR] %s: saved change map of %ld bytes, this card has %ld", name.CStr(), mapSize,
            ChangedKbMapSize);
        return false;
    }
    std::fill(ChangedKbMap.get(), ChangedKbMap.get() + ChangedKbMapSize, uint8_t{0xFF});
    uint64_t view = 0;
    if (!block.ReadU64(&view, Tag("VMEMDR"))) {
        return false;
    }
    // An offset; every read of the picture wraps inside the memory.
    DisplayViewOffset = static_cast<uint32_t>(view);
    return true;
}

bool VgaCard::AfterLoad(common::NarrowString& /*context*/) {
    return Resync(0);
}

bool VgaCard::Notify(uint32_t flags) {
    const bool ok = DisplayAdapter::Notify(flags);
    if ((flags & NotifyResources) != 0) {
        // The resource binder may have put the window's declared handlers back.
        EnterHandlers(true, true);
        EnterExtraAreaHandlers(false);
    }
    return ok;
}

}  // namespace emu
