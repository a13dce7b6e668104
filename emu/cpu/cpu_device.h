// SPDX-License-Identifier: GPL-2.0-or-later
// The device base of every processor and the one implementation of CpuInterface: nominal
// frequency, cycle counters of the running slice and of all finished ones, the clock that turns
// cycles into clock units, the interrupt-check and NMI flags, the list of timed events counted
// in cycles, the "_CPU" state record, and the memory map's fast-path values with the physical
// memory helpers built on them.
//
// Values that a single-processor emulator would keep program-wide (clock rate, address mask,
// memory fast-path values) are members here, so that tests can hold several processors.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/cpu/cpu_interface.h"

namespace emu {

struct PageDescriptor;
struct NamedEvent;

// One node of the timed-event list.
struct TimedEvent {
    uint64_t reservedA = 0;
    // Cycle count at which the event fires next; 0 = not armed yet (only before StartEvents).
    uint64_t dueCycle = 0;
    TimedEvent* next = nullptr;
    TimedEvent* prev = nullptr;
    // The owner's argument; for saved states it must point at the owner's EmuObject part.
    void* context = nullptr;
    CpuTimerCallback callback = nullptr;
    uint64_t reservedB = 0;
    // Not copied: the text must outlive the event.
    const char* name = nullptr;
    // The period in cycles, at least 1.
    int32_t periodCycles = 1;
    // The period in clock units, at least 1.
    int32_t period = 1;
    uint64_t data = 0;
};

// A timed event of a "_CPU" record as a load reads it.
struct SavedCpuEvent {
    const NamedEvent* entry = nullptr;
    uint64_t reservedA = 0;
    // Remaining time in clock units.
    uint64_t remaining = 0;
    uint64_t reservedB = 0;
    int32_t period = 1;
    uint64_t data = 0;
};

// The timed events of a "_CPU" record and the cycles to the next one: they replace the live
// ones only once the whole state was accepted.
struct SavedCpuEvents {
    std::vector<SavedCpuEvent> events;
    int32_t cyclesToNextEvent = 0;
};

class CpuDevice : public Device, public CpuInterface {
public:
    static constexpr int32_t kMaxSpeedClockRate = 1000000000;
    static constexpr int32_t kNoEvent = 0x7FFFFFFF;

    CpuDevice();
    ~CpuDevice() override;

    // ---- Device (cpu_device.cpp) ----
    // Links the memory map's size words, starts the device, then resets every counter and
    // powers on; false while the frequency is 0.
    bool Init(int32_t* rate) override;
    // Frees the timed events; powers off a running processor.
    void Done() override;
    // Memory-map changes (02h) reload the fast-path values, also from a released map.
    bool Notify(uint32_t flags) override;
    int GetKind() override;
    // "_CPU" record (cpu_device_state.cpp); a refused record changes nothing.
    bool VisitState(common::StateVisitor& s) override;
    // The "_CPU" block alone, after the Device part: a load checks every value (a refusal is
    // logged) and reads the timed events into saved; inside an Atomic step of the caller's, the
    // fields go back when the state is refused.
    bool VisitCpuRecord(common::StateVisitor& s, SavedCpuEvents& saved);
    // Replaces the timed events with the saved ones.
    void ApplyEvents(const SavedCpuEvents& saved);
    // After a record was loaded: outside max-speed mode the clock rate that the devices read is
    // the restored frequency.
    void FollowRestoredFrequency();

    // ---- CpuInterface: device defaults (cpu_device.cpp) ----
    void PowerOnRegisters() override;
    void Reset() override;
    int32_t Execute(int32_t budget) override;
    uint32_t EndTimeSlice() override;
    bool AbortInstruction() override;
    uint32_t GetLinearPc() override;
    uint32_t GetAddressMask() override;
    void SetAddressMask(uint32_t mask) override;
    void RequestInterruptCheck() override;
    // Final: the device's own code reads the count through CurrentCycleCount.
    uint64_t GetCycleCount() final;
    int32_t GetFrequency() override;
    bool SetFrequency(int32_t hz) override;
    int32_t GetCycleRate() override;
    void SetCycleRate(int32_t rate) override;
    int32_t GetClockRate() override;
    uint64_t GetClockTime() override;
    void AddWaitCycles(int32_t cycles) override;
    bool GetNmi() override;
    bool SetNmi(bool on) override;
    bool RunsAtMaxSpeed() override;
    int32_t GetTimerClockRate() override;
    int32_t ReservedQuery(uint32_t a, uint32_t b, uint32_t c) override;
    void ReservedNotify(int32_t page) override;
    void OnMemoryRemap() override;
    bool HasLoadStats() override;
    void GetLoadStats(uint32_t* busy, uint32_t* idle) override;

