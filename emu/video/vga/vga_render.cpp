// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: frame preparation and the scan lines of the text, CGA-compatible, 16-colour and
// 256-colour modes, all but the CGA-compatible ones with the line compare's split screen. Graphics
// frames have one line per display row. The colour plane enable and the overscan colour do not
// enter the picture; the border is black, and so is a screen blanked for a whole frame. The pixel
// panning shifts the 16- and 256-colour pictures. Text takes its glyphs from the character maps
// that the sequencer selects and draws the underline attribute's line; characters do not blink.
//
// Start addresses, strides and glyph codes are the guest's: every read wraps at the end of the
// video memory (whose size is a power of two).
#include <algorithm>
#include <cstring>

#include "emu/core/interrupt_system.h"
#include "emu/host/video_renderer.h"
#include "emu/video/vga/svga_extension.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_graphics.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kGlyphRows = 32;

int32_t RowHeight(const VgaCrtc& crtc) {
    return static_cast<int32_t>(crtc.Value(9) & 0x1F) + 1;
}

// The first glyph entry of character map n in plane 2: maps 0-3 at 0, 16, 32 and 48 KB, maps
// 4-7 8 KB after them.
uint32_t CharacterMapBase(uint8_t map) {
    return (map & 3u) * 0x4000u + ((map >> 2) & 1u) * 0x2000u;
}

}  // namespace

uint32_t VgaCard::EntryAt(uint64_t entry) const {
    if (Memory == nullptr || MemorySize < 4) {
        return 0;
    }
    const uint64_t offset = (entry * 4) & static_cast<uint64_t>(MemorySize - 1);
    uint32_t value = 0;
    std::memcpy(&value, Memory + offset, sizeof(value));
    return value;
}

uint8_t VgaCard::ByteAt(uint64_t offset) const {
    if (Memory == nullptr || MemorySize < 1) {
        return 0;
    }
    return Memory[offset & static_cast<uint64_t>(MemorySize - 1)];
}

// ---- Frames -------------------------------------------------------------------------------------

bool VgaCard::DisplayOff() const {
    return !AttributeController->paletteSource || Sequencer->screenOff;
}

bool VgaCard::PrepareFrame() {
    // A frame begins here: it is blank when the display has stayed off since the frame before.
    const bool off = DisplayOff();
    const bool blank = off && !DisplayOnSinceFrame;
    DisplayOnSinceFrame = !off;
    if (blank != BlankFrame) {
        BlankFrame = blank;
        MemoryChanged = true;
    }
    if (MemoryChanged) {
        MemoryChanged = false;
        InvalidateFrame();
    }
    bool changed = false;
    if (!renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        changed = renderer->Resize(ScreenWidth, ScreenHeight, false);
        if (changed) {
            renderer->SetBorderColour(&kOpaqueBlack);
        }
    }
    // The DAC ANDs every pixel value with the PEL mask before it looks the colour up (a mask
    // of 0 shows colour 0 everywhere, as programs blank the screen while they load palettes);
    // the mask is folded into the tables here, once per change.
    const uint8_t pelMask = Dac != nullptr ? Dac->PelMask : uint8_t{0xFF};
    if (PaletteChanged || ShownMask != pelMask) {
        ShownMask = pelMask;
        bool any = false;
        for (int i = 0; i < 256; ++i) {
            if (PaletteChanged) {
                DisplayPalette[i] = PaletteColors[PaletteIndex[i]];
            }
            const uint32_t attributeColour = PaletteColors[PaletteIndex[i] & pelMask];
            if (ShownPalette[i] != attributeColour) {
                ShownPalette[i] = attributeColour;
                any = true;
            }
            const uint32_t shown = PaletteColors[i & pelMask];
            if (ShownColors[i] != shown) {
                ShownColors[i] = shown;
                any = true;
            }
        }
        if (any) {
            InvalidateFrame();
            if (Vbe.enabled && ChangedKbMap != nullptr) {
                std::memset(ChangedKbMap.get(), 0xFF, ChangedKbMapSize);
            }
        }
        PaletteChanged = false;
    }
    // The memory handlers of the current write mode, once per frame.
    uint32_t set = kHandlersDefault;
    if (Vbe.enabled) {
        set = kHandlersVbe;
    } else if (WriteMode == 0) {
        set = Sequencer->oddEven ? kHandlersOddEven : kHandlersPlanarMode0;
    } else if (WriteMode == 1) {
        set = kHandlersLatches;
    } else if (WriteMode == 4) {
        set = kHandlersLinear;
    }
    InstallHandlerSet(set);
    return changed;
}

void VgaCard::OnFramePhase(int32_t /*phase*/, int32_t /*phaseCount*/) {}

