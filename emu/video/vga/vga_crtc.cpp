// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_crtc.h"

#include <type_traits>

#include "common/state_block.h"
#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

const char* const kRegisterNames[VgaCrtc::kRegisterCount + 1] = {
    "Horiz. Total Chars",
    "Horiz. Visible Chars",
    "Start Horiz. Blanking",
    "End Horiz. Blanking (etc.)",
    "Start Horiz. Retrace",
    "End Horiz. Retrace (etc.)",
    "Vert. Total Lines",
    "Overflow Bits of Other Regs",
    "Precise Panning/Scrolling",
    "Max. Line In Row",
    "Cursor Start In Row",
    "Cursor End In Row",
    "Memory Offset (MSB)",
    "Memory Offset (LSB)",
    "Cursor Offset (MSB)",
    "Cursor Offset (LSB)",
    "Vert. Retrace Start",
    "Vert. Retrace End",
    "Vert. Display End",
    "Scan Lines Offset",
    "Underline Pos",
    "Vert. Blanking Start",
    "Vert. Blanking End",
    "Mode Control",
    "Line Compare",
    "(unknown)",
};

// Registers whose change of value alone redraws the picture (cursor shape and place, start
// address): the comparison comes before the write.
bool RedrawsOnChange(uint8_t i) {
    return i >= 0x0A && i <= 0x0F;
}

// Sets bit `to` of field from bit `from` of v.
template <typename T>
void CopyBit(T& field, uint8_t v, int from, int to) {
    const auto mask = static_cast<T>(1u << to);
    field = static_cast<T>((field & ~mask) | (((v >> from) & 1u) << to));
}

template <typename T>
void SetLowByte(T& field, uint8_t v) {
    field = static_cast<T>((field & ~T{0xFF}) | v);
}

}  // namespace

VgaCrtc::VgaCrtc(VgaCard* owner) : card(owner) {
    name.Assign("CRT Controller", -1);
    id.Assign("VGA CRTC", -1);
    redrawNotify = false;
    SetupCrtc6845(kRegisterCount, 0xFF, 0x7F, kRegisterNames, kRegisterCount + 1);
}

VgaCrtc::~VgaCrtc() = default;

bool VgaCrtc::Init(int32_t* rate) {
    if (!IndexedRegisterFile::Init(rate)) {
        return false;
    }
    // The fields of the cleared registers; the line compare starts beyond the picture and the
    // addressing in word mode.
    cursorEnd = cursorSkew = 0;
    writeProtect = false;
    horizontalDisplayChars = 0;
    verticalTotal = 0;
    presetRowScan = bytePanning = 0;
    horizontalTotal = horizontalBlankStart = horizontalBlankEnd = displayEnableSkew = 0;
    verticalRetraceAccess = false;
    horizontalRetraceStart = horizontalRetraceEnd = horizontalRetraceSkew = 0;
    doubleScan = false;
    lineCompare = 0x3FF;
    cursorStart = 0;
    cursorVisible = false;
    startAddress = 0;
    cursorLocation = 0;
    verticalRetraceStart = 0;
    verticalRetraceEnd = 0;
    verticalInterruptPending = verticalInterruptDisabled = false;
    verticalDisplayEnd = 0;
    underlineLocation = 0;
    addressSize = 1;
    verticalBlankStart = verticalBlankEnd = 0;
    rowScanAddress13 = true;
    rowScanAddress14 = false;
    scanLineBy2 = addressBy2 = addressWrap = syncDisabled = false;
    return true;
}

