// SPDX-License-Identifier: GPL-2.0-or-later
// Keyboard and pointer services of the Qt layer: the virtual key of a Qt key event, the
// pointer's display count, mouse capture and the pointer position.
#pragma once

#include "gui/keyboard.h"

class QKeyEvent;
class QWidget;

namespace gui::qt {

class QtWidget;

// The physical key of the event by its X keycode; a key event without one (the offscreen
// platform, synthetic events) is mapped by its Qt key instead, Shift, Ctrl and Alt as the left
// ones.
VirtualKey KeyOfEvent(const QKeyEvent& event);

// The pointer's display count, as the classic ShowCursor keeps it: each true adds one, each
// false takes one; below 0 the pointer is hidden over every window of the program. The new count.
int ShowPointer(bool show);
// The widget that holds the mouse, so that it gets every mouse event, outside it too (with
// negative coordinates); null lets it go.
void SetCapture(QtWidget* widget);
QWidget* GetCapture();
void ReleaseCapture();
// Moves the pointer to screen coordinates.
void SetPointerPos(int x, int y);

}  // namespace gui::qt
