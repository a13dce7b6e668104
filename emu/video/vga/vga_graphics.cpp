// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vga_graphics.h"

#include "common/state_block.h"

#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

// The memory map field of the miscellaneous register: window offset from A0000h, size and mask.
struct MemoryWindow {
    uint32_t offset;
    uint32_t size;
    // Copied to the card's MapMask together with the offset and size.
    uint32_t mask;
};
// The order is that of the register field's values 0-3, so the entries must not be rearranged.
constexpr MemoryWindow kMemoryWindows[4] = {
    {0, 0x20000, 0xFFFFFFFFu},       // A0000h-BFFFFh
    {0, 0x10000, 0xFFFFFFFFu},       // A0000h-AFFFFh
    {0x10000, 0x8000, 0xFFFFFFFFu},  // B0000h-B7FFFh
    {0x18000, 0x8000, 0x7FFF},       // B8000h-BFFFFh
};
constexpr uint8_t kMemoryMapBits = 0x0C;

const MemoryWindow& WindowOf(uint8_t miscellaneous) {
    // The two-bit field cannot leave the table: 05h selects entry 1 and 0Eh entry 3.
    return kMemoryWindows[(miscellaneous & kMemoryMapBits) >> 2];
}

}  // namespace

VgaGraphicsController::VgaGraphicsController(VgaCard* owner) : card(owner) {}

VgaGraphicsController::~VgaGraphicsController() = default;

// Only the flags decoded here are cleared; the masks and modes that register writes put into the
// card are not touched.
bool VgaGraphicsController::Init(int32_t* rate) {
    if (!IndexedRegisterFile::Init(rate)) {
        return false;
    }
    hostOddEven = shiftInterleave = shift256 = graphicsMode = chainOddEven = false;
    return true;
}

// A standard write is trimmed, compared with the old value, stored and then decoded into the card.
// The comparisons must precede the store, after which Value(i) is already the new value.
bool VgaGraphicsController::WriteDataTraced(uint32_t value, bool skipIfSame) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    auto v = static_cast<uint8_t>(value);
    if (i > kLastStandard) {
        // Without an extension chip the register file handles the higher indexes itself.
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->WriteGfxExt(i, v);
        }
        return IndexedRegisterFile::WriteDataTraced(v, skipIfSame);
    }
    switch (i) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x07:
            // Trimming before the store makes the upper bits read back clear and keeps v within
            // 0-15 for the NibbleByteMask lookups below.
            v &= 0x0F;
            break;
        case 0x04:
            v &= 0x03;
            break;
        default:
            break;
    }
    // Graphics mode, miscellaneous and bit mask redraw when they change.
    if ((i == 0x05 || i == 0x06 || i == 0x08) && v != Value(i)) {
        card->MemoryChanged = true;
    }
    // Going from 05h to 0Eh changes the window field, so the handlers must move; 05h to 04h
    // changes only the mode bit and leaves them.
    const bool remap = i == 0x06 && ((v ^ Value(i)) & kMemoryMapBits) != 0;
    // Passing false instead of skipIfSame has equal values written and decoded too. A failed write
    // returns before any card field changes.
    if (!IndexedRegisterFile::WriteDataTraced(v, false)) {
        return false;
    }
    VgaCard& c = *card;
    switch (i) {
        case 0x00:  // Set/reset
            // The card keeps the write masks precomputed. DataMasked does not depend on the
            // set/reset value, so it needs no update here.
            c.SetResetX4 = VgaCard::NibbleByteMask[v];
            c.SetResetEnabled = c.SetResetX4 & c.EnableSetResetX4;
            c.SetResetMasked = c.PlaneWriteMask & c.BitMaskX4 & c.SetResetEnabled;
            break;
        case 0x01: {  // Enable set/reset
            const uint32_t enable = VgaCard::NibbleByteMask[v];
            c.EnableSetResetX4 = enable;
            // A positive FastWriteState survives only a neutral setting: no set/reset enabled
            // here, no rotation or logical operation in 03h, a full bit mask in 08h. Everything
            // else, including a state of 0, becomes -1.
            if (!(c.FastWriteState > 0 && enable == 0)) {
                c.FastWriteState = -1;
            }
            c.SetResetEnabled = c.SetResetX4 & enable;
            c.SetResetMasked = c.SetResetEnabled & c.PlaneWriteMask & c.BitMaskX4;
            // DataMasked takes the planes without set/reset and SetResetMasked those with it, so
            // the two never overlap.
            c.DataMasked = ~enable & c.PlaneWriteMask & c.BitMaskX4;
            break;
        }
        case 0x02:  // Colour compare
            c.ColorCompare = v;
            break;
        case 0x03:  // Data rotate and logical operation
            // For example, 1Ah gives a rotation of 2 and operation 3.
            c.RotateCount = v & 0x07;
            c.LogicalOp = (v >> 3) & 0x03;
            if (!(c.FastWriteState > 0 && c.RotateCount == 0 && c.LogicalOp == 0)) {
                c.FastWriteState = -1;
            }
            break;
        case 0x04:  // Read map select
            // Plane 3 gives a shift of 24.
            c.ReadPlaneShift = static_cast<uint8_t>(v * 8);
            break;
        case 0x05:
            WriteGraphicsMode(v);
            break;
        case 0x06:
            WriteMiscellaneous(v);
            // This has to follow the store, because EnterHandlers asks DecodedRange, which reads
            // the register.
            if (remap) {
                // The card answers the newly selected range from now on.
                c.EnterHandlers(true, true);
            }
            break;
        case 0x07:  // Colour don't care
            c.ColorDontCare = v;
            break;
        case 0x08: {  // Bit mask
            const uint32_t mask = VgaCard::ByteReplicate[v];
            c.BitMaskX4 = mask;
            if (!(c.FastWriteState > 0 && mask == 0xFFFFFFFFu)) {
                c.FastWriteState = -1;
            }
            // All three masks depend on the bit mask and must change together. LatchMasked covers
            // the bits the other two leave out; a full mask makes it 0.
            c.DataMasked = ~c.EnableSetResetX4 & c.PlaneWriteMask & mask;
            c.SetResetMasked = c.SetResetEnabled & c.PlaneWriteMask & mask;
            c.LatchMasked = ~mask & c.PlaneWriteMask;
            break;
        }
        default:
            break;
    }
    return true;
}

