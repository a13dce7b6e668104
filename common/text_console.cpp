// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/text_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bitmap.h"
#include "common/console_font.h"
#include "common/key_codes.h"

namespace common {

namespace {

// Keeps a scrolling text console with a one-line command editor and paints it into a pixel frame.
// Printed text collects in pendingLines under linesLock, and MarkDirty asks the owner for a
// redraw. Render then moves that text into lines, settles the scroll position and paints text,
// scroll bar and input line, glyph by glyph. Key presses go through KeyEvent to OnKey, which edits
// inputLine or adds to scrollDelta for the next Render to use up.
constexpr uint8_t kScrollTrackGlyph = 0xB0;  // light shade
constexpr uint8_t kPromptGlyph = '>';
constexpr int kInputAreaHeight = 24;

uint32_t LineColour(const ValueList<int64_t>::Entry& entry) {
    return static_cast<uint32_t>(entry.value);
}

// Ignores the top byte, so black counts as black whatever its alpha.
bool IsBlack(uint32_t colour) {
    return (colour & 0x00FFFFFFu) == 0;
}

}  // namespace

void FillSpan(FrameBuffer& frame, int x0, int x1, int y, const uint32_t* colour) {
    if (!frame.rows || y < 0 || y >= frame.height) {
        return;
    }
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    // A span wholly to the left or right must leave here, as the clamping below assumes that some
    // pixel is inside.
    if (x1 < 0 || x0 >= frame.width) {
        return;
    }
    uint32_t* row = frame.rows[y];
    // x1 is inclusive, hence the + 1 for the end pointer. In a frame 100 wide, -5..200 fills
    // pixels 0 to 99.
    std::fill(row + std::max(x0, 0), row + std::min(x1, frame.width - 1) + 1, *colour);
}

void FillRect(FrameBuffer& frame, int x0, int y0, int x1, int y1, const uint32_t* colour) {
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    // Clipping the row range here keeps a rectangle far larger than the frame from looping over
    // rows that do not exist.
    for (int y = std::max(y0, 0); y <= y1 && y < frame.height; ++y) {
        FillSpan(frame, x0, x1, y, colour);
    }
}

TextConsole::TextConsole() {
    // The table starts out as null pointers that DrawGlyph would follow, so it is filled before
    // anything can be drawn.
    BuildGlyphRows();
}

TextConsole::~TextConsole() = default;

void TextConsole::DrawPanel(FrameBuffer&, int, int, const uint32_t[2]) {}

// ---- Output ----

void TextConsole::MarkDirty() {
    // The atomic exchange lets just one of several threads see the change from clean to dirty, so
    // a burst of output causes one callback until Render clears the flag. The callback runs under
    // the caller's locks: linesLock from Print, both linesLock and drawLock from Clear, keysLock
    // from a key event.
    if (!dirty.exchange(true) && redrawCallback != nullptr) {
        redrawCallback(redrawContext);
    }
}

void TextConsole::AddText(const StringBase& text, uint32_t colour) {
    const int pending = pendingLines.Count();
    // A continuation keeps the colour of the line it extends and skips the limit and duplicate
    // tests. Once a flush has emptied the pending list, the text starts a new line even if the
    // last one was left open.
    if (pending > 0 && !lastLineClosed) {
        pendingLines.EntryAt(pending - 1)->name->AppendAny(text);
        return;
    }
    if (pending >= lineLimit) {
        // Drops the oldest pending lines to leave room for one more: with a limit of 3 and 3
        // pending, one goes. A limit of 0 or less drops them all, and the text is then discarded
        // below.
        pendingLines.Remove(0, pending - std::max(lineLimit - 1, 0));
    }
    if (lineLimit < 1) {
        return;
    }
    if (ignoreDuplicates) {
        const StringBase* last = nullptr;
        if (pendingLines.Count() > 0) {
            last = pendingLines.Get(pendingLines.Count() - 1);
            if (last != nullptr && last->CompareAny(text) == 0) {
                return;
            }
        } else {
            // With nothing pending, the newest line is a displayed one. The caller already holds
            // linesLock, so taking drawLock here keeps the lock order.
            LockGuard draw(&drawLock);
            last = lines.Get(lines.Count() - 1);
            if (last != nullptr && last->CompareAny(text) == 0) {
                return;
            }
        }
    }
    const int index = pendingLines.Add(text);
    pendingLines.EntryAt(index)->value = static_cast<int64_t>(colour);
}

void TextConsole::Print(const StringBase& text, const uint32_t* colour, bool endLine) {
    LockGuard guard(&linesLock);
    AddText(text, *colour);
    MarkDirty();
    // Set after AddText, which needs the value left by the previous call to decide whether to
    // continue that line.
    lastLineClosed = endLine;
}

void TextConsole::PrintString(const StringBase& text, bool endLine) {
    const uint32_t colour = kTextColour;
    Print(text, &colour, endLine);
}

void TextConsole::PrintUnknownCommand(const char* command) {
    NarrowString line("Unknown command: ");
    line.Append(command);
    PrintString(line, true);
}

void TextConsole::PrintLines(const ListBase& list) {
    // Held over the whole list, so output from other threads cannot land between its lines.
    LockGuard guard(&linesLock);
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        if (const StringBase* text = list.Get(i)) {
            AddText(*text, kTextColour);
        }
    }
    MarkDirty();
}

