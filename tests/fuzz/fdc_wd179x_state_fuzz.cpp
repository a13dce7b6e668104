// SPDX-License-Identifier: GPL-2.0-or-later
// The WD179x controller's state with its drives', loaded into a running variant 2 controller,
// then driven through its registers: status, a data transfer in either direction, commands and
// the request register.
#include "common/state_block.h"
#include "emu/core/port_map.h"
#include "emu/storage/fdc_wd179x.h"
#include "floppy_fuzz_machine.h"
#include "fuzz_support.h"

namespace {

using Machine = fuzz::FloppyMachine<emu::FdcWd179x>;
// The ports below are written as offsets from this base: 0 is status when read and command when
// written, 3 is data.
constexpr uint32_t kBase = 0xC0;

common::PathString Image() {
    return fuzz::StorageImage("fdc_wd179x_state", "wd.img", 368640);
}

void Wire(emu::FdcWd179x* fdc) {
    // The machine calls this before it adds the controller as a device, so variant and ports are
    // settled by then.
    fdc->SetVariant(2);
    fdc->ConnectPorts(static_cast<int32_t>(kBase));
}

fuzz::Bytes Saved(uint8_t command, int dataReads, int dataWrites) {
    Machine machine(Image(), &Wire);
    machine.Run();
    emu::FdcWd179x& fdc = *machine.controller;
    fdc.WriteDrive(0x01);
    fdc.ReadStatus(false);
    fdc.ReadStatus(false);
    // The sector register has to be set before the command, which takes its starting sector from
    // there.
    fdc.WriteSector(3);
    fdc.WriteCommand(command);
    for (int i = 0; i < dataReads; ++i) {
        fdc.ReadData(false);
    }
    for (int i = 0; i < dataWrites; ++i) {
        fdc.WriteData(static_cast<uint8_t>(i));
    }
    return fuzz::SaveObject(fdc);
}

std::vector<fuzz::Bytes> Seeds() {
    // The counts stop transfers midway. With 512-byte sectors, 700 reads under the multi-sector
    // read 0x90 end 188 bytes into the second sector, and 300 writes under 0xB0 end inside the
    // first. 0x00 is a restore and 0xD8 a forced interrupt, both without data.
    return {Saved(0x00, 0, 0), Saved(0x90, 700, 0), Saved(0xB0, 0, 300), Saved(0xD8, 0, 0)};
}

void Run(const uint8_t* data, size_t size) {
    Machine machine(Image(), &Wire);
    machine.Run();
    emu::FdcWd179x& fdc = *machine.controller;
    if (!fuzz::LoadObject(fdc, data, size)) {
        return;
    }
    uint8_t retry = 0;
    for (uint32_t offset = 0; offset < 7; ++offset) {
        machine.ports->ReadByte(kBase + offset, 1, &retry);
    }
    machine.ports->ReadByte(kBase + 4, 0, &retry);
    // 600 accesses are 88 more than a 512-byte sector holds, so a transfer loaded at any position
    // in such a sector is carried past its end.
    for (int i = 0; i < 600; ++i) {
        machine.ports->ReadByte(kBase + 3, 0, &retry);
    }
    for (int i = 0; i < 600; ++i) {
        machine.ports->WriteByte(kBase + 3, static_cast<uint8_t>(i));
    }
    machine.ports->ReadByte(kBase, 0, &retry);
    // 0x48 is a step-in command; the status is read both before and after it.
    machine.ports->WriteByte(kBase, 0x48);
    machine.ports->ReadByte(kBase, 0, &retry);
    machine.ports->WriteByte(kBase + 2, 2);
    machine.ports->WriteByte(kBase + 1, 5);
    machine.ports->WriteByte(kBase + 4, 0x12);
    fuzz::SaveObject(fdc);
    machine.Stop();
}

}  // namespace

QDE_FUZZ_TARGET(fdc_wd179x_state, Seeds, Run);
