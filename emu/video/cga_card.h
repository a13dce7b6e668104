// SPDX-License-Identifier: GPL-2.0-or-later
// The IBM Colour Graphics Adapter with its 6845 CRT controller, as the PC/XT models build it:
// ports 3D0h-3DFh (6845 index and data, mode, colour and status registers, light pen latch), a
// 16 KB or 32 KB video memory window at B8000h with an optional 2 KB font-RAM window over it, the
// text modes, the 320x200 and 640x200 graphics modes, and two extensions that a machine may
// offer: a composite-colour 160x200x16 mode and the Tandy / PCjr 16-colour modes with 32 KB in
// four banks.
//
// The frame holds the picture and a band of the border (overscan) colour around it: 8 scan lines
// above and below, one 80-column character cell (8 dots of 640) left and right. The card counts
// frames for the 6845's blink: the cursor blinks every 8 frames (every 16 with cursor start bits
// 6-5 = 11; 01 hides it), and with mode bit 5 set characters whose attribute has bit 7 blink
// every 16 frames.
//
// Sources: cga_card.cpp (structure, ports, mode decoding, video memory), cga_render.cpp (frames,
// cursor, palettes), cga_card_state.cpp (settings, menus, state records).
#pragma once

#include <cstdint>

#include "emu/video/display_adapter.h"

namespace emu {

class Crtc6845;

// The 16 colours of the RGBI monitor and those of the composite 160x200 mode, 0xAARRGGBB.
extern const uint32_t CgaRgbiPalette[16];
extern const uint32_t CgaCompositePalette[16];

// The grey level of an ARGB colour: (77 R + 150 G + 29 B) >> 8 in all three components, alpha
// kept.
uint32_t CgaHalftone(uint32_t argb);

class CgaCard : public DisplayAdapter {
public:
    // VideoMode values.
    static constexpr int32_t kModeText40Mono = 0;
    static constexpr int32_t kModeText40 = 1;
    static constexpr int32_t kModeText80Mono = 2;
    static constexpr int32_t kModeText80 = 3;
    static constexpr int32_t kMode320 = 4;
    static constexpr int32_t kMode320Mono = 5;
    static constexpr int32_t kMode640 = 6;
    static constexpr int32_t kModeComposite = 7;
    static constexpr int32_t kModeTandy160 = 8;
    static constexpr int32_t kModeTandy320 = 9;
    static constexpr int32_t kModeTandy640 = 10;
    // The frame of the CGA's modes: 262 scan lines, 60 times a second.
    static constexpr int32_t kFrameLines = 262;
    static constexpr int32_t kFrameRate = 60;
    // 262 lines x 60 frames.
    static constexpr int32_t kMinSyncRate = kFrameLines * kFrameRate;
    static constexpr int32_t kPictureLines = 200;
    // The border band: scan lines above and below the picture, dots of 640 left and right.
    static constexpr int32_t kBandLines = 8;
    static constexpr int32_t kBandDots = 8;
    // Frames of the blink counter: the cursor's fast and slow periods, the characters' period.
    static constexpr uint8_t kBlinkFrames = 32;
    static constexpr int32_t kFontBytes = 2048;
    // UI text ids of the menu entries.
    static constexpr int kTextHalftone = 99;
    static constexpr int kTextLightColors = 100;
    static constexpr int kTextExtensions = 101;
    static constexpr int kTextComposite = 102;
    static constexpr int kTextTandy = 103;

    CgaCard();
    ~CgaCard() override;

    // ---- Device ----
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Clears an extension switch that the machine does not offer; false then.
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void Done() override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;
    // The card's block with its 6845's: the picture waits for AfterLoad, so that a block refused
    // on the way draws nothing.
    bool LoadObject(common::StateBlock& block, common::NarrowString& context) override;
    const char* GetName() override;
    // Once the card's blocks and the 6845's are in: the loaded picture drawn and committed.
    bool AfterLoad(common::NarrowString& context) override;
    bool DescribeState(common::NarrowString& out, bool flag, int arg) override;

    // ---- Video memory and rendering ----
    bool WriteVideoMemory(uint8_t* memory, int32_t offset, uint8_t value) override;
    bool ReadVideoMemory(uint8_t* memory, int32_t offset, uint8_t* out, uint8_t flag) override;
    // The card's memory itself while the font RAM is not mapped in its place.
    uint8_t* PlainVideoBytes(uint32_t address, uint32_t length) override;
    // line counts frame lines from the top of the upper border band.
    bool RenderScanline(int32_t line, int32_t x, int32_t width, uint32_t* row,
                        uint8_t flag) override;
    bool PrepareFrame() override;
    // Phase 0 counts a frame of the blink.
    void OnFramePhase(int32_t phase, int32_t phaseCount) override;
    // With a processor clock, phase 0 is the first call in each frame of the beam's (the frame
    // the status register shows), so that a frame is drawn while the beam shows its lines, never
    // while a program changes the picture in the vertical blanking; without one, as the adapter.
    int32_t FramePhaseOf(uint64_t callCount) override;
    // The picture's size, without the border bands.
    bool GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight, int32_t* columns,
                      int32_t* rows, int32_t* colours, const char** prefix) override;