bool VgaCard::RenderScanline(int32_t line, int32_t x, int32_t width, uint32_t* row, uint8_t flag) {
    const bool last = flag == 0 && line == ScreenHeight - 1;
    bool drawn = false;
    if (Vbe.enabled) {
        drawn = width >= 1 && row != nullptr && Vbe.RenderScanline(line, x, width, row, flag);
    } else if (width >= 1 && row != nullptr) {
        if (BlankFrame) {
            std::fill(row, row + width, kOpaqueBlack);
        } else if (GraphicsController->graphicsMode) {
            RenderGraphics(line, width, row);
        } else {
            RenderText(line, width, row);
        }
        drawn = true;
    }
    // The vertical retrace interrupt, once per frame after the last line.
    if (last && irqEnabled && interrupts != nullptr) {
        interrupts->SetIrqLine(static_cast<uint32_t>(irq), 1);
    }
    return drawn;
}

void VgaCard::RenderText(int32_t line, int32_t width, uint32_t* row) {
    const VgaCrtc& crtc = *CrtController;
    const int32_t h = RowHeight(crtc);
    const int32_t w = Sequencer->dotsPerChar;
    const uint64_t start = Sequencer->chain4 ? uint64_t{crtc.startAddress} * 4 : crtc.startAddress;
    // Attribute mode control bit 3 (blink enable): attribute bit 7 is the blink bit and the
    // background takes eight colours; clear, sixteen.
    const uint8_t backgroundMask = AttributeController->blinkEnable ? 0x70 : 0xF0;
    // The rows lie the offset register's cells apart, which may be more than are shown (a
    // text page wider than the screen). The preset row scan starts the first row at that glyph
    // row (smooth scrolling by scan lines). From the line compare on the rows start again at
    // address 0 from glyph row 0 (a split screen).
    const bool split = line >= crtc.lineCompare;
    const int32_t scan = split ? line - crtc.lineCompare : line + crtc.presetRowScan;
    const uint64_t first =
        static_cast<uint64_t>(scan / h) * uint64_t{crtc.TextRowCells()} + (split ? 0 : start);
    const auto glyphRow = static_cast<uint32_t>(scan % h);
    const bool lineGraphics = AttributeController->lineGraphics;
    // Attribute bit 3 chooses map A when set and map B when clear; without the sequencer's
    // extended memory (memory mode bit 1) every character takes map 0.
    const bool mapsSelectable = Sequencer->extendedMemory;
    const uint32_t mapA = mapsSelectable ? CharacterMapBase(Sequencer->charMapA) : 0;
    const uint32_t mapB = mapsSelectable ? CharacterMapBase(Sequencer->charMapB) : 0;
    // On the underline location's row, characters with foreground 1 and background 0 (attribute
    // bits 2-0 and 6-4, the monochrome underline attribute) show a solid line across the cell;
    // the colour modes put that row below their characters.
    const bool underlineRow = glyphRow == crtc.underlineLocation;
    int32_t x = 0;
    for (uint64_t cell = first; x < width; ++cell) {
        const uint32_t entry = EntryAt(cell);
        const auto code = static_cast<uint8_t>(entry);
        const auto attribute = static_cast<uint8_t>(entry >> 8);
        const bool underlined = underlineRow && (attribute & 0x77) == 0x01;
        const uint32_t map = (attribute & 0x08) != 0 ? mapA : mapB;
        const auto bits =
            underlined ? uint8_t{0xFF}
                       : static_cast<uint8_t>(
                             EntryAt(uint64_t{map} + uint64_t{code} * kGlyphRows + glyphRow) >> 16);
        const uint32_t fg = ShownPalette[attribute & 0x0F];
        const uint32_t bg = ShownPalette[(attribute & backgroundMask) >> 4];
        for (int32_t i = 0; i < 8 && x < width; ++i, ++x) {
            row[x] = ((bits << i) & 0x80) != 0 ? fg : bg;
        }
        if (w == 9 && x < width) {
            // The box-drawing codes repeat their eighth column into the ninth, as the underline
            // does.
            const bool repeat =
                underlined || (lineGraphics && code >= 0xC0 && code <= 0xDF && (bits & 1) != 0);
            row[x++] = repeat ? fg : bg;
        }
    }
    uint32_t cell = 0;
    uint32_t column = 0;
    uint32_t cursorRow = 0;
    if (BlinkPhase ||
        !GetCursorPosition(&cell, &column, &cursorRow, split ? 0u : uint32_t{crtc.startAddress})) {
        return;
    }
    const int32_t end = crtc.cursorEnd >= h ? h - 1 : crtc.cursorEnd;
    const auto top = static_cast<int32_t>(cursorRow) * h;
    if (scan < top + crtc.cursorStart || scan > top + end) {
        return;
    }
    const uint32_t colour = ShownPalette[(EntryAt(cell) >> 8) & 0x0F];
    renderer->DrawGlyph(static_cast<int32_t>(column) * w + w - 1, line, -w, 1, 0xFF, &colour,
                        &colour);
}

