// SPDX-License-Identifier: GPL-2.0-or-later
// The host-input queue: the GUI thread appends 16-bit entries to one buffer while the run loop
// replays the other into the machine's key state and mouse at each frame end, then flips them.
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/host/video_renderer.h"

namespace emu {

namespace {

// F11 and F12 belong to the main window (save and load a state).
constexpr int kSaveStateKey = 0x7A;
constexpr int kLoadStateKey = 0x7B;
constexpr int kNoKey = 0xFF;
// Room for a mouse entry and its two data words before the overflow slot.
constexpr int32_t kMouseRoom = InputBuffer::kCapacity - 4;

}  // namespace

void EmulationControl::AppendInput(uint16_t entry) {
    if (!threadLive) {
        return;
    }
    common::LockGuard guard(&inputLock);
    InputBuffer& buffer = inputBuffer[inputIndex & 1];
    const int32_t last = InputBuffer::kCapacity - 1;
    if (buffer.count > last) {
        return;
    }
    if (buffer.count == last) {
        // Whatever was lost, the replay releases every key and resets the mouse.
        buffer.entries[last] = kOverflowEntry;
        buffer.count = InputBuffer::kCapacity;
        return;
    }
    buffer.entries[buffer.count++] = entry;
}

bool EmulationControl::PostKey(int key, bool pressed) {
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return true;
    }
    const bool known = key >= 0 && key < kNoKey;
    if (consoleMode) {
        return known ? console.KeyEvent(static_cast<uint8_t>(key), pressed, false) : true;
    }
    // The console's shortcuts see the key first; a key it takes reaches neither the guest nor
    // the main window.
    if (known && console.KeyEvent(static_cast<uint8_t>(key), pressed, true)) {
        return false;
    }
    if (known && key != kSaveStateKey && key != kLoadStateKey && running && !paused) {
        AppendInput(static_cast<uint16_t>((key << 8) + kKeyEntry + (pressed ? 1 : 0)));
    }
    return true;
}

bool EmulationControl::PostMouseEvent(int dx, int dy, int operation) {
    if (!threadLive || holdCount != 0 || consoleMode) {
        return true;
    }
    // The three words go into one buffer: the loop cannot flip the buffers between them.
    common::LockGuard guard(&inputLock);
    if (inputBuffer[inputIndex & 1].count <= kMouseRoom) {
        AppendInput(static_cast<uint16_t>((operation << 8) + kMouseEntry));
        AppendInput(static_cast<uint16_t>(dx));
        AppendInput(static_cast<uint16_t>(dy));
    } else {
        AppendInput(kControlEntry | kResetMouse);
    }
    return true;
}

void EmulationControl::PostInputReset(bool releaseKeys, bool resetMouse) {
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return;
    }
    AppendInput(static_cast<uint16_t>(kControlEntry | (releaseKeys ? kReleaseKeys : 0) |
                                      (resetMouse ? kResetMouse : 0)));
    if (releaseKeys) {
        console.ResetKeys(true);
    }
}

void EmulationControl::ReplayInput(InputBuffer* buffer, bool* keyReplayed) {
    if (buffer == nullptr) {
        return;
    }
    int32_t index = 0;
    while (buffer->count > 0 && index < InputBuffer::kCapacity) {
        const uint16_t entry = buffer->entries[index];
        int32_t next = index + 1;
        if (entry & kMouseEntry) {
            if (buffer->count <= 2) {
                // The data words are missing: a button change without movement.
                buffer->count = 1;
                mouseState.hostDx = 0;
                mouseState.hostDy = 0;
                mouseState.dx = 0.0;
                mouseState.dy = 0.0;
            } else {
                mouseState.hostDx = static_cast<int16_t>(buffer->entries[index + 1]);
                mouseState.hostDy = static_cast<int16_t>(buffer->entries[index + 2]);
                buffer->count -= 2;
                next = index + 3;
                if (screenRenderer == nullptr ||
                    !screenRenderer->MapPoint(mouseState.hostDx, mouseState.hostDy, &mouseState.dx,
                                              &mouseState.dy)) {
                    mouseState.dx = mouseState.hostDx;
                    mouseState.dy = mouseState.hostDy;
                }
            }
            const int operation = entry >> 8;
            switch (operation) {
                case 0:
                    mouseState.buttons |= 1;
                    break;
                case 1:
                    mouseState.buttons &= ~1u;
                    break;
                case 2:
                    mouseState.buttons |= 2;
                    break;
                case 3:
                    mouseState.buttons &= ~2u;
                    break;
                default:
                    break;
            }
            if (operation <= 4 && machine) {
                machine->ForwardMouse(&mouseState);
            }
        } else if (entry & kKeyEntry) {
            if (keyReplayed != nullptr) {
                *keyReplayed = true;
            }
            if (machine) {
                machine->ForwardKey(entry >> 8, (entry & 1) != 0);
            }
        } else if (entry & kControlEntry) {
            if ((entry & kReleaseKeys) && machine) {
                machine->ForwardKey(-1, false);
            }
            if (entry & kResetMouse) {
                mouseState = MouseEvent();
                if (machine) {
                    machine->ForwardMouse(&mouseState);
                }
            }
        }
        buffer->count -= 1;
        index = next;
    }
    buffer->count = 0;
}

void EmulationControl::ResetInputQueues() {
    common::LockGuard guard(&inputLock);
    for (InputBuffer& buffer : inputBuffer) {
        buffer.entries[0] = kOverflowEntry;
        buffer.count = 1;
    }
}

}  // namespace emu
