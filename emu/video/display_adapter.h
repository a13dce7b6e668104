// SPDX-License-Identifier: GPL-2.0-or-later
// The base of the video adapters. An adapter is itself page 0 of its video memory and may add one
// further page device. It keeps the picture size and the description of the current mode, paces
// rendering with a render event (four calls per frame on the event bus; the per-line events on
// the bus or on a processor timer exist for adapters that need them) and draws the picture scan
// line by scan line into the renderer's rows, keeping the renderer's changed-line table: only
// lines not yet rendered since the last invalidation are drawn, and a frame is committed only
// when a drawn line reported a change.
//
// The adapter reads its render mode and aspect index through two references; a video selector
// points them at its own settings, so that all adapters of one selector share one pair.
//
// Sources: display_adapter.cpp (frames and render events), display_adapter_font.cpp (fonts,
// pixel expanders, mode query, byte access), display_adapter_state.cpp (settings, menu, state).
#pragma once

#include <cstdint>

#include "common/stream.h"
#include "emu/video/video_memory.h"

namespace emu {

class CpuInterface;

// Packed pixels to host pixels through a palette: exactly pixels entries of dst are written;
// with msbFirst the first pixel of a byte is in its highest bits.
void ExpandPixels1Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst);
void ExpandPixels2Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst);
void ExpandPixels4Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst);

class DisplayAdapter : public VideoMemoryDevice {
public:
    // Values of RenderMode.
    static constexpr int32_t kFrameRendering = 0;
    static constexpr int32_t kScanlineRendering = 1;
    // Events of SetFrameGeometry: four bus calls per frame, one bus call per line, one
    // processor-timer call per line.
    static constexpr int32_t kFrameEvent = 0;
    static constexpr int32_t kBusLineEvent = 1;
    static constexpr int32_t kCpuLineEvent = 2;
    static constexpr int32_t kAspectCount = 6;
    // The largest picture that a saved state may ask for: no more lines than the renderer's
    // changed-line table holds, and no wider than twice the widest adapter mode (1600 pixels of
    // the SVGA chips' VBE modes), so that a bad file cannot make the renderer allocate more than
    // 32 MB.
    static constexpr int32_t kMaxScreenHeight = 2048;
    static constexpr int32_t kMaxScreenWidth = 4096;
    // More scan lines per frame than any CRT controller counts (the 6845 at most 128 rows of 32
    // lines and 31 more, the VGA 2048 doubled); a saved state with more is refused.
    static constexpr int32_t kMaxFrameLines = 8192;

    DisplayAdapter();
    ~DisplayAdapter() override;

    // ---- Device ----
    // Own RenderMode and AspectIndex when the references point at them (not with enabledOnly).
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Own RenderMode above 1 becomes 1, own AspectIndex outside 0..5 becomes 0; false then.
    bool CheckSettings(bool enabledOnly) override;
    // Kind 3: the render-mode and aspect entries that the adapter owns.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The video memory, the frame state and the mode fields reset, the named render events
    // registered. The renderer must be attached before.
    bool Init(int32_t* rate) override;
    void Done() override;
    // After a re-application of resources: WindowBase follows the window, the frame is redrawn.
    bool Notify(uint32_t flags) override;
    // The video memory's blocks, then "_VIDD".
    bool VisitState(common::StateVisitor& s) override;

