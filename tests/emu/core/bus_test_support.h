// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the event bus and the machine: a processor that keeps its timed events in a
// list, objects that record the bus calls they receive, and a stream that holds a saved state.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/core/emu_object.h"
#include "emu/core/event_bus.h"
#include "fake_cpu.h"

namespace emu::test {

// A processor whose timed events are a plain list that the test fires by hand.
using TimerCpu = FakeCpuBase;

// An object that records the tick count of the bus at each periodic call and answers keep.
class TickRecorder : public CompositeObject {
public:
    TickRecorder(EventBus* eventBus, const char* objectName) : bus(eventBus) {
        name.Assign(objectName, -1);
    }

    static bool Record(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
        auto* self = static_cast<TickRecorder*>(owner);
        self->ticks.push_back(self->bus->GetTickCount());
        self->callCounts.push_back(*callCount);
        ++*data;
        return self->keep;
    }
    // A second callback for the registry's same-event rules.
    static bool Other(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
        return Record(owner, callCount, data);
    }
    // Fills every sample with fillValue and answers keep.
    static bool Fill(EmuObject* owner, int32_t* buffer, int32_t count, int32_t low, int32_t high,
                     int32_t callFrequency, uint64_t* data) {
        auto* self = static_cast<TickRecorder*>(owner);
        for (int32_t i = 0; i < count; ++i) {
            buffer[i] = self->fillValue;
        }
        self->fillCounts.push_back(count);
        self->low = low;
        self->high = high;
        self->callFrequency = callFrequency;
        ++*data;
        return self->keep;
    }

    EventBus* bus = nullptr;
    bool keep = true;
    int32_t fillValue = 0x55;
    std::vector<int32_t> ticks;
    std::vector<uint64_t> callCounts;
    std::vector<int32_t> fillCounts;
    int32_t low = 0;
    int32_t high = 0;
    int32_t callFrequency = 0;
};

// A saved state in memory: a state block over a growable memory stream, positioned at its start;
// Rewind reads back what was written.
class StateBuffer {
public:
    StateBuffer() { stream.Create(0, -1); }
    explicit StateBuffer(const std::vector<uint8_t>& bytes) {
        stream.Create(0, 1024);
        stream.Write(bytes.data(), bytes.size());
        stream.Seek(0);
    }
    std::vector<uint8_t> Bytes() {
        return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
    }
    void Rewind() { stream.Seek(0); }

    common::MemoryStream stream;
    common::StateBlock block{&stream};
};

// One call of a port or memory handler: its port or address, its size and the value written (0
// for a read).
struct BusCall {
    uint32_t at;
    uint32_t size;
    uint32_t value;
    bool operator==(const BusCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BusCall& c) {
    return os << std::hex << "{" << c.at << "," << c.size << "," << c.value << "}";
}

// A device behind the handlers of a port or memory map that logs every call. It takes only the
// access sizes in acceptSizes (a bit per size); its reads answer each byte with the low byte of
// its port or address plus Answer.
template <uint32_t DefaultSizes, uint8_t Answer>
struct LoggingHandlers {
    uint32_t acceptSizes = DefaultSizes;
    std::vector<BusCall> calls;

    static bool Read(void* context, uint32_t at, uint32_t size, void* value, uint8_t) {
        auto* self = static_cast<LoggingHandlers*>(context);
        self->calls.push_back({at, size, 0});
        if ((self->acceptSizes & (1u << size)) == 0) {
            return false;
        }
        uint8_t bytes[16];
        for (uint32_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(at + i + Answer);
        }
        std::memcpy(value, bytes, size);
        return true;
    }
    static bool Write(void* context, uint32_t at, uint32_t size, const void* value) {
        auto* self = static_cast<LoggingHandlers*>(context);
        uint32_t data = 0;
        std::memcpy(&data, value, size);
        self->calls.push_back({at, size, data});
        return (self->acceptSizes & (1u << size)) != 0;
    }
};

// The offset of the first field record named fieldName in bytes (at its F8h byte), or -1.
inline long FindField(const std::vector<uint8_t>& bytes, const std::string& fieldName) {
    for (size_t i = 0; i + 5 + fieldName.size() <= bytes.size(); ++i) {
        if (bytes[i] == 0xF8 && bytes[i + 1] == 0x81 && bytes[i + 3] == fieldName.size() &&
            bytes[i + 4] == 0 &&
            std::string(bytes.begin() + static_cast<long>(i) + 5,
                        bytes.begin() + static_cast<long>(i + 5 + fieldName.size())) == fieldName) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// The offset of the value of a field record (after its type byte).
inline long FieldValue(const std::vector<uint8_t>& bytes, const std::string& fieldName) {
    const long at = FindField(bytes, fieldName);
    return at < 0 ? -1 : at + 5 + static_cast<long>(fieldName.size()) + 1;
}

}  // namespace emu::test
