// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_input.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include "gui/qt/qt_widget.h"

namespace gui::qt {
namespace {

// Translates Qt key events into virtual keys and drives the pointer's visibility, mouse capture
// and position through Qt's application-wide services. A key event goes by its native scan code
// when it has one, otherwise by its Qt key, with the keypad's table tried before the general one.
// Showing and hiding share this one count, which starts at 0, so the pointer starts out shown.
// Capture keeps no state here: Qt is asked for the current grabber each time.
int pointerCount = 0;

// One table row: a Qt key, the virtual key code it becomes and the extended flag handed on with
// it. The tables are searched from the top and the first match wins, so a second row for the same
// Qt key would have no effect.
struct QtKeyEntry {
    int key;
    uint8_t vk;
    bool extended;
};

// Qt keys of the keys outside the letters, digits and function keys.
constexpr QtKeyEntry kQtKeys[] = {
    {Qt::Key_Escape, 0x1B, false},
    {Qt::Key_Tab, 0x09, false},
    {Qt::Key_Backtab, 0x09, false},
    {Qt::Key_Backspace, 0x08, false},
    {Qt::Key_Return, 0x0D, false},
    {Qt::Key_Space, 0x20, false},
    {Qt::Key_Shift, kVkLeftShift, false},
    {Qt::Key_Control, kVkLeftControl, false},
    {Qt::Key_Alt, kVkLeftMenu, false},
    {Qt::Key_AltGr, kVkRightMenu, true},
    {Qt::Key_Meta, 0x5B, true},
    {Qt::Key_Super_L, 0x5B, true},
    {Qt::Key_Super_R, 0x5C, true},
    {Qt::Key_Menu, 0x5D, true},
    {Qt::Key_CapsLock, 0x14, false},
    {Qt::Key_NumLock, 0x90, false},
    {Qt::Key_ScrollLock, 0x91, false},
    {Qt::Key_Pause, 0x13, false},
    {Qt::Key_Print, 0x2C, false},
    {Qt::Key_Insert, 0x2D, true},
    {Qt::Key_Delete, 0x2E, true},
    {Qt::Key_Home, 0x24, true},
    {Qt::Key_End, 0x23, true},
    {Qt::Key_PageUp, 0x21, true},
    {Qt::Key_PageDown, 0x22, true},
    {Qt::Key_Left, 0x25, true},
    {Qt::Key_Up, 0x26, true},
    {Qt::Key_Right, 0x27, true},
    {Qt::Key_Down, 0x28, true},
    {Qt::Key_Minus, 0xBD, false},
    {Qt::Key_Equal, 0xBB, false},
    {Qt::Key_BracketLeft, 0xDB, false},
    {Qt::Key_BracketRight, 0xDD, false},
    {Qt::Key_Semicolon, 0xBA, false},
    {Qt::Key_Apostrophe, 0xDE, false},
    {Qt::Key_QuoteLeft, 0xC0, false},
    {Qt::Key_Backslash, 0xDC, false},
    {Qt::Key_Comma, 0xBC, false},
    {Qt::Key_Period, 0xBE, false},
    {Qt::Key_Slash, 0xBF, false},
};

// The keypad's keys by their Qt key.
constexpr QtKeyEntry kQtKeypadKeys[] = {
    {Qt::Key_Enter, 0x0D, true},  {Qt::Key_Slash, 0x6F, true},     {Qt::Key_Asterisk, 0x6A, false},
    {Qt::Key_Minus, 0x6D, false}, {Qt::Key_Plus, 0x6B, false},     {Qt::Key_Period, 0x6E, false},
    {Qt::Key_Comma, 0x6E, false}, {Qt::Key_Insert, 0x60, false},   {Qt::Key_End, 0x61, false},
    {Qt::Key_Down, 0x62, false},  {Qt::Key_PageDown, 0x63, false}, {Qt::Key_Left, 0x64, false},
    {Qt::Key_Clear, 0x65, false}, {Qt::Key_Right, 0x66, false},    {Qt::Key_Home, 0x67, false},
    {Qt::Key_Up, 0x68, false},    {Qt::Key_PageUp, 0x69, false},   {Qt::Key_Delete, 0x6E, false},
};

VirtualKey KeyOfQtKey(int key, bool keypad) {
    // A keypad key that the keypad table lacks falls through to the general mapping, so Key_Return
    // still gives 0x0D, there without the extended flag.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            // Key_7 gives 0x60 + 7 = 0x67, the code the table has for Key_Home, which is the same
            // key with Num Lock off.
            return VirtualKey{static_cast<uint8_t>(0x60 + key - Qt::Key_0), false};
        }
        for (const QtKeyEntry& entry : kQtKeypadKeys) {
            if (entry.key == key) {
                return VirtualKey{entry.vk, entry.extended};
            }
        }
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        // Qt's codes for these keys are their ASCII codes, and so are the virtual keys: Key_A is
        // 0x41 in both. The range test keeps the cast to a byte lossless.
        return VirtualKey{static_cast<uint8_t>(key), false};
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // Key_F5 gives 0x70 + 4 = 0x74, and the last one, Key_F24, 0x87.
        return VirtualKey{static_cast<uint8_t>(0x70 + key - Qt::Key_F1), false};
    }
    for (const QtKeyEntry& entry : kQtKeys) {
        if (entry.key == key) {
            return VirtualKey{entry.vk, entry.extended};
        }
    }
    return VirtualKey{};
}

}  // namespace

VirtualKey KeyOfEvent(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0) {
        return VirtualKeyFromX11(event.nativeScanCode());
    }
    return KeyOfQtKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}

int ShowPointer(bool show) {
    const int before = pointerCount;
    pointerCount += show ? 1 : -1;
    // Qt stacks override cursors, so only a step across 0 may touch the stack: 0 to -1 pushes the
    // blank cursor, -1 to 0 pops it. Going on from -1 to -2 pushes nothing, or a single pop would
    // no longer bring the pointer back.
    if (before >= 0 && pointerCount < 0) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    } else if (before < 0 && pointerCount >= 0) {
        QGuiApplication::restoreOverrideCursor();
    }
    return pointerCount;
}

void SetCapture(QtWidget* widget) {
    QWidget* window = widget != nullptr ? widget->ClientWidget() : nullptr;
    // A widget without a client widget is treated like null: the present capture ends instead of
    // staying with its old holder.
    if (window == nullptr) {
        ReleaseCapture();
        return;
    }
    window->grabMouse();
}

QWidget* GetCapture() {
    return QWidget::mouseGrabber();
}

void ReleaseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        // Whichever widget of the program holds the mouse is released, even one that SetCapture
        // did not choose.
        grabber->releaseMouse();
    }
}

void SetPointerPos(int x, int y) {
    QCursor::setPos(x, y);
}

}  // namespace gui::qt