void TextConsole::Clear() {
    LockGuard guardLines(&linesLock);
    LockGuard guardDraw(&drawLock);
    lines.Clear();
    pendingLines.Clear();
    // The next text must start a new line, since the one it might have continued is gone.
    lastLineClosed = true;
    MarkDirty();
}

void TextConsole::FlushPending() {
    LockGuard guard(&linesLock);
    const int pending = pendingLines.Count();
    if (pending == 0) {
        return;
    }
    const int displayed = lines.Count();
    // The new lines alone fill the limit, so no old line can stay. Otherwise just the excess goes:
    // with a limit of 10000, 9990 displayed and 20 pending, the 10 oldest are removed.
    if (pending >= lineLimit) {
        lines.Clear();
    } else if (displayed + pending > lineLimit) {
        lines.Remove(0, displayed + pending - lineLimit);
    }
    for (int i = 0; i < pending; ++i) {
        const auto* entry = pendingLines.EntryAt(i);
        const int index = lines.Add(*entry->name);
        lines.EntryAt(index)->value = entry->value;
    }
    pendingLines.Clear();
    // New output brings the view back to the end and cancels any scrolling not yet drawn.
    topLine = -1;
    scrollDelta = 0;
}

// ---- Keys ----

bool TextConsole::KeyEvent(uint8_t key, bool down, bool passive) {
    LockGuard guard(&keysLock);
    const bool wasDown = keyDown[key] != 0;
    // Recorded before OnKey runs, as OnKey reads Shift and Ctrl from this table. It is also
    // recorded when passive, so the table stays right while the console is off screen.
    keyDown[key] = down ? 1 : 0;
    if (wasDown || down) {
        return OnKey(key, down, wasDown, passive);
    }
    return true;
}

void TextConsole::ResetKeys(bool reset) {
    LockGuard guard(&keysLock);
    if (reset) {
        std::memset(keyDown, 0, sizeof keyDown);
    }
}

bool TextConsole::SelectedRange(int* start, int* length) const {
    const int lineLength = inputLine.Length();
    if (selection == 0 || lineLength == 0) {
        return false;
    }
    // With the cursor at 5, a selection of -3 gives start 2 and length 3. The clamps in both
    // branches keep the range inside the line.
    if (selection < 0) {
        *start = std::max(0, cursor + selection);
        *length = cursor - *start;
    } else {
        *start = cursor;
        *length = std::min(selection, lineLength - cursor);
    }
    return *length > 0;
}

void TextConsole::DeleteSelection() {
    int start = cursor;
    int length = 0;
    if (SelectedRange(&start, &length)) {
        inputLine.Erase(start, length);
    }
    selection = 0;
    // start is still the old cursor when nothing was selected, so the clamp also covers a line
    // that is now shorter than the cursor.
    cursor = std::min(start, inputLine.Length());
}

