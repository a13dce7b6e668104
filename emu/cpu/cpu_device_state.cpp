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
using common::StateBlock;

constexpr uint8_t kCpuVersion = 0;
constexpr size_t kEventRecordSize = 36;
// More timed events than any machine registers; a larger count is a damaged record.
constexpr uint32_t kMaxSavedEvents = 4096;
// The farthest an event can be due: the longest period in cycles.
constexpr uint64_t kMaxDueDistance = std::numeric_limits<int32_t>::max();

NarrowString Tag(const char* name) {
    return NarrowString(name);
}

NarrowString IndexedTag(const char* head, uint32_t index) {
    NarrowString tag(head);
    tag.Append(std::to_string(index).c_str());
    return tag;
}

}  // namespace

bool CpuDevice::SaveState(StateBlock& block) {
    return Device::SaveState(block) && SaveCpuRecord(block);
}

bool CpuDevice::LoadState(StateBlock& block, NarrowString& context) {
    if (!Device::LoadState(block, context)) {
        return false;
    }
    CpuDeviceRecord record;
    if (!ReadCpuRecord(block, &record)) {
        return false;
    }
    ApplyCpuRecord(record);
    return true;
}

bool CpuDevice::SaveCpuRecord(StateBlock& block) {
    const NarrowString blockName("_CPU");
    const uint8_t version = kCpuVersion;
    const int64_t frequency64 = frequency;
    const int64_t cycleRate64 = cycleRate;
    const uint64_t addressMask64 = physicalAddressMask;
    uint32_t count = 0;
    for (TimedEvent* event = eventHead_; event != nullptr; event = event->next) {
        ++count;
    }
    if (!block.WriteMarker(StateBlock::kBlockOpen, blockName) ||
        !block.WriteU8(&version, Tag("VER")) || !block.WriteS64(&frequency64, Tag("FREQ")) ||
        !block.WriteU64(&cycleCount, Tag("CYCL")) || !block.WriteS64(&cycleRate64, Tag("FFREQ")) ||
        !block.WriteU64(&rateCycleMark, Tag("LCYCL")) ||
        !block.WriteU64(&rateClockMark, Tag("LSCYCL")) ||
        !block.WriteBlob(&clockRatio, sizeof(clockRatio), Tag("CFREQ")) ||
        !block.WriteBool(&frequencyFlag, Tag("IFFREQ")) ||
        !block.WriteS32(&sliceBudget, Tag("MCYCL")) ||
        !block.WriteS32(&sliceRemaining, Tag("ECYCL")) ||
        !block.WriteS32(&outsideWaitCycles, Tag("SCYCL")) ||
        !block.WriteS32(&powerOnCycles, Tag("PCYCL")) ||
        !block.WriteU64(&addressMask64, Tag("AMSK")) || !block.WriteBool(&nmiLine, Tag("NMI")) ||
        !block.WriteU32(&modelCode, Tag("CRID")) ||
        !block.WriteBool(&interruptCheckRequest, Tag("CHWI")) ||
        !block.WriteBool(&hardwareInterruptsAllowed, Tag("AHWI")) ||
        !block.WriteS32(&hardwareInterruptId, Tag("HWID")) ||
        !block.WriteU64(&flagsMask, Tag("FMSK")) ||
        !block.WriteBool(&instructionFault, Tag("WFLT")) ||
        !block.WriteBool(&eventsStarted, Tag("STEVT")) || !block.WriteU32(&count, Tag("CNEVT"))) {
        return false;
    }
    const uint64_t now = CurrentCycleCount();
    uint32_t index = 0;
    for (TimedEvent* event = eventHead_; event != nullptr; event = event->next, ++index) {
        NarrowString owner;
        if (event->context != nullptr) {
            static_cast<EmuObject*>(event->context)->GetFullName(owner);
        }
        // An overdue event has no time left (it fires at the first check after the load).
        const int64_t cyclesLeft = static_cast<int64_t>(event->dueCycle - now);
        const uint64_t remaining =
            cyclesLeft <= 0 ? 0 : TruncateToUint64(static_cast<double>(cyclesLeft) * clockRatio);
        uint8_t image[kEventRecordSize] = {};
        std::memcpy(image + 0, &event->reservedA, 8);
        std::memcpy(image + 8, &remaining, 8);
        std::memcpy(image + 16, &event->reservedB, 8);
        std::memcpy(image + 24, &event->period, 4);
        std::memcpy(image + 28, &event->data, 8);
        if (!block.WriteText(owner, IndexedTag("DVEVT", index)) ||
            !block.WriteText(NarrowString(event->name), IndexedTag("NMEVT", index)) ||
            !block.WriteBlob(image, sizeof(image), IndexedTag("DTEVT", index))) {
            return false;
        }
    }
    return block.WriteS32(&cyclesToNextEvent, Tag("CBEVT")) &&
           block.WriteMarker(StateBlock::kBlockClose, blockName);
}

