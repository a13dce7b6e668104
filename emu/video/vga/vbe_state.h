// SPDX-License-Identifier: GPL-2.0-or-later
// The VESA BIOS extension state that the VGA card embeds: whether a VBE mode is active, and its
// number and resolution, and the services behind the BIOS's VBE functions and the Bochs chip's
// mode setting: the list of the 24 packed-pixel and direct-colour modes, their mode information,
// the mode set, the banks, and the scan lines of a VBE picture.
#pragma once

#include <cstdint>

namespace emu {

class VgaCard;

struct VbeState {
    static constexpr int32_t kModeCount = 24;
    // Bytes of the mode information block that GetModeInfo fills.
    static constexpr uint32_t kModeInfoBytes = 0x44;
    // Mode number bits: keep video memory, linear frame buffer.
    static constexpr int32_t kKeepMemory = 0x8000;
    static constexpr int32_t kLinear = 0x4000;

    // The mode at list position index (0-23), -1 past the list; a negative index gives the
    // current mode (with 4000h for a linear one), or -1 while VBE is off.
    int32_t GetModeNumber(int32_t index) const;
    // Fills the first kModeInfoBytes bytes of block; an unlisted number (bits 14 and 15 count)
    // gives a block with only the reserved byte set, a mode larger than the video memory one
    // without the supported bit. Always true.
    bool GetModeInfo(uint32_t number, uint8_t* block) const;
    // Sets a VBE mode; an unlisted number (-1 by convention) leaves VBE when it is on: the banks
    // and the display view back at the start of the memory, the card's own handlers and picture
    // size. A listed mode whose picture the video memory cannot hold fails with nothing changed.
    // True when a mode was set.
    bool SetMode(int32_t number);
    // Moves the read and the write bank (a negative number leaves that bank); false, nothing
    // changed, without banks, for a granularity outside 1-64 KB or a bank at or past the limit.
    bool SetBanks(int32_t readBank, int32_t writeBank, int32_t granularityKb);
    // The read bank while VBE is on, else 0.
    uint32_t GetBank() const;
    // Draws line of the picture into row (width pixels). Lines of a linear mode whose KB of video
    // memory did not change since they were last drawn, and lines outside the memory, are left
    // as they are. Always true.
    bool RenderScanline(int32_t line, int32_t x, int32_t count, uint32_t* row, uint8_t flag);
    // 1, 2, 3 or 4 by the mode number (bits 0-13).
    static uint32_t BytesPerPixel(uint32_t mode);
    // Whether number is one of the 24 modes, with its resolution.
    static bool ModeSize(uint32_t number, int32_t* modeWidth, int32_t* modeHeight);

    // The owning card; not owned.
    VgaCard* card = nullptr;
    // A VBE mode is active.
    bool enabled = false;
    // The active mode was set with bit 14 (linear frame buffer).
    bool linear = false;
    int32_t width = 0;
    int32_t height = 0;
    // Bits 0-13 of the mode number as set.
    uint16_t mode = 0;

private:
    // Whether the line's KB of video memory changed; clears the entries it passes.
    bool LineChanged(uint64_t start, uint64_t bytes);
};

}  // namespace emu
