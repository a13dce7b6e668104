// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_crtc.h"

#include <type_traits>

#include "common/state_block.h"
#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// The position in the table is the register index, so the order must not change: entry 18h is
// "Line Compare", and one further entry follows it. The constructor hands over the table with the
// same kRegisterCount + 1 length.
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
    // WriteDataTraced marks the card's memory changed for these six registers when the value
    // differs. The other standard registers mark it after each stored write, even of an equal
    // value.
    return i >= 0x0A && i <= 0x0F;
}

// Sets bit `to` of field from bit `from` of v.
template <typename T>
void CopyBit(T& field, uint8_t v, int from, int to) {
    // The target bit is cleared before the new one is merged, so a 0 in v also takes effect: a
    // field of 3FFh with bit 4 of v clear, copied to bit 8, becomes 2FFh. T must be wide enough to
    // hold bit `to`.
    const auto mask = static_cast<T>(1u << to);
    field = static_cast<T>((field & ~mask) | (((v >> from) & 1u) << to));
}

template <typename T>
void SetLowByte(T& field, uint8_t v) {
    // Bits 8 and up stay, since other registers supply them: 1234h with v = 56h gives 1256h.
    field = static_cast<T>((field & ~T{0xFF}) | v);
}

}  // namespace

// The register writes use card without a null check, so owner must be a valid card.
VgaCrtc::VgaCrtc(VgaCard* owner) : card(owner) {
    name.Assign("CRT Controller", -1);
    id.Assign("VGA CRTC", -1);
    redrawNotify = false;
    SetupCrtc6845(kRegisterCount, 0xFF, 0x7F, kRegisterNames, kRegisterCount + 1);
}

VgaCrtc::~VgaCrtc() = default;

// The base class goes first; if it fails, the decoded fields keep their old values. The fields are
// set directly and not through Decode, so horizontalTotal is 0 here and gets its +5 with the first
// write of 00h.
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
    // All ten bits are set. They come from three registers: bits 0-7 from 18h, bit 8 from 07h and
    // bit 9 from 09h.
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
    // A shift count: 0 for byte, 1 for word, 2 for doubleword addressing. Decode also arrives at 1
    // when bit 5 of 14h and bit 6 of 17h are both clear.
    addressSize = 1;
    verticalBlankStart = verticalBlankEnd = 0;
    rowScanAddress13 = true;
    rowScanAddress14 = false;
    scanLineBy2 = addressBy2 = addressWrap = syncDisabled = false;
    return true;
}

// Indexes above kLastStandard go to the extension chip, or to the plain register file if there is
// none. A standard register passes through three steps: write protection adjusts the value, the
// base class stores and traces it, and Decode derives the fields from it. skipIfSame counts for
// the plain register file alone; standard registers pass false.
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
    // Taken before the store, because the redraw test and the decoding of 09h both compare the old
    // value with the new one.
    const auto previous = static_cast<uint8_t>(Value(i));
    if (protectedWrite) {
        // With 1Fh stored in 07h, a protected write of 00h yields 0Fh: bit 4 follows the write,
        // the other bits stay.
        v = i == 0x07 ? static_cast<uint8_t>((previous & ~0x10u) | (v & 0x10u)) : previous;
    }
    if (RedrawsOnChange(i) && v != previous) {
        card->MemoryChanged = true;
    }
    bool stored = false;
    // The cases differ in the trace text alone. The number shown is computed as in Decode, which
    // has not run yet: 5Fh in 00h is traced as 100 characters, 4Fh in 01h as 80.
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
            // Bits 8 and 9 were set through 07h: with 100h there, a write of BFh is traced as 447.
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
    // Must follow the store, because UpdateLineSize and GraphicsRowRepeat read the register file
    // and would otherwise see the old value.
    Decode(i, v, previous, protectedWrite);
    if (!RedrawsOnChange(i)) {
        card->MemoryChanged = true;
    }
    return true;
}