    // Cycles of all finished slices, the running slice's used ones and the wait cycles charged
    // outside a slice.
    uint64_t CurrentCycleCount() const {
        const int64_t slice = int64_t{sliceBudget} - int64_t{sliceRemaining};
        return cycleCount + static_cast<uint64_t>(int64_t{outsideWaitCycles}) +
               static_cast<uint64_t>(slice);
    }

    // ---- Timed events (cpu_device.cpp) ----
    bool AddTimer(int32_t period, CpuTimerCallback callback, void* context, const char* name,
                  uint64_t data) override;
    bool RemoveTimer(CpuTimerCallback callback, void* context) override;
    bool FindNewestTimer(CpuTimerCallback callback, void* context, uint64_t* data) override;
    void StartEvents() override;
    void RunDueEvents() override;
    // Keeps every event's remaining time and period in clock units across a change of the clock
    // ratio from clockRatio to newRatio.
    void RescaleEvents(double newRatio);
    // The active list in firing order (for the state record and the debugger).
    TimedEvent* FirstEvent() const { return eventHead_; }
    // Frees every node of the active and the free list.
    void FreeEvents();

    // ---- Physical memory helpers (cpu_device_memory.cpp) ----
    // Each byte address is masked with physicalAddressMask by itself; every access stops with
    // false, leaving the output alone, as soon as instructionFault is set. Little-endian.
    // Memory-map path, inspect flag 0 (the page walk) or 1 (fault-free translations).
    bool ReadByte(uint32_t address, uint8_t* out);
    bool ReadWord(uint32_t address, uint16_t* out);
    bool ReadDword(uint32_t address, uint32_t* out);
    bool ReadQword(uint32_t address, uint64_t* out);
    bool ReadDwordFlagged(uint32_t address, uint32_t* out);
    bool ReadQwordFlagged(uint32_t address, uint64_t* out);
    // As the plain reads; *position += width on success.
    bool ReadByteCounted(uint32_t address, uint8_t* out, uint32_t* position);
    bool ReadWordCounted(uint32_t address, uint16_t* out, uint32_t* position);
    bool ReadDwordCounted(uint32_t address, uint32_t* out, uint32_t* position);
    bool ReadQwordCounted(uint32_t address, uint64_t* out, uint32_t* position);
    bool WriteByte(uint32_t address, uint8_t value);
    bool WriteWord(uint32_t address, uint16_t value);
    bool WriteDword(uint32_t address, uint32_t value);
    bool WriteQword(uint32_t address, uint64_t value);
    // Fast forms: straight to a RAM page or the page's handler when the access lies in one 1 KB
    // page below the RAM bound of its width, else the memory map.
    bool FastReadByte(uint32_t address, uint8_t* out, uint8_t peek = 0);
    bool FastReadWord(uint32_t address, uint16_t* out, uint8_t peek = 0);
    bool FastReadDword(uint32_t address, uint32_t* out, uint8_t peek = 0);
    bool FastReadQword(uint32_t address, uint64_t* out, uint8_t peek = 0);
    bool FastWriteByte(uint32_t address, uint8_t value);
    bool FastWriteWord(uint32_t address, uint16_t value);
    bool FastWriteDword(uint32_t address, uint32_t value);
    bool FastWriteQword(uint32_t address, uint64_t value);

