// SPDX-License-Identifier: GPL-2.0-or-later
// A machine for the fuzz targets of the storage states: two floppy slots served by one
// controller, slot 0 holding a raw image in the target's kept folder (KeptFolder: saved states
// name the image by its path, so the seeds and the runs must agree on it).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/strings.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/drive_manager.h"
#include "fuzz_support.h"
#include "tests/support/machine_start.h"

namespace fuzz {

// A raw image of size zero bytes in the target's kept folder, made when it is not there.
inline common::PathString StorageImage(const char* target, const char* name, uint64_t size) {
    const std::filesystem::path path = KeptFolder(target) / name;
    std::error_code error;
    if (std::filesystem::file_size(path, error) != size || error) {
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (file != nullptr) {
            const std::vector<uint8_t> zeros(static_cast<size_t>(size));
            std::fwrite(zeros.data(), 1, zeros.size(), file);
            std::fclose(file);
        }
    }
    return common::PathString(path.string().c_str());
}

template <typename C>
class FloppyMachine : public emu::Machine {
public:
    using Wiring = void (*)(C* controller);

    FloppyMachine(const common::PathString& image, Wiring wire) : image_(image), wire_(wire) {}

    bool CreateSubsystems() override {
        if (!Machine::CreateSubsystems()) {
            return false;
        }
        drives->SetFloppyCount(2);
        controller = new C;
        wire_(controller);
        if (!AddDevice(controller, "FDC", nullptr)) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            controller->AddDrive(drives->GetImage(emu::DriveManager::MediaClass::kFloppy, i),
                                 nullptr, nullptr);
        }
        return drives->GetImage(emu::DriveManager::MediaClass::kFloppy, 0)->Open(image_);
    }

    // Starts with a 22050 Hz bus and the bus names registered.
    bool Run() { return CreateSubsystems() && test_support::StartNamedAndTick(*this); }
    void Tick(int ticks) { test_support::TickBus(*this, ticks); }
    emu::DiskDrive* Drive(int index) { return controller->GetDrive(index); }

    C* controller = nullptr;

private:
    common::PathString image_;
    Wiring wire_;
};

}  // namespace fuzz
