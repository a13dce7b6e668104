// SPDX-License-Identifier: GPL-2.0-or-later
// A small PC with the CGA card as the PC/XT machines build it (a video selector, the card at
// B8000h with 32 KB of window and ports from 3D0h) and an off-screen renderer; the test drives
// the card through the port and memory maps, as a guest program would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/cga_card.h"
#include "emu/video/crtc6845.h"
#include "emu/video/video_selector.h"
#include "tests/emu/video/card_machine.h"

namespace emu::video_test {

class CgaMachine : public CardMachine<> {
public:
    explicit CgaMachine(bool composite = true, bool tandy = true, int32_t videoRamKb = 16) {
        name.Assign("CGAPC", -1);
        CreateSubsystems();
        selector = new VideoSelector;
        AddDevice(selector, nullptr, nullptr);
        card = new CgaCard;
        selector->AddChild(card, "CGA Video", "CGA");
        card->SetPageWindow(0, 0x2E0, 0x20, true, true);
        card->ConnectPorts(0x3D0);
        card->EnableExtensions(composite, tandy);
        card->VideoRamKb = videoRamKb;
        SetRenderer(&renderer);
        SetLogConsole(&console);
    }
    void Crtc(uint8_t index, uint8_t value) {
        Out(0x3D4, index);
        Out(0x3D5, value);
    }
    void Poke(uint32_t offset, uint8_t value) { memory->WriteByte(0xB8000 + offset, value); }
    uint8_t Peek(uint32_t offset) { return memory->ReadByte(0xB8000 + offset, 0); }
    // One frame pass as the render event makes it.
    bool Frame() { return card->RenderFrame(); }
    // A pixel of the picture, inside the border bands.
    uint32_t Pixel(int32_t x, int32_t y) const {
        return renderer.Pixel(x + CgaCard::BandWidth(card->PictureWidth()),
                              y + CgaCard::kBandLines);
    }
    // The Tandy 640x200 four-colour mode entered with the colour register at color, its memory
    // filled with pixels 0, 1, 2 and 3 over and over, and a frame drawn.
    void ShowTandy640(uint8_t color) {
        Out(0x3D9, color);
        Out(0x3D8, 0x9E);
        for (uint32_t i = 0; i < 0x8000; ++i) {
            Poke(i, 0x1B);
        }
        Frame();
    }
    // The frame's width for a picture's: the picture and its two side bands.
    static int32_t FrameWidth(int32_t picture) { return picture + 2 * CgaCard::BandWidth(picture); }
    static constexpr int32_t kFrameHeight = CgaCard::kPictureLines + 2 * CgaCard::kBandLines;

    VideoSelector* selector = nullptr;
    CgaCard* card = nullptr;
};

}  // namespace emu::video_test
