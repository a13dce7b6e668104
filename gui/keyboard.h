// SPDX-License-Identifier: GPL-2.0-or-later
// Keys as the window layer delivers them: the virtual key of each physical key of a US
// keyboard, the table of keys held down (what the program asks when it needs to know whether a
// key is down), and the rule that turns a key event into the program key codes that a widget's
// key handler receives, telling left and right Shift, Ctrl and Alt apart.
#pragma once

#include <cstdint>

namespace gui {

class Widget;

// A Windows virtual-key number with the extended-key flag of its key message.
struct VirtualKey {
    uint8_t vk = 0;
    bool extended = false;
};

inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkMenu = 0x12;
inline constexpr uint8_t kVkLeftShift = 0xA0;
inline constexpr uint8_t kVkRightShift = 0xA1;
inline constexpr uint8_t kVkLeftControl = 0xA2;
inline constexpr uint8_t kVkRightControl = 0xA3;
inline constexpr uint8_t kVkLeftMenu = 0xA4;
inline constexpr uint8_t kVkRightMenu = 0xA5;

// The key at an X keycode (the Linux input code + 8), whatever the keyboard layout; the
// modifiers give their side's own key (kVkLeftShift ... kVkRightMenu) and the keypad digits
// their number keys whatever Num Lock is. vk 0 for a keycode without a key here.
VirtualKey VirtualKeyFromX11(uint32_t keycode);

// Whether each virtual key is down. The generic Shift, Ctrl and Alt keys are down while either
// side is.
class KeyTable {
public:
    bool IsDown(uint8_t vk) const { return down_[vk]; }
    // Records the key; a side of a modifier also sets its generic key.
    void Set(uint8_t vk, bool down);
    void Clear();

private:
    bool down_[256] = {};
};

// The process's table, kept by the window layer on the GUI thread.
KeyTable& HostKeys();

// Records the key in the host key table and gives it to the widget's OnKey as program key codes:
// a key its code (KeyCodes::VkToKey of the key with its extended flag; FFh, still delivered, for
// a key without one); a side of a modifier the codes of each side whose state matches the event
// (pressed: the sides down; released: the sides up), left first. Whether it was handled: every
// report answered true, and at least one was made.
bool DeliverKey(Widget& widget, VirtualKey key, bool pressed);

}  // namespace gui