void VgaCard::RenderGraphics(int32_t line, int32_t width, uint32_t* row) {
    const VgaCrtc& crtc = *CrtController;
    const VgaGraphicsController& gfx = *GraphicsController;
    const bool chain4 = Sequencer->chain4;
    const uint64_t stride = ActiveChip->GetLineStride();
    const auto y = static_cast<uint64_t>(line);
    // The line compare counts scan lines: the split starts with the first display row whose
    // first scan line reaches it, and from there the picture starts again at address 0.
    const int64_t repeat = crtc.GraphicsRowRepeat();
    const int64_t compare = static_cast<int64_t>(line) - (crtc.lineCompare + repeat - 1) / repeat;
    // The pixel panning moves the picture left by 0-7 pixels (by half the value in 256 colours);
    // with the pixel panning mode bit the lines from the line compare on are not panned.
    const VgaAttributeController& attributes = *AttributeController;
    const uint32_t panning =
        compare >= 0 && attributes.panningCompat ? 0u : attributes.horizontalPanning & 7u;
    if (gfx.shift256) {
        // 256 colours: one byte per pixel from the display view (below a split screen's line
        // compare, from its start).
        const bool pairs = AttributeController->pixelWidth8;
        const uint64_t start = compare < 0 ? ActiveChip->GetDisplayStart() : 0;
        const uint64_t shown = compare < 0 ? y : static_cast<uint64_t>(compare);
        uint64_t address = stride * shown + start;
        uint32_t shift = pairs ? 2 : 0;
        if (chain4 && pairs) {
            address = (stride >> 1) * shown + start;
        } else if (chain4) {
            shift = 0;
        }
        const uint64_t first = DisplayViewOffset + (address << shift) + (panning >> 1);
        const int32_t pixels = (width / 4) * 4;
        const uint64_t size = static_cast<uint64_t>(MemorySize);
        const uint64_t from = size != 0 ? first & (size - 1) : 0;
        if (Memory != nullptr && from + static_cast<uint64_t>(pixels) <= size) {
            // The common case: the line lies in one piece of the memory.
            const uint8_t* src = Memory + from;
            for (int32_t i = 0; i < pixels; ++i) {
                row[i] = ShownColors[src[i]];
            }
            return;
        }
        for (int32_t i = 0; i < pixels; ++i) {
            row[i] = ShownColors[ByteAt(first + static_cast<uint64_t>(i))];
        }
        return;
    }
    const uint64_t start = chain4 ? uint64_t{crtc.startAddress} * 4 : crtc.startAddress;
    const int32_t entries = width / 8;
    const uint64_t view = DisplayViewOffset / 4;
    if (crtc.rowScanAddress13) {
        // CGA-compatible: even lines in the first bank, odd lines 8 KB on; address bit 13 is
        // the row scan's, so a line that runs past the end of its bank goes on at its start.
        if (!gfx.shiftInterleave) {
            uint64_t address = (y >> 1) * stride + start;
            for (int32_t e = 0; e < entries; ++e, ++address) {
                const uint64_t banked = (address & ~uint64_t{0x2000}) | (y & 1) << 13;
                const auto bits = static_cast<uint8_t>(EntryAt(view + (banked & MapMask)));
                for (int32_t i = 0; i < 8; ++i) {
                    *row++ = ShownPalette[(bits >> (7 - i)) & 1];
                }
            }
            return;
        }
        uint64_t address = (y >> 1) * (stride >> 1) + start;
        for (int32_t e = 0; e < entries; ++e, ++address) {
            // Two bytes an entry: the bank is 1000h entries.
            const uint64_t banked = (address & ~uint64_t{0x1000}) | (y & 1) << 12;
            const uint32_t entry = EntryAt(view + (banked & MapMask));
            for (uint32_t plane = 0; plane < 2; ++plane) {
                const auto bits = static_cast<uint8_t>(entry >> (8 * plane));
                for (int32_t i = 0; i < 4; ++i) {
                    *row++ = ShownPalette[(bits >> (6 - 2 * i)) & 3];
                }
            }
        }
        return;
    }
    if (gfx.shiftInterleave) {
        return;
    }
    // 16 colours from the four planes; from the line compare on the picture starts at address 0.
    const uint64_t address =
        compare < 0 ? stride * y + start : static_cast<uint64_t>(compare) * stride;
    if (panning != 0) {
        // One entry more, its pixels from the panning on.
        uint32_t pixels[8];
        int32_t x = -static_cast<int32_t>(panning);
        for (int32_t e = 0; e <= entries; ++e) {
            DrawPlanarEntry(EntryAt(view + ((address + static_cast<uint64_t>(e)) & MapMask)),
                            pixels);
            for (int32_t i = 0; i < 8; ++i, ++x) {
                if (x >= 0 && x < entries * 8) {
                    row[x] = pixels[i];
                }
            }
        }
        return;
    }
    const auto count = static_cast<uint64_t>(entries);
    const uint64_t planar = static_cast<uint64_t>(MemorySize) / 4;
    if (Memory != nullptr && (address & MapMask) == address && address + count - 1 <= MapMask &&
        view + address + count <= planar) {
        // The common case: the line's entries follow one another inside the memory.
        DrawPlanarLine(Memory + (view + address) * 4, entries, row);
        return;
    }
    for (int32_t e = 0; e < entries; ++e) {
        const uint32_t entry = EntryAt(view + ((address + static_cast<uint64_t>(e)) & MapMask));
        DrawPlanarEntry(entry, row + e * 8);
    }
}