    // ---- Fields ----
    // True while the unpaced run loop drives the machine; set by the run loop. Not saved.
    bool maxSpeedMode = false;
    // Clock units per second: kMaxSpeedClockRate in max-speed mode, else the frequency.
    int32_t globalClockRate = 0;
    // Nominal frequency in Hz; Init refuses 0.
    int32_t frequency = 0;
    // Cycles of all finished slices.
    uint64_t cycleCount = 0;
    int32_t cycleRate = 0;
    // GetCycleCount and GetClockTime at the last change of the cycle rate.
    uint64_t rateCycleMark = 0;
    uint64_t rateClockMark = 0;
    // Clock units per cycle: globalClockRate / cycleRate in max-speed mode, else 1.0.
    double clockRatio = 1.0;
    bool frequencyFlag = false;
    bool interruptCheckRequest = false;
    bool nmiLine = false;
    // Model code: up to 1FFFh the 8086 class, 2FFFh 286, 3FFFh 386, 4FFFh 486, 5FFFh P5, P6.
    uint32_t modelCode = 0;
    bool hardwareInterruptsAllowed = false;
    int32_t hardwareInterruptId = 0;
    // The EFLAGS bits that guest code may change.
    uint64_t flagsMask = ~uint64_t{0};
    // True while Execute runs.
    bool executing = false;
    // EIP at the start of the instruction being executed.
    uint32_t instructionStart = 0;
    // The current instruction faulted or was aborted; the accessors stop at it.
    bool instructionFault = false;
    // Budget and cycles left of the running slice; both 0 outside Execute.
    int32_t sliceBudget = 0;
    int32_t sliceRemaining = 0;
    int32_t powerOnCycles = 0;
    // Wait cycles charged while no slice runs.
    int32_t outsideWaitCycles = 0;
    bool eventsStarted = false;
    // The A20 gate: mask of every physical address.
    uint32_t physicalAddressMask = 0xFFFFFFFFu;
    // The memory map's fast-path values: RAM size, size - 1, size - 3, the RAM block and the
    // table of 1 KB page descriptors.
    uint32_t memorySize = 0;
    uint32_t memoryLastAddress = 0;
    uint32_t memoryDwordLimit = 0;
    uint8_t* hostMemory = nullptr;
    PageDescriptor* pageTable = nullptr;

protected:
    // The memory fast-path values from the attached memory map (all 0 without one or after it
    // released its memory).
    void LoadMemoryLinks();
    // Pushes a node on the free list.
    void RecycleEvent(TimedEvent* event);

    TimedEvent* eventHead_ = nullptr;
    TimedEvent* eventTail_ = nullptr;
    TimedEvent* eventFree_ = nullptr;
    // The event whose callback runs, and whether that callback removed it.
    TimedEvent* firing_ = nullptr;
    bool firingRemoved_ = false;

private:
    // periodCycles for a period in clock units.
    int32_t PeriodToCycles(int32_t periodUnits) const;
    void UnlinkEvent(TimedEvent* event);
    // Runs the callback; false when the event is to be removed. A period the callback changed
    // (0 or less counts as 1) is converted again.
    bool FireEvent(TimedEvent* event);
    // Fires an event again while it is still overdue (remaining < 0: cycles from now to its
    // next due cycle). Answers the cycles left then (0 or more), or -1 when the event is to be
    // removed.
    [[gnu::noinline]] int32_t FireMissedPeriods(TimedEvent* event, uint32_t now, int32_t remaining);
    // FireEvent's rare part: the period the callback left (before: the one it was given).
    void AdoptCallbackPeriod(TimedEvent* event, int32_t before);
    // One physical byte through the memory map.
    bool MapReadByte(uint32_t address, uint8_t peek, uint8_t* out);
    template <typename T>
    bool MapRead(uint32_t address, uint8_t peek, T* out);
    template <typename T>
    bool MapWrite(uint32_t address, T value);
    // The descriptor of the page that holds the width bytes at physical, when they lie below the
    // RAM bound and on one page (null otherwise).
    const PageDescriptor* SinglePage(uint32_t physical, uint32_t width) const;
    template <typename T>
    bool FastRead(uint32_t address, T* out, uint8_t peek);
    template <typename T>
    bool FastWrite(uint32_t address, T value);
};

// floor(x + 0.5) as a 64-bit integer, clamped to the 64-bit range (NaN gives 0).
int64_t RoundToInt64(double x);
// x truncated toward zero to an unsigned 64-bit integer, clamped to [0, 2^64 - 1] (NaN gives 0).
uint64_t TruncateToUint64(double x);

}  // namespace emu
