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

}  // namespace

bool VgaCard::VisitState(common::StateVisitor& s) {
    const auto kindValid = [](uint8_t kind) { return kind >= kKindBochs && kind <= kKindOak; };
    // A bank view and its 64 KB window lie inside this card's memory.
    const auto bankFits = [this](const char* tag) {
        return [this, tag](uint32_t offset) {
            if (uint64_t{offset} + kBankWindowBytes <= VideoMemoryBytes) {
                return true;
            }
            Log("[ERROR] %s: saved bank view at %.8lXh (\"%s\") reaches past %ld KB of video "
                "memory",
                name.CStr(), offset, tag, static_cast<int32_t>(VideoMemoryBytes >> 10));
            return false;
        };
    };
    // The read map select times 8: the latches shift by it.
    const auto planeValid = [this](uint8_t shift) {
        if (shift > 24 || shift % 8 != 0) {
            Log("[ERROR] %s: saved read map shift %ld is no plane", name.CStr(),
                static_cast<uint32_t>(shift));
            return false;
        }
        return true;
    };
    if (!DisplayAdapter::VisitState(s) || !s.Expect(kStateVersion, "VER") ||
        !s(MemoryChanged, "CHNG") || !s(BlinkPhase, "BLNK") || !s(SpareFlag, "VBLN") ||
        !s.As<uint8_t>(ActiveKind, "VICR", kindValid) || !s.As<uint8_t>(RetraceReadCount, "HRCN") ||
        !s(ReadBankOffset, "MROF", bankFits("MROF")) ||
        !s(WriteBankOffset, "MWOF", bankFits("MWOF")) ||
        !s.As<uint8_t>(SpareMode, "MSPS", common::AtMost(uint8_t{1})) || !s(MapOffset, "MBAS") ||
        !s(MapSize, "MRNG") || !s(MapMask, "MMSK") || !s(RamDisabled, "MMBL") ||
        !s(MonoPorts, "MCLP") || !s(ClockSelect, "MVCF") || !s(OddEvenPage, "MOHB") ||
        !s(HSyncPositive, "MPHS") || !s(ReadMode, "MRRM") ||
        !s(ReadPlaneShift, "MRCP", planeValid) || !s(ColorDontCare, "MRDC") ||
        !s(ColorCompare, "MRCC") || !s(SpareWord1, "RMAM") || !s(SpareWord2, "RMXM") ||
        !s(Latches, "PXRG") || !s(WriteMode, "MWWM") || !s(RotateCount, "MWRC") ||
        !s(LogicalOp, "MWLO") || !s(BitMaskX4, "MWBM") || !s(SetResetX4, "MWCV") ||
        !s(EnableSetResetX4, "MWCM") || !s(SetResetEnabled, "MWC1") || !s(SetResetMasked, "MWC2") ||
        !s(DataMasked, "MWC3") || !s(LatchMasked, "MWC4") || !s(PlaneWriteMask, "WPLM") ||
        !s(PlaneKeepMask, "NWPM") || !s(PaletteChanged, "PLCH") || !s.Raw(PaletteIndex, "PALI") ||
        !s.Raw(PaletteColors, "PALC") || !s.Raw(DisplayPalette, "PALD") || !s(Reg3D8, "R3D8") ||
        !s(Reg3D9, "R3D9") || !s(Reg3DB, "R3DB") || !s(Reg3DC, "R3DC") || !s(MiscOutput, "R3C2") ||
        !s(Reg3CC, "R3CC") || !s(VideoEnable, "R3C3") || !s(InputStatus1, "R3DA") ||
        !s(FeatureControl, "R3CA") || !s(SpareLong, "FAFF") || !s(BankCount, "SVPC") ||
        !s(BankGranularityKb, "SVPS") || !s(WriteBank, "SVPW") || !s(ReadBank, "SVPR") ||
        !s(Vbe.enabled, "VESA") || !s(Vbe.linear, "VESL") || !s(Vbe.width, "VESW") ||
        !s(Vbe.height, "VESH")) {
        return false;
    }
    uint32_t vbeMode = Vbe.mode;
    if (!s(vbeMode, "VESM")) {
        return false;
    }
    if (s.Loading()) {
        ShownMask = -1;  // the colour tables follow the loaded palette and PEL mask
        Vbe.mode = static_cast<uint16_t>(vbeMode);
        // An active VBE mode is one of the list, at its own resolution.
        int32_t modeWidth = 0;
        int32_t modeHeight = 0;
        if (Vbe.enabled &&
            (vbeMode > 0x3FFF || !VbeState::ModeSize(vbeMode, &modeWidth, &modeHeight) ||
             modeWidth != Vbe.width || modeHeight != Vbe.height)) {
            Log("[ERROR] %s: saved VBE mode %.4lXh of %ld x %ld is not one of the card's",
                name.CStr(), vbeMode, Vbe.width, Vbe.height);
            Vbe.enabled = false;
            return false;
        }
    }
    uint8_t linearWindow = LinearWindowState ? kLinearWindowSet : kLinearWindowClear;
    if (!s(linearWindow, "FBEN", [](uint8_t value) {
            return value == kLinearWindowSet || value == kLinearWindowClear;
        })) {
        return false;
    }
    if (linearWindow == kLinearWindowSet) {
        if (!s.As<uint64_t>(LinearWindowLow, "FBLA") || !s.As<uint64_t>(LinearWindowHigh, "FBHA")) {
            return false;
        }
        s.Assign(LinearWindowState, true);
    } else if (s.Loading()) {
        LinearWindowLow = 0xFFFFFFFFu;
        LinearWindowHigh = 0;
        LinearWindowState = false;
    }
    // The change map covers this card's memory; another size is another card's.
    uint32_t mapSize = ChangedKbMapSize;
    const auto mapMatches = [this](uint32_t size) {
        if (size != ChangedKbMapSize || ChangedKbMap == nullptr) {
            Log("[ERROR] %s: saved change map of %ld bytes, this card has %ld", name.CStr(), size,
                ChangedKbMapSize);
            return false;
        }
        return true;
    };
    if (!s(mapSize, "CHKB", mapMatches)) {
        return false;
    }
    if (s.Loading()) {
        MarkAllMemoryChanged();
    }
    // The display view's offset, sign-extended from 32 bits; an offset, every read of the
    // picture wraps inside the memory.
    auto view = static_cast<uint64_t>(
        static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(DisplayViewOffset))));
    if (!s(view, "VMEMDR")) {
        return false;
    }
    s.Assign(DisplayViewOffset, static_cast<uint32_t>(view));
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
