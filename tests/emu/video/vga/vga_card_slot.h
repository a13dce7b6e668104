// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card as the test boards place it: in a video selector of its own ("VGA Video", id
// "VGA") with its 128 KB window at A0000h and its ports.
#pragma once

#include "emu/core/machine.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/video_selector.h"

namespace emu::vga_test {

// Without BIOS images the card takes its default kind: here the 256 KB VGA, which starts faster
// than the 16 MB SVGA card.
inline VgaCard* AddVgaCard(Machine& machine, VideoSelector*& selector) {
    selector = new VideoSelector;
    machine.AddDevice(selector, nullptr, nullptr);
    auto* card = new VgaCard;
    selector->AddChild(card, "VGA Video", "VGA");
    card->SetPageWindow(0, 0x280, 0x80, true, true);
    card->ConnectPorts();
    card->SkipBiosImage = true;
    card->DefaultKind = VgaCard::kKindBochsVga;
    return card;
}

}  // namespace emu::vga_test
