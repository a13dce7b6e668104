// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_tseng.h"

namespace emu {

namespace {

constexpr uint32_t kTsengMemoryKb = 4096;
constexpr uint16_t kTsengBanks = 16;
// CRTC 31h-3Fh, ATTRC 16h-17h, SEQ 06h-0Bh, GFX 0Dh-0Eh, each with its "(unknown)" entry; the
// ports DISP_MOD (3D8h), a spare, HERC_COMP (3BFh), EBANK (3CBh), BANK (3CDh), ATT_MOD (3DEh) and
// "(unknown)".
constexpr SvgaChip::GroupSizes kTsengGroups{16, 3, 7, 3, 7};

}  // namespace

SvgaTsengEt4000::SvgaTsengEt4000(VgaCard* owner) : SvgaTsengEt4000(owner, "et4000.bin") {}

SvgaTsengEt4000::SvgaTsengEt4000(VgaCard* owner, const char* biosImage)
    : SvgaChip(owner, biosImage, kTsengMemoryKb, kTsengBanks, kTsengGroups) {}

SvgaTsengEt4000::~SvgaTsengEt4000() = default;

void SvgaTsengEt4000::ResetRegisters() {
    SvgaChip::ResetRegisters();
    groups_[kPortGroup].values[kPortHercules] = 1;
    Unlocked = false;
    SpareFlag = false;
}

SvgaTsengEt4000W32::SvgaTsengEt4000W32(VgaCard* owner) : SvgaTsengEt4000(owner, "et4000_2.bin") {}

SvgaTsengEt4000W32::~SvgaTsengEt4000W32() = default;

void SvgaTsengEt4000W32::ResetRegisters() {
    SvgaTsengEt4000::ResetRegisters();
    IndexedRegs.ClearValues();
    IndexedDataIndex = 0;
}

}  // namespace emu
