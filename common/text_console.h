// SPDX-License-Identifier: GPL-2.0-or-later
// The graphical text console: a scrolling list of coloured output lines with a line limit, a
// one-line command editor, a table of pressed keys, and a renderer that draws it all with the
// built-in 8x16 font into a 32-bit FrameBuffer.
//
// Output may come from any thread: it is appended to a pending list that the GUI thread moves
// into the displayed lines at its next render. Keys, drawing and the input line belong to the GUI
// thread. Locks are always taken in the order keysLock, linesLock, drawLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/lists.h"
#include "common/strings.h"
#include "common/thread.h"

namespace common {

class FrameBuffer;

// Pixels x0..x1 of row y (ends in either order), clipped to the frame.
void FillSpan(FrameBuffer& frame, int x0, int x1, int y, const uint32_t* colour);
// The inclusive rectangle (corners in either order), clipped to the frame.
void FillRect(FrameBuffer& frame, int x0, int y0, int x1, int y1, const uint32_t* colour);

class TextConsole {
public:
    using CommandCallback = void (*)(void* context, NarrowString* line);
    using RedrawCallback = void (*)(void* context);

    static constexpr int kDefaultLineLimit = 10000;
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 16;
    static constexpr int kMargin = 3;

    static constexpr uint32_t kBlack = 0xFF000000u;
    // Default line colour, prompt and input text.
    static constexpr uint32_t kTextColour = 0xFFC8C8C8u;
    static constexpr uint32_t kScrollTrackColour = 0xFF969696u;
    // Scroll-bar thumb, separator above the input line, cursor.
    static constexpr uint32_t kMarkColour = 0xFFAAAAAAu;

    TextConsole();
    // The glyph rows point into the console itself, so it is never copied or moved.
    TextConsole(const TextConsole&) = delete;
    TextConsole& operator=(const TextConsole&) = delete;

    // The line editor, called by KeyEvent under keysLock with the key already recorded. With
    // passive set (the console is not on screen) it does nothing and returns false; otherwise it
    // consumes every key and acts on key presses.
    virtual bool OnKey(uint8_t key, bool down, bool wasDown, bool passive);
    // Drawn last in Render, over the text; colours are background, foreground. Nothing here.
    virtual void DrawPanel(FrameBuffer& frame, int rows, int columns, const uint32_t colours[2]);
    virtual ~TextConsole();

    // ---- Output, from any thread ----
    // Adds text in a colour; with endLine clear the next text is appended to this line while it
    // is still pending.
    void Print(const StringBase& text, const uint32_t* colour, bool endLine);
    void PrintString(const StringBase& text, bool endLine);
    // The line "Unknown command: " and the command, in the default colour. The command is
    // appended, not formatted: a line typed or pasted into the console may be a megabyte or
    // more, which the formatter refuses.
    void PrintUnknownCommand(const char* command);
    // Adds every string of the list in the default colour.
    void PrintLines(const ListBase& list);
    // Removes every line.
    void Clear();

    // ---- Keys, on the GUI thread ----
    // Records the key and hands it to OnKey; true when the console consumed it. The release of a
    // key that was not down is consumed without reaching OnKey.
    bool KeyEvent(uint8_t key, bool down, bool passive);
    // With reset set, marks every key as up.
    void ResetKeys(bool reset);

    // ---- Drawing, on the GUI thread ----
    // Draws the console into the frame; false (and still dirty) for an empty frame.
    bool Render(FrameBuffer& frame);
    void BuildGlyphRows();
    // One glyph with its top-left pixel at (x, y); clipped to the frame.
    void DrawGlyph(FrameBuffer& frame, int x, int y, uint8_t ch, const uint32_t colours[2]);
    // min(length, maxLength) glyphs from (x, y), 8 pixels apart.
    void DrawText(FrameBuffer& frame, int x, int y, const char* text, int length, int maxLength,
                  const uint32_t colours[2]);
    // One glyph in grid cell (column, row).
    void DrawCell(FrameBuffer& frame, int column, int row, uint8_t ch, const uint32_t colours[2]);
    // Moves the pending lines into the displayed lines and shows the newest.
    void FlushPending();

    CommandCallback commandCallback = nullptr;
    void* commandContext = nullptr;
    RedrawCallback redrawCallback = nullptr;
    void* redrawContext = nullptr;
    // Entries: {line text, colour in the low 32 bits}; oldest first.
    ValueList<int64_t> lines;
    ValueList<int64_t> pendingLines;
    // The most lines kept, pending and displayed together.
    int32_t lineLimit = kDefaultLineLimit;
    // First displayed line shown; -1 shows the end.
    int32_t topLine = 0;
    // Lines to scroll at the next render; negative towards older lines.
    int32_t scrollDelta = 1;
    int32_t visibleLines = 0;
    // The text grid of the last render.
    int32_t columns = 0;
    int32_t rows = 0;
    // Set by output from any thread, cleared by Render on the GUI thread.
    std::atomic<bool> dirty{true};
    bool lastLineClosed = true;
    // Lines are centred in the grid; the owner changes it under drawLock.
    bool centred = false;
    RecursiveLock drawLock;
    RecursiveLock linesLock;
    RecursiveLock keysLock;
    NarrowString inputLine;
    int32_t cursor = 0;
    // Signed length of the selection from the cursor: negative to its left, positive to its right.
    int32_t selection = 0;
    bool inputShown = true;
    bool inputEditable = true;
    // The colours in use by the glyph drawing; glyphRows points at them.
    uint32_t backgroundCell = kBlack;
    uint32_t foregroundCell = kBlack;
    // [b][k]: foregroundCell when bit 7-k of b is set, else backgroundCell.
    const uint32_t* glyphRows[256][8] = {};
    // 1 = the key with that program key code is down.
    uint8_t keyDown[256] = {};
    // A line equal to the last line is dropped.
    bool ignoreDuplicates = false;

private:
    // Sets dirty; calls the redraw callback when the console turns from clean to dirty.
    void MarkDirty();
    // Adds one text under linesLock: appended to an open pending line, or a new pending line.
    void AddText(const StringBase& text, uint32_t colour);
    // The selected range of the input line; false when it is empty.
    bool SelectedRange(int* start, int* length) const;
    // Deletes the selected text, puts the cursor at its start and clears the selection.
    void DeleteSelection();
    // Moves the cursor for Home, End, Left and Right and adjusts the selection.
    void MoveCursor(int target, bool shift);
    void DrawInputLine(FrameBuffer& frame, int yInput);

    // The last render showed the newest line: the next one shows the end again whatever the
    // number of rows, so a resized view keeps following the output.
    bool showsEnd_ = false;
};

}  // namespace common