void VgaCard::DrawPlanarEntry(uint32_t entry, uint32_t* pixels) const {
    const uint64_t indexes = PlaneSpread[0][entry & 0xFF] | PlaneSpread[1][(entry >> 8) & 0xFF] |
                             PlaneSpread[2][(entry >> 16) & 0xFF] | PlaneSpread[3][entry >> 24];
    pixels[0] = ShownPalette[indexes & 0x0F];
    pixels[1] = ShownPalette[(indexes >> 8) & 0x0F];
    pixels[2] = ShownPalette[(indexes >> 16) & 0x0F];
    pixels[3] = ShownPalette[(indexes >> 24) & 0x0F];
    pixels[4] = ShownPalette[(indexes >> 32) & 0x0F];
    pixels[5] = ShownPalette[(indexes >> 40) & 0x0F];
    pixels[6] = ShownPalette[(indexes >> 48) & 0x0F];
    pixels[7] = ShownPalette[(indexes >> 56) & 0x0F];
}

void VgaCard::DrawPlanarLine(const uint8_t* entries, int32_t count, uint32_t* row) const {
    for (int32_t e = 0; e < count; ++e, entries += 4, row += 8) {
        uint32_t entry = 0;
        std::memcpy(&entry, entries, sizeof(entry));
        DrawPlanarEntry(entry, row);
    }
}

// ---- Mode query, resynchronisation, palette -----------------------------------------------------

bool VgaCard::GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight,
                           int32_t* columns, int32_t* rows, int32_t* colours, const char** prefix) {
    if (Vbe.enabled) {
        *prefix = "VESA";
        *mode = Vbe.mode;
        *screenWidth = Vbe.width;
        *screenHeight = Vbe.height;
        *columns = *rows = *colours = 0;
        return true;
    }
    const VgaCrtc& crtc = *CrtController;
    *prefix = VideoKind == kKindBochsVga ? "VGA," : "SVGA,";
    *mode = -1;
    *columns = crtc.horizontalDisplayChars;
    const SvgaExtension::VisibleSize size = ActiveChip->GetVisibleSize();
    const int32_t h = RowHeight(crtc);
    *rows = size.height / h;
    const int32_t repeat = crtc.doubleScan && h == 1 ? 2 : h;
    *screenHeight = size.height / repeat;
    *screenWidth = GraphicsController->shift256 && AttributeController->pixelWidth8
                       ? size.width >> 1
                       : size.width;
    *colours = 0;
    return true;
}

bool VgaCard::IsTextMode() {
    return !Vbe.enabled && !GraphicsMode;
}

bool VgaCard::Resync(uint32_t /*unused*/) {
    FastWriteState = -1;
    MemoryChanged = true;
    InstalledHandlers = 0xFFFFFFFFu;
    InstallHandlerSet(Vbe.enabled ? kHandlersVbe : kHandlersDefault);
    // A loaded memory map select may decode another part of the window.
    EnterHandlers(true, true);
    EnterExtraAreaHandlers(false);
    UpdateDisplaySize();
    // Whether the display stayed off through the last frame is the host's, not the record's: a
    // display off in the loaded registers counts as off since then, as a saved screen that was
    // blanked, whatever the card showed before the load.
    DisplayOnSinceFrame = !DisplayOff();
    if (RedrawFrame(true) && renderer != nullptr) {
        renderer->CommitFrame(true, Aspect);
    }
    return true;
}

bool VgaCard::SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    PaletteColors[index] = kOpaqueBlack | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
    PaletteChanged = true;
    return true;
}

}  // namespace emu
