// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's mouse service: host mouse input (and the keyboard's numeric-keypad mouse) reaches
// the emulated mouse devices through it. It passes every event to its listeners in the order in
// which they were added.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/emu_object.h"

namespace emu {

// One host mouse event: the buttons held after it and the relative movement.
struct MouseEvent {
    // Bit 0 left, bit 1 right.
    uint32_t buttons = 0;
    // Movement in guest-screen pixels; positive is right and down.
    double dx = 0.0;
    double dy = 0.0;
    // The same movement in host window pixels.
    int16_t hostDx = 0;
    int16_t hostDy = 0;
};

class MouseInterface {
public:
    virtual void SendEvent(const MouseEvent* event) = 0;

protected:
    ~MouseInterface() = default;
};

class Mouse : public MouseInterface, public EmuObject {
public:
    using Listener = void (*)(void* context, const MouseEvent* event);

    Mouse();
    ~Mouse() override;

    // Calls every listener with its context and the event.
    void SendEvent(const MouseEvent* event) override;
    // Empties the listener list: listeners add themselves in their own Init.
    bool Init(int32_t* rate) override;
    void Done() override;
    // "_MOUS" with "VER" 0; the listeners are not stored.
    bool VisitState(common::StateVisitor& s) override;

    // A pair already listed is not added again; always true.
    bool AddListener(void* context, Listener callback);
    void RemoveListener(void* context, Listener callback);

private:
    struct ListenerEntry {
        void* context = nullptr;
        Listener callback = nullptr;
    };

    std::vector<ListenerEntry> listeners_;
};

}  // namespace emu
