// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the PC/XT family: a model built with its console and a silent sound output,
// the console lines it printed, the declared resources of its device tree and state bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/param_set.h"
#include "emu/host/sound_output.h"
#include "emu/machines/xt_models.h"
#include "support/console_lines.h"

namespace emu::test {

// A model of the family, built (CreateSubsystems) with a console and a silent sound output.
template <typename Model>
class BuiltModel {
public:
    BuiltModel() {
        machine.SetSoundOutput(&silence);
        machine.SetLogConsole(&console);
        built = machine.CreateSubsystems();
    }
    ~BuiltModel() {
        if (machine.running) {
            machine.Stop();
        }
    }
    BuiltModel(const BuiltModel&) = delete;
    BuiltModel& operator=(const BuiltModel&) = delete;

    bool Start(int32_t busRate = 22050) {
        int32_t rate = busRate;
        started = machine.Start(&rate);
        startRate = rate;
        return started;
    }

    // Every line printed so far; the console is emptied.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

    common::TextConsole console;
    SoundOutput silence;
    Model machine;
    bool built = false;
    bool started = false;
    int32_t startRate = 0;
};

// One declared resource of a device, as the device requested it.
struct Resource {
    std::string device;
    std::string param;
    uint32_t type = 0;
    uint64_t value = 0;
    uint64_t size = 0;
};

inline void CollectResources(Device& device, std::vector<Resource>& out) {
    for (int i = 0; i < device.params->Count(); ++i) {
        const Param* p = device.params->GetAt(i);
        if (p == nullptr || !p->active) {
            continue;
        }
        out.push_back(
            {device.name.CStr(), p->name.CStr(), p->type, p->requestedValue, p->requestedSize});
    }
    for (const auto& child : device.children) {
        if (child->IsDevice()) {
            CollectResources(static_cast<Device&>(*child), out);
        }
    }
}

// The names of the machine's direct children, in tree order.
inline std::vector<std::string> ChildNames(const CompositeObject& object) {
    std::vector<std::string> out;
    for (const auto& child : object.children) {
        out.push_back(child->name.CStr());
    }
    return out;
}

// The object's own block (SaveState, without its children's); a refused save fails the test.
inline std::vector<uint8_t> SaveStateBytes(EmuObject& object) {
    StateStream stream;
    common::StateBlock block(&stream);
    EXPECT_TRUE(object.SaveState(block)) << object.GetName();
    return stream.Bytes();
}

// Where two state images first differ, with the printable bytes before it; empty when equal.
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    if (i == a.size() && i == b.size()) {
        return {};
    }
    std::string out = "offset " + std::to_string(i) + " after \"";
    for (size_t k = i > 48 ? i - 48 : 0; k < i; ++k) {
        out.push_back(a[k] >= 0x20 && a[k] < 0x7F ? static_cast<char>(a[k]) : '.');
    }
    return out + "\"";
}

}  // namespace emu::test