// Splits a stored value into the fields and passes changes of geometry on to the card. Fields
// spread over several registers are merged bit by bit, so the registers may be written in any
// order. A protected write of 00h-06h brings the previous value and so decodes to the same fields.
void VgaCrtc::Decode(uint8_t i, uint8_t v, uint8_t previous, bool protectedWrite) {
    switch (i) {
        case 0x00:
            horizontalTotal = v + 5;
            // A card may have no active chip. The chip is told after horizontalTotal holds the new
            // value.
            if (card->ActiveChip != nullptr) {
                card->ActiveChip->OnHorizontalTotalWrite();
            }
            break;
        case 0x01:
            horizontalDisplayChars = v + 1;
            // At 8 bits per pixel two character clocks make one column: 4Fh gives 40 columns there
            // and 80 otherwise. RowSize is built from this result, so it comes second.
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
            // The sixth bit of the blanking end; register 03h supplies the lower five and leaves
            // this one alone.
            CopyBit(horizontalBlankEnd, v, 7, 5);
            break;
        case 0x06:
            SetLowByte(verticalTotal, v);
            card->UpdateDisplaySize();
            break;
        case 0x07:
            // Stands outside the protection test because this bit stays writable under write
            // protection.
            CopyBit(lineCompare, v, 4, 8);
            if (!protectedWrite) {
                // Bits 0 and 5 of 07h become bits 8 and 9 of the total: 21h adds 300h to the low
                // byte from 06h.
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
                // Mask 9Fh covers the row height and the double scan bit. A change from 40h to 60h
                // touches bit 5 alone, a blanking bit, and leaves the size as it is.
                card->UpdateDisplaySize();
            }
            break;
        case 0x0A:
            cursorStart = v & 0x1F;
            // The bit is inverted: 1 hides the cursor.
            cursorVisible = (v & 0x20) == 0;
            break;
        case 0x0B:
            cursorEnd = v & 0x1F;
            cursorSkew = (v >> 5) & 0x03;
            break;
        case 0x0C:
            // Replaces bits 8-15 and keeps the low byte from 0Dh as well as any bits above 15.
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
            // Writing bit 4 as 0 acknowledges the interrupt; writing 1 leaves a pending one in
            // place.
            if ((v & 0x10) == 0) {
                verticalInterruptPending = false;
            }
            verticalInterruptDisabled = (v & 0x20) != 0;
            // Affects later writes to 00h-07h. This register lies outside that range, so the
            // protection can be lifted again.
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
            // Doubleword mode in 14h wins over the byte mode bit of 17h; with neither set, words
            // remain. Both registers repeat this choice, each with its own new value and the
            // other's stored one, and the line size must be computed afterwards.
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
            // Bits 0, 1 and 7 are inverted: a 0 in the register sets the flag.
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

// To be called after each change of register 13h or addressSize. An offset of 28h gives 80 bytes
// in byte mode, 160 in word mode and 320 in doubleword mode.
void VgaCrtc::UpdateLineSize() {
    // Bytes per scan line: the offset register counts words, bytes or doublewords of two.
    card->LineSize = static_cast<int32_t>(Value(0x13) * (2u << addressSize));
}

// Double scan raises a height of 1 to 2 and leaves greater heights alone: 80h and 81h both give 2,
// 83h gives 4.
int32_t VgaCrtc::GraphicsRowRepeat() const {
    const int32_t height = static_cast<int32_t>(Value(9) & 0x1F) + 1;
    return doubleScan && height <= 2 ? 2 : height;
}

// Half the byte count of UpdateLineSize: 28h in word mode gives 80 cells.
uint32_t VgaCrtc::TextRowCells() const {
    return Value(0x13) << addressSize;
}

// Mirrors the routing of WriteDataTraced. Standard registers return what was stored, which under
// write protection can differ from what was last written.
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

bool VgaCrtc::VisitState(common::StateVisitor& s) {
    // The line stride shifts by it: only byte, word and doubleword addressing exist.
    const auto addressSizeValid = [this](uint8_t size) {
        // Decode produces 0, 1 or 2; a greater value from a record would make the shifts in
        // UpdateLineSize and TextRowCells too large.
        if (size > 2) {
            Log("[ERROR] %s: saved address size %ld is none of byte, word or doubleword",
                name.CStr(), static_cast<uint32_t>(size));
            return false;
        }
        return true;
    };
    // Each field takes its value as soon as it is read; narrower records are zero-extended.
    return IndexedRegisterFile::VisitState(s) && s.Expect(uint8_t{0}, "VER") &&
           s(cursorEnd, "CEND") && s(cursorSkew, "CDLY") && s(writeProtect, "WPRT") &&
           s.As<uint8_t>(horizontalDisplayChars, "HVCH") && s.As<uint16_t>(verticalTotal, "VTLN") &&
           s.As<uint8_t>(presetRowScan, "VSBL") && s.As<uint8_t>(bytePanning, "HSBB") &&
           s.As<uint8_t>(horizontalTotal, "HTCH") && s.As<uint8_t>(horizontalBlankStart, "SHBL") &&
           s.As<uint8_t>(horizontalBlankEnd, "EHBL") && s.As<uint8_t>(displayEnableSkew, "HTDD") &&
           s(verticalRetraceAccess, "EVRA") && s.As<uint8_t>(horizontalRetraceStart, "SHRT") &&
           s.As<uint8_t>(horizontalRetraceEnd, "EHRT") &&
           s.As<uint8_t>(horizontalRetraceSkew, "HRDD") && s(doubleScan, "DBLN") &&
           s(lineCompare, "LCID") && s(cursorStart, "CRST") && s(cursorVisible, "CRVI") &&
           s(startAddress, "MSOF") && s(cursorLocation, "CRPS") &&
           s(verticalRetraceStart, "SVRT") && s(verticalRetraceEnd, "EVRT") &&
           s(verticalInterruptPending, "VIRS") && s(verticalInterruptDisabled, "VIRD") &&
           s(verticalDisplayEnd, "VDED") && s(underlineLocation, "UPIC") &&
           s(addressSize, "SMAD", addressSizeValid) && s(verticalBlankStart, "SVBL") &&
           s(verticalBlankEnd, "EVBL") && s(rowScanAddress13, "MCSP") &&
           s(rowScanAddress14, "MHSP") && s(scanLineBy2, "SL2C") && s(addressBy2, "MA2C") &&
           s(addressWrap, "WMBR") && s(syncDisabled, "DIRS");
}

}  // namespace emu