    // ---- What every adapter implements ----
    // line from 0 at the top; width is ScreenWidth when the line is to be drawn into row, else 0
    // with a null row (a call that only advances the adapter's per-line state). flag is set only
    // for the full redraw after a state load. Answers whether the line's pixels changed.
    virtual bool RenderScanline(int32_t line, int32_t x, int32_t width, uint32_t* row,
                                uint8_t flag);
    // Brings the renderer to ScreenWidth x ScreenHeight; answers whether that resized it.
    virtual bool PrepareFrame();
    // Each of the four frame-event calls, phase 0 to 3; phase 0 renders.
    virtual void OnFramePhase(int32_t phase, int32_t phaseCount);
    // The phase of the frame-event call with the bus's count callCount (from 0): the count's low
    // two bits.
    virtual int32_t FramePhaseOf(uint64_t callCount);
    // The emulated BIOS's byte access to the window; addresses outside MemorySize write nothing
    // and read FFFFFFFFh.
    virtual void WriteVideoByte(uint32_t address, uint8_t value);
    virtual uint32_t ReadVideoByte(uint32_t address, uint8_t flag);
    // The emulated BIOS's run access: the bytes [address, address + length) of the window as one
    // run of the card's memory that plain reads and writes stand for, or null where the card
    // maps them otherwise or the run wraps or leaves MemorySize (the byte access then does it).
    // The caller invalidates the frame after writing through it. Null here.
    virtual uint8_t* PlainVideoBytes(uint32_t address, uint32_t length);
    // The current mode; answers whether the adapter is running. prefix: a mode-family text or
    // null.
    virtual bool GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight,
                              int32_t* columns, int32_t* rows, int32_t* colours,
                              const char** prefix);
    virtual bool IsTextMode();

    // ---- Pages ----
    // The window of page 0 (the adapter) or page 1 (a child device made on first use); not
    // while running.
    bool SetPageWindow(int32_t page, int32_t positionKb, int32_t sizeKb, bool windowEnabled,
                       bool standalone);
    bool SetPageSize(int32_t page, int32_t sizeKb, uint32_t mask);
    // Adds device (a new VideoMemoryDevice for null) as page 1; 1, or -1 when running, when page
    // 1 exists or when it cannot be added.
    int32_t AddPage(VideoMemoryDevice* device, const char* pageName, const char* pageId);

    // ---- Frames ----
    // The picture size and the render event. lines or rate below 0 keep the current value; a
    // new line count or rate schedules a new event of the given kind (the old one drops itself
    // at its next call).
    bool SetFrameGeometry(int32_t screenWidth, int32_t screenHeight, int32_t lines, int32_t rate,
                          int32_t mode);
    // One pass over the picture: the lines not rendered since the last invalidation are drawn.
    bool RenderFrame();
    // A pass outside the render events (after a state load); full redraws every line. No commit.
    bool RedrawFrame(bool full);
    // Asks for every line to be rendered again.
    void InvalidateFrame();

    // ---- Fonts ----
    // The first FontMaxSize bytes (when limited); false for fewer than FontMinSize.
    bool LoadFontData(const void* data, int32_t size);
    bool LoadFontFromStream(common::Stream* stream);

    // ---- Render events (bus and processor-timer callbacks; the context is the adapter) ----
    static bool OnFrameEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnLineEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnCpuLineEvent(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu);

    // The display aspect of aspect index 0 on a host screen of the given size.
    static float NativeAspectFor(int screenWidth, int screenHeight);
    // The aspect that index gives (NativeAspect for 0 and unknown indices).
    float AspectFor(int32_t index) const;

    // Settings of an adapter that no selector holds.
    int32_t RenderMode = kScanlineRendering;
    int32_t AspectIndex = 0;
    VideoMemoryDevice* Pages[2] = {this, nullptr};
    // Index of the displayed page, -1 for none.
    int32_t CurrentPage = -1;
    uint8_t* CurrentPageMemory = nullptr;
    bool DisplayEnabled = false;
    // The mode description; -1 where not set.
    int32_t VideoMode = -1;
    bool GraphicsMode = false;
    int32_t TextColumns = -1;
    int32_t TextRows = -1;
    // Bytes of one character column in video memory (2 in text modes).
    int32_t ColumnSize = -1;
    // Bytes per character row in text modes, per scan line in graphics modes.
    int32_t RowSize = -1;
    int32_t CharWidth = -1;
    int32_t CharHeight = -1;
    int32_t BitsPerPixel = -1;
    // Bytes per scan line in graphics modes, 0 in text modes.
    int32_t LineSize = -1;
    // The settings in force: the own ones or a video selector's.
    int32_t* RenderModeRef = &RenderMode;
    int32_t* AspectIndexRef = &AspectIndex;
    // -1 until the first render event is scheduled after Init.
    int32_t RenderEventState = -1;
    // Scan lines per frame, including those below the picture.
    int32_t FrameLines = 0;
    int32_t FrameRate = 0;
    // Serial of the render event in force; every event carries it as its data.
    uint64_t RenderEventId = 0;
    // The kind (kFrameEvent ...) of the event that SetFrameGeometry scheduled last; -1 when not
    // known (before the first, and after a state load brought the event in force).
    int32_t RenderEventMode = -1;
    // Line counter of the per-line events.
    int32_t CurrentLine = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    // Width over height, handed to the renderer with each committed frame.
    float Aspect = 0.0f;
    float NativeAspect = 0.0f;
    // The character generator, indexed by code x CharHeight + row.
    common::MemoryStream FontData;
    // Size limits of fonts in bytes; -1 for none.
    int32_t FontMinSize = -1;
    int32_t FontMaxSize = -1;

private:
    // The render-event data of the entry is stale: its scheduler drops it.
    bool IsStale(uint64_t data) const { return data != RenderEventId; }
    // The width-0 calls for the lines below the picture.
    void RenderLinesBelowPicture();
    // One call of a per-line event.
    void StepLineEvent();
    // A loaded font size that the adapter cannot take.
    bool FontSizeAllowed(int64_t size) const;
    // The bytes a font load takes of `size` offered, with FontData sized for them; -1 where the
    // font is refused.
    int32_t SizeFontFor(int32_t size);
};

}  // namespace emu