bool VgaCrtc::WriteDataTraced(uint32_t value, bool skipIfSame) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    auto v = static_cast<uint8_t>(value);
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->WriteCrtcExt(i, v);
        }
        return IndexedRegisterFile::WriteDataTraced(v, skipIfSame);
    }
    // Registers 00h-07h under write protection keep their values, but for the line compare bit
    // in 07h; the kept value is traced and decoded again.
    const bool protectedWrite = writeProtect && i <= 0x07;
    const auto previous = static_cast<uint8_t>(Value(i));
    if (protectedWrite) {
        v = i == 0x07 ? static_cast<uint8_t>((previous & ~0x10u) | (v & 0x10u)) : previous;
    }
    if (RedrawsOnChange(i) && v != previous) {
        card->MemoryChanged = true;
    }
    bool stored = false;
    switch (i) {
        case 0x00:
            stored = WriteDataTracedEx2(v, " (+5, Horiz. Total Chars = %ld)", v + 5u, false);
            break;
        case 0x01:
            stored = WriteDataTracedEx2(v, " (+1, Horiz. Visible Chars = %ld)", v + 1u, false);
            break;
        case 0x02:
            stored = WriteDataTracedEx(v, " (Start Horiz. Blanking at %ld Char)", false);
            break;
        case 0x03:
            stored = WriteDataTracedEx2(
                v, " (End Horiz. Blanking [5..0] at %ld Char [low 6 bits], etc.)",
                static_cast<uint32_t>((horizontalBlankEnd & ~0x1F) | (v & 0x1F)), false);
            break;
        case 0x04:
            stored = WriteDataTracedEx(v, " (Start Horiz. Retrace at %ld Char)", false);
            break;
        case 0x05:
            stored = WriteDataTracedEx2(v, " (End Horiz. Retrace at %ld Char low 5 bits, etc.)",
                                        v & 0x1Fu, false);
            break;
        case 0x06:
            stored = WriteDataTracedEx2(v, " (Vert. Total Lines = %ld)",
                                        (verticalTotal & 0x300u) | v, false);
            break;
        case 0x08:
            stored = WriteDataTracedEx3(v, " (Precise VScroll by %ld Lines, HScroll by %ld Bytes)",
                                        v & 0x1Fu, (v >> 5) & 0x03u, false);
            break;
        default:
            stored = IndexedRegisterFile::WriteDataTraced(v, false);
            break;
    }
    if (!stored) {
        return false;
    }
    Decode(i, v, previous, protectedWrite);
    if (!RedrawsOnChange(i)) {
        card->MemoryChanged = true;
    }
    return true;
}

void VgaCrtc::Decode(uint8_t i, uint8_t v, uint8_t previous, bool protectedWrite) {
    switch (i) {
        case 0x00:
            horizontalTotal = v + 5;
            if (card->ActiveChip != nullptr) {
                card->ActiveChip->OnHorizontalTotalWrite();
            }
            break;
        case 0x01:
            horizontalDisplayChars = v + 1;
            card->TextColumns = card->BitsPerPixel == 8 ? (v + 1) / 2 : v + 1;
            card->RowSize = card->TextColumns * card->ColumnSize;
            card->UpdateDisplaySize();
            break;
        case 0x02:
            horizontalBlankStart = v;
            break;
        case 0x03:
            horizontalBlankEnd = (horizontalBlankEnd & ~0x1F) | (v & 0x1F);
            displayEnableSkew = (v >> 5) & 0x03;
            verticalRetraceAccess = (v & 0x80) != 0;
            break;
        case 0x04:
            horizontalRetraceStart = v;
            break;
        case 0x05:
            horizontalRetraceEnd = v & 0x1F;
            horizontalRetraceSkew = (v >> 5) & 0x03;
            CopyBit(horizontalBlankEnd, v, 7, 5);
            break;
        case 0x06:
            SetLowByte(verticalTotal, v);
            card->UpdateDisplaySize();
            break;
        case 0x07:
            CopyBit(lineCompare, v, 4, 8);
            if (!protectedWrite) {
                CopyBit(verticalTotal, v, 0, 8);
                CopyBit(verticalTotal, v, 5, 9);
                CopyBit(verticalRetraceStart, v, 2, 8);
                CopyBit(verticalRetraceStart, v, 7, 9);
                CopyBit(verticalDisplayEnd, v, 1, 8);
                CopyBit(verticalDisplayEnd, v, 6, 9);
                CopyBit(verticalBlankStart, v, 3, 8);
                card->UpdateDisplaySize();
            }
            break;
        case 0x08:
            presetRowScan = v & 0x1F;
            bytePanning = (v >> 5) & 0x03;
            break;
        case 0x09:
            CopyBit(lineCompare, v, 6, 9);
            CopyBit(verticalBlankStart, v, 5, 9);
            doubleScan = (v & 0x80) != 0;
            // The row repetition sets the height of a graphics frame.
            if (card->LogicalFrame && ((v ^ previous) & 0x9F) != 0) {
                card->UpdateDisplaySize();
            }
            break;
        case 0x0A:
            cursorStart = v & 0x1F;
            cursorVisible = (v & 0x20) == 0;
            break;
        case 0x0B:
            cursorEnd = v & 0x1F;
            cursorSkew = (v >> 5) & 0x03;
            break;
        case 0x0C:
            startAddress = (startAddress & ~0xFF00u) | (static_cast<uint32_t>(v) << 8);
            break;
        case 0x0D:
            SetLowByte(startAddress, v);
            break;
        case 0x0E:
            cursorLocation = static_cast<uint16_t>((cursorLocation & 0x00FFu) | (v << 8));
            break;
        case 0x0F:
            SetLowByte(cursorLocation, v);
            break;
        case 0x10:
            SetLowByte(verticalRetraceStart, v);
            break;
        case 0x11:
            verticalRetraceEnd = v & 0x0F;
            if ((v & 0x10) == 0) {
                verticalInterruptPending = false;
            }
            verticalInterruptDisabled = (v & 0x20) != 0;
            writeProtect = (v & 0x80) != 0;
            break;
        case 0x12:
            SetLowByte(verticalDisplayEnd, v);
            card->UpdateDisplaySize();
            break;
        case 0x13:
            UpdateLineSize();
            break;
        case 0x14:
            underlineLocation = v & 0x1F;
            addressSize = (v & 0x20) != 0 ? 2 : ((Value(0x17) & 0x40) != 0 ? 0 : 1);
            UpdateLineSize();
            break;
        case 0x15:
            SetLowByte(verticalBlankStart, v);
            break;
        case 0x16:
            verticalBlankEnd = v & 0x7F;
            break;
        case 0x17:
            rowScanAddress13 = (v & 0x01) == 0;
            rowScanAddress14 = (v & 0x02) == 0;
            scanLineBy2 = (v & 0x04) != 0;
            addressBy2 = (v & 0x08) != 0;
            addressWrap = (v & 0x20) != 0;
            syncDisabled = (v & 0x80) == 0;
            addressSize = (Value(0x14) & 0x20) != 0 ? 2 : ((v & 0x40) != 0 ? 0 : 1);
            UpdateLineSize();
            break;
        case 0x18:
            SetLowByte(lineCompare, v);
            break;
        default:
            break;
    }
}

