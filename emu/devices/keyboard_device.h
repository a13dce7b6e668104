// SPDX-License-Identifier: GPL-2.0-or-later
// The base of keyboard devices. It listens to the machine's host key state and passes every key
// change meant for the guest to KeyEvent. With the numpad mouse chosen (NumpadMode 1) the keypad
// moves the machine's mouse instead: the direction keys move it by 10 pixels, keypad 5 is the
// left button and keypad Enter the right one; a held direction key repeats after five ticks of
// 20 ms and then on every tick.
#pragma once

#include <cstdint>

#include "emu/core/device.h"
#include "emu/devices/mouse.h"

namespace emu {

class KeyboardDevice : public Device {
public:
    // The main window's Input menu.
    static constexpr int kMenuInput = 5;
    // No key held.
    static constexpr uint32_t kNoKey = 0xFF;

    KeyboardDevice();
    ~KeyboardDevice() override;

    // With enabledOnly false: "NumpadMode" (signed 32 bits); then the children.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // A NumpadMode other than 0, or 1 where the numpad mouse is offered, is repaired to 0 and
    // reported as false.
    bool CheckSettings(bool enabledOnly) override;
    // Registers with the key state and, where the numpad mouse is offered, adds its 50 Hz tick.
    bool Init(int32_t* rate) override;
    // Kind 5: the "Numpad Usage" submenu where the numpad mouse is offered.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The device state, then "_KEYBD" with "VER" 0; the numpad mouse is not stored.
    bool VisitState(common::StateVisitor& s) override;

    // Every key press and release meant for the guest; the base ignores them.
    virtual void KeyEvent(uint32_t key, bool pressed);

    // Offers the numpad mouse; refused while running.
    bool EnableNumpadMouse(bool available);

    // The key state's listener.
    static void OnHostKey(void* device, uint8_t key, bool pressed);
    // The "NumpadMouse" tick; keeps running.
    static bool OnNumpadMouseTick(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    // Ticks still to wait before the held direction key repeats.
    int32_t numpadDelay = 0;
    // Setting: 0 the keypad is a keypad, 1 it moves the mouse.
    int32_t NumpadMode = 0;
    bool numpadMouseAvailable = false;
    // The event the numpad mouse sends; its buttons persist from event to event.
    MouseEvent numpadEvent;
    // The direction key that repeats.
    uint32_t heldNumpadKey = kNoKey;

protected:
    // The host's time in milliseconds while the machine runs unpaced (KeyState::HostTime).
    bool HostTimeMs(int64_t* ms) const;
    // Whether the key moves the numpad mouse or presses one of its buttons: with the numpad
    // mouse chosen the guest never sees such a key held.
    bool MovesNumpadMouse(uint32_t key) const;

private:
    void HostKey(uint32_t key, bool pressed);
    // Sends the movement of a keypad direction key.
    void SendMove(int32_t stepX, int32_t stepY);
    void SendEvent();
};

}  // namespace emu
