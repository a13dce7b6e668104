// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/covox_dss.h"

#include <algorithm>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/param_set.h"
#include "emu/core/port_map.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
constexpr const char* kFetchEventName = "FetchEvent";

// Register offsets.
constexpr uint32_t kDataRegister = 0;
constexpr uint32_t kStatusRegister = 1;
constexpr uint32_t kControlRegister = 2;

}  // namespace

CovoxDss::CovoxDss() {
    name.Assign("Covox DAC (DSS)", -1);
    id.Assign("COVOX", -1);
}

CovoxDss::~CovoxDss() = default;

bool CovoxDss::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        node->BindBoolArray(common::NarrowString("TracePORTS"), TracePORTS, 4);
        node->BindBoolArray(common::NarrowString("BreakPORTS"), BreakPORTS, 4);
    }
    return CovoxDac::BindSettings(node, enabledOnly);
}

bool CovoxDss::ConnectPorts(int32_t base) {
    if (!params->Remove("PORTS")) {
        return false;
    }
    if (base < 0) {
        return true;
    }
    basePort_ = base;
    return params->AddPortRangeFixed("PORTS", true, true, static_cast<uint64_t>(base), 3,
                                     &CovoxDss::ReadPort, &CovoxDss::WritePort);
}

bool CovoxDss::Init(int32_t* rate) {
    if (!CovoxDac::Init(rate)) {
        return false;
    }
    if (!fifo_.IsOpen()) {
        fifo_.Create(0, -1);
    }
    fifo_.Skip(-1);
    data_ = 0;
    control_ = kStrobe;
    idle = true;
    fetchGeneration_ = 0;
    fetchState_ = 0;
    fetchFrequency_ = 0;
    // A fetch event saved with a machine state reconnects through this name.
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    return eventBus != nullptr &&
           eventBus->RegisterNamedCallback(kFetchEventName, &CovoxDss::FetchEvent, this);
}

void CovoxDss::Done() {
    fifo_.Skip(-1);
    fifo_.Close();
    CovoxDac::Done();
}

// ---- Registers ----

bool CovoxDss::ReadPort(void* context, uint32_t port, uint32_t size, void* value,
                        uint8_t /*quiet*/) {
    auto* self = static_cast<CovoxDss*>(context);
    return ReadByteWide(size, value, [&]() -> uint8_t {
        switch (port - static_cast<uint32_t>(self->basePort_)) {
            case kDataRegister:
                return self->ReadData();
            case kStatusRegister:
                return self->ReadStatus();
            default:
                return self->ReadControl();
        }
    });
}

bool CovoxDss::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<CovoxDss*>(context);
    return WriteByteWide(size, value, [&](uint8_t byte) {
        switch (port - static_cast<uint32_t>(self->basePort_)) {
            case kDataRegister:
                self->WriteData(byte);
                break;
            case kControlRegister:
                self->WriteControl(byte);
                break;
            default:  // the status register is read-only
                break;
        }
    });
}

uint8_t CovoxDss::ReadControl() const {
    // The port's control latch drives five lines; bits 5-7 have no latch and read as ones.
    return static_cast<uint8_t>(kControlUnused | (control_ & ~kControlUnused));
}

uint8_t CovoxDss::ReadStatus() const {
    return fifo_.Size() >= kFifoSize ? kStatusFull : 0x00;
}

void CovoxDss::WriteControl(uint8_t value) {
    const uint8_t previous = control_;
    control_ = value;
    if (((previous ^ value) & kStrobe) == 0) {
        return;
    }
    if (previous & kStrobe) {
        // Falling edge: the strobe. A full FIFO drops the byte.
        if (fifo_.Size() < kFifoSize) {
            fifo_.Push(&data_, 1);
        }
        if (fetchState_ == 0) {
            StartFetching();
        } else {
            // Running: ends a start delay or a stop countdown in progress.
            fetchState_ = 1;
        }
        return;
    }
    // Rising edge: unless a strobe follows, the fetch event stops after about one second.
    if (fetchState_ != 0) {
        fetchState_ = -fetchFrequency_;
    }
}