bool CpuDevice::ReadCpuRecord(StateBlock& block, CpuDeviceRecord* record) {
    const NarrowString blockName("_CPU");
    uint8_t version = 0xFF;
    int64_t frequency64 = 0;
    int64_t cycleRate64 = 0;
    uint64_t addressMask64 = 0;
    uint32_t savedModel = 0;
    uint32_t count = 0;
    CpuDeviceRecord& r = *record;
    if (!block.ReadMarker(&blockName, StateBlock::kBlockOpen, nullptr) ||
        !block.ReadU8(&version, Tag("VER")) || version != kCpuVersion ||
        !block.ReadS64(&frequency64, Tag("FREQ")) || !block.ReadU64(&r.cycleCount, Tag("CYCL")) ||
        !block.ReadS64(&cycleRate64, Tag("FFREQ")) ||
        !block.ReadU64(&r.rateCycleMark, Tag("LCYCL")) ||
        !block.ReadU64(&r.rateClockMark, Tag("LSCYCL")) ||
        !block.ReadBlob(&r.clockRatio, sizeof(r.clockRatio), Tag("CFREQ")) ||
        !block.ReadBool(&r.frequencyFlag, Tag("IFFREQ")) ||
        !block.ReadS32(&r.sliceBudget, Tag("MCYCL")) ||
        !block.ReadS32(&r.sliceRemaining, Tag("ECYCL")) ||
        !block.ReadS32(&r.outsideWaitCycles, Tag("SCYCL")) ||
        !block.ReadS32(&r.powerOnCycles, Tag("PCYCL")) ||
        !block.ReadU64(&addressMask64, Tag("AMSK")) || !block.ReadBool(&r.nmiLine, Tag("NMI")) ||
        // The processor's own model decides its model code.
        !block.ReadU32(&savedModel, Tag("CRID")) ||
        !block.ReadBool(&r.interruptCheckRequest, Tag("CHWI")) ||
        !block.ReadBool(&r.hardwareInterruptsAllowed, Tag("AHWI")) ||
        !block.ReadS32(&r.hardwareInterruptId, Tag("HWID")) ||
        !block.ReadU64(&r.flagsMask, Tag("FMSK")) ||
        !block.ReadBool(&r.instructionFault, Tag("WFLT")) ||
        !block.ReadBool(&r.eventsStarted, Tag("STEVT")) || !block.ReadU32(&count, Tag("CNEVT"))) {
        return false;
    }
    r.frequency = static_cast<int32_t>(frequency64);
    r.cycleRate = static_cast<int32_t>(cycleRate64);
    r.physicalAddressMask = static_cast<uint32_t>(addressMask64);
    // Every remaining time and clock reading is scaled by the ratio.
    if (!std::isfinite(r.clockRatio) || r.clockRatio <= 0.0) {
        Log("[%s ERROR] Saved clock ratio is not a positive number!", TracePrefix());
        return false;
    }
    // A state is saved between slices, where the slice counters agree; cycles used inside a
    // slice would be dropped by the next Execute, moving the cycle count under every event.
    if (r.sliceBudget != r.sliceRemaining) {
        Log("[%s ERROR] Saved time slice has %ld cycles used!", TracePrefix(),
            static_cast<int32_t>(int64_t{r.sliceBudget} - r.sliceRemaining));
        return false;
    }
    if (count > kMaxSavedEvents) {
        Log("[%s ERROR] Saved timed-event count %lu exceeds %lu!", TracePrefix(), count,
            kMaxSavedEvents);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        NarrowString owner;
        NarrowString name;
        if (!block.ReadText(owner, IndexedTag("DVEVT", i)) || owner.IsEmpty() ||
            !block.ReadText(name, IndexedTag("NMEVT", i))) {
            return false;
        }
        const NamedEvent* entry = bus != nullptr ? bus->FindCpuTimerEvent(owner, name) : nullptr;
        if (entry == nullptr || entry->owner == nullptr || entry->AsCpuTimer() == nullptr) {
            Log("[%s ERROR] Saved timed event \"%s\" of \"%s\" is not registered!", TracePrefix(),
                name.CStr(), owner.CStr());
            return false;
        }
        uint8_t image[kEventRecordSize];
        if (!block.ReadBlob(image, sizeof(image), IndexedTag("DTEVT", i))) {
            return false;
        }
        CpuDeviceRecord::Event event;
        event.entry = entry;
        std::memcpy(&event.reservedA, image + 0, 8);
        std::memcpy(&event.remaining, image + 8, 8);
        std::memcpy(&event.reservedB, image + 16, 8);
        std::memcpy(&event.period, image + 24, 4);
        std::memcpy(&event.data, image + 28, 8);
        if (event.period <= 0) {
            Log("[%s ERROR] Saved timed event \"%s\" has period %ld!", TracePrefix(), name.CStr(),
                event.period);
            return false;
        }
        r.events.push_back(event);
    }
    return block.ReadS32(&r.cyclesToNextEvent, Tag("CBEVT")) &&
           block.ReadMarker(&blockName, StateBlock::kBlockClose, nullptr);
}

