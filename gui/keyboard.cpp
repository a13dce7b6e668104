// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/keyboard.h"

#include <array>

#include "common/key_codes.h"
#include "gui/widget.h"

namespace gui {
namespace {

// Turns X keycodes into virtual keys and key events into calls of a widget's OnKey. The rows below
// are unfolded into a 256-entry lookup table at compile time, which VirtualKeyFromX11 reads by
// keycode. DeliverKey takes the resulting key, writes it to the shared table of held keys and then
// reports it, choosing the codes for Shift, Ctrl and Alt from that table and not from the event
// alone.
struct KeyEntry {
    uint8_t keycode;
    uint8_t vk;
    bool extended;
};

// X keycodes of a PC keyboard (evdev + 8) and the virtual keys of a US layout.
constexpr KeyEntry kKeys[] = {
    {9, 0x1B, false},  // Esc
    {10, '1', false},
    {11, '2', false},
    {12, '3', false},
    {13, '4', false},
    {14, '5', false},
    {15, '6', false},
    {16, '7', false},
    {17, '8', false},
    {18, '9', false},
    {19, '0', false},
    {20, 0xBD, false},  // -
    {21, 0xBB, false},  // =
    {22, 0x08, false},  // Backspace
    {23, 0x09, false},  // Tab
    {24, 'Q', false},
    {25, 'W', false},
    {26, 'E', false},
    {27, 'R', false},
    {28, 'T', false},
    {29, 'Y', false},
    {30, 'U', false},
    {31, 'I', false},
    {32, 'O', false},
    {33, 'P', false},
    {34, 0xDB, false},  // [
    {35, 0xDD, false},  // ]
    {36, 0x0D, false},  // Enter
    {37, kVkLeftControl, false},
    {38, 'A', false},
    {39, 'S', false},
    {40, 'D', false},
    {41, 'F', false},
    {42, 'G', false},
    {43, 'H', false},
    {44, 'J', false},
    {45, 'K', false},
    {46, 'L', false},
    {47, 0xBA, false},  // ;
    {48, 0xDE, false},  // '
    {49, 0xC0, false},  // `
    {50, kVkLeftShift, false},
    {51, 0xDC, false},  // backslash
    {52, 'Z', false},
    {53, 'X', false},
    {54, 'C', false},
    {55, 'V', false},
    {56, 'B', false},
    {57, 'N', false},
    {58, 'M', false},
    {59, 0xBC, false},  // ,
    {60, 0xBE, false},  // .
    {61, 0xBF, false},  // /
    {62, kVkRightShift, false},
    {63, 0x6A, false},  // keypad *
    {64, kVkLeftMenu, false},
    {65, 0x20, false},  // Space
    {66, 0x14, false},  // Caps Lock
    {67, 0x70, false},
    {68, 0x71, false},
    {69, 0x72, false},
    {70, 0x73, false},
    {71, 0x74, false},
    {72, 0x75, false},
    {73, 0x76, false},
    {74, 0x77, false},
    {75, 0x78, false},
    {76, 0x79, false},  // F1 to F10
    {77, 0x90, false},  // Num Lock
    {78, 0x91, false},  // Scroll Lock
    {79, 0x67, false},
    {80, 0x68, false},
    {81, 0x69, false},  // keypad 7 8 9
    {82, 0x6D, false},  // keypad -
    {83, 0x64, false},
    {84, 0x65, false},
    {85, 0x66, false},  // keypad 4 5 6
    {86, 0x6B, false},  // keypad +
    {87, 0x61, false},
    {88, 0x62, false},
    {89, 0x63, false},  // keypad 1 2 3
    {90, 0x60, false},  // keypad 0
    {91, 0x6E, false},  // keypad .
    {94, 0xE2, false},  // the key beside left Shift
    {95, 0x7A, false},
    {96, 0x7B, false},  // F11, F12
    {104, 0x0D, true},  // keypad Enter
    {105, kVkRightControl, true},
    {106, 0x6F, true},   // keypad /
    {107, 0x2C, false},  // Print Screen
    {108, kVkRightMenu, true},
    {110, 0x24, true},
    {111, 0x26, true},
    {112, 0x21, true},  // Home, Up, Page Up
    {113, 0x25, true},
    {114, 0x27, true},  // Left, Right
    {115, 0x23, true},
    {116, 0x28, true},
    {117, 0x22, true},  // End, Down, Page Down
    {118, 0x2D, true},
    {119, 0x2E, true},   // Insert, Delete
    {127, 0x13, false},  // Pause
    {133, 0x5B, true},
    {134, 0x5C, true},
    {135, 0x5D, true},  // Windows keys, Menu
};

// Keycodes that no row names keep the default VirtualKey with vk 0. If two rows had the same
// keycode, the later one would win.
constexpr std::array<VirtualKey, 256> BuildX11Table() {
    std::array<VirtualKey, 256> table{};
    for (const KeyEntry& entry : kKeys) {
        table[entry.keycode] = VirtualKey{entry.vk, entry.extended};
    }
    return table;
}

constexpr std::array<VirtualKey, 256> kX11Table = BuildX11Table();

// Works as a range test because the six side keys are consecutive, 0xA0 to 0xA5. Each left side is
// even and its right side is the next odd number, which Set and DeliverKey rely on.
bool IsModifierSide(uint8_t vk) {
    return vk >= kVkLeftShift && vk <= kVkRightMenu;
}

KeyTable hostKeys;

}  // namespace

VirtualKey VirtualKeyFromX11(uint32_t keycode) {
    return keycode < kX11Table.size() ? kX11Table[keycode] : VirtualKey{};
}

void KeyTable::Set(uint8_t vk, bool down) {
    down_[vk] = down;
    if (IsModifierSide(vk)) {
        // Clearing the lowest bit gives the left side of the pair: 0xA3 (right Ctrl) becomes 0xA2.
        const uint8_t left = static_cast<uint8_t>(vk & ~1u);
        // For 0xA2 the offset is 2 / 2 = 1, so the generic key is 0x11, Ctrl. It is worked out
        // from both sides, so releasing one side leaves it down while the other is held.
        down_[kVkShift + (left - kVkLeftShift) / 2] = down_[left] || down_[left + 1];
    }
}

void KeyTable::Clear() {
    for (bool& down : down_) {
        down = false;
    }
}

KeyTable& HostKeys() {
    return hostKeys;
}

bool DeliverKey(Widget& widget, VirtualKey key, bool pressed) {
    // Recorded before the widget is told, so a handler that asks the table sees the new state, and
    // the loop below finds this side matching.
    hostKeys.Set(key.vk, pressed);
    if (!IsModifierSide(key.vk)) {
        // The flag separates keys that share a number: both Enter keys have vk 0x0D, and only the
        // keypad one carries it.
        const uint32_t code = (key.extended ? common::KeyCodes::kExtendedFlag : 0) | key.vk;
        return widget.OnKey(common::KeyCodes::VkToKey(code), pressed);
    }
    // The key message names only Shift, Ctrl or Alt; each side whose state matches is told.
    const uint8_t left = static_cast<uint8_t>(key.vk & ~1u);
    const uint32_t generic = kVkShift + (left - kVkLeftShift) / 2u;
    bool reported = false;
    bool handled = true;
    for (int side = 0; side < 2; ++side) {
        // Pressing right Shift while left Shift is held reports both sides as pressed. Releasing
        // it then reports only the right side, since the left is still down.
        if (hostKeys.IsDown(static_cast<uint8_t>(left + side)) != pressed) {
            continue;
        }
        // The flag marks the right side here, whatever key.extended says: right Shift has no
        // extended flag in kKeys but is still reported with it.
        const uint32_t code = (side == 1 ? common::KeyCodes::kExtendedFlag : 0) | generic;
        // OnKey stands before the && so that the second side is told even when the first report
        // was not handled.
        handled = widget.OnKey(common::KeyCodes::VkToKey(code), pressed) && handled;
        reported = true;
    }
    return reported && handled;
}

}  // namespace gui
