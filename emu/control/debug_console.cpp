// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/control/debug_console.h"

#include <algorithm>

#include "common/bitmap.h"
#include "common/key_codes.h"

namespace emu {

namespace {

// Turns function keys into debugger commands and paints the state panel over the console's frame.
// OnKey chooses a command and passes it through SendCommand to commandCallback; keys it does not
// claim go to TextConsole. DrawPanel refills panelLines from panelProvider, splits the lines into
// groups at the titles and stacks one box per group from the top row down, DrawBox reporting the
// rows it used so that the next box starts below. The centred flag is guarded by drawLock, while
// dirty is an atomic that MarkChanged sets to request a redraw.
constexpr uint8_t kF5 = 0x74;
constexpr uint8_t kF7 = 0x76;
constexpr uint8_t kF8 = 0x77;
constexpr uint8_t kF11 = 0x7A;
constexpr uint8_t kF12 = 0x7B;

// Code page 437 frame characters.
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;

// A null line counts as an ordinary line, not as a title.
bool IsTitle(const common::StringBase* line) {
    return line != nullptr && line->CharAt(0) == '~';
}

}  // namespace

bool DebugConsole::ShiftHeld() const {
    return keyDown[common::KeyCodes::kLeftShift] != 0 ||
           keyDown[common::KeyCodes::kRightShift] != 0;
}

bool DebugConsole::CtrlHeld() const {
    return keyDown[common::KeyCodes::kLeftCtrl] != 0 || keyDown[common::KeyCodes::kRightCtrl] != 0;
}

bool DebugConsole::AltHeld() const {
    return keyDown[common::KeyCodes::kLeftAlt] != 0 || keyDown[common::KeyCodes::kRightAlt] != 0;
}

// Calls commandCallback without a null test, so callers check it first. The string lives only for
// this call; a handler that needs the text later must copy it.
void DebugConsole::SendCommand(const char* text) {
    common::NarrowString line(text);
    commandCallback(commandContext, &line);
}

void DebugConsole::MarkChanged() {
    // The exchange lets only the change from clean to dirty reach the callback: further changes
    // made before dirty is cleared cause no second wake.
    if (!dirty.exchange(true) && redrawCallback != nullptr) {
        redrawCallback(redrawContext);
    }
}

void DebugConsole::SetCentred(bool on) {
    {
        // The inner scope releases the lock before MarkChanged, so the redraw callback does not
        // run with this guard held.
        common::LockGuard guard(&drawLock);
        centred = on;
    }
    MarkChanged();
}

bool DebugConsole::IsCentred() {
    common::LockGuard guard(&drawLock);
    return centred;
}

bool DebugConsole::OnKey(uint8_t key, bool down, bool wasDown, bool passThrough) {
    const bool handler = commandCallback != nullptr;
    if (passThrough) {
        // The machine owns the keyboard: only Ctrl+F12 acts, and F11 and F12 alone are kept from
        // the guest (the main window saves and loads states on them).
        if (key == kF12 && down && CtrlHeld() && handler) {
            SendCommand("BREAK");
            return false;
        }
        // Shift is not tested, so Shift+F11 also counts as F11 alone. The answer here is true,
        // while outside pass-through the same key answers false when a handler exists; read the
        // result together with passThrough.
        if ((key == kF11 || key == kF12) && down && !CtrlHeld() && !AltHeld()) {
            return true;
        }
        return TextConsole::OnKey(key, down, wasDown, true);
    }

    switch (key) {
        case kF5:
            // Only down is tested, not wasDown, so each repeated down event sends the command
            // again. The key is claimed even on release or without a handler.
            if (down && handler) {
                if (CtrlHeld()) {
                    SendCommand("GO");
                    MarkChanged();
                } else {
                    SendCommand("START");
                }
            }
            return true;
        case kF7:
            if (down && handler) {
                SendCommand("STEP");
            }
            return true;
        case kF8:
            if (down && handler) {
                SendCommand(ShiftHeld() ? "STEPOVEROVER" : "STEPOVER");
            }
            return true;
        case kF11:
            // Alone, it goes back to the main window (save state) when commands are handled.
            return !(down && !CtrlHeld() && !AltHeld() && handler);
        case kF12:
            if (down && CtrlHeld()) {
                if (handler) {
                    SendCommand("BREAK");
                }
                return true;
            }
            // Alone, it goes back to the main window (load state) when commands are handled.
            return !(down && !AltHeld() && handler);
        default:
            return TextConsole::OnKey(key, down, wasDown, false);
    }
}

void DebugConsole::BoxCell(common::FrameBuffer& frame, int column, int row, uint8_t ch,
                           int columns) {
    // Cells past the grid would lie outside the surface's rows.
    if (column < 0 || column >= columns) {
        return;
    }
    const uint32_t cell[2] = {kPanelBackground, kPanelForeground};
    DrawCell(frame, column, row, ch, cell);
}

int DebugConsole::DrawBox(common::FrameBuffer& frame, const common::StringBase& title, int first,
                          int last, int top, int available, int gridRows, int columns) {
    // The leading marker is not drawn, nor is a second one: "~CPU" gives length 3 from index 1,
    // "~~CPU" length 3 from index 2. A title of length 0 gives -1, which is raised to 0 below.
    int titleLength = title.Length() - 1;
    int titleStart = 1;
    if (title.CharAt(1) == '~') {
        titleLength -= 1;
        titleStart = 2;
    }
    if (titleLength < 1) {
        titleLength = 0;
    }
    const int lineCount = last - first + 1;
    int width = titleLength;
    for (int i = first; i <= last; ++i) {
        width = std::max(width, panelLines.Get(i)->Length());
    }
    // A title with no lines under it has first > last, so it draws nothing and uses no rows.
    if (lineCount <= 0 || width <= 0) {
        return 0;
    }
    // The 4 extra columns are two borders and two blanks. Width 20 in an 80-column grid gives 24
    // columns, left 56, right 79 and text in columns 58 to 77.
    const int boxColumns = std::min(width + 4, columns);
    const int innerWidth = boxColumns - 4;
    if (innerWidth <= 0) {
        return 0;
    }
    // A box too tall for the remaining rows loses its last lines but keeps its bottom border: 10
    // lines with 6 rows available show 4.
    const int boxRows = std::min(lineCount + 2, available);
    const int innerRows = boxRows - 2;
    if (innerRows <= 0) {
        return 0;
    }
    const int left = columns - boxColumns;
    const int right = left + boxColumns - 1;
    const int bottom = top + boxRows - 1;

    BoxCell(frame, left, top, kTopLeft, columns);
    BoxCell(frame, right, top, kTopRight, columns);
    BoxCell(frame, left, bottom, kBottomLeft, columns);
    BoxCell(frame, right, bottom, kBottomRight, columns);

    int edge = left + 1;
    if (titleLength > 0) {
        // A title wider than the box (a box narrowed to the grid) starts on the corner's
        // neighbour and is cut to the inner width.
        const int shown = std::min(titleLength, innerWidth);
        if (titleLength <= innerWidth) {
            BoxCell(frame, edge++, top, kHorizontal, columns);
        }
        for (int i = 0; i < shown; ++i) {
            BoxCell(frame, edge++, top, static_cast<uint8_t>(title.CharAt(titleStart + i)),
                    columns);
        }
    }
    // Continues from where the title ended, or draws the whole top edge when there is no title.
    for (; edge <= right - 1; ++edge) {
        BoxCell(frame, edge, top, kHorizontal, columns);
    }
    for (int x = left + 1; x <= right - 1; ++x) {
        BoxCell(frame, x, bottom, kHorizontal, columns);
    }

    for (int k = 0; k < innerRows; ++k) {
        const int row = top + 1 + k;
        BoxCell(frame, left, row, kVertical, columns);
        BoxCell(frame, left + 1, row, ' ', columns);
        BoxCell(frame, right - 1, row, ' ', columns);
        BoxCell(frame, right, row, kVertical, columns);
        const common::StringBase* line = panelLines.Get(first + k);
        const int length = line->Length();
        if (length == 0) {
            continue;
        }
        for (int i = 0; i < innerWidth; ++i) {
            // Short lines are padded with blanks so that the panel background reaches the right
            // border; long ones are cut at innerWidth.
            const uint8_t ch = i < length ? static_cast<uint8_t>(line->CharAt(i)) : ' ';
            BoxCell(frame, left + 2 + i, row, ch, columns);
        }
    }

    // Boxes from DrawPanel meet the row test: top is rows - remaining and the height is at most
    // remaining.
    if (left >= 0 && right < columns && bottom < gridRows) {
        const uint32_t black = kPanelForeground;
        common::FillSpan(frame, kCellWidth * left + kMargin, kCellWidth * right + 10,
                         kCellHeight * bottom + 18, &black);
    }
    return boxRows;
}

void DebugConsole::DrawPanel(common::FrameBuffer& frame, int rows, int columns,
                             const uint32_t* /*colours*/) {
    panelLines.Clear();
    common::FrameBuffer* picture = nullptr;
    if (panelProvider != nullptr) {
        panelProvider(panelContext, &panelLines, &picture);
    }
    const int count = panelLines.Count();
    // Without lines nothing is drawn, not even a picture that the provider handed back.
    if (count == 0) {
        return;
    }

    // Groups start at the first line and at every title line.
    int remaining = rows;
    int start = 0;
    while (start < count && remaining > 0) {
        // Starting one past start keeps a title in its own group and guarantees progress. Lines
        // "~A", "x", "~B", "y" form groups 0..1 and 2..3.
        int end = start + 1;
        while (end < count && !IsTitle(panelLines.Get(end))) {
            ++end;
        }
        const common::StringBase* head = panelLines.Get(start);
        const bool titled = IsTitle(head);
        const common::StringBase& title = titled ? *head : noTitle;
        const int first = titled ? start + 1 : start;
        // With 25 rows, a one-line box takes 3, leaving 22, so the next top is 25 - 22 = 3.
        remaining -=
            DrawBox(frame, title, first, end - 1, rows - remaining, remaining, rows, columns);
        start = end;
    }

    // Copied after the boxes, so the picture covers them where they overlap; its size is clipped
    // to the frame.
    if (picture != nullptr && picture->width > 0 && picture->height > 0 && picture->rows) {
        const int h = std::min(picture->height, frame.height);
        const int w = std::min(picture->width, frame.width);
        for (int y = 0; y < h; ++y) {
            std::copy_n(picture->rows[y], w, frame.rows[y]);
        }
    }
}

}  // namespace emu
