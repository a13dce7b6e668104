// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_trident.h"

#include <algorithm>
#include <array>

#include "emu/core/memory_map.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

constexpr uint32_t kTridentMemoryKb = 4096;
constexpr uint16_t kTridentBanks = 16;
// CRTC 1Eh-27h, one attribute entry, SEQ 0Bh-0Fh, GFX 0Eh-0Fh, ports 3D8h and 3D9h; each with
// its "(unknown)" entry.
constexpr SvgaChip::GroupSizes kTridentGroups{11, 1, 6, 3, 3};

// A split image: two 16 KB halves, the first beginning 55h and a byte other than AAh, the second
// beginning AAh.
constexpr uint32_t kImageStart = 0xC0000;
constexpr uint32_t kHalfSize = 0x4000;

}  // namespace

SvgaTrident8900::SvgaTrident8900(VgaCard* owner)
    : SvgaChip(owner, "tvga_c43.bin", kTridentMemoryKb, kTridentBanks, kTridentGroups) {}

SvgaTrident8900::~SvgaTrident8900() = default;

void SvgaTrident8900::ResetRegisters() {
    SvgaChip::ResetRegisters();
    OldMode = false;
    OldControl1 = NewControl1 = OldControl2 = NewControl2 = 0;
    BankMask = static_cast<uint8_t>(card->BankCount - 1);
}

bool SvgaTrident8900::Init(int32_t* rate) {
    if (!SvgaChip::Init(rate)) {
        return false;
    }
    // Some dumps of this BIOS hold the even and the odd ROM apart: join them in place.
    uint8_t* ram = memory != nullptr ? memory->RamBase() : nullptr;
    if (ram == nullptr || memory->MemorySize() < kImageStart + 2 * kHalfSize) {
        return true;
    }
    uint8_t* image = ram + kImageStart;
    if (image[0] != 0x55 || image[1] == 0xAA || image[kHalfSize] != 0xAA) {
        return true;
    }
    std::array<uint8_t, 2 * kHalfSize> joined{};
    for (uint32_t i = 0; i < kHalfSize; ++i) {
        joined[2 * i] = image[i];
        joined[2 * i + 1] = image[kHalfSize + i];
    }
    std::copy(joined.begin(), joined.end(), image);
    return true;
}

}  // namespace emu
