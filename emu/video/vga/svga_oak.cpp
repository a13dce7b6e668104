// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_oak.h"

namespace emu {

namespace {

constexpr uint32_t kOakMemoryKb = 4096;
constexpr uint16_t kOakBanks = 16;
constexpr uint16_t kPortData = 0x3DF;
constexpr SvgaChip::GroupSizes kOakGroups{2, 2, 1, 1, 4};

}  // namespace

SvgaOakOti077::SvgaOakOti077(VgaCard* owner)
    : SvgaChip(owner, "vgabios.bin", kOakMemoryKb, kOakBanks, kOakGroups) {}

SvgaOakOti077::~SvgaOakOti077() = default;

void SvgaOakOti077::ResetRegisters() {
    SvgaChip::ResetRegisters();
    OakRegs.ClearValues();
    IndexReg = 0;
}

bool SvgaOakOti077::WriteDataPort(uint8_t value) {
    return WriteExtPort(kPortData, value);
}

uint8_t SvgaOakOti077::ReadDataPort(bool peek) {
    return ReadExtPort(kPortData, peek);
}

}  // namespace emu