void CpuDevice::ApplyCpuRecord(const CpuDeviceRecord& r) {
    frequency = r.frequency;
    cycleCount = r.cycleCount;
    cycleRate = r.cycleRate;
    rateCycleMark = r.rateCycleMark;
    rateClockMark = r.rateClockMark;
    clockRatio = r.clockRatio;
    frequencyFlag = r.frequencyFlag;
    sliceBudget = r.sliceBudget;
    sliceRemaining = r.sliceRemaining;
    outsideWaitCycles = r.outsideWaitCycles;
    powerOnCycles = r.powerOnCycles;
    physicalAddressMask = r.physicalAddressMask;
    nmiLine = r.nmiLine;
    interruptCheckRequest = r.interruptCheckRequest;
    hardwareInterruptsAllowed = r.hardwareInterruptsAllowed;
    hardwareInterruptId = r.hardwareInterruptId;
    flagsMask = r.flagsMask;
    instructionFault = r.instructionFault;

    while (eventHead_ != nullptr) {
        TimedEvent* event = eventHead_;
        eventHead_ = event->next;
        RecycleEvent(event);
    }
    eventTail_ = nullptr;
    eventsStarted = r.eventsStarted;
    const uint64_t now = CurrentCycleCount();
    for (const CpuDeviceRecord::Event& saved : r.events) {
        const NamedEvent& entry = *saved.entry;
        AddTimer(saved.period, entry.AsCpuTimer(), entry.owner, entry.name.CStr(), saved.data);
        TimedEvent* event = eventTail_;
        event->reservedA = saved.reservedA;
        event->reservedB = saved.reservedB;
        const uint64_t cycles =
            maxSpeedMode ? static_cast<uint64_t>(std::max<int64_t>(
                               0, RoundToInt64(static_cast<double>(saved.remaining) / clockRatio)))
                         : saved.remaining;
        // The event walk counts due cycles within 31 bits of the cycle count, and no period
        // is longer: a time beyond that would fire at once or once per period missed.
        event->dueCycle = now + std::min<uint64_t>(cycles, kMaxDueDistance);
        event->period = saved.period;
        event->data = saved.data;
    }
    cyclesToNextEvent = r.cyclesToNextEvent;
}

}  // namespace emu