void VgaGraphicsController::WriteGraphicsMode(uint8_t v) {
    VgaCard& c = *card;
    hostOddEven = (v & 0x10) != 0;
    shiftInterleave = (v & 0x20) != 0;
    const bool wide = (v & 0x40) != 0;
    if (wide != shift256) {
        // The flag must be set before the size update, which halves the width by it when the
        // attribute controller uses 8-bit pixels.
        shift256 = wide;
        if (c.LogicalFrame) {
            c.UpdateDisplaySize();
        }
    }
    // Chain-4 keeps the byte access modes whatever this register says.
    if (!c.Sequencer->chain4) {
        c.WriteMode = v & 0x03;
        c.ReadMode = (v >> 3) & 0x01;
        c.SelectMemoryHandlers();
    }
    const int32_t bits = wide ? 8 : 4;
    // With the depth unchanged, the column count and row size stay as they are.
    if (c.BitsPerPixel == bits) {
        c.SelectMemoryHandlers();
        return;
    }
    c.BitsPerPixel = bits;
    const auto columns = static_cast<int32_t>(c.CrtController->Value(0x01)) + 1;
    // A value of 4Fh in CRTC register 01h means 80 columns, or 40 at 8 bits per pixel; the row
    // size follows from the result.
    c.TextColumns = bits == 8 ? columns / 2 : columns;
    c.RowSize = c.TextColumns * c.ColumnSize;
}

void VgaGraphicsController::WriteMiscellaneous(uint8_t v) {
    VgaCard& c = *card;
    chainOddEven = (v & 0x02) != 0;
    const bool graphics = (v & 0x01) != 0;
    if (graphics != graphicsMode) {
        // The flag changes first because the size update reads it to divide the height by the row
        // repetition. The card's own GraphicsMode still holds the old value while the chip's hook
        // runs.
        graphicsMode = graphics;
        if (c.ActiveChip != nullptr) {
            c.ActiveChip->OnGraphicsModeChange(graphics ? 1 : 0);
        }
        if (c.LogicalFrame) {
            c.UpdateDisplaySize();
        }
    }
    c.GraphicsMode = graphicsMode;
    const MemoryWindow& window = WindowOf(v);
    c.MapOffset = window.offset;
    c.MapSize = window.size;
    c.MapMask = window.mask;
}

// The range comes from the stored register, not from the card's MapOffset and MapSize. Field value
// 3 yields 18000h and 8000h, which EnterHandlers turns into 96 KB and 32 KB.
VgaGraphicsController::MemoryRange VgaGraphicsController::DecodedRange() const {
    const MemoryWindow& window = WindowOf(static_cast<uint8_t>(Value(0x06)));
    return {window.offset, window.size};
}

uint8_t VgaGraphicsController::ReadDataTraced(bool quiet) {
    const auto i = static_cast<uint8_t>(SelectedIndex());
    if (i > kLastStandard) {
        if (SvgaChip* chip = card->ExtensionChip()) {
            return chip->ReadGfxExt(i, quiet);
        }
    }
    return IndexedRegisterFile::ReadDataTraced(quiet);
}

// ---- State --------------------------------------------------------------------------------------

bool VgaGraphicsController::VisitState(common::StateVisitor& s) {
    // The order and tags form the record's layout, and the chain stops at the first failure. Only
    // this object's flags are visited, not the masks kept in the card.
    return IndexedRegisterFile::VisitState(s) && s.Expect(uint8_t{0}, "VER") &&
           s(hostOddEven, "OEMD") && s(shiftInterleave, "OEM4") && s(shift256, "C256") &&
           s(graphicsMode, "GRMD") && s(chainOddEven, "CHOE");
}

}  // namespace emu
