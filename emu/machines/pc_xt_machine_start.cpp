// SPDX-License-Identifier: GPL-2.0-or-later
// The power-on of a PC/XT machine: a 1 MB address space, the BIOS vectors the host serves, the
// device start, the ROM set, the model's extra system ports and the memory map of the run:
//
//   00000h - RAM end     read and write (16 KB up to the model's maximum)
//   RAM end - B7FFFh     read only
//   B8000h - BFFFFh      read and write: the CGA window
//   C0000h - CFFFFh      read only; kept in saved states on the own model (its video ROM)
//   D0000h - DFFFFh      read only; read and write while the BIOS keeps an EMS page store
//   E0000h - FFFFFh      read only, kept in saved states
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/video/cga_card.h"
#include "emu/video/video_selector.h"

namespace emu {

namespace {

constexpr uint32_t kAddressSpace = 0x100000;
constexpr int32_t kReadOnly = 1;
constexpr int32_t kReadWrite = 3;
constexpr uint32_t kPageCount = kAddressSpace / MemoryInterface::kPageSize;
constexpr uint32_t kCgaFirstPage = 0x2E0;
constexpr uint32_t kCgaPages = 0x20;
constexpr uint32_t kOptionRomFirstPage = 0x300;
constexpr uint32_t kOptionRomPages = 0x40;
constexpr uint32_t kPageFrameFirstPage = 0x340;
constexpr uint32_t kPageFramePages = 0x40;
constexpr uint32_t kSystemRomFirstPage = 0x380;
constexpr uint32_t kSystemRomPages = 0x80;
constexpr int32_t kPoisk1VideoRamKb = 32;
constexpr int32_t kVideoRamKb = 16;
constexpr int32_t kSpeakerChannel = 2;

// Sub-models whose two hard disks are off at power-on: the ES-1841 releases.
bool HardDisksOff(int32_t code) {
    return code >= 0x31 && code <= 0x33;
}

}  // namespace

int32_t PcXtMachine::PowerOnRamKb() const {
    int32_t kb = memorySize > 0 ? memorySize : defaultRamKb;
    if (kb < kMinRamKb) {
        kb = kMinRamKb;
    } else if (kb > maxRamKb) {
        kb = maxRamKb;
    }
    return kb;
}

bool PcXtMachine::Start(int32_t* rate) {
    if (memory == nullptr || cga == nullptr || !memory->Allocate(kAddressSpace, 0, 0)) {
        return false;
    }
    if (cga->running) {
        return false;
    }
    cga->VideoRamKb = kind == kKindPoisk1 ? kPoisk1VideoRamKb : kVideoRamKb;
    videoSelector->ApplySelection();
    if (!AttachBios()) {
        return false;
    }
    if (hdc != nullptr) {
        const bool on = !HardDisksOff(subModel);
        for (int i = 0; i < 2; ++i) {
            if (DiskDrive* drive = hdc->GetDrive(i)) {
                drive->enabled = on;
            }
        }
    }
    if (!PcMachine::Start(rate)) {
        return false;
    }
    if (minSyncRate > 0 && minSyncRate > *rate) {
        *rate = minSyncRate;
    }
    ApplyModelDefaults();
    extraPorts[0] = kNoPort;
    extraPorts[1] = kNoPort;
    if (!LoadRoms()) {
        return false;
    }
    for (const int32_t port : extraPorts) {
        if (port == kNoPort) {
            continue;
        }
        const auto number = static_cast<uint32_t>(port);
        if (!ports->SetReadHandler(number, this, &PcXtMachine::ReadSystemPort) ||
            !ports->SetWriteHandler(number, this, &PcXtMachine::WriteSystemPortChecked)) {
            return false;
        }
    }
    const int32_t ramKb = PowerOnRamKb();
    if (!SetPowerOnPages(ramKb)) {
        return false;
    }
    if (ramKb < kLowRamKb) {
        Print("[WARNING] RAM size is too low for modern DOS versions usage!");
    }
    PitChannel* speaker = pit->GetChannel(kSpeakerChannel);
    speaker->SetGate(false);
    speaker->SetSpeakerEnable(false, false, true);
    PowerOnSelfTest();
    return true;
}

bool PcXtMachine::SetPowerOnPages(int32_t ramKb) {
    if (!memory->SetPageAccess(kReadOnly, 0, kPageCount) ||
        !memory->SetPageAccess(kReadWrite, 0, static_cast<uint32_t>(ramKb)) ||
        !memory->SetPageAccess(kReadWrite, kCgaFirstPage, kCgaPages)) {
        return false;
    }
    // The EMS page frame's handlers see the guest's reads and writes only on accessible pages.
    if (bios->ems != nullptr && bios->ems->pageStore != nullptr &&
        !memory->SetPageAccess(kReadWrite, kPageFrameFirstPage, kPageFramePages)) {
        return false;
    }
    if (kind == kKindQorXt && !memory->SetProtect(true, kOptionRomFirstPage, kOptionRomPages)) {
        return false;
    }
    return memory->SetProtect(true, kSystemRomFirstPage, kSystemRomPages);
}

}  // namespace emu