void VgaCrtc::UpdateLineSize() {
    // Bytes per scan line: the offset register counts words, bytes or doublewords of two.
    card->LineSize = static_cast<int32_t>(Value(0x13) * (2u << addressSize));
}

uint8_t VgaCrtc::ReadDataTraced(bool quiet) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->ReadCrtcExt(i, quiet);
        }
    }
    return IndexedRegisterFile::ReadDataTraced(quiet);
}

// ---- State --------------------------------------------------------------------------------------

bool VgaCrtc::SaveState(common::StateBlock& block) {
    if (!IndexedRegisterFile::SaveState(block)) {
        return false;
    }
    using common::NarrowString;
    const uint8_t version = 0;
    const auto visible = static_cast<uint8_t>(horizontalDisplayChars);
    const auto total = static_cast<uint16_t>(verticalTotal);
    const auto preset = static_cast<uint8_t>(presetRowScan);
    const auto panning = static_cast<uint8_t>(bytePanning);
    const auto htotal = static_cast<uint8_t>(horizontalTotal);
    const auto blankStart = static_cast<uint8_t>(horizontalBlankStart);
    const auto blankEnd = static_cast<uint8_t>(horizontalBlankEnd);
    const auto skew = static_cast<uint8_t>(displayEnableSkew);
    const auto retraceStart = static_cast<uint8_t>(horizontalRetraceStart);
    const auto retraceEnd = static_cast<uint8_t>(horizontalRetraceEnd);
    const auto retraceSkew = static_cast<uint8_t>(horizontalRetraceSkew);
    return block.WriteU8(&version, NarrowString("VER")) &&
           block.WriteU8(&cursorEnd, NarrowString("CEND")) &&
           block.WriteU8(&cursorSkew, NarrowString("CDLY")) &&
           block.WriteBool(&writeProtect, NarrowString("WPRT")) &&
           block.WriteU8(&visible, NarrowString("HVCH")) &&
           block.WriteU16(&total, NarrowString("VTLN")) &&
           block.WriteU8(&preset, NarrowString("VSBL")) &&
           block.WriteU8(&panning, NarrowString("HSBB")) &&
           block.WriteU8(&htotal, NarrowString("HTCH")) &&
           block.WriteU8(&blankStart, NarrowString("SHBL")) &&
           block.WriteU8(&blankEnd, NarrowString("EHBL")) &&
           block.WriteU8(&skew, NarrowString("HTDD")) &&
           block.WriteBool(&verticalRetraceAccess, NarrowString("EVRA")) &&
           block.WriteU8(&retraceStart, NarrowString("SHRT")) &&
           block.WriteU8(&retraceEnd, NarrowString("EHRT")) &&
           block.WriteU8(&retraceSkew, NarrowString("HRDD")) &&
           block.WriteBool(&doubleScan, NarrowString("DBLN")) &&
           block.WriteU16(&lineCompare, NarrowString("LCID")) &&
           block.WriteS32(&cursorStart, NarrowString("CRST")) &&
           block.WriteBool(&cursorVisible, NarrowString("CRVI")) &&
           block.WriteU32(&startAddress, NarrowString("MSOF")) &&
           block.WriteU16(&cursorLocation, NarrowString("CRPS")) &&
           block.WriteU16(&verticalRetraceStart, NarrowString("SVRT")) &&
           block.WriteU8(&verticalRetraceEnd, NarrowString("EVRT")) &&
           block.WriteBool(&verticalInterruptPending, NarrowString("VIRS")) &&
           block.WriteBool(&verticalInterruptDisabled, NarrowString("VIRD")) &&
           block.WriteU16(&verticalDisplayEnd, NarrowString("VDED")) &&
           block.WriteU8(&underlineLocation, NarrowString("UPIC")) &&
           block.WriteU8(&addressSize, NarrowString("SMAD")) &&
           block.WriteU16(&verticalBlankStart, NarrowString("SVBL")) &&
           block.WriteU16(&verticalBlankEnd, NarrowString("EVBL")) &&
           block.WriteBool(&rowScanAddress13, NarrowString("MCSP")) &&
           block.WriteBool(&rowScanAddress14, NarrowString("MHSP")) &&
           block.WriteBool(&scanLineBy2, NarrowString("SL2C")) &&
           block.WriteBool(&addressBy2, NarrowString("MA2C")) &&
           block.WriteBool(&addressWrap, NarrowString("WMBR")) &&
           block.WriteBool(&syncDisabled, NarrowString("DIRS"));
}

