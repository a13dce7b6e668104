// SPDX-License-Identifier: GPL-2.0-or-later
// The "_CPU" state record: clock and cycle counters, interrupt flags and the timed events.
//
// Events cannot store their callbacks and owners: each is saved by its owner's full name and its
// event name and reconnected through the event bus's registry of named processor timers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/state_block.h"
#include "emu/core/emu_object.h"
#include "emu/core/event_bus.h"
#include "emu/cpu/cpu_device.h"

namespace emu {

namespace {

using common::NarrowString;
using common::StateVisitor;

constexpr uint8_t kCpuVersion = 0;
constexpr size_t kEventRecordSize = 36;
// More timed events than any machine registers; a larger count is a damaged record.
constexpr uint32_t kMaxSavedEvents = 4096;
// The farthest an event can be due: the longest period in cycles.
constexpr uint64_t kMaxDueDistance = std::numeric_limits<int32_t>::max();
// Console lines show a saved name cut to this many characters: a damaged state may hold a name
// of megabytes, and the formatter refuses a line of a megabyte or more.
constexpr int kShownNameLength = 256;

}  // namespace

bool CpuDevice::VisitState(StateVisitor& s) {
    SavedCpuEvents events;
    if (!Device::VisitState(s) || !s.Atomic(*this, [&] { return VisitCpuRecord(s, events); })) {
        return false;
    }
    if (s.Loading()) {
        ApplyEvents(events);
        FollowRestoredFrequency();
    }
    return true;
}

void CpuDevice::FollowRestoredFrequency() {
    // As after SetFrequency: the run may have been started at the frequency set now, which a
    // state of another one replaces; the devices' clock runs at the processor's.
    if (!maxSpeedMode) {
        globalClockRate = frequency;
    }
}

bool CpuDevice::VisitCpuRecord(StateVisitor& s, SavedCpuEvents& saved) {
    const NarrowString blockName("_CPU");
    // The processor's own model decides its model code.
    uint32_t savedModel = modelCode;
    uint32_t count = 0;
    for (TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        ++count;
    }
    if (!s.Open(blockName) || !s.Expect(kCpuVersion, "VER") || !s.As<int64_t>(frequency, "FREQ") ||
        !s(cycleCount, "CYCL") || !s.As<int64_t>(cycleRate, "FFREQ") ||
        !s(rateCycleMark, "LCYCL") || !s(rateClockMark, "LSCYCL") || !s.Raw(clockRatio, "CFREQ") ||
        !s(frequencyFlag, "IFFREQ") || !s(sliceBudget, "MCYCL") || !s(sliceRemaining, "ECYCL") ||
        !s(outsideWaitCycles, "SCYCL") || !s(powerOnCycles, "PCYCL") ||
        !s.As<uint64_t>(physicalAddressMask, "AMSK") || !s(nmiLine, "NMI") ||
        !s(savedModel, "CRID") || !s(interruptCheckRequest, "CHWI") ||
        !s(hardwareInterruptsAllowed, "AHWI") || !s(hardwareInterruptId, "HWID") ||
        !s(flagsMask, "FMSK") || !s(instructionFault, "WFLT") || !s(eventsStarted, "STEVT") ||
        !s(count, "CNEVT")) {
        return false;
    }
    if (s.Loading()) {
        // Every remaining time and clock reading is scaled by the ratio.
        if (!std::isfinite(clockRatio) || clockRatio <= 0.0) {
            Log("[%s ERROR] Saved clock ratio is not a positive number!", TracePrefix());
            return false;
        }
        // A state is saved between slices, where the slice counters agree; cycles used inside a
        // slice would be dropped by the next Execute, moving the cycle count under every event.
        if (sliceBudget != sliceRemaining) {
            Log("[%s ERROR] Saved time slice has %ld cycles used!", TracePrefix(),
                static_cast<int32_t>(int64_t{sliceBudget} - sliceRemaining));
            return false;
        }
        if (count > kMaxSavedEvents) {
            Log("[%s ERROR] Saved timed-event count %lu exceeds %lu!", TracePrefix(), count,
                kMaxSavedEvents);
            return false;
        }
    }
    const uint64_t now = CurrentCycleCount();
    TimedEvent* event = eventHead_;
    for (uint32_t i = 0; i < count; ++i) {
        NarrowString owner;
        NarrowString name;
        SavedCpuEvent e;
        if (s.Saving()) {
            if (event->context != nullptr) {
                static_cast<EmuObject*>(event->context)->GetFullName(owner);
            }
            name = NarrowString(event->name);
            // An overdue event has no time left (it fires at the first check after the load).
            const int64_t cyclesLeft = static_cast<int64_t>(event->dueCycle - now);
            e.remaining = cyclesLeft <= 0
                              ? 0
                              : TruncateToUint64(static_cast<double>(cyclesLeft) * clockRatio);
            e.reservedA = event->reservedA;
            e.reservedB = event->reservedB;
            e.period = event->period;
            e.data = event->data;
            event = event->next;
        }
        if (!s.Text(owner, NarrowString::Formatted("DVEVT%u", i)) ||
            (s.Loading() && owner.IsEmpty()) ||
            !s.Text(name, NarrowString::Formatted("NMEVT%u", i))) {
            return false;
        }
        if (s.Loading()) {
            e.entry = bus != nullptr ? bus->FindCpuTimerEvent(owner, name) : nullptr;
            if (e.entry == nullptr || e.entry->owner == nullptr ||
                e.entry->AsCpuTimer() == nullptr) {
                Log("[%s ERROR] Saved timed event \"%.*s\" of \"%.*s\" is not registered!",
                    TracePrefix(), kShownNameLength, name.CStr(), kShownNameLength, owner.CStr());
                return false;
            }
        }
        if (!s.Image(kEventRecordSize, NarrowString::Formatted("DTEVT%u", i), [&](uint8_t* image) {
                s.Place(image + 0, e.reservedA);
                s.Place(image + 8, e.remaining);
                s.Place(image + 16, e.reservedB);
                s.Place(image + 24, e.period);
                s.Place(image + 28, e.data);
            })) {
            return false;
        }
        if (s.Loading()) {
            if (e.period <= 0) {
                Log("[%s ERROR] Saved timed event \"%.*s\" has period %ld!", TracePrefix(),
                    kShownNameLength, name.CStr(), e.period);
                return false;
            }
            saved.events.push_back(e);
        }
    }
    saved.cyclesToNextEvent = cyclesToNextEvent;
    return s(saved.cyclesToNextEvent, "CBEVT") && s.Close(blockName);
}

void CpuDevice::ApplyEvents(const SavedCpuEvents& saved) {
    while (eventHead_ != nullptr) {
        TimedEvent* event = eventHead_;
        eventHead_ = event->next;
        RecycleEvent(event);
    }
    eventTail_ = nullptr;
    const uint64_t now = CurrentCycleCount();
    for (const SavedCpuEvent& e : saved.events) {
        const NamedEvent& entry = *e.entry;
        AddTimer(e.period, entry.AsCpuTimer(), entry.owner, entry.name.CStr(), e.data);
        TimedEvent* event = eventTail_;
        event->reservedA = e.reservedA;
        event->reservedB = e.reservedB;
        const uint64_t cycles =
            maxSpeedMode ? static_cast<uint64_t>(std::max<int64_t>(
                               0, RoundToInt64(static_cast<double>(e.remaining) / clockRatio)))
                         : e.remaining;
        // The event walk counts due cycles within 31 bits of the cycle count, and no period
        // is longer: a time beyond that would fire at once or once per period missed.
        event->dueCycle = now + std::min<uint64_t>(cycles, kMaxDueDistance);
        event->period = e.period;
        event->data = e.data;
    }
    cyclesToNextEvent = saved.cyclesToNextEvent;
    // The countdown is never later than the nearest event: a larger one would hold every event
    // back until it ran out (up to 2^31 cycles, minutes of guest time without a timer tick).
    for (const TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        const auto distance = static_cast<int64_t>(event->dueCycle - now);
        if (distance < cyclesToNextEvent) {
            cyclesToNextEvent = static_cast<int32_t>(std::max<int64_t>(distance, 0));
        }
    }
}

}  // namespace emu