    // ---- What the machine calls while it builds and starts ----
    // Declares the 16 ports from base ("PORTS"); a negative base only removes them.
    bool ConnectPorts(int32_t base);
    // Which extensions exist on this machine (they start switched on); not while running.
    bool EnableExtensions(bool composite, bool tandy);
    // The 2 KB font RAM over the whole window (port 3DFh bit 0 on the machines that have it).
    void SetFontRamWindow(bool on);
    // The mode and colour register writes (3D8h, 3D9h).
    void WriteMode(uint8_t value);
    void WriteColor(uint8_t value);

    // ---- Register reads ----
    uint8_t ReadStatus(bool quiet);
    uint8_t ReadModeRegister(bool quiet);
    uint8_t ReadColorRegister(bool quiet);
    // The light pen's trigger (status bit 1): writes of 3DCh set it, of 3DBh clear it. Setting it
    // strobes the 6845, which latches its address counter in registers 10h/11h.
    void SetLightPenTrigger(bool on);

    // ---- Decoding and palettes ----
    // The mode fields, the frame size and the palette from the mode and colour registers.
    void UpdateMode();
    // The mode fields, the frame size and the palette of one of the card's modes (kModeText40Mono
    // to kModeTandy640), whatever the registers say.
    void ApplyVideoMode(int32_t mode);
    // A loaded state's mode: the register does not always tell it (a fresh card shows 80x25 with
    // the register at 0; colour bit 7 cleared after a Tandy mode takes effect only at the next
    // mode write). False, nothing changed, for a mode this card cannot show.
    bool RestoreVideoMode(int32_t mode);
    // Whether mode is one the card can show with the extensions it has switched on.
    bool HasVideoMode(int32_t mode) const;
    // The palette and the border colour for the current mode, in colour (HalftoneApplied
    // cleared).
    void UpdatePalette();
    // The cursor's shape and place allow it to be drawn (its blink phase aside).
    bool IsCursorVisible();
    // The width of the side bands for a picture width.
    static int32_t BandWidth(int32_t pictureWidth) { return pictureWidth * kBandDots / 640; }
    // The picture's width within the frame's.
    int32_t PictureWidth() const { return ScreenWidth * 640 / (640 + 2 * kBandDots); }
    // The scan line, 0..261, of the frame under way at tick ticks of a bus running at rate Hz;
    // 0 for a rate that is not positive.
    static uint32_t FrameLineAt(uint64_t ticks, int32_t rate);
    // The same for a frame of frameLines scan lines at the CGA's line rate (262 x 60 a second);
    // 0 for no lines.
    static uint32_t FrameLineAt(uint64_t ticks, int32_t rate, uint32_t frameLines);

