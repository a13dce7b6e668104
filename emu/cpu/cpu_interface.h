// SPDX-License-Identifier: GPL-2.0-or-later
// The processor as the rest of the emulator sees it. The framework (machine, memory map,
// interrupt system, event bus) reaches a processor device only through this interface.
#pragma once

#include <cstdint>

namespace emu {

class CpuInterface;

// A timed event counted in processor cycles. It may change the period and its data word;
// returning false drops the event.
using CpuTimerCallback = bool (*)(void* context, int32_t* period, uint64_t* data,
                                  CpuInterface* cpu);

class CpuInterface {
public:
    virtual ~CpuInterface() = default;

    // Tells the processor that the page descriptor of page (or of every page for -1) changed,
    // so that it can drop whatever it caches of it.
    virtual void ReservedNotify(int32_t page) = 0;
    // Makes the processor poll the interrupt system before its next instruction.
    virtual void RequestInterruptCheck() = 0;
    // The nominal clock frequency in Hz.
    virtual int32_t GetFrequency() = 0;
    // The clock rate in Hz that the processor runs at now.
    virtual int32_t GetClockRate() = 0;
    // Elapsed clock count in cycles of the nominal frequency (what RDTSC reads).
    virtual uint64_t GetClockTime() = 0;
    // Appends a timed event due every period cycles (0 counts as 1; a negative period makes
    // it due at once and then every |period| cycles).
    virtual bool AddTimer(int32_t period, CpuTimerCallback callback, void* context,
                          const char* name, uint64_t data) = 0;
    // Takes the first timed event with this callback and context out of the list; false when
    // there is none. The event bus replaces its own timer with it when its rate changes.
    virtual bool RemoveTimer(CpuTimerCallback callback, void* context);
};

inline bool CpuInterface::RemoveTimer(CpuTimerCallback /*callback*/, void* /*context*/) {
    return false;
}

}  // namespace emu
