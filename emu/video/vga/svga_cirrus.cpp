// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_cirrus.h"

namespace emu {

namespace {

constexpr uint32_t kCirrusMemoryKb = 8192;
// CRTC 27h, one attribute entry, SEQ 06h-1Fh, GFX 00h-FFh, three port entries; each group with
// its "(unknown)" entry.
constexpr SvgaChip::GroupSizes kCirrusGroups{2, 1, 27, 257, 3};

// Power-on values: the chip identification (CRTC 27h), the unlocked extensions (SEQ 06h) and the
// DRAM control (SEQ 0Fh).
constexpr int32_t kCrtcChipId = 0x27 - 0x27;
constexpr int32_t kSeqUnlock = 0x06 - 0x06;
constexpr int32_t kSeqDramControl = 0x0F - 0x06;

}  // namespace

SvgaCirrus54xx::SvgaCirrus54xx(VgaCard* owner)
    : SvgaChip(owner, "cl5422.bin", kCirrusMemoryKb, 0, kCirrusGroups) {}

SvgaCirrus54xx::~SvgaCirrus54xx() = default;

void SvgaCirrus54xx::ResetRegisters() {
    SvgaChip::ResetRegisters();
    groups_[kCrtcGroup].values[kCrtcChipId] = 0x8B;
    groups_[kSeqGroup].values[kSeqUnlock] = 0x12;
    groups_[kSeqGroup].values[kSeqDramControl] = 0x30;
}

}  // namespace emu
