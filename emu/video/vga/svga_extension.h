// SPDX-License-Identifier: GPL-2.0-or-later
// What the VGA card and its register groups ask of the SVGA chip whose personality the card has
// taken: where the displayed picture starts, how large it is, how long a line is, how much video
// memory the card carries, which DAC it has, and two hooks on standard VGA mode changes. The
// class itself answers for the plain VGA card (256 KB); the chips derive from it.
#pragma once

#include <cstdint>

#include "emu/core/device.h"

namespace emu {

class VgaCard;

class SvgaExtension : public Device {
public:
    struct VisibleSize {
        int32_t width = 0;
        int32_t height = 0;
    };

    explicit SvgaExtension(VgaCard* owner) : card(owner) {}
    ~SvgaExtension() override;

    // The display start in the units of the card's renderer: the CRT controller's start
    // address, times 4 in chain-4 modes without 8-bit colour.
    virtual uint32_t GetDisplayStart();
    // Character clock width times the visible characters by the vertical display end + 1.
    virtual VisibleSize GetVisibleSize();
    // Bytes per scan line: 2 << the address-size shift, times CRTC 13h (0 counts as 256).
    virtual uint32_t GetLineStride();
    virtual uint32_t GetVideoMemoryKb();
    // 0 plain DAC, 1 with the hidden command register.
    virtual int32_t GetDacType();
    // The graphics controller's graphics bit changed (1 graphics, 0 text).
    virtual void OnGraphicsModeChange(uint8_t graphics);
    // The CRT controller's Horizontal Total register was written.
    virtual void OnHorizontalTotalWrite();

    // Not owned.
    VgaCard* card = nullptr;
};

}  // namespace emu
