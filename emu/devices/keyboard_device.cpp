// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/keyboard_device.h"

#include "common/key_codes.h"
#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/key_state.h"

namespace emu {

namespace {

namespace Keys = common::KeyCodes;

const common::NarrowString kBlockName("_KEYBD");
constexpr uint8_t kVersion = 0;
// Ticks per second, handed to AddPeriodic; the repeat delay below counts in these ticks of 20 ms.
constexpr int32_t kTickRate = 50;
// Ticks between a direction key's press and its first repeat.
constexpr int32_t kRepeatDelay = 5;
// One movement step in pixels.
constexpr int32_t kStep = 10;

constexpr int kTextNumpadUsage = 96;
constexpr int kTextDefault = 97;
constexpr int kTextAsMouse = 98;

// The keypad direction keys, with their digit, and their movement in steps.
struct PadStep {
    uint32_t key;
    int32_t x;
    int32_t y;
};
// Positive y is down, as in MouseEvent, so keypad 1 is (-1, 1) and moves the pointer left and
// down. Keypad 5 has no row because HostKey treats it as a button.
constexpr PadStep kPadSteps[] = {
    {Keys::kPadEnd, -1, 1},      // 1
    {Keys::kPadDown, 0, 1},      // 2
    {Keys::kPadPageDown, 1, 1},  // 3
    {Keys::kPadLeft, -1, 0},     // 4
    {Keys::kPadRight, 1, 0},     // 6
    {Keys::kPadHome, -1, -1},    // 7
    {Keys::kPadUp, 0, -1},       // 8
    {Keys::kPadPageUp, 1, -1},   // 9
};

// The movement of a keypad direction key in steps; false for the other keys.
bool Direction(uint32_t key, int32_t* x, int32_t* y) {
    // Without a match x and y stay as they were, so callers set them to zero first.
    for (const PadStep& step : kPadSteps) {
        if (step.key == key) {
            *x = step.x;
            *y = step.y;
            return true;
        }
    }
    return false;
}

}  // namespace

KeyboardDevice::KeyboardDevice() {
    name.Assign("Keyboard", -1);
    id.Assign("KEYB", -1);
}

KeyboardDevice::~KeyboardDevice() = default;

// A derived keyboard overrides this to pass the key on to its guest hardware.
void KeyboardDevice::KeyEvent(uint32_t /*key*/, bool /*pressed*/) {}

bool KeyboardDevice::EnableNumpadMouse(bool available) {
    // Init reads the flag once to decide whether the tick is added, so a change in mid-run would
    // leave flag and tick out of step.
    if (running) {
        return false;
    }
    numpadMouseAvailable = available;
    return true;
}

bool KeyboardDevice::HostTimeMs(int64_t* ms) const {
    // The cast gives null both for no key state and for one of another class. In either case the
    // answer is false and *ms is not written.
    const auto* keys = dynamic_cast<const KeyState*>(keyState);
    return keys != nullptr && keys->HostTime(ms);
}

// This must name the same keys that HostKey keeps from the guest; a key added to one belongs in
// the other too. The movement itself is not needed here.
bool KeyboardDevice::MovesNumpadMouse(uint32_t key) const {
    int32_t x = 0;
    int32_t y = 0;
    return NumpadMode != 0 &&
           (Direction(key, &x, &y) || key == Keys::kPadClear || key == Keys::kPadEnter);
}

void KeyboardDevice::OnHostKey(void* device, uint8_t key, bool pressed) {
    // The cast from void* adjusts nothing, so the listener must be registered with the
    // KeyboardDevice pointer itself.
    static_cast<KeyboardDevice*>(device)->HostKey(key, pressed);
}

void KeyboardDevice::HostKey(uint32_t key, bool pressed) {
    if (NumpadMode == 0) {
        // Forgets a direction key that was held when the mode was switched off. Otherwise it would
        // start to repeat by itself once the mode is chosen again.
        heldNumpadKey = kNoKey;
        KeyEvent(key, pressed);
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (Direction(key, &x, &y)) {
        if (!pressed) {
            // Only the release of the repeating key stops the repeat: press 4, press 6, release 4,
            // and 6 goes on moving the mouse.
            if (heldNumpadKey == key) {
                heldNumpadKey = kNoKey;
            }
            // The guest sees the release although it never saw the press.
            KeyEvent(key, false);
            return;
        }
        // A new key starts the full delay. A further press report of the key already held moves
        // the mouse once more but leaves the countdown alone.
        if (heldNumpadKey != key) {
            heldNumpadKey = key;
            numpadDelay = kRepeatDelay;
        }
        SendMove(x, y);
        return;
    }
    uint32_t button = 0;
    if (key == Keys::kPadClear) {  // keypad 5
        button = 0x01;
    } else if (key == Keys::kPadEnter) {
        button = 0x02;
    } else {
        KeyEvent(key, pressed);
        return;
    }
    // Each key changes its own bit only: with 5 held (01h), pressing Enter gives 03h, and
    // releasing 5 then leaves 02h. The event goes out with no movement, since SendMove zeroes it
    // after each use.
    numpadEvent.buttons = pressed ? numpadEvent.buttons | button : numpadEvent.buttons & ~button;
    SendEvent();
}

// The buttons in numpadEvent are left as they are, so a direction key pressed while keypad 5 is
// held drags. The movement is cleared after sending so that the next button event does not repeat
// it.
void KeyboardDevice::SendMove(int32_t stepX, int32_t stepY) {
    numpadEvent.dx = stepX * kStep;
    numpadEvent.dy = stepY * kStep;
    numpadEvent.hostDx = static_cast<int16_t>(stepX * kStep);
    numpadEvent.hostDy = static_cast<int16_t>(stepY * kStep);
    SendEvent();
    numpadEvent.dx = 0.0;
    numpadEvent.dy = 0.0;
    numpadEvent.hostDx = 0;
    numpadEvent.hostDy = 0;
}

void KeyboardDevice::SendEvent() {
    if (mouse != nullptr) {
        mouse->SendEvent(&numpadEvent);
    }
}

bool KeyboardDevice::OnNumpadMouseTick(EmuObject* owner, uint64_t* /*callCount*/,
                                       uint64_t* /*data*/) {
    auto* self = static_cast<KeyboardDevice*>(owner);
    if (self->NumpadMode == 0 || self->heldNumpadKey == kNoKey) {
        return true;
    }
    // A press sets the delay to 5: four ticks count it down to 1 and return, and the fifth reaches
    // 0 and moves. From then on the first test fails and every tick moves 10 pixels, or 500 a
    // second.
    if (self->numpadDelay > 0 && --self->numpadDelay != 0) {
        return true;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (Direction(self->heldNumpadKey, &x, &y)) {
        self->SendMove(x, y);
    }
    return true;
}

bool KeyboardDevice::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (!enabledOnly && node != nullptr) {
        if (common::ValueRef* value = node->AddValue(common::NarrowString("NumpadMode"))) {
            value->Bind(&NumpadMode);
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool KeyboardDevice::CheckSettings(bool enabledOnly) {
    // The children are checked before the mode is judged, so that a bad mode does not keep them
    // from being checked.
    const bool children = CompositeObject::CheckSettings(enabledOnly);
    const uint32_t highest = numpadMouseAvailable ? 1 : 0;
    // The cast turns a negative mode into a large number, so one comparison catches both ends: -1
    // becomes FFFFFFFFh and is reset to 0.
    if (static_cast<uint32_t>(NumpadMode) > highest) {
        NumpadMode = 0;
        return false;
    }
    return children;
}

bool KeyboardDevice::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // No button or held key carries over from the previous run.
    numpadEvent = MouseEvent{};
    heldNumpadKey = kNoKey;
    numpadDelay = 0;
    // The key state is the machine's concrete service behind the interface.
    if (auto* keys = dynamic_cast<KeyState*>(keyState)) {
        // The listener is needed without the numpad mouse as well, because ordinary keys reach
        // KeyEvent through it.
        keys->AddListener(this, &KeyboardDevice::OnHostKey);
    }
    if (!numpadMouseAvailable) {
        return true;
    }
    // The tick is added when the numpad mouse is offered, not only when it is chosen, so a later
    // choice in the menu works without another Init. Without a bus the start fails.
    return bus != nullptr && bus->AddPeriodic(kTickRate, &KeyboardDevice::OnNumpadMouseTick, this,
                                              "NumpadMouse", 0, false);
}

void KeyboardDevice::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuInput || !numpadMouseAvailable) {
        return;
    }
    common::ObjectNode* submenu = menu->AddItemById(kTextNumpadUsage);
    if (submenu == nullptr) {
        return;
    }
    // The menu option takes an unsigned variable while the setting is signed; the two values
    // offered, 0 and 1, read the same either way.
    auto* mode = reinterpret_cast<uint32_t*>(&NumpadMode);
    submenu->AddU32OptionById(kTextDefault, mode, 0, nullptr, 0);
    submenu->AddSeparator();
    submenu->AddU32OptionById(kTextAsMouse, mode, 1, nullptr, 0);
}

bool KeyboardDevice::VisitState(common::StateVisitor& s) {
    return Device::VisitState(s) && s.VersionBlock(kBlockName, kVersion);
}

}  // namespace emu