void TextConsole::MoveCursor(int target, bool shift) {
    if (target != cursor) {
        // The end away from the cursor, cursor + selection, stays fixed while Shift is held. Going
        // from 5 to 4 gives selection 1, then to 3 gives 2, both still ending at 5. It must be
        // computed before cursor changes.
        selection = shift ? selection + cursor - target : 0;
        cursor = target;
    } else if (!shift) {
        // Left at the start or Right at the end moves nothing but still drops the selection.
        selection = 0;
    }
}

bool TextConsole::OnKey(uint8_t key, bool down, bool, bool passive) {
    if (passive) {
        return false;
    }
    if (!down) {
        return true;
    }
    const bool shift = keyDown[KeyCodes::kLeftShift] || keyDown[KeyCodes::kRightShift];
    const bool ctrl = keyDown[KeyCodes::kLeftCtrl] || keyDown[KeyCodes::kRightCtrl];
    const int length = inputLine.Length();
    switch (key) {
        case KeyCodes::kBackspace:
        case KeyCodes::kDelete: {
            if (length == 0) {
                break;
            }
            if (selection != 0) {
                DeleteSelection();
                break;
            }
            int start = cursor;
            // With the cursor at 3 in "abcd", Backspace removes "c" and leaves the cursor at 2,
            // while Delete removes "d" and leaves it at 3.
            if (key == KeyCodes::kBackspace && cursor > 0) {
                start = cursor - 1;
                inputLine.Erase(start, 1);
            } else if (key == KeyCodes::kDelete && cursor < length) {
                inputLine.Erase(cursor, 1);
            }
            selection = 0;
            cursor = std::min(start, inputLine.Length());
            break;
        }
        case KeyCodes::kEnter:
        case KeyCodes::kPadEnter:
            if (commandCallback != nullptr) {
                // The callback gets the input line itself and may change it, so the length is read
                // again below instead of using the earlier value.
                commandCallback(commandContext, &inputLine);
            } else {
                PrintUnknownCommand(inputLine.CStr());
            }
            cursor = inputLine.Length();
            // Selects the whole line: after "help" the cursor is 4 and the selection -4, so the
            // next typed character replaces the command.
            selection = -cursor;
            break;
        case KeyCodes::kEscape:
            inputLine.Clear();
            cursor = 0;
            selection = 0;
            break;
        case KeyCodes::kPageUp:
            // Key presses add up until Render clamps the result, so overshooting by lineLimit
            // simply lands on the first line.
            scrollDelta -= ctrl ? lineLimit : visibleLines;
            break;
        case KeyCodes::kPageDown:
            // Not the mirror of Ctrl+Page Up: it also adds a page.
            scrollDelta += ctrl ? lineLimit + visibleLines : visibleLines;
            break;
        case KeyCodes::kUp:
            scrollDelta -= 1;
            break;
        case KeyCodes::kDown:
            scrollDelta += 1;
            break;
        case KeyCodes::kHome:
            MoveCursor(0, shift);
            break;
        case KeyCodes::kEnd:
        case KeyCodes::kPadEnd:
            MoveCursor(length, shift);
            break;
        case KeyCodes::kLeft:
            MoveCursor(std::max(cursor - 1, 0), shift);
            break;
        case KeyCodes::kRight:
            MoveCursor(std::min(cursor + 1, length), shift);
            break;
        default: {
            char ch = 0;
            // Keys that give no character are consumed without a redraw.
            if (!inputShown || !inputEditable || !KeyCodes::VkToChar(key, &ch)) {
                return true;
            }
            // Removes the selection first, which also moves the cursor to where the new character
            // belongs.
            DeleteSelection();
            inputLine.InsertChar(ch, cursor);
            cursor += 1;
            break;
        }
    }
    MarkDirty();
    return true;
}

// ---- Drawing ----

