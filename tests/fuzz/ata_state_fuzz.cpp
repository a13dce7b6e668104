// SPDX-License-Identifier: GPL-2.0-or-later
// The ATA controller's state with its drives', loaded into a running controller at 1F0h/3F6h,
// then driven through its registers: status reads, a data transfer in either direction and a few
// commands.
#include "common/state_block.h"
#include "emu/core/port_map.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/ata_drive.h"
#include "floppy_fuzz_machine.h"
#include "fuzz_support.h"

namespace {

using Machine = fuzz::FloppyMachine<emu::AtaController>;
constexpr uint32_t kBase = 0x1F0;
constexpr uint32_t kControl = 0x3F6;

// 10653696 bytes is 20808 sectors of 512 bytes, so the low sector numbers used by the seeds lie
// well inside the image.
common::PathString Image() {
    return fuzz::StorageImage("ata_state", "ata.img", 10653696);
}

void Wire(emu::AtaController* ata) {
    ata->ConnectIrq(14, true, 1);
    ata->ConnectPorts(static_cast<int32_t>(kBase));
    ata->ConnectPortsEx(static_cast<int32_t>(kControl));
}

// Saves a controller stopped part way through a command. The task file is set up before the
// command register, since writing register 7 starts the command: 0xE0 selects drive 0 with LBA
// addressing, then come a count of 2 sectors and sector number 1.
fuzz::Bytes Saved(uint8_t command, int dataReads, int dataWrites) {
    Machine machine(Image(), &Wire);
    machine.Run();
    machine.Tick(200);
    uint8_t retry = 0;
    machine.ports->WriteByte(kBase + 6, 0xE0);
    machine.ports->WriteByte(kBase + 2, 2);
    machine.ports->WriteByte(kBase + 3, 1);
    machine.ports->WriteByte(kBase + 7, command);
    // Gives the command bus time to progress before the data port is touched.
    machine.Tick(40);
    for (int i = 0; i < dataReads; ++i) {
        machine.ports->ReadByte(kBase, 0, &retry);
    }
    for (int i = 0; i < dataWrites; ++i) {
        machine.ports->WriteByte(kBase, static_cast<uint8_t>(i));
    }
    return fuzz::SaveObject(*machine.controller);
}

std::vector<fuzz::Bytes> Seeds() {
    // No real command, READ SECTORS, WRITE SECTORS and IDENTIFY DEVICE. The byte counts stop short
    // of a 512-byte block, for example 509 reads or 300 writes, so the saved states hold an
    // unfinished transfer.
    return {Saved(0x00, 0, 0), Saved(0x20, 509, 0), Saved(0x30, 0, 300), Saved(0xEC, 3, 0)};
}

void Run(const uint8_t* data, size_t size) {
    Machine machine(Image(), &Wire);
    machine.Run();
    if (!fuzz::LoadObject(*machine.controller, data, size)) {
        return;
    }
    uint8_t retry = 0;
    for (uint32_t offset = 0; offset < 8; ++offset) {
        machine.ports->ReadByte(kBase + offset, 1, &retry);
    }
    machine.ports->ReadByte(kControl, 0, &retry);
    // 600 words are 1200 bytes, more than two whole sectors, so the reads carry on past the end of
    // a two-sector transfer.
    for (int i = 0; i < 600; ++i) {
        machine.ports->ReadWord(kBase, 0, &retry);
        if (i % 64 == 0) {
            machine.Tick(2);
        }
    }
    for (int i = 0; i < 600; ++i) {
        machine.ports->WriteWord(kBase, static_cast<uint16_t>(i));
        if (i % 64 == 0) {
            machine.Tick(2);
        }
    }
    // A fresh READ SECTORS on whatever task file the loaded state and the transfers left behind.
    machine.ports->WriteByte(kBase + 7, 0x20);
    machine.Tick(50);
    machine.ports->ReadByte(kBase + 7, 0, &retry);
    fuzz::SaveObject(*machine.controller);
    machine.Stop();
}

}  // namespace

QDE_FUZZ_TARGET(ata_state, Seeds, Run);