void CovoxDss::StartFetching() {
    ++fetchGeneration_;
    // Init raised the bus rate to at least 1000 Hz, so at most seven bytes go per call.
    const int32_t busRate = std::max(bus != nullptr ? bus->GetRate() : 0, kMinimumBusRate);
    fetchCount_ = 1;
    fetchFrequency_ = kFetchRate;
    while (busRate < fetchFrequency_) {
        ++fetchCount_;
        fetchFrequency_ = kFetchRate / fetchCount_;
    }
    if (bus != nullptr) {
        bus->AddPeriodic(fetchFrequency_, &CovoxDss::FetchEvent, this, kFetchEventName,
                         fetchGeneration_, false);
    }
    fetchState_ = fetchFrequency_ / 2;
}

bool CovoxDss::FetchEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
    auto* self = static_cast<CovoxDss*>(owner);
    // An event of an earlier start removes itself.
    if (*data != self->fetchGeneration_) {
        return false;
    }
    if (self->fetchState_ > 1) {
        --self->fetchState_;
        return true;
    }
    self->idle = false;
    const int32_t due = self->BytesDue(*callCount);
    for (int32_t i = 0; i < due; ++i) {
        uint8_t byte = 0;
        if (self->fifo_.Peek(&byte, 1, true) == 1 && byte != self->Value()) {
            self->RecordValue(byte);
        }
    }
    if (self->fetchState_ < 0) {
        ++self->fetchState_;
    }
    // The stop countdown ran out: silence until the next strobe starts a new event.
    self->idle = self->fetchState_ == 0;
    return self->fetchState_ != 0;
}

int32_t CovoxDss::BytesDue(uint64_t calls) const {
    const int32_t rate = bus != nullptr ? bus->GetRate() : 0;
    if (rate <= 0 || fetchFrequency_ <= 0) {
        return fetchCount_;
    }
    // The bus calls the event every rate / frequency ticks (a whole number), so each call's share
    // of the 7000 bytes a second is kFetchRate * divisor / rate. The shares of the calls so far
    // are rounded up; they repeat after rate calls, which keeps the products small.
    const uint64_t divisor = static_cast<uint64_t>(rate / std::min(fetchFrequency_, rate));
    const uint64_t perCall = static_cast<uint64_t>(kFetchRate) * divisor;
    const auto ticks = static_cast<uint64_t>(rate);
    const uint64_t n = calls % ticks;
    const auto sharesUpTo = [&](uint64_t count) { return (count * perCall + ticks - 1) / ticks; };
    return static_cast<int32_t>(sharesUpTo(n + 1) - sharesUpTo(n));
}

// ---- State ----

bool CovoxDss::VisitState(common::StateVisitor& s) {
    // The FIFO holds 16 bytes; a start at a bus rate of 1000 Hz or more takes at most seven
    // bytes per call at up to 7000 calls per second.
    const auto fifoValid = [this](int32_t size) {
        if (size < 0 || size > kFifoSize) {
            Log("[%s ERROR] Saved FIFO of %ld bytes lies outside 0..%ld!", TracePrefix(), size,
                static_cast<int32_t>(kFifoSize));
            return false;
        }
        if (fetchCount_ < 0 || fetchCount_ > kMaxFetchCount || fetchFrequency_ < 0 ||
            fetchFrequency_ > kFetchRate) {
            Log("[%s ERROR] Saved fetch rate (%ld bytes per call, %ld calls per second) is not "
                "one the device sets!",
                TracePrefix(), fetchCount_, fetchFrequency_);
            return false;
        }
        return true;
    };
    std::vector<uint8_t> bytes;
    return CovoxDac::VisitState(s) && s.Atomic(*this, [&] {
        if (!s.Expect(kStateVersion, "VER") || !s(data_, "DATA") || !s(control_, "CTRL") ||
            !s.As<int64_t>(fetchGeneration_, "FTCT") || !s(fetchState_, "FTCH") ||
            !s(fetchCount_, "FCNT") || !s(fetchFrequency_, "FFRQ") ||
            !s.Queue(fifo_, bytes, "BUFS", "BUFD", fifoValid)) {
            return false;
        }
        if (s.Saving()) {
            return true;
        }
        if (!fifo_.IsOpen()) {
            fifo_.Create(0, -1);
        }
        fifo_.Skip(-1);
        if (!bytes.empty() && fifo_.Push(bytes.data(), bytes.size()) != bytes.size()) {
            fifo_.Skip(-1);
            return false;
        }
        // The DAC is silent while the fetch event is stopped or waits out its start delay; a
        // load over a playing device must not leave it playing the loaded value.
        idle = fetchState_ == 0 || fetchState_ > 1;
        return true;
    });
}

}  // namespace emu