    // ---- Port and event callbacks; the context is the card ----
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    // Their byte accesses: the register at port's offset from the base.
    uint8_t ReadRegister(uint32_t port, bool peek);
    void WriteRegister(uint32_t port, uint8_t value);
    // The 3 Hz cursor blink of earlier versions: an entry of a loaded state ends itself.
    static bool OnBlinkEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    bool TraceWriteMODE = false;
    bool BreakWriteMODE = false;
    bool TraceReadMODE = false;
    bool BreakReadMODE = false;
    bool TraceWriteCOLOR = false;
    bool BreakWriteCOLOR = false;
    bool TraceReadCOLOR = false;
    bool BreakReadCOLOR = false;
    bool TraceReadSTATUS = false;
    bool BreakReadSTATUS = false;
    // The card's 6845, a child device; null when it could not be attached.
    Crtc6845* Crtc = nullptr;
    int64_t PortBase = -1;
    // Installed video memory in KB (16 or 32); the Tandy extension always has 32.
    int32_t VideoRamKb = 16;
    bool CompositeExt = false;
    bool TandyExt = false;
    bool CompositeAvailable = false;
    bool TandyAvailable = false;
    // Grey levels in place of colours, and the value that the palette reflects.
    bool HalftoneColors = false;
    bool HalftoneApplied = false;
    // Normal-intensity 320x200 palettes, and the value that the palette reflects.
    bool DarkColors = false;
    bool DarkApplied = false;
    uint32_t ModeRegister = 0;
    uint32_t ColorRegister = 0;
    uint32_t StatusRegister = 0;
    uint32_t Palette[16];
    // The border (overscan) colour, 0xAARRGGBB, converted to grey with the palette.
    uint32_t BorderColour = 0xFF000000u;
    // Bit 2 of the count of status reads drives status bit 0.
    uint8_t StatusReadCount = 0;
    uint8_t CursorStart = 0;
    uint8_t CursorEnd = 0;
    uint16_t CursorAddress = 0;
    bool FontRamMapped = false;
    // Blink phase of the text cursor: set while it is not drawn.
    bool CursorHidden = false;
    // Frames counted for the blink, modulo kBlinkFrames.
    uint8_t BlinkCounter = 0;
    // The next PrepareFrame redraws the whole frame.
    bool RedrawRequested = false;
    // The Tandy condition (extension, mode bit 7, colour bit 7) that the current mode was decoded
    // with: a mode write that changes it decodes again even when bits 0-5 stay.
    bool DecodedTandy = false;

private:
    // Set while LoadObject reads the card's block: the card's own record then leaves the picture
    // to AfterLoad (read alone, it draws it at once).
    bool LoadingWholeCard = false;
    // The frame that the 6845's registers make, in scan lines: the whole frame, the displayed
    // lines at its top and the first line of the vertical sync.
    struct CrtcFrame {
        uint32_t lines;
        uint32_t displayed;
        uint32_t syncStart;
    };
    CrtcFrame ProgrammedFrame() const;
    // Whether the mode and colour registers select a Tandy mode.
    bool TandyCondition(uint32_t mode) const;
    // Page 0's mask outside the font-RAM window, for the current mode or for mode.
    uint32_t VideoAddressMask() const;
    uint32_t VideoAddressMask(int32_t mode) const;
    // Whether a loaded state's window mask is one the card shows in its loaded mode.
    bool WindowMaskAllowed(uint32_t mask, bool fontRam) const;
    // The 6845's 14-bit address counter (in words) where the beam is now.
    uint32_t RasterAddress() const;
    // The 6845's character clocks a second: mode bit 0 selects the 80-column clock, otherwise
    // half of it; a 6845 never programmed runs the BIOS's 80x25 frame at the 80-column clock.
    uint64_t CharacterRate() const;
    // The character clocks of a scan line: R0 + 1; the BIOS's line at the clock (114 or 57) for a
    // 6845 never programmed or an R0 never written.
    uint64_t LineChars() const;
    // The character clocks since the processor's clock began, at CharacterRate; false without a
    // processor clock, when the bus ticks time the frame alone.
    bool ProcessorCharacterClock(uint64_t* clock) const;
    // The beam's frame drawn last (FramePhaseOf), when DrawnFrameKnown; not saved: after a start
    // or a load the frame's first call is found from the call before it.
    uint64_t DrawnFrame = 0;
    bool DrawnFrameKnown = false;
    // Whether the 6845 has been programmed: its vertical total (R4), which no working frame
    // leaves at 0, is set. Until then the card draws and times the BIOS's frame of the mode.
    bool CrtcProgrammed() const;
    // The scan lines of a character row, R9 + 1; unprogrammed for a 6845 never programmed.
    int32_t RowLines(int32_t unprogrammed) const;
    // Whether the cursor shows on line rowLine of its row (from the top, 0) for the cursor start
    // and end lines last taken from the 6845.
    bool CursorLineLit(int32_t rowLine) const;
    // Whether the picture line lies in one of the rows that the 6845 displays (R6).
    bool RowDisplayed(int32_t line) const;
    // Start address of the displayed page in bytes.
    uint32_t StartAddress() const;
    // A picture line into row (the frame row past the left band); the cursor goes to the frame
    // at (left, top) of the picture.
    bool RenderTextLine(int32_t line, int32_t width, uint32_t* row, int32_t left, int32_t top);
    bool RenderGraphicsLine(int32_t line, int32_t width, uint32_t* row);
    void ApplyHalftone();
    // The cursor's blink phase for the blink counter: hidden every other 8 frames, or 16 with
    // cursor start bits 6-5 = 11.
    bool CursorOffPhase() const;
    // Characters with attribute bit 7 are in their hidden half of the blink.
    bool CharactersOffPhase() const { return (BlinkCounter & 16) != 0; }
    // Sets a frame geometry for a picture of the given width: the picture and its bands.
    bool SetPictureGeometry(int32_t pictureWidth, int32_t lines, int32_t rate);
};

}  // namespace emu
