// SPDX-License-Identifier: GPL-2.0-or-later
// CGA card: the colour tables, the palette rules with the border colour, the display options,
// the blink of the cursor and of characters, and the scan-line renderer with the border bands.
#include "emu/video/cga_card.h"

#include <algorithm>

#include "emu/core/interrupt_system.h"
#include "emu/host/video_renderer.h"
#include "emu/video/crtc6845.h"

namespace emu {

const uint32_t CgaRgbiPalette[16] = {
    0xFF000000u, 0xFF0000A8u, 0xFF00A800u, 0xFF00A8A8u, 0xFFA80000u, 0xFFA800A8u,
    0xFFA85400u, 0xFFA8A8A8u, 0xFF545454u, 0xFF5454FCu, 0xFF54FC54u, 0xFF54FCFCu,
    0xFFFC5454u, 0xFFFC54FCu, 0xFFFCFC54u, 0xFFFCFCFCu,
};

const uint32_t CgaCompositePalette[16] = {
    0xFF000000u, 0xFF006B00u, 0xFF0000FFu, 0xFF1698FCu, 0xFFAD0000u, 0xFF808080u,
    0xFFFF00FFu, 0xFFB4A5FFu, 0xFF4A5A02u, 0xFF2CC804u, 0xFF5A5252u, 0xFF63F2A8u,
    0xFFE86404u, 0xFFC8D818u, 0xFFFF42C6u, 0xFFFFFFFFu,
};

uint32_t CgaHalftone(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF;
    const uint32_t g = (argb >> 8) & 0xFF;
    const uint32_t b = argb & 0xFF;
    const uint32_t grey = (77 * r + 150 * g + 29 * b) >> 8;
    return (argb & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}

namespace {

constexpr uint32_t kModeBlink = 0x20;
constexpr uint32_t kModeVideoOn = 0x08;
constexpr uint32_t kColorCyanMagenta = 0x20;
constexpr uint32_t kColorIntense = 0x10;
// Cursor start register bits 6-5: the 6845's cursor display mode.
constexpr uint32_t kCursorModeMask = 0x60;
constexpr uint32_t kCursorHidden = 0x20;
constexpr uint32_t kCursorSlowBlink = 0x60;
// The text modes address 16 KB: the 6845's address counts in words and wraps within them.
constexpr uint32_t kTextWindow = 16384;
// The 6845's address counter and its start and cursor registers are 14 bits wide (in words); the
// card's memory takes the low 13, so the counter runs through the memory twice before it wraps.
constexpr uint32_t kCrtcAddressBytes = 0x8000;
// The graphics modes address banks of 8 KB; a line wraps within its bank.
constexpr uint32_t kBankSize = 0x2000;
// The longest row that is gathered across the end of the memory for one line.
constexpr uint32_t kMaxWrappedBytes = 512;
constexpr int32_t kLastFrameLine = 261;

// The bytes run of memory at offset in a window of size bytes that wraps onto its start: in place
// when it does not reach the end, else copied whole into scratch (of at least bytes).
const uint8_t* WrappedRun(const uint8_t* window, uint32_t size, uint32_t offset, uint32_t bytes,
                          uint8_t* scratch) {
    if (offset + bytes <= size) {
        return window + offset;
    }
    const uint32_t head = size - offset;
    std::copy(window + offset, window + size, scratch);
    std::copy(window, window + (bytes - head), scratch + head);
    return scratch;
}

}  // namespace

// ---- Palettes
// -------------------------------------------------------------------------------------

void CgaCard::UpdatePalette() {
    HalftoneApplied = false;
    // Colour bit 4 selects the intense 320x200 palettes; the DarkColors option keeps the normal
    // ones whatever the guest asks for.
    const int d = !DarkColors && (ColorRegister & kColorIntense) != 0 ? 8 : 0;
    // Colour bits 3-0 give the border in the text modes and the 320x200 background; the border
    // of the other graphics modes is black.
    BorderColour = CgaRgbiPalette[0];
    switch (VideoMode) {
        case kModeText40Mono:
        case kModeText40:
        case kModeText80Mono:
        case kModeText80:
            for (int i = 0; i < 16; ++i) {
                Palette[i] = CgaRgbiPalette[i];
            }
            BorderColour = CgaRgbiPalette[ColorRegister & 0x0F];
            break;
        case kMode320:
        case kMode320Mono:
        case kModeTandy640:
            // The Tandy 640x200 mode is the PCjr's four-colour mode: the colour register picks
            // its background and palette as in 320x200 (the BIOS's A0h gives cyan, magenta and
            // white), but its border stays black.
            Palette[0] = CgaRgbiPalette[ColorRegister & 0x0F];
            BorderColour = VideoMode == kModeTandy640 ? CgaRgbiPalette[0] : Palette[0];
            if (VideoMode == kMode320Mono) {
                Palette[1] = CgaRgbiPalette[3 + d];
                Palette[2] = CgaRgbiPalette[4 + d];
                Palette[3] = CgaRgbiPalette[7 + d];
            } else if ((ColorRegister & kColorCyanMagenta) != 0) {
                Palette[1] = CgaRgbiPalette[3 + d];
                Palette[2] = CgaRgbiPalette[5 + d];
                Palette[3] = CgaRgbiPalette[7 + d];
            } else {
                Palette[1] = CgaRgbiPalette[2 + d];
                Palette[2] = CgaRgbiPalette[4 + d];
                Palette[3] = CgaRgbiPalette[6 + d];
            }
            break;
        case kMode640:
            // Colour bits 3-0 give the foreground.
            Palette[0] = CgaRgbiPalette[0];
            Palette[1] = CgaRgbiPalette[ColorRegister & 0x0F];
            break;
        case kModeComposite:
            for (int i = 0; i < 16; ++i) {
                Palette[i] = CgaCompositePalette[i];
            }
            break;
        case kModeTandy160:
        case kModeTandy320:
            // The Tandy 16-colour modes show pixel value i in RGBI colour i, whichever mode came
            // before: the picture depends on the registers alone, so a loaded state shows it as
            // saved.
            for (int i = 0; i < 16; ++i) {
                Palette[i] = CgaRgbiPalette[i];
            }
            break;
        default:
            break;
    }
}

void CgaCard::ApplyHalftone() {
    for (uint32_t& entry : Palette) {
        entry = CgaHalftone(entry);
    }
    BorderColour = CgaHalftone(BorderColour);
}

bool CgaCard::PrepareFrame() {
    bool changed = false;
    if (!renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        changed = renderer->Resize(ScreenWidth, ScreenHeight, false);
    }
    if (RedrawRequested) {
        RedrawRequested = false;
        InvalidateFrame();
    }
    if (DarkColors != DarkApplied) {
        DarkApplied = DarkColors;
        UpdatePalette();
        if (HalftoneColors) {
            ApplyHalftone();
        }
        InvalidateFrame();
    }
    if (HalftoneColors != HalftoneApplied) {
        HalftoneApplied = HalftoneColors;
        if (HalftoneColors) {
            ApplyHalftone();
        } else {
            UpdatePalette();
        }
        InvalidateFrame();
    }
    // The window around the frame shows the border colour too.
    if (changed || renderer->BorderColour() != BorderColour) {
        renderer->SetBorderColour(&BorderColour);
    }
    return changed;
}

// ---- Cursor
// ---------------------------------------------------------------------------------------

bool CgaCard::IsCursorVisible() {
    if (GraphicsMode || Crtc == nullptr) {
        return false;
    }
    const uint32_t start = Crtc->Value(Crtc6845::kCursorStart);
    // The 6845's "cursor non-display" mode.
    if ((start & kCursorModeMask) == kCursorHidden) {
        return false;
    }
    CursorStart = static_cast<uint8_t>(start & 0x1F);
    if (CursorStart >= RowLines(CharHeight)) {
        return false;
    }
    // An end line below the row's last (the 0-13 block of a monochrome program) is never reached
    // within the row: the cursor goes down to the row's bottom. An end line above the start
    // splits the cursor (see CursorLineLit); start and end 0 show line 0.
    CursorEnd = static_cast<uint8_t>(Crtc->Value(Crtc6845::kCursorEnd) & 0x1F);
    CursorAddress = static_cast<uint16_t>(
        (((Crtc->Value(Crtc6845::kCursorHigh) << 8) | Crtc->Value(Crtc6845::kCursorLow)) * 2) %
        kCrtcAddressBytes);
    return true;
}

bool CgaCard::OnBlinkEvent(EmuObject* /*owner*/, uint64_t* /*callCount*/, uint64_t* /*data*/) {
    return false;
}

bool CgaCard::CursorOffPhase() const {
    const bool slow = Crtc != nullptr &&
                      (Crtc->Value(Crtc6845::kCursorStart) & kCursorModeMask) == kCursorSlowBlink;
    // The card blinks the cursor itself at the fast rate, also when the 6845 would show it
    // steadily (bits 6-5 = 00, as the BIOS sets it); the slow rate of the 6845 shows as such.
    return (BlinkCounter & (slow ? 16 : 8)) != 0;
}

void CgaCard::OnFramePhase(int32_t phase, int32_t /*phaseCount*/) {
    if (phase != 0) {
        return;
    }
    const bool charactersBefore = CharactersOffPhase();
    BlinkCounter = static_cast<uint8_t>((BlinkCounter + 1) % kBlinkFrames);
    const bool cursorOff = CursorOffPhase();
    const bool cursorChanged = cursorOff != CursorHidden;
    CursorHidden = cursorOff;
    if (GraphicsMode) {
        return;
    }
    const bool blinking = (ModeRegister & kModeBlink) != 0;
    if ((cursorChanged && IsCursorVisible()) ||
        (blinking && charactersBefore != CharactersOffPhase())) {
        InvalidateFrame();
    }
}

// ---- Scan lines
// -----------------------------------------------------------------------------------

bool CgaCard::CrtcProgrammed() const {
    return Crtc != nullptr && (Crtc->Value(4) & 0x7F) != 0;
}

int32_t CgaCard::RowLines(int32_t unprogrammed) const {
    return CrtcProgrammed() ? static_cast<int32_t>(Crtc->Value(9) & 0x1F) + 1 : unprogrammed;
}

bool CgaCard::RowDisplayed(int32_t line) const {
    // R6 counts the rows the 6845 displays; below them it shows the border colour. A 6845 never
    // programmed displays them all.
    if (!CrtcProgrammed()) {
        return true;
    }
    const auto rows = static_cast<int32_t>(Crtc->Value(6) & 0x7F);
    const int32_t unprogrammed = !GraphicsMode ? CharHeight : (VideoMode >= kModeTandy160 ? 4 : 2);
    return line / RowLines(unprogrammed) < rows;
}

uint32_t CgaCard::StartAddress() const {
    return ((Crtc->Value(Crtc6845::kStartHigh) << 8) | Crtc->Value(Crtc6845::kStartLow)) * 2;
}

bool CgaCard::RenderTextLine(int32_t line, int32_t width, uint32_t* row, int32_t left,
                             int32_t top) {
    const uint32_t start = StartAddress() % kTextWindow;
    if (TextRows <= 0 || RowSize <= 0 || CharHeight <= 0 || CharWidth != 8 ||
        static_cast<uint32_t>(MemorySize) < kTextWindow || line >= kPictureLines ||
        TextColumns * 2 > RowSize || TextColumns * CharWidth > width ||
        static_cast<uint32_t>(TextColumns) * 2 > kMaxWrappedBytes) {
        return false;
    }
    const bool blinking = (ModeRegister & kModeBlink) != 0;
    const uint32_t mask = blinking ? 0x70 : 0xF0;
    // In the hidden half of the blink a character with attribute bit 7 shows its background.
    const uint8_t hideMask = blinking && CharactersOffPhase() ? 0x80 : 0x00;
    // Rows of R9 + 1 scan lines fill the picture: 25 of 8 as the BIOS programs the 6845, 100 of
    // 2 in the 160x100 sixteen-colour tweak. The character generator takes the low three bits of
    // the row's line: in taller rows the glyph's lines come round again.
    const int32_t rowLines = RowLines(CharHeight);
    const int32_t charRow = line / rowLines;
    const int32_t glyphRow = (line % rowLines) % CharHeight;
    // A page that reaches past the end of the memory goes on at its beginning, as the address
    // wraps; hardware scrolling moves the start address through the whole memory.
    const uint32_t rowStart = (start + static_cast<uint32_t>(charRow * RowSize)) % kTextWindow;
    const auto rowBytes = static_cast<uint32_t>(TextColumns) * 2;
    uint8_t wrapped[kMaxWrappedBytes];
    const uint8_t* cells = WrappedRun(CurrentPageMemory, kTextWindow, rowStart, rowBytes, wrapped);
    const uint8_t* font = FontData.Data();
    const int64_t fontSize = FontData.Size();
    uint32_t* out = row;
    for (int32_t column = 0; column < TextColumns; ++column) {
        const uint8_t code = cells[column * 2];
        const uint8_t attribute = cells[column * 2 + 1];
        const uint32_t background = Palette[(attribute & mask) >> 4];
        const uint32_t foreground = Palette[attribute & 0x0F];
        const int64_t glyph = static_cast<int64_t>(code) * CharHeight + glyphRow;
        const uint8_t bits = glyph < fontSize && (attribute & hideMask) == 0 ? font[glyph] : 0;
        for (int bit = 7; bit >= 0; --bit) {
            *out++ = ((bits >> bit) & 1) != 0 ? foreground : background;
        }
    }

    if (CursorHidden || !IsCursorVisible()) {
        return true;
    }
    // The 6845 shows the cursor where its 14-bit address counter equals the cursor register: a
    // page that runs past the end of the memory goes on at its start with the counter beyond it,
    // and a cursor before the start lies far beyond the page.
    const uint32_t counterStart = StartAddress() % kCrtcAddressBytes;
    const auto offset = static_cast<int32_t>((CursorAddress + kCrtcAddressBytes - counterStart) %
                                             kCrtcAddressBytes);
    const int32_t cursorRow = offset / RowSize;
    const int32_t cursorColumn = (offset % RowSize) / 2;
    const int32_t cellTop = cursorRow * rowLines;
    if (cursorColumn >= TextColumns || line < cellTop || line >= cellTop + rowLines) {
        return true;
    }
    const uint32_t colour = Palette[CurrentPageMemory[(CursorAddress + 1) % kTextWindow] & 0x0F];
    for (int32_t y = 0; y < rowLines && cellTop + y < kPictureLines; ++y) {
        if (CursorLineLit(y)) {
            renderer->DrawGlyph(left + cursorColumn * CharWidth + CharWidth - 1, top + cellTop + y,
                                -CharWidth, 1, 0xFF, &colour, &colour);
        }
    }
    return true;
}

bool CgaCard::CursorLineLit(int32_t rowLine) const {
    // The 6845 turns the cursor on at the start line and off after the end line; with the end
    // above the start it is on from the row's top to the end line and from the start line down,
    // a cursor in two parts.
    if (CursorStart <= CursorEnd) {
        return rowLine >= CursorStart && rowLine <= CursorEnd;
    }
    return rowLine <= CursorEnd || rowLine >= CursorStart;
}

bool CgaCard::RenderGraphicsLine(int32_t line, int32_t width, uint32_t* row) {
    if (LineSize <= 0) {
        return false;
    }
    // The scan line picks the bank; the start address (in words) scrolls every bank alike, and
    // the address wraps within the bank. The CGA's modes take the bank from bit 0 of the row's
    // line: with rows of R9 + 1 lines (2 as the BIOS programs them) a taller row shows its two
    // lines again.
    uint32_t bank = 0;
    uint32_t bankLine = 0;
    switch (VideoMode) {
        case kMode320:
        case kMode320Mono:
        case kMode640:
        case kModeComposite: {
            const int32_t rowLines = RowLines(2);
            bank = static_cast<uint32_t>((line % rowLines) & 1);
            bankLine = static_cast<uint32_t>(line / rowLines);
            break;
        }
        case kModeTandy160:
        case kModeTandy320:
        case kModeTandy640:
            bank = static_cast<uint32_t>(line & 3);
            bankLine = static_cast<uint32_t>(line >> 2);
            break;
        default:
            return false;
    }
    const auto bytes = static_cast<uint32_t>((static_cast<int64_t>(width) * BitsPerPixel + 7) / 8);
    if ((bank + 1) * kBankSize > static_cast<uint32_t>(MemorySize) || bytes > kMaxWrappedBytes) {
        return false;
    }
    const uint8_t* bankBase = CurrentPageMemory + bank * kBankSize;
    const uint32_t offset =
        (StartAddress() + bankLine * static_cast<uint32_t>(LineSize)) % kBankSize;
    uint8_t wrapped[kMaxWrappedBytes];
    const uint8_t* source = WrappedRun(bankBase, kBankSize, offset, bytes, wrapped);
    switch (VideoMode) {
        case kMode640:
            ExpandPixels1Bpp(source, row, Palette, width, true);
            break;
        case kModeComposite:
        case kModeTandy160:
        case kModeTandy320:
            ExpandPixels4Bpp(source, row, Palette, width, true);
            break;
        default:
            ExpandPixels2Bpp(source, row, Palette, width, true);
            break;
    }
    return true;
}

bool CgaCard::RenderScanline(int32_t line, int32_t /*x*/, int32_t width, uint32_t* row,
                             uint8_t flag) {
    bool result = false;
    const int32_t picture = PictureWidth();
    const int32_t band = BandWidth(picture);
    const int32_t pictureLine = line - kBandLines;
    if (width <= 0 || row == nullptr || line < 0 || width != ScreenWidth ||
        picture + 2 * band != width) {
        // Nothing to draw: a line below the frame, or a frame of another size.
    } else if (pictureLine < 0 || pictureLine >= kPictureLines) {
        std::fill(row, row + width, BorderColour);
        result = true;
    } else {
        std::fill(row, row + band, BorderColour);
        std::fill(row + band + picture, row + width, BorderColour);
        result = true;
        uint32_t* pictureRow = row + band;
        if ((ModeRegister & kModeVideoOn) == 0) {
            // Video off: nothing but the border colour.
            std::fill(pictureRow, pictureRow + picture, BorderColour);
        } else if (CurrentPageMemory != nullptr && Crtc != nullptr) {
            if (!RowDisplayed(pictureLine)) {
                std::fill(pictureRow, pictureRow + picture, BorderColour);
            } else if (GraphicsMode) {
                RenderGraphicsLine(pictureLine, picture, pictureRow);
            } else {
                RenderTextLine(pictureLine, picture, pictureRow, band, kBandLines);
            }
        }
    }
    // The vertical retrace interrupt, on a card that was given an IRQ line.
    if (line == kLastFrameLine && flag != 1 && irqEnabled && interrupts != nullptr) {
        interrupts->SetIrqLine(static_cast<uint32_t>(irq), 1);
    }
    return result;
}

}  // namespace emu