void TextConsole::BuildGlyphRows() {
    for (int b = 0; b < 256; ++b) {
        for (int k = 0; k < 8; ++k) {
            // Stores addresses, not colours, so DrawGlyph recolours the whole table by setting two
            // fields. Bit 7 is the leftmost pixel: 81h has foreground at both ends.
            glyphRows[b][k] = (b >> (7 - k)) & 1 ? &foregroundCell : &backgroundCell;
        }
    }
}

void TextConsole::DrawGlyph(FrameBuffer& frame, int x, int y, uint8_t ch,
                            const uint32_t colours[2]) {
    backgroundCell = colours[0];
    foregroundCell = colours[1];
    // Over black the frame has been cleared already: spaces and empty rows are skipped.
    const bool black = IsBlack(backgroundCell);
    if ((black && ch == ' ') || !frame.rows) {
        return;
    }
    // Clipped on every side, so a frame narrower than a glyph is safe too.
    const int first = std::max(0, -x);
    // At x = 96 in a frame 100 wide, end is 4 and the right half of the glyph is cut off.
    const int end = std::min(8, frame.width - x);
    if (first >= end) {
        return;
    }
    const uint8_t* glyph = ConsoleFont + ch * kConsoleGlyphHeight;
    const int rowStart = std::max(0, -y);
    const int rowEnd = std::min(kConsoleGlyphHeight, frame.height - y);
    for (int r = rowStart; r < rowEnd; ++r) {
        const uint8_t bits = glyph[r];
        if (black && bits == 0) {
            continue;
        }
        const uint32_t* const* pattern = glyphRows[bits];
        uint32_t* row = frame.rows[y + r];
        // The whole width is visible, so the eight pixels are written without a loop.
        if (first == 0 && end == 8) {
            uint32_t* out = row + x;
            out[0] = *pattern[0];
            out[1] = *pattern[1];
            out[2] = *pattern[2];
            out[3] = *pattern[3];
            out[4] = *pattern[4];
            out[5] = *pattern[5];
            out[6] = *pattern[6];
            out[7] = *pattern[7];
        } else {
            for (int k = first; k < end; ++k) {
                row[x + k] = *pattern[k];
            }
        }
    }
}

void TextConsole::DrawText(FrameBuffer& frame, int x, int y, const char* text, int length,
                           int maxLength, const uint32_t colours[2]) {
    // A negative maxLength draws nothing, which DrawInputLine relies on for a selection beyond the
    // visible part.
    const int count = std::min(length, maxLength);
    for (int i = 0; i < count; ++i) {
        DrawGlyph(frame, x + kCellWidth * i, y, static_cast<uint8_t>(text[i]), colours);
    }
}

void TextConsole::DrawCell(FrameBuffer& frame, int column, int row, uint8_t ch,
                           const uint32_t colours[2]) {
    DrawGlyph(frame, kCellWidth * column + kMargin, kCellHeight * row + kMargin, ch, colours);
}

