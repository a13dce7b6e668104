// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger console of an emulation controller: the text console with function-key shortcuts
// that send debugger commands (F5 "START", Ctrl+F5 "GO", F7 "STEP", F8 "STEPOVER",
// Shift+F8 "STEPOVEROVER", Ctrl+F12 "BREAK"), and a state panel that shows the paused machine's
// state in framed boxes against the right edge of the text grid.
#pragma once

#include <cstdint>

#include "common/lists.h"
#include "common/strings.h"
#include "common/text_console.h"

namespace common {
class FrameBuffer;
}

namespace emu {

class DebugConsole : public common::TextConsole {
public:
    // Fills the panel lines; a title line starts with "~". A picture handed back stays the
    // provider's and is copied to the top-left corner.
    using PanelProvider = void (*)(void* context, common::StringList* lines,
                                   common::FrameBuffer** picture);

    // Box cells: black on light grey.
    static constexpr uint32_t kPanelBackground = 0xFFE1E1E1u;
    static constexpr uint32_t kPanelForeground = 0xFF000000u;

    DebugConsole() = default;
    ~DebugConsole() override = default;

    // passThrough: the emulation screen is shown and the machine owns the keyboard.
    bool OnKey(uint8_t key, bool down, bool wasDown, bool passThrough) override;
    void DrawPanel(common::FrameBuffer& frame, int rows, int columns,
                   const uint32_t colours[2]) override;

    // Sets dirty and calls the change callback when the console was clean.
    void MarkChanged();
    // Banner mode: lines centred in the grid.
    void SetCentred(bool on);
    bool IsCentred();

    PanelProvider panelProvider = nullptr;
    void* panelContext = nullptr;
    // Rebuilt at every draw.
    common::StringList panelLines;
    common::NarrowString noTitle;

private:
    // Hands text to the command handler as if it had been typed.
    void SendCommand(const char* text);
    bool ShiftHeld() const;
    bool CtrlHeld() const;
    bool AltHeld() const;
    // Draws the box of panel lines first..last (inclusive) with its top at row top and at most
    // available rows of a grid of gridRows x columns; answers its height in rows (0 when
    // nothing was drawn).
    int DrawBox(common::FrameBuffer& frame, const common::StringBase& title, int first, int last,
                int top, int available, int gridRows, int columns);
    // One cell of a box, skipped outside the text grid.
    void BoxCell(common::FrameBuffer& frame, int column, int row, uint8_t ch, int columns);
};

}  // namespace emu
