// SPDX-License-Identifier: GPL-2.0-or-later
// The processor as the rest of the emulator sees it. The machine keeps its processors as a list
// of these, the run loops drive a processor only through it, devices use it for timing, interrupt
// checks and the frequency, and the debugger for slices, the current address and disassembly.
// CpuDevice is the one implementation; processor classes override the device's operations.
//
// Units: a cycle is one processor clock; a clock unit is one cycle at the nominal frequency, or
// one nanosecond while the processor runs in max-speed mode.
#pragma once

#include <array>
#include <cstdint>

namespace common {
class NarrowString;
}

namespace emu {

class CpuInterface;

// A timed event counted in processor cycles. It may change the period (in clock units; 0 or less
// counts as 1) and its data word; returning false drops the event.
using CpuTimerCallback = bool (*)(void* context, int32_t* period, uint64_t* data,
                                  CpuInterface* cpu);

// The debugger's columns of one disassembled instruction; null entries are skipped.
using DisasmTexts = std::array<common::NarrowString*, 7>;
using DisasmValues = std::array<int32_t*, 8>;

class CpuInterface {
public:
    virtual ~CpuInterface() = default;

    // Cold-start state: NMI off, interrupt check requested, then the processor's registers.
    virtual void PowerOnRegisters() = 0;
    // 0 = unknown architecture, 1 = x86 (the emulated BIOS reads registers only then).
    virtual int32_t GetArchitecture() { return 0; }
    // Warm reset; cycle counters and timed events stay.
    virtual void Reset() = 0;
    // Runs about budget cycles of instructions; answers the cycles used.
    virtual int32_t Execute(int32_t budget) = 0;
    // Makes a running Execute return after the current instruction; answers GetLinearPc.
    virtual uint32_t EndTimeSlice() = 0;
    // Abandons the instruction in progress so that it runs again later.
    virtual bool AbortInstruction() = 0;
    // Linear address of the current instruction.
    virtual uint32_t GetLinearPc() = 0;
    // The page descriptor of page (or of every page for -1) changed. No processor acts on it.
    virtual void ReservedNotify(int32_t page) = 0;
    // Run when the memory map changed, before the memory fast-path values are reloaded.
    virtual void OnMemoryRemap() = 0;
    // Cycles executed so far, exact inside a running slice.
    virtual uint64_t GetCycleCount() = 0;
    // The physical address mask (A20 gate).
    virtual uint32_t GetAddressMask() = 0;
    virtual void SetAddressMask(uint32_t mask) = 0;
    // Polls the interrupt system before the next instruction.
    virtual void RequestInterruptCheck() = 0;
    // Accepts no hardware interrupt for at least instructions instructions.
    virtual void DelayInterrupts(int32_t instructions) = 0;
    // Nominal frequency in Hz.
    virtual int32_t GetFrequency() = 0;
    // False for a negative frequency; else restarts the cycle and clock counters.
    virtual bool SetFrequency(int32_t hz) = 0;
    // Cycles per second of real time, the divisor of clock units in max-speed mode.
    virtual int32_t GetCycleRate() = 0;
    // Changes the cycle rate without a jump of the clock time; rescales the timed events.
    virtual void SetCycleRate(int32_t rate) = 0;
    // Clock units per second.
    virtual int32_t GetClockRate() = 0;
    // Elapsed time in clock units (what RDTSC reads).
    virtual uint64_t GetClockTime() = 0;
    virtual bool GetNmi() = 0;
    virtual bool SetNmi(bool on) = 0;
    // Answers 0; nothing calls it.
    virtual int32_t ReservedQuery(uint32_t a, uint32_t b, uint32_t c) = 0;
    // Whether GetLoadStats means anything.
    virtual bool HasLoadStats() = 0;
    // Charges device wait states (clock units in max-speed mode).
    virtual void AddWaitCycles(int32_t cycles) = 0;
    // Whether the processor wants the unpaced run loop.
    virtual bool RunsAtMaxSpeed() = 0;
    // Disassembles the instruction at the current address into the debugger's columns; the
    // default clears the texts, stores 0 through the values and answers 0.
    virtual int32_t Disassemble(const DisasmTexts& texts, const DisasmValues& values);
    // Linear address of the instruction after the current one of length bytes, where the
    // processor fetches it next; the default adds the length inside the address mask.
    virtual uint32_t GetLinearPcAfter(uint32_t length);
    virtual void GetLoadStats(uint32_t* busy, uint32_t* idle) = 0;
    // Appends a timed event due every period cycles (0 counts as 1; a negative period makes it
    // due at once and then every |period| cycles).
    virtual bool AddTimer(int32_t period, CpuTimerCallback callback, void* context,
                          const char* name, uint64_t data) = 0;
    // Starts the timed events when the machine begins to run.
    virtual void StartEvents() = 0;
    // Runs every due timed event and recomputes cyclesToNextEvent.
    virtual void RunDueEvents() = 0;
    // The rate in which devices give timed-event periods.
    virtual int32_t GetTimerClockRate() = 0;
    // Takes the first timed event with this callback and context out of the list; false when
    // there is none. The event bus replaces its own timer with it when its rate changes.
    virtual bool RemoveTimer(CpuTimerCallback callback, void* context) = 0;
    // The largest data of the timed events with this callback and context into *data; false
    // when there is none. A device that numbers its re-added events finds its newest one.
    virtual bool FindNewestTimer(CpuTimerCallback callback, void* context, uint64_t* data) = 0;

    // Cycles until the earliest timed event. The run loop never hands Execute more, subtracts
    // what it hands over, adds back what the slice left and calls RunDueEvents at 0 or below.
    int32_t cyclesToNextEvent = 0;
};

}  // namespace emu
