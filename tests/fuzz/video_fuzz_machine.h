// SPDX-License-Identifier: GPL-2.0-or-later
// The machines of the video fuzz targets: VideoMachine, the frame of each (the subsystems, a video
// selector, an off-screen renderer, the start at 22050 Hz and port access), and FuzzMachine, a
// selector holding a text adapter as the CGA card draws (16 KB at B8000h, an 8x8 font of 2048
// bytes, every drawn pixel taken from the displayed page through the mask and from the font).
#pragma once

#include <cstdint>

#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/cga_font.h"
#include "emu/video/display_adapter.h"
#include "emu/video/video_selector.h"

namespace video_fuzz {

class TextAdapter : public emu::DisplayAdapter {
public:
    TextAdapter() {
        FontMinSize = emu::kCgaFontBytes;
        FontMaxSize = emu::kCgaFontBytes;
    }
    bool Init(int32_t* rate) override {
        return SetPageSize(0, 16, 0x3FFF) && DisplayAdapter::Init(rate) &&
               LoadFontData(emu::CgaFont8x8, emu::kCgaFontBytes) &&
               SetFrameGeometry(640, 200, 262, 60, kFrameEvent);
    }
    bool RenderScanline(int32_t line, int32_t /*x*/, int32_t width, uint32_t* row,
                        uint8_t /*flag*/) override {
        const uint8_t* font = FontData.Data();
        const auto fontSize = static_cast<uint32_t>(FontData.Size());
        for (int32_t x = 0; x < width; ++x) {
            const auto cell = static_cast<uint32_t>((line >> 3) * 80 + (x >> 3)) * 2;
            const uint8_t code = CurrentPageMemory[cell & AddressMask];
            // A glyph beyond the loaded font is blank.
            const uint32_t glyph =
                static_cast<uint32_t>(code) * 8 + static_cast<uint32_t>(line & 7);
            const uint8_t bits = glyph < fontSize ? font[glyph] : 0;
            row[x] = ((bits >> (7 - (x & 7))) & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
        return width > 0;
    }
};

// A derived machine adds its card to the selector in its constructor and then calls
// UseRenderer.
class VideoMachine : public emu::Machine {
public:
    VideoMachine() {
        CreateSubsystems();
        selector = new emu::VideoSelector;
        AddDevice(selector, nullptr, nullptr);
    }
    ~VideoMachine() override {
        Stop();
        SetRenderer(nullptr);
    }

    // Allocates the memory, starts the machine and sets the bus to 22050 Hz; false on failure.
    bool StartAt22050() {
        if (!memory->Allocate(1024 * 1024, 0, 0)) {
            return false;
        }
        int32_t rate = 22050;
        if (!Start(&rate)) {
            return false;
        }
        SetSoundRate(22050, nullptr);
        return true;
    }

    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 0, &retry);
    }

    emu::OffscreenRenderer renderer;

protected:
    void UseRenderer() { SetRenderer(&renderer); }

    emu::VideoSelector* selector = nullptr;
};

class FuzzMachine : public VideoMachine {
public:
    FuzzMachine() {
        adapter = new TextAdapter;
        selector->AddChild(adapter, "CGA Video", "CGA");
        adapter->SetPageWindow(0, 0x2E0, 0x20, true, true);
        UseRenderer();
    }

    // What a machine does with a loaded adapter: a full redraw, frames on the bus, and guest and
    // BIOS accesses over the whole window.
    void Exercise() {
        adapter->RedrawFrame(true);
        for (int i = 0; i < 400; ++i) {
            TickEventBus();
        }
        for (uint32_t address = 0xB8000; address < 0xC0000; address += 251) {
            memory->WriteByte(address, static_cast<uint8_t>(address));
            memory->ReadByte(address, 1);
            adapter->WriteVideoByte(address, 0x20);
            adapter->ReadVideoByte(address, 0);
        }
    }

    TextAdapter* adapter = nullptr;
};

}  // namespace video_fuzz
