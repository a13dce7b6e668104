// SPDX-License-Identifier: GPL-2.0-or-later
// The Bochs (Plex86) VBE display interface: the dispi index port 1CEh and data port 1CFh. Kind 1
// is a 16 MB SVGA card with 256 banks whose guest chooses a resolution and depth through the
// dispi registers (which become one of the card's VBE modes) and moves the display start with X
// and Y offsets; kind 2 is a plain 256 KB VGA card with the Bochs VGA BIOS, whose debug text the
// chip collects from ports 500h-503h. The dispi and debug ports act only while a VGA BIOS image
// is loaded. Its extended-register hooks, switches and menu are the sample chip's.
//
// The linear frame buffer's address range E0000000h on is recorded but nothing maps it; guests
// reach the memory through the window at A0000h or the memory map's extra area.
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

    // The dispi data port (1CFh), sizes 1 and 2; false, nothing done, without an image or on
    // kind 2. A byte read leaves value as it is.
    bool WriteBgaPort(uint32_t size, const uint8_t* value);
    bool ReadBgaPort(uint32_t size, uint8_t* value, bool peek);
    // Write handler of ports 500h-503h; the context is the chip. One log line per text line.
    static bool WriteDebugPort(void* context, uint32_t port, uint32_t size, const void* value);
    // Both complete a deferred disable (the first only on a change to text).
    void OnGraphicsModeChange(uint8_t graphics) override;
    void OnHorizontalTotalWrite() override;
    // The sample's records, then "VER" 1 and the dispi registers ("BGAS" ... "BGAMODTR").
    bool VisitState(common::StateVisitor& s) override;

    // A debug text line this long is logged and a new one started.
    static constexpr int32_t kDebugLineLimit = 1000;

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

private:
    // The dispi ports do nothing: no image, or the plain VGA form (kind 2).
    bool DispiIdle() const;
    // ENABLE written with value.
    void WriteEnable(uint8_t value);
    // A disable that WriteEnable deferred takes effect.
    void CompletePendingDisable();
    // The display start from the offsets and the virtual width.
    void UpdateDisplayStart();
    // The register's read value.
    uint16_t ReadRegister(uint8_t index);
};

}  // namespace emu
