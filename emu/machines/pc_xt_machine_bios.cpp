// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's side of the emulated BIOS: the device with its drives and vector hooks, the
// vectors the host serves on each model, and the own model's power-on self test.
#include "emu/core/machine.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/video/cga_card.h"

namespace emu {

namespace {

constexpr uint32_t kDiskVector = 0x13;
constexpr uint32_t kDisketteVector = 0x40;
constexpr uint32_t kBootVector = 0x19;

}  // namespace

bool PcXtMachine::AddBios() {
    if (!AddNew(bios)) {
        return false;
    }
    if (!bios->Attach(cpu, cga, BiosX86::kVideoCga, nullptr)) {
        return false;
    }
    // The Poisk-1 keeps its disk services in ROM.
    if (kind != kKindPoisk1) {
        if (!bios->AddFloppyDrive(fdc->GetDrive(0)) || !bios->AddFloppyDrive(fdc->GetDrive(1)) ||
            !bios->RegisterEmuInt(kDiskVector, false) || !bios->AddHardDisk(hdc->GetDrive(0)) ||
            !bios->AddHardDisk(hdc->GetDrive(1)) || !bios->RegisterEmuInt(kDisketteVector, false)) {
            return false;
        }
    }
    if (!bios->RegisterEmuInt(kBootVector, false)) {
        return false;
    }
    return kind != kKindQorXt || bios->RegisterEmuInts();
}

bool PcXtMachine::AttachBios() {
    if (bios == nullptr || !bios->Attach(cpu, cga, BiosX86::kVideoCga, nullptr)) {
        return false;
    }
    // The vector table the device builds when it starts follows these switches; a ROM set may
    // switch the boot service on again.
    const bool disks = kind != kKindPoisk1;
    bios->SetVectorEmulated(kBootVector, kind == kKindQorXt);
    bios->SetVectorEmulated(kDiskVector, disks);
    bios->SetVectorEmulated(kDisketteVector, disks);
    return true;
}

void PcXtMachine::PowerOnSelfTest() {
    if (kind == kKindQorXt) {
        bios->Post();
    }
}

}  // namespace emu