bool TextConsole::Render(FrameBuffer& frame) {
    const int w = frame.width;
    const int h = frame.height;
    if (w < 1 || h < 1) {
        return false;
    }
    // Cleared before the flush: text that arrives later sets it again and asks for another redraw,
    // where clearing it afterwards could lose that request.
    dirty = false;
    // Must come before drawLock is taken, because it takes linesLock, which is first in the lock
    // order.
    FlushPending();
    LockGuard guard(&drawLock);

    const uint32_t black = kBlack;
    // DrawGlyph skips blank parts over black, so old pixels would show through without this fill.
    frame.Fill(&black, -1);

    const int textHeight = inputShown ? h - kInputAreaHeight : h;
    // A 640 by 400 frame with the input line shown gives (376 - 6) / 16 = 23 rows and 634 / 8 = 79
    // columns.
    rows = (textHeight - 2 * kMargin) / kCellHeight;
    columns = (w - 2 * kMargin) / kCellWidth;
    visibleLines = 0;

    const int n = lines.Count();
    if (n > 0) {
        visibleLines = rows;
        const bool scrollBar = n > rows;
        if (scrollBar) {
            // Keeps the text clear of the bar, which starts at w - 11. A width of 640 now gives 77
            // columns.
            columns = (w - 17) / kCellWidth;
        }
        // With 100 lines and 23 rows the end view starts at 77, and one Page Up makes that 54.
        int top = topLine < 0 || showsEnd_ ? n - rows : topLine;
        top += scrollDelta;
        scrollDelta = 0;
        if (top + rows > n) {
            top = n - rows;
        }
        // Comes after the clamp to the end, which gives a negative top when there are fewer lines
        // than rows.
        if (top < 0) {
            top = 0;
        }
        topLine = top;
        showsEnd_ = top + rows >= n;
        int blockOffset = 0;
        if (n < rows) {
            visibleLines = n;
            if (centred) {
                blockOffset = (rows - n) / 2;
            }
        }
        const uint32_t track[2] = {kBlack, kScrollTrackColour};
        for (int i = 0; i < visibleLines; ++i) {
            const auto* entry = lines.EntryAt(top + i);
            if (entry == nullptr) {
                break;
            }
            const char* text = entry->name->CStr();
            const int length = static_cast<int>(std::strlen(text));
            const int y = kCellHeight * (i + blockOffset) + kMargin;
            int x = kMargin;
            // Longer lines start at the margin and are cut at the right.
            if (centred && length < columns) {
                x = kCellWidth * ((columns - length) / 2) + kMargin;
            }
            const uint32_t colours[2] = {kBlack, LineColour(*entry)};
            DrawText(frame, x, y, text, length, columns, colours);
            if (scrollBar) {
                DrawGlyph(frame, w - 11, y, kScrollTrackGlyph, track);
            }
        }
        if (scrollBar) {
            // Maps line numbers to pixels. With 100 lines, 23 rows and top 77, span is 367 and the
            // thumb runs from 286 to 370, the last pixel row of the text.
            const double span = kCellHeight * visibleLines - 1;
            const int y1 = static_cast<int>(std::floor(double(top) / n * span + 0.5)) + kMargin;
            const int y2 =
                static_cast<int>(std::floor(double(top + visibleLines) / n * span + 0.5)) + kMargin;
            const uint32_t thumb = kMarkColour;
            FillRect(frame, w - 11, y1, w - 3, y2, &thumb);
        }
    }

    // In a frame too low for it, the input line is left out.
    if (inputShown && kCellHeight * rows + 28 < h) {
        const int separatorY = kCellHeight * rows + 8;
        const uint32_t mark = kMarkColour;
        FillSpan(frame, kMargin, w - kMargin, separatorY, &mark);
        DrawInputLine(frame, kCellHeight * rows + 1 + (h - separatorY) / 2);
    }

    if (rows > 0 && columns > 0) {
        const uint32_t panel[2] = {kBlack, kTextColour};
        DrawPanel(frame, rows, columns, panel);
    }
    return true;
}

void TextConsole::DrawInputLine(FrameBuffer& frame, int yInput) {
    const uint32_t text[2] = {kBlack, kTextColour};
    DrawGlyph(frame, kMargin, yInput, kPromptGlyph, text);

    const uint32_t mark = kMarkColour;
    // The text starts at 11, the margin plus the cell of the prompt. The cursor is a bar two
    // pixels high just under its cell.
    const int cursorX = kCellWidth * cursor + 11;
    FillRect(frame, cursorX, yInput + 16, cursorX + 7, yInput + 17, &mark);

    // No horizontal scrolling: what does not fit is not shown.
    const int fits = (frame.width - 2 * kMargin) / kCellWidth - 1;
    const char* line = inputLine.CStr();
    DrawText(frame, 11, yInput, line, inputLine.Length(), fits, text);

    int start = 0;
    int length = 0;
    if (SelectedRange(&start, &length)) {
        // Draws the selected part again over the plain text with the colours swapped. Its
        // background is not black, so selected spaces are painted too.
        const uint32_t selected[2] = {kTextColour, kBlack};
        DrawText(frame, kCellWidth * start + 11, yInput, line + start, length, fits - start,
                 selected);
    }
}

}  // namespace common
