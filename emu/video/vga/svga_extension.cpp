// SPDX-License-Identifier: GPL-2.0-or-later
// The plain VGA card's answers to the card's questions about its chip.
#include "emu/video/vga/svga_extension.h"

#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

SvgaExtension::~SvgaExtension() = default;

uint32_t SvgaExtension::GetDisplayStart() {
    const uint32_t start = card->CrtController->startAddress;
    // Chain-4 planar memory without the 8-bit pixel pairs: four bytes per address.
    if (card->Sequencer->chain4 && !card->AttributeController->pixelWidth8) {
        return start * 4;
    }
    return start;
}

SvgaExtension::VisibleSize SvgaExtension::GetVisibleSize() {
    const VgaCrtc& crtc = *card->CrtController;
    return {card->Sequencer->dotsPerChar * crtc.horizontalDisplayChars,
            static_cast<int32_t>(crtc.verticalDisplayEnd) + 1};
}

uint32_t SvgaExtension::GetLineStride() {
    const VgaCrtc& crtc = *card->CrtController;
    const uint32_t offset = crtc.Value(0x13) != 0 ? crtc.Value(0x13) : 256;
    return (2u << crtc.addressSize) * offset;
}

uint32_t SvgaExtension::GetVideoMemoryKb() {
    return VgaCard::kPlainMemoryKb;
}

int32_t SvgaExtension::GetDacType() {
    return 0;
}

void SvgaExtension::OnGraphicsModeChange(uint8_t /*graphics*/) {}

void SvgaExtension::OnHorizontalTotalWrite() {}

}  // namespace emu
