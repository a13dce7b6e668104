// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the chipset devices: an interrupt system that records the line changes, the
// services a UART runs on, and where a field record's value lies in saved state bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/state_block.h"
#include "emu/core/emu_object.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/devices/uart8250.h"

namespace emu::test {

class RecordingInterrupts : public InterruptSystemInterface {
public:
    bool CallVectorHook(uint32_t, uint32_t, uint32_t, uint64_t*) override { return false; }
    bool CallVectorHook2(uint32_t, uint32_t, uint32_t, uint64_t*) override { return false; }
    bool AcknowledgeInterrupt(uint8_t, uint32_t*, uint8_t*, uint32_t*) override { return false; }
    bool SetIrqLine(uint32_t line, uint8_t level) override {
        changes.emplace_back(line, level);
        return accept;
    }
    bool PulseIrq(uint32_t, uint8_t) override { return false; }
    bool IsIrqPending(int32_t) override { return pending; }

    // The raises of line since the list was last cleared.
    int Raises(uint32_t line) const {
        int count = 0;
        for (const auto& change : changes) {
            count += change.first == line && change.second != 0 ? 1 : 0;
        }
        return count;
    }

    std::vector<std::pair<uint32_t, uint8_t>> changes;
    bool accept = true;
    bool pending = false;
};

// The services a UART under test is attached to: a scripted machine, a 22050 Hz bus and the
// recording interrupts.
class UartServices {
public:
    UartServices() { bus.SetRate(22050, nullptr); }

    // Attaches uart (with mouse, the pointing service of a serial mouse) and starts it.
    bool Start(Uart8250& uart, int32_t* rate, MouseInterface* mouse = nullptr) {
        uart.AttachSubsystems(&machine, &bus, nullptr, nullptr, &interrupts, nullptr, nullptr,
                              nullptr, mouse);
        return uart.Init(rate);
    }

    FakeMachine machine;
    RecordingInterrupts interrupts;
    EventBus bus;
};

// The offset of the value of the first field record named field at or after from; 0 when
// there is none.
inline size_t FieldValueAt(const std::vector<uint8_t>& bytes, const std::string& field,
                           size_t from = 0) {
    for (size_t i = from; i + 6 + field.size() <= bytes.size(); ++i) {
        if (bytes[i] == 0xF8 && bytes[i + 1] == 0x81 && bytes[i + 3] == field.size() &&
            bytes[i + 4] == 0 && std::memcmp(&bytes[i + 5], field.data(), field.size()) == 0) {
            return i + 5 + field.size() + 1;
        }
    }
    return 0;
}

}  // namespace emu::test
