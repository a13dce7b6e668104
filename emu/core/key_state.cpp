// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/key_state.h"

#include <algorithm>
#include <iterator>

#include "common/state_block.h"

namespace emu {

namespace {

// Tracks held keys as one flag per code together with a count of the set flags, so asking whether
// anything is held costs one comparison. SetKey changes both and then calls the listeners;
// ReleaseAll goes through it, so its releases are announced too. Init and VisitState write the
// flags directly and tell nobody. Init also empties the listener list, so listeners have to be
// added after it.
const common::NarrowString kBlockName("_KEYS");
const common::NarrowString kVersionName("VER");
constexpr uint8_t kVersion = 0;
constexpr int kGroups = 8;

common::NarrowString GroupName(int group) {
    common::NarrowString text;
    text.Format("L%.1ld", static_cast<int32_t>(group));
    return text;
}

}  // namespace

KeyState::KeyState() {
    name.Assign("_KEYB", -1);
}

KeyState::~KeyState() = default;

void KeyState::SetKey(uint8_t code, bool pressed) {
    if (code == kNoKey) {
        return;
    }
    if (pressed) {
        // A press of a key already down returns before the count, which keeps pressedCount_ equal
        // to the number of set flags.
        if (down_[code] != 0) {
            return;
        }
        ++pressedCount_;
    } else {
        if (down_[code] == 0) {
            return;
        }
        if (pressedCount_ > 0) {
            --pressedCount_;
        }
    }
    down_[code] = pressed ? 1 : 0;
    // Flag and count are already updated here, so a callback that asks IsKeyDown or AnyKeyDown
    // gets the new state.
    for (const ListenerEntry& entry : listeners_) {
        entry.callback(entry.context, code, pressed);
    }
}

bool KeyState::IsKeyDown(uint8_t code) {
    return down_[code] != 0;
}

bool KeyState::IsEitherKeyDown(uint8_t a, uint8_t b) {
    return down_[a] != 0 || down_[b] != 0;
}

bool KeyState::IsAnyKeyOf3Down(uint8_t a, uint8_t b, uint8_t c) {
    return down_[a] != 0 || down_[b] != 0 || down_[c] != 0;
}

bool KeyState::AnyKeyDown() {
    return pressedCount_ > 0;
}

bool KeyState::Init(int32_t* /*rate*/) {
    std::fill(std::begin(down_), std::end(down_), uint8_t{0});
    pressedCount_ = 0;
    listeners_.clear();
    return true;
}

void KeyState::Done() {
    listeners_.clear();
}

bool KeyState::AddListener(void* context, Listener callback) {
    for (const ListenerEntry& entry : listeners_) {
        if (entry.context == context && entry.callback == callback) {
            return true;
        }
    }
    listeners_.push_back({context, callback});
    return true;
}

void KeyState::RemoveListener(void* context, Listener callback) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->context == context && it->callback == callback) {
            // AddListener keeps pairs unique, so one erase is enough; returning at once avoids
            // using the iterator that erase invalidated.
            listeners_.erase(it);
            return;
        }
    }
}

void KeyState::ReleaseAll() {
    if (pressedCount_ < 1) {
        return;
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int code = 0; code < 256; ++code) {
        if (down_[code] != 0) {
            SetKey(static_cast<uint8_t>(code), false);
        }
    }
}

bool KeyState::VisitState(common::StateVisitor& s) {
    if (!s.Open(kBlockName) || !s.Expect(kVersion, kVersionName)) {
        return false;
    }
    // Loading rebuilds the count from the flags below, so it has to start from zero.
    if (s.Loading()) {
        pressedCount_ = 0;
    }
    for (int group = 0; group < kGroups; ++group) {
        uint32_t bits = 0;
        // Code n sits in group n / 32 at bit n % 32: code 65 is bit 1 of group 2, so alone it
        // makes that word 2.
        for (int j = 0; j < 32; ++j) {
            if (down_[group * 32 + j] != 0) {
                bits |= uint32_t{1} << j;
            }
        }
        if (!s(bits, GroupName(group))) {
            return false;
        }
        if (s.Saving()) {
            continue;
        }
        for (int j = 0; j < 32; ++j) {
            const int code = group * 32 + j;
            // FFh is no key: a state that holds it down would keep a key that SetKey can never
            // release, so its bit is not taken.
            const bool isDown = code != kNoKey && ((bits >> j) & 1) != 0;
            down_[code] = isDown ? 1 : 0;
            if (isDown) {
                ++pressedCount_;
            }
        }
    }
    return s.Close(kBlockName);
}

}  // namespace emu
