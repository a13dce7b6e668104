// SPDX-License-Identifier: GPL-2.0-or-later
// A machine started as the emulation control starts it, and its event bus ticked by hand.
#pragma once

#include <cstdint>

#include "emu/core/event_bus.h"
#include "emu/core/machine.h"

namespace test_support {

// Starts machine at *rate (which the start may raise) with the bus's names registered, so that
// its saved states name their events and a load reconnects them.
inline bool StartNamed(emu::Machine& machine, int32_t* rate) {
    machine.bus->SetNameRegistration(true);
    const bool started = machine.Start(rate);
    machine.bus->SetNameRegistration(false);
    return started;
}

// Ticks the machine's event bus count times.
inline void TickBus(emu::Machine& machine, int count) {
    for (int i = 0; i < count; ++i) {
        machine.TickEventBus();
    }
}

// Starts a machine without a processor at a 22050 Hz bus, its names registered, at the rate the
// start settled on, and ticks the bus once: the first tick after a rate change only starts the
// count of the entries added before.
inline bool StartNamedAndTick(emu::Machine& machine) {
    int32_t rate = 22050;
    const bool started = StartNamed(machine, &rate);
    machine.SetSoundRate(rate, nullptr);
    machine.TickEventBus();
    return started;
}

}  // namespace test_support
