// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/cpu_device.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/linked_list.h"
#include "common/strings.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"

namespace emu {

// Halves round upward: 2.5 gives 3 and -2.5 gives -2. Both limits are tested before the cast,
// because converting an out-of-range double to an integer is undefined in C++.
int64_t RoundToInt64(double x) {
    const double r = std::floor(x + 0.5);
    // Only NaN differs from itself.
    if (!(r == r)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it is out of range.
    if (r >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    // Strictly below: -2^63 is itself an int64_t value and may go through the cast.
    if (r < -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(r);
}

uint64_t TruncateToUint64(double x) {
    if (!(x > 0.0)) {
        return 0;  // negative, zero and NaN
    }
    if (x >= 18446744073709551616.0) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(x);
}

namespace {

// floor(x + 0.5) clamped to the 32-bit range.
int32_t RoundToInt32(double x) {
    // Clamping happens in 64 bits, so 3000000000.0 becomes 2147483647 rather than wrapping
    // negative.
    const int64_t r = RoundToInt64(x);
    if (r > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (r < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(r);
}

}  // namespace

int32_t CpuInterface::Disassemble(const DisasmTexts& texts, const DisasmValues& values) {
    for (common::NarrowString* text : texts) {
        if (text != nullptr) {
            text->Clear();
        }
    }
    for (int32_t* value : values) {
        if (value != nullptr) {
            *value = 0;
        }
    }
    return 0;
}

uint32_t CpuInterface::GetLinearPcAfter(uint32_t length) {
    // The sum wraps in 32 bits before the mask is applied: with mask FFFFFh, a PC of FFFFEh and
    // length 4 give 00002h.
    return (GetLinearPc() + length) & GetAddressMask();
}

CpuDevice::CpuDevice() {
    name.Assign("CPU", -1);
    id.Assign("CPU", -1);
}

CpuDevice::~CpuDevice() {
    FreeEvents();
}

// ---- Device ----

bool CpuDevice::Init(int32_t* rate) {
    // The event list is kept: timers added before Init stay queued, and those added before
    // StartEvents count their first period from cycle 0.
    eventsStarted = false;
    if (memory != nullptr) {
        memory->SetCpuLimitLinks(&memorySize, &memoryLastAddress, &memoryDwordLimit);
    }
    if (!Device::Init(rate)) {
        return false;
    }
    if (frequency == 0) {
        return false;
    }
    hardwareInterruptsAllowed = true;
    interruptCheckRequest = true;
    hardwareInterruptId = 0;
    nmiLine = false;
    executing = false;
    instructionFault = false;
    instructionStart = 0;
    outsideWaitCycles = 0;
    powerOnCycles = 0;
    sliceRemaining = 0;
    sliceBudget = 0;
    cycleCount = 0;
    physicalAddressMask = 0xFFFFFFFFu;
    flagsMask = ~uint64_t{0};
    frequencyFlag = false;
    cycleRate = frequency;
    // With both marks and the cycle count at 0, GetClockTime starts from 0. The ratio stays 1.0
    // until SetCycleRate computes another.
    rateClockMark = 0;
    rateCycleMark = 0;
    clockRatio = 1.0;
    if (!maxSpeedMode) {
        globalClockRate = frequency;
    }
    LoadMemoryLinks();
    // Virtual, and called last: an override already finds the counters zeroed and the memory links
    // loaded.
    PowerOnRegisters();
    return true;
}

void CpuDevice::Done() {
    OnMemoryRemap();
    if (running) {
        PowerOnRegisters();
    }
    eventsStarted = false;
    // Timers still registered are deleted here; a later RemoveTimer for one of them finds nothing
    // and answers false.
    FreeEvents();
    Device::Done();
}

bool CpuDevice::Notify(uint32_t flags) {
    const bool result = Device::Notify(flags);
    if (result && (flags & NotifyMemoryMap) != 0) {
        // The hook runs before the reload, so an override still sees the previous hostMemory and
        // pageTable values.
        OnMemoryRemap();
        LoadMemoryLinks();
    }
    return result;
}

void CpuDevice::LoadMemoryLinks() {
    // A released map (after its Done) has no table and size 0: nothing may point into it.
    if (memory == nullptr || memory->PageTable() == nullptr || memory->MemorySize() == 0) {
        memorySize = 0;
        memoryLastAddress = 0;
        memoryDwordLimit = 0;
        hostMemory = nullptr;
        pageTable = nullptr;
        return;
    }
    memoryLastAddress = memory->MemorySize() - 1;
    // The highest start address of a dword lies just below this limit. For 1 MB the last address
    // is FFFFFh and the limit FFFFDh, so a dword at FFFFCh still fits.
    memoryDwordLimit = memoryLastAddress - 2;
    memorySize = memoryLastAddress + 1;
    hostMemory = memory->RamBase();
    pageTable = memory->PageTable();
}

int CpuDevice::GetKind() {
    return 1;
}

// ---- Processor operations ----

void CpuDevice::PowerOnRegisters() {
    nmiLine = false;
    hardwareInterruptsAllowed = true;
    interruptCheckRequest = true;
    hardwareInterruptId = 0;
    powerOnCycles = 0;
}

void CpuDevice::Reset() {
    // The cycle counters and the timed events are left alone, so the timers keep their due cycles
    // across a processor reset.
    nmiLine = false;
    hardwareInterruptsAllowed = true;
    interruptCheckRequest = true;
    hardwareInterruptId = 0;
}

int32_t CpuDevice::Execute(int32_t budget) {
    return budget;
}

uint32_t CpuDevice::EndTimeSlice() {
    return GetLinearPc();
}

bool CpuDevice::AbortInstruction() {
    return false;
}

uint32_t CpuDevice::GetLinearPc() {
    return 0;
}

uint32_t CpuDevice::GetAddressMask() {
    return physicalAddressMask;
}

void CpuDevice::SetAddressMask(uint32_t mask) {
    physicalAddressMask = mask;
}

void CpuDevice::RequestInterruptCheck() {
    interruptCheckRequest = true;
}

uint64_t CpuDevice::GetCycleCount() {
    return CurrentCycleCount();
}

int32_t CpuDevice::GetFrequency() {
    return frequency;
}

bool CpuDevice::SetFrequency(int32_t hz) {
    if (hz < 0) {
        return false;
    }
    // Cleared before SetCycleRate, which takes its new marks from these counters. With no slice
    // running and no wait cycles pending, the clock therefore restarts at 0.
    rateClockMark = 0;
    rateCycleMark = 0;
    cycleCount = 0;
    if (!maxSpeedMode) {
        globalClockRate = hz;
    }
    frequency = hz;
    SetCycleRate(cycleRate);
    return true;
}

int32_t CpuDevice::GetCycleRate() {
    return cycleRate;
}

void CpuDevice::SetCycleRate(int32_t rate) {
    // The order matters. GetClockTime needs the old cycle mark and the old ratio to convert the
    // time elapsed so far; moving the cycle mark first would lose that time.
    rateClockMark = GetClockTime();
    rateCycleMark = CurrentCycleCount();
    cycleRate = rate;
    const double newRatio =
        maxSpeedMode ? static_cast<double>(globalClockRate) / static_cast<double>(rate) : 1.0;
    // Must run before clockRatio is overwritten, since the rescaling needs both the old and the
    // new ratio.
    RescaleEvents(newRatio);
    clockRatio = newRatio;
}

int32_t CpuDevice::GetClockRate() {
    return globalClockRate;
}

uint64_t CpuDevice::GetClockTime() {
    // Only cycles since the last rate change use the current ratio; earlier time is frozen in
    // rateClockMark. With a mark of 1000, 250 cycles since and a ratio of 4.0, the clock reads
    // 2000.
    const uint64_t cycles = CurrentCycleCount() - rateCycleMark;
    return rateClockMark + TruncateToUint64(static_cast<double>(cycles) * clockRatio);
}

void CpuDevice::AddWaitCycles(int32_t cycles) {
    if (maxSpeedMode) {
        // In max-speed mode the argument is scaled down by the ratio: 100 at ratio 4.0 charges 25
        // cycles, and 1 rounds to 0 and is dropped below.
        cycles = RoundToInt32(static_cast<double>(cycles) / clockRatio);
    }
    if (cycles <= 0) {
        return;
    }
    // Counted in 64 bits and clamped, so that a long wait cannot overflow the counters.
    int32_t& counter = executing ? sliceRemaining : outsideWaitCycles;
    // Inside a slice the wait uses up budget, possibly taking sliceRemaining below 0; outside it
    // accumulates. Either way CurrentCycleCount rises by the same amount.
    const int64_t next = executing ? int64_t{counter} - cycles : int64_t{counter} + cycles;
    if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) {
        // The wait goes straight to the finished cycles, so the total still grows correctly while
        // the 32-bit counter keeps its value.
        cycleCount += static_cast<uint64_t>(int64_t{cycles});
        return;
    }
    counter = static_cast<int32_t>(next);
}

bool CpuDevice::GetNmi() {
    return nmiLine;
}

bool CpuDevice::SetNmi(bool on) {
    nmiLine = on;
    return true;
}

bool CpuDevice::RunsAtMaxSpeed() {
    return false;
}

int32_t CpuDevice::GetTimerClockRate() {
    // This asks the virtual RunsAtMaxSpeed, not the maxSpeedMode flag; the default answers false
    // and so gives the nominal frequency.
    return RunsAtMaxSpeed() ? globalClockRate : frequency;
}

int32_t CpuDevice::ReservedQuery(uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/) {
    return 0;
}

void CpuDevice::ReservedNotify(int32_t /*page*/) {}

void CpuDevice::OnMemoryRemap() {}

bool CpuDevice::HasLoadStats() {
    return false;
}

void CpuDevice::GetLoadStats(uint32_t* busy, uint32_t* idle) {
    *busy = 0;
    *idle = 0;
}

// ---- Timed events ----

int32_t CpuDevice::PeriodToCycles(int32_t periodUnits) const {
    if (!maxSpeedMode) {
        return periodUnits;
    }
    const int32_t cycles = RoundToInt32(static_cast<double>(periodUnits) / clockRatio);
    // At ratio 4.0, 1000 units make 250 cycles, and 1 unit rounds to 0 and is raised to 1. A zero
    // step would keep FireMissedPeriods from ever reaching the present.
    return cycles > 0 ? cycles : 1;
}

bool CpuDevice::AddTimer(int32_t periodUnits, CpuTimerCallback callback, void* context,
                         const char* eventName, uint64_t data) {
    // Nodes are reused from the free list, so the fields below must be set again; a recycled node
    // still holds its previous owner's values.
    TimedEvent* event = eventFree_;
    if (event != nullptr) {
        eventFree_ = event->next;
    } else {
        event = new TimedEvent;
    }
    event->next = nullptr;
    event->prev = nullptr;
    event->data = data;
    // |INT32_MIN| does not fit: it counts as the largest period.
    event->period = periodUnits == 0 ? 1
                    : periodUnits == std::numeric_limits<int32_t>::min()
                        ? std::numeric_limits<int32_t>::max()
                    : periodUnits < 0 ? -periodUnits
                                      : periodUnits;
    event->periodCycles = PeriodToCycles(event->period);
    event->context = context;
    event->callback = callback;
    event->name = eventName;
    event->dueCycle = eventsStarted ? CurrentCycleCount() : 0;
    // The sign of periodUnits picks the first firing: 500 fires one period from now, -500 is due
    // at once and then repeats every 500 units. Before StartEvents, "at once" leaves dueCycle at
    // 0, which StartEvents fires itself.
    if (periodUnits > 0) {
        event->dueCycle += static_cast<uint64_t>(event->periodCycles);
        if (event->periodCycles < cyclesToNextEvent) {
            cyclesToNextEvent = event->periodCycles;
        }
    } else {
        cyclesToNextEvent = 0;
    }

    // Events due in the same pass fire in list order, so appending keeps the order in which they
    // were added.
    common::LinkAtTail(eventHead_, eventTail_, event);

    if (bus != nullptr && bus->NameRegistration()) {
        // The event is already linked here, so a false answer from the registration does not take
        // it off the list. The cast requires context to point at the owner's EmuObject part.
        return bus->RegisterNamedCpuTimer(eventName, callback, static_cast<EmuObject*>(context));
    }
    return true;
}

// Only the first match goes; a timer added twice with the same callback and context needs two
// calls.
bool CpuDevice::RemoveTimer(CpuTimerCallback callback, void* context) {
    for (TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        if (event->callback != callback || event->context != context) {
            continue;
        }
        // Recycling the running event now would let an AddTimer in the same callback reuse the
        // node while FireEvent still works on it.
        if (event == firing_) {
            // The walk that runs it recycles it once the callback has returned.
            firingRemoved_ = true;
            return true;
        }
        UnlinkEvent(event);
        RecycleEvent(event);
        return true;
    }
    return false;
}

// "Newest" means the largest data value, not the latest added. Without a match *data is left
// untouched.
bool CpuDevice::FindNewestTimer(CpuTimerCallback callback, void* context, uint64_t* data) {
    bool found = false;
    for (const TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        if (event->callback == callback && event->context == context &&
            (!found || event->data > *data)) {
            *data = event->data;
            found = true;
        }
    }
    return found;
}

void CpuDevice::UnlinkEvent(TimedEvent* event) {
    common::UnlinkEntry(eventHead_, eventTail_, event);
    // Callers that walk the list must read next before unlinking.
    event->next = nullptr;
}

void CpuDevice::RecycleEvent(TimedEvent* event) {
    event->prev = nullptr;
    event->next = eventFree_;
    eventFree_ = event;
}

void CpuDevice::FreeEvents() {
    // A node is on either the active or the free list, so walking both frees each once. Not to be
    // called from a timer callback: the walk would go on with a deleted node.
    for (TimedEvent* list : {eventHead_, eventFree_}) {
        while (list != nullptr) {
            TimedEvent* next = list->next;
            delete list;
            list = next;
        }
    }
    eventHead_ = nullptr;
    eventTail_ = nullptr;
    eventFree_ = nullptr;
}

// Inlined into the event walk: the common firing (the callback keeps its event and its period)
// costs the call and a few tests; a removal or a new period takes the branches below.
inline bool CpuDevice::FireEvent(TimedEvent* event) {
    const int32_t before = event->period;
    // While set, firing_ makes RemoveTimer only flag this event instead of unlinking it.
    firing_ = event;
    firingRemoved_ = false;
    const bool keep = event->callback(event->context, &event->period, &event->data, this);
    firing_ = nullptr;
    // A false answer from the callback and a RemoveTimer during it count the same; the caller
    // unlinks and recycles the node.
    if (!keep || firingRemoved_) [[unlikely]] {
        firingRemoved_ = false;
        return false;
    }
    // before is at least 1, as every period in the list: an unchanged period needs no check.
    if (event->period != before) [[unlikely]] {
        AdoptCallbackPeriod(event, before);
    }
    return true;
}

void CpuDevice::AdoptCallbackPeriod(TimedEvent* event, int32_t before) {
    if (event->period <= 0) {
        event->period = 1;
    }
    // Tested again because the clamp can restore the old value: a callback that stores 0 over a
    // period of 1 needs no conversion.
    if (event->period != before) {
        event->periodCycles = PeriodToCycles(event->period);
    }
}

void CpuDevice::StartEvents() {
    // Set before any callback runs, so that timers added by one are counted from the current
    // cycle.
    eventsStarted = true;
    cyclesToNextEvent = kNoEvent;
    TimedEvent* event = eventHead_;
    while (event != nullptr) {
        if (event->dueCycle == 0) {
            if (!FireEvent(event)) {
                TimedEvent* next = event->next;
                UnlinkEvent(event);
                RecycleEvent(event);
                event = next;
                continue;
            }
            // The first period runs from cycle 0, like that of events armed before the start, not
            // from the current count.
            event->dueCycle = static_cast<uint64_t>(event->periodCycles);
            if (event->periodCycles < cyclesToNextEvent) {
                cyclesToNextEvent = event->periodCycles;
            }
        } else {
            if (event->periodCycles <= 0) {
                event->periodCycles = 1;
            }
            // Armed events are counted from cycle 0 here; a due cycle beyond the 32-bit range
            // cannot be nearer than kNoEvent.
            if (event->dueCycle < static_cast<uint64_t>(cyclesToNextEvent)) {
                cyclesToNextEvent = static_cast<int32_t>(event->dueCycle);
            }
        }
        event = event->next;
    }
}

int32_t CpuDevice::FireMissedPeriods(TimedEvent* event, uint32_t now, int32_t remaining) {
    // A next due cycle equal to now waits for the next pass.
    while (remaining < 0) {
        if (!FireEvent(event)) {
            return -1;
        }
        // Stepping from the old due cycle keeps the phase. With due 1000, period 100 and now 1250,
        // RunDueEvents fires once and passes -150; two more firings here move the due cycle to
        // 1300 and answer 50.
        event->dueCycle += static_cast<uint64_t>(event->periodCycles);
        remaining = static_cast<int32_t>(static_cast<uint32_t>(event->dueCycle) - now);
    }
    return remaining;
}

void CpuDevice::RunDueEvents() {
    cyclesToNextEvent = kNoEvent;
    // Sampled once, so cycles charged by callbacks count only in the next pass. The signed 32-bit
    // differences below survive a wrap of the low word: due 10h against now FFFFFFF0h gives 32,
    // provided the distance stays below 2^31.
    const auto now = static_cast<uint32_t>(CurrentCycleCount());
    TimedEvent* event = eventHead_;
    while (event != nullptr) {
        auto remaining = static_cast<int32_t>(static_cast<uint32_t>(event->dueCycle) - now);
        if (remaining <= 0) {
            // Once per period missed: the periods after the first are fired out of line, so
            // that the common single firing keeps few values across the callback.
            bool kept = FireEvent(event);
            if (kept) {
                // periodCycles is read after the callback, so a changed period applies at once:
                // due 1000 with a new period of 40 cycles is next due at 1040.
                event->dueCycle += static_cast<uint64_t>(event->periodCycles);
                remaining = static_cast<int32_t>(static_cast<uint32_t>(event->dueCycle) - now);
                if (remaining < 0) [[unlikely]] {
                    remaining = FireMissedPeriods(event, now, remaining);
                    kept = remaining >= 0;
                }
            }
            // Read after the callbacks: events they appended are visited in this pass.
            TimedEvent* next = event->next;
            if (!kept) [[unlikely]] {
                UnlinkEvent(event);
                RecycleEvent(event);
                event = next;
                continue;
            }
            // A callback may have lowered cyclesToNextEvent (AddTimer) or recomputed it (a new
            // cycle rate): the member is read again, never kept in a local.
            if (remaining < cyclesToNextEvent) {
                cyclesToNextEvent = remaining;
            }
            event = next;
            continue;
        }
        if (remaining < cyclesToNextEvent) {
            cyclesToNextEvent = remaining;
        }
        event = event->next;
    }
}

void CpuDevice::RescaleEvents(double newRatio) {
    cyclesToNextEvent = kNoEvent;
    if (eventHead_ == nullptr) {
        return;
    }
    const uint64_t now = CurrentCycleCount();
    const double inverse = 1.0 / newRatio;
    // Cycles times the old ratio are clock units, and dividing by the new ratio gives cycles
    // again: 100 cycles left at 4.0 become 200 at 2.0.
    const double scale = inverse * clockRatio;
    for (TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        const auto remaining = static_cast<int32_t>(static_cast<uint32_t>(event->dueCycle) -
                                                    static_cast<uint32_t>(now));
        const int32_t scaled = RoundToInt32(static_cast<double>(remaining) * scale);
        // An overdue event has a negative remainder; the wrapping unsigned addition then places
        // its due cycle before now, so it stays overdue.
        event->dueCycle = now + static_cast<uint64_t>(int64_t{scaled});
        if (scaled <= 0) {
            cyclesToNextEvent = 0;
        } else if (scaled < cyclesToNextEvent) {
            cyclesToNextEvent = scaled;
        }
        // Derived from the period in clock units, so repeated rate changes add up no rounding
        // error. PeriodToCycles would not do here, as clockRatio still holds the old ratio.
        const int32_t period = RoundToInt32(static_cast<double>(event->period) * inverse);
        event->periodCycles = period > 0 ? period : 1;
    }
}

}  // namespace emu
