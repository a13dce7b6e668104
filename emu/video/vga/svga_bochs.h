// SPDX-License-Identifier: GPL-2.0-or-later
// The Bochs (Plex86) VBE display interface: the dispi index port 1CEh and data port 1CFh. Kind 1
// is a 16 MB SVGA card with 256 banks; kind 2 a plain 256 KB VGA card with the Bochs VGA BIOS,
// whose debug text the chip collects from ports 500h-503h. Its extended-register hooks are the
// sample chip's.
//
// Not emulated yet: the dispi registers themselves (the data port reads all ones and ignores
// writes) and the debug text (the port handler drops it).
#pragma once

#include <cstdint>

#include "common/strings.h"
#include "emu/video/vga/svga_sample.h"

namespace emu {

class SvgaBochsVbe : public SvgaSample {
public:
    static constexpr uint16_t kDebugPortFirst = 0x500;
    static constexpr int32_t kDebugPortCount = 4;

    explicit SvgaBochsVbe(VgaCard* owner);
    ~SvgaBochsVbe() override;

    // The sample's start-up without its image, the bank geometry of the kind (256 banks for
    // kind 1, none for kind 2), the dispi registers reset; then, unless the card skips BIOS
    // images, the Bochs VGA BIOS, and for kind 2 the debug ports.
    bool Init(int32_t* rate) override;
    // 16384, or 256 for kind 2.
    uint32_t GetVideoMemoryKb() override;

    // The dispi data port (1CFh), sizes 1 and 2.
    bool WriteBgaPort(uint32_t size, const uint8_t* value);
    bool ReadBgaPort(uint32_t size, uint8_t* value, bool peek);
    // Write handler of ports 500h-503h; the context is the chip.
    static bool WriteDebugPort(void* context, uint32_t port, uint32_t size, const void* value);

    // Characters of the debug text since the last line end.
    common::NarrowString DebugLine;
    uint8_t Version = 0;
    uint16_t XRes = 0;
    uint16_t YRes = 0;
    uint8_t Bpp = 0;
    uint8_t BytesPerPixel = 0;
    // The index register of port 1CEh.
    uint8_t Index = 0;
    uint16_t VirtWidth = 0;
    uint16_t XOffset = 0;
    uint16_t YOffset = 0;
    uint8_t EnableReg = 0;
    uint8_t AppliedEnable = 0;
};

}  // namespace emu
