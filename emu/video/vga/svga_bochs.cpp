// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_bochs.h"

#include <cstring>

#include "emu/core/port_map.h"
#include "emu/core/rom_loader.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

constexpr uint32_t kBochsMemoryKb = 16384;
constexpr uint16_t kBankGranularityKb = 64;
constexpr uint8_t kVersionAfterInit = 5;
constexpr uint32_t kBiosPosition = 0xC0000;
constexpr uint32_t kBiosMaxSize = 0x10000;

}  // namespace

SvgaBochsVbe::SvgaBochsVbe(VgaCard* owner)
    : SvgaSample(owner, "VGABios-Release.bin", kBochsMemoryKb, 0) {}

SvgaBochsVbe::~SvgaBochsVbe() = default;

uint32_t SvgaBochsVbe::GetVideoMemoryKb() {
    return card->ActiveKind == VgaCard::kKindBochsVga ? VgaCard::kPlainMemoryKb : kBochsMemoryKb;
}

bool SvgaBochsVbe::Init(int32_t* rate) {
    // The sample's start-up without "sample.rom".
    const bool skip = card->SkipBiosImage;
    card->SkipBiosImage = true;
    const bool started = SvgaSample::Init(rate);
    card->SkipBiosImage = skip;
    if (!started) {
        return false;
    }
    card->BankGranularityKb = kBankGranularityKb;
    card->BankCount = card->ActiveKind == VgaCard::kKindBochs
                          ? static_cast<uint16_t>(GetVideoMemoryKb() / kBankGranularityKb)
                          : 0;
    card->MapMask = 0xFFFFFFFFu;
    Version = kVersionAfterInit;
    XRes = YRes = 0;
    Bpp = BytesPerPixel = Index = 0;
    VirtWidth = XOffset = YOffset = 0;
    EnableReg = AppliedEnable = 0;
    DebugLine.Clear();
    if (card->SkipBiosImage) {
        return true;
    }
    if (card->ActiveKind != VgaCard::kKindBochs && card->ActiveKind != VgaCard::kKindBochsVga) {
        return false;
    }
    if (LoadRomToMemoryAt(*this, kBiosPosition, 0, kBiosMaxSize, common::NarrowString("VGA BIOS"),
                          common::PathString("VGABios-Release.bin"),
                          common::PathString("VGABIOS-lgpl-latest"),
                          common::PathString("VGABIOS-lgpl-latest.bin")) == 0) {
        return false;
    }
    if (card->ActiveKind == VgaCard::kKindBochsVga) {
        auto* portMap = dynamic_cast<PortMap*>(ports);
        if (portMap == nullptr) {
            return false;
        }
        for (int32_t i = 0; i < kDebugPortCount; ++i) {
            if (!portMap->SetWriteHandler(kDebugPortFirst + i, this, &WriteDebugPort)) {
                return false;
            }
        }
    }
    return true;
}

bool SvgaBochsVbe::WriteBgaPort(uint32_t /*size*/, const uint8_t* /*value*/) {
    return false;
}

bool SvgaBochsVbe::ReadBgaPort(uint32_t size, uint8_t* value, bool /*peek*/) {
    std::memset(value, 0xFF, size);
    return true;
}

bool SvgaBochsVbe::WriteDebugPort(void* /*context*/, uint32_t /*port*/, uint32_t size,
                                  const void* /*value*/) {
    return size == 1;
}

}  // namespace emu