bool VgaCrtc::LoadState(common::StateBlock& block, common::NarrowString& context) {
    if (!IndexedRegisterFile::LoadState(block, context)) {
        return false;
    }
    using common::NarrowString;
    // Each field takes its value as soon as it is read; narrower records are zero-extended.
    auto u8 = [&](const char* tag, auto& field) {
        uint8_t value = 0;
        if (!block.ReadU8(&value, NarrowString(tag))) {
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return true;
    };
    auto u16 = [&](const char* tag, auto& field) {
        uint16_t value = 0;
        if (!block.ReadU16(&value, NarrowString(tag))) {
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return true;
    };
    auto flag = [&](const char* tag, bool& field) {
        return block.ReadBool(&field, NarrowString(tag));
    };
    uint8_t version = 0xFF;
    if (!u8("VER", version) || version != 0 || !u8("CEND", cursorEnd) || !u8("CDLY", cursorSkew) ||
        !flag("WPRT", writeProtect) || !u8("HVCH", horizontalDisplayChars) ||
        !u16("VTLN", verticalTotal) || !u8("VSBL", presetRowScan) || !u8("HSBB", bytePanning) ||
        !u8("HTCH", horizontalTotal) || !u8("SHBL", horizontalBlankStart) ||
        !u8("EHBL", horizontalBlankEnd) || !u8("HTDD", displayEnableSkew) ||
        !flag("EVRA", verticalRetraceAccess) || !u8("SHRT", horizontalRetraceStart) ||
        !u8("EHRT", horizontalRetraceEnd) || !u8("HRDD", horizontalRetraceSkew) ||
        !flag("DBLN", doubleScan) || !u16("LCID", lineCompare) ||
        !block.ReadS32(&cursorStart, NarrowString("CRST")) || !flag("CRVI", cursorVisible) ||
        !block.ReadU32(&startAddress, NarrowString("MSOF")) || !u16("CRPS", cursorLocation) ||
        !u16("SVRT", verticalRetraceStart) || !u8("EVRT", verticalRetraceEnd) ||
        !flag("VIRS", verticalInterruptPending) || !flag("VIRD", verticalInterruptDisabled) ||
        !u16("VDED", verticalDisplayEnd) || !u8("UPIC", underlineLocation)) {
        return false;
    }
    uint8_t size = 0;
    if (!u8("SMAD", size)) {
        return false;
    }
    // The line stride shifts by it: only byte, word and doubleword addressing exist.
    if (size > 2) {
        Log("[ERROR] %s: saved address size %ld is none of byte, word or doubleword", name.CStr(),
            static_cast<uint32_t>(size));
        return false;
    }
    addressSize = size;
    return u16("SVBL", verticalBlankStart) && u16("EVBL", verticalBlankEnd) &&
           flag("MCSP", rowScanAddress13) && flag("MHSP", rowScanAddress14) &&
           flag("SL2C", scanLineBy2) && flag("MA2C", addressBy2) && flag("WMBR", addressWrap) &&
           flag("DIRS", syncDisabled);
}

}  // namespace emu
