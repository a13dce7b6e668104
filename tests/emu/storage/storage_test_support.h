// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the storage devices: image files in the test's temporary folder, the console's
// lines, and a machine whose drive manager has floppy slots served by one disk controller.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/strings.h"
#include "common/text_console.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "support/console_lines.h"
#include "support/machine_start.h"
#include "support/scratch_folder.h"

namespace emu::test {

using MediaClass = DriveManagerInterface::MediaClass;

// Test programs run in parallel (one process per test): each has a scratch folder of its own in
// the build folder, removed with what is left in it when the program ends.
inline std::string TempPath(const std::string& name) {
    static const test_support::ScratchFolder folder("qde-storage");
    return (folder.Path() / ("storage_test_" + name)).string();
}

inline common::PathString Path(const std::string& path) {
    return common::PathString(path.c_str());
}

// A byte pattern that differs from sector to sector and within each sector.
inline uint8_t PatternByte(uint64_t offset) {
    return static_cast<uint8_t>((offset * 7) ^ (offset >> 9) ^ (offset >> 17));
}

inline std::vector<uint8_t> Pattern(uint64_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = PatternByte(i);
    }
    return bytes;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    return bytes;
}

// An image file that is removed when the test ends.
class ImageFile {
public:
    ImageFile(const std::string& name, const std::vector<uint8_t>& bytes) : path(TempPath(name)) {
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
    }
    ImageFile(const std::string& name, uint64_t size) : ImageFile(name, Pattern(size)) {}
    ~ImageFile() { std::remove(path.c_str()); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::vector<uint8_t> Bytes() const { return ReadFile(path); }
    common::PathString Name() const { return Path(path); }

    std::string path;
};

using test_support::ConsoleLines;

// Replaces the value of the first field record named name (8-bit name, width bytes).
inline bool PatchField(std::vector<uint8_t>& bytes, const std::string& name, int64_t value,
                       int width) {
    std::vector<uint8_t> head = {0xF8, 0x81, static_cast<uint8_t>(0x81 ^ name.size()),
                                 static_cast<uint8_t>(name.size()), 0};
    head.insert(head.end(), name.begin(), name.end());
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    if (at == bytes.end()) {
        return false;
    }
    const size_t offset = static_cast<size_t>(at - bytes.begin()) + head.size() + 1;
    if (offset + static_cast<size_t>(width) > bytes.size()) {
        return false;
    }
    for (int i = 0; i < width; ++i) {
        bytes[offset + static_cast<size_t>(i)] =
            static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return true;
}

// An interrupt controller that records the line changes offered to it.
class IrqRecorder {
public:
    struct Change {
        uint32_t line;
        uint8_t level;
        bool operator==(const Change&) const = default;
    };
    void Attach(InterruptSystem* interrupts) {
        interrupts->AddController(this, &IrqRecorder::Acknowledge, &IrqRecorder::SetLine,
                                  &IrqRecorder::Pending);
    }
    std::vector<Change> changes;

private:
    static bool Acknowledge(void*, uint8_t, uint32_t*, uint8_t*, uint32_t*) { return false; }
    static bool SetLine(void* context, uint32_t line, uint8_t level) {
        static_cast<IrqRecorder*>(context)->changes.push_back({line, level});
        return true;
    }
    static bool Pending(void*, int32_t) { return false; }
};

// A machine with two floppy slots and a controller of type C named "FDC" that serves them.
template <typename C = DiskController>
class StorageMachine : public Machine {
public:
    explicit StorageMachine(int slots = 2) : slotCount(slots) { name.Assign("TESTPC", -1); }
    // The console goes before the devices that print on it.
    ~StorageMachine() override { SetLogConsole(nullptr); }

    bool CreateSubsystems() override {
        if (!Machine::CreateSubsystems()) {
            return false;
        }
        drives->SetFloppyCount(slotCount);
        controller = new C;
        if (!AddDevice(controller, "FDC", nullptr)) {
            return false;
        }
        for (int i = 0; i < slotCount; ++i) {
            if (!controller->AddDrive(drives->GetImage(MediaClass::kFloppy, i), nullptr, nullptr)) {
                return false;
            }
        }
        SetLogConsole(&console);
        return true;
    }

    // Starts at a 22050 Hz bus without a processor, the bus names registered as the emulation
    // control does.
    bool Run() { return test_support::StartNamedAndTick(*this); }

    // Runs ticks of the event bus.
    void Tick(int ticks) { test_support::TickBus(*this, ticks); }
    // One period of the drives' 1 kHz activities at 22050 Hz.
    void Period() { Tick(22); }

    // An 8088 at its first frequency preset over 1 MB of memory, for the tests that run guest
    // code beside the controller; nullptr when it could not be added.
    X86Cpu8086* AddI8088() {
        auto* cpu = new X86Cpu8086;
        cpu->SetModel(X86Cpu8086::kModelI8088);
        cpu->frequencyPreset = 1;
        if (!AddDevice(cpu, "CPU", nullptr) || !memory->Allocate(0x100000, 0, 0)) {
            return nullptr;
        }
        return cpu;
    }

    DiskImage* Slot(int index) { return drives->GetImage(MediaClass::kFloppy, index); }
    DiskDrive* Drive(int index) { return controller->GetDrive(index); }

    int slotCount;
    C* controller = nullptr;
    common::TextConsole console;
};

}  // namespace emu::test
