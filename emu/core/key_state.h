// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's view of the host keyboard: which of the 256 host key codes are held down, how many
// are held, and who is told when one changes. The emulation thread replays the queued host keys
// into it through the machine; the keyboard devices listen and turn the changes into scan codes.
// Code FFh means no key and is never held.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/emu_object.h"

namespace emu {

class KeyStateInterface {
public:
    virtual void SetKey(uint8_t code, bool pressed) = 0;
    virtual bool IsKeyDown(uint8_t code) = 0;
    virtual bool IsEitherKeyDown(uint8_t a, uint8_t b) = 0;
    virtual bool IsAnyKeyOf3Down(uint8_t a, uint8_t b, uint8_t c) = 0;
    virtual bool AnyKeyDown() = 0;

protected:
    ~KeyStateInterface() = default;
};

class KeyState : public KeyStateInterface, public EmuObject {
public:
    using Listener = void (*)(void* context, uint8_t code, bool pressed);

    static constexpr uint8_t kNoKey = 0xFF;

    KeyState();
    ~KeyState() override;

    // Records a change and tells every listener in order; a repeated press or a release of a key
    // that is up changes nothing and tells nobody.
    void SetKey(uint8_t code, bool pressed) override;
    bool IsKeyDown(uint8_t code) override;
    bool IsEitherKeyDown(uint8_t a, uint8_t b) override;
    bool IsAnyKeyOf3Down(uint8_t a, uint8_t b, uint8_t c) override;
    bool AnyKeyDown() override;

    // Clears every key and the listeners: keyboards register again in their own Init.
    bool Init(int32_t* rate) override;
    // Drops the listeners; the keys stay.
    void Done() override;
    // "_KEYS": the key flags as eight 32-bit groups; the listeners are not stored.
    bool VisitState(common::StateVisitor& s) override;

    // A pair already listed is not added again; always true.
    bool AddListener(void* context, Listener callback);
    void RemoveListener(void* context, Listener callback);
    // Releases every held key in ascending code order.
    void ReleaseAll();

    int32_t PressedCount() const { return pressedCount_; }

    // The host's time in milliseconds while the machine runs unpaced, when guest time runs at
    // another pace than the host's: the run loop stamps it at each frame end, and the keyboards
    // time their repeat by it, so that a key repeats only while the host still holds it.
    // Paced (or never stamped) there is none, and the repeat counts guest time.
    void SetHostTime(bool unpaced, int64_t ms) {
        hostTimed_ = unpaced;
        hostMs_ = ms;
    }
    bool HostTime(int64_t* ms) const {
        if (hostTimed_) {
            *ms = hostMs_;
        }
        return hostTimed_;
    }

private:
    struct ListenerEntry {
        void* context = nullptr;
        Listener callback = nullptr;
    };

    uint8_t down_[256] = {};
    int32_t pressedCount_ = 0;
    std::vector<ListenerEntry> listeners_;
    bool hostTimed_ = false;
    int64_t hostMs_ = 0;
};

}  // namespace emu
