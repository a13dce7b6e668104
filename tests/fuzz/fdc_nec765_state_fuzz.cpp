// SPDX-License-Identifier: GPL-2.0-or-later
// The NEC765 controller's state with its drives', loaded into a running controller of the PC/XT
// wiring, then driven through its ports, its command layer and the drives' timed callbacks.
#include "common/state_block.h"
#include "emu/core/port_map.h"
#include "emu/storage/fdc_nec765.h"
#include "floppy_fuzz_machine.h"
#include "fuzz_support.h"

namespace {

using Machine = fuzz::FloppyMachine<emu::FdcNec765>;

common::PathString Image() {
    // 368640 bytes are 40 cylinders of 2 heads and 9 sectors of 512 bytes, which fits the read
    // command in Saved: size code 2 means 128 << 2 = 512 bytes, and 9 is the last sector of the
    // track.
    return fuzz::StorageImage("fdc_nec765_state", "nec.img", 368640);
}

void Wire(emu::FdcNec765* fdc) {
    fdc->ConnectIrq(6, true, true);
    fdc->ConnectPorts(0x3F2, 0x3F4, 0x3F5);
}

fuzz::Bytes Saved(uint8_t dor, bool read, int ticks) {
    Machine machine(Image(), &Wire);
    machine.Run();
    machine.ports->WriteByte(0x3F2, dor);
    emu::FdcNec765& fdc = *machine.controller;
    if (read) {
        const int32_t command[9] = {0x46, 0, 0, 0, 1, 2, 9, 0x2A, 0xFF};
        // The command goes straight into the controller's buffer, so ReadData starts without the
        // bytes passing through the data port.
        std::copy(std::begin(command), std::end(command), fdc.commandBytes);
        fdc.ReadData();
    }
    fdc.RaiseInterrupt(0, 0x20);
    fdc.RaiseInterrupt(1, 0x60);
    machine.Tick(ticks);
    return fuzz::SaveObject(fdc);
}

std::vector<fuzz::Bytes> Seeds() {
    // Bit 2 of the first value releases the controller from reset and bit 4 turns on motor 0: 0x00
    // holds it in reset, 0x1C runs the motor, and 0x0D selects drive 1 with the motors off.
    return {Saved(0x0C, false, 1), Saved(0x00, false, 10), Saved(0x1C, true, 50),
            Saved(0x0D, true, 2000)};
}

void Run(const uint8_t* data, size_t size) {
    Machine machine(Image(), &Wire);
    machine.Run();
    emu::FdcNec765& fdc = *machine.controller;
    if (!fuzz::LoadObject(fdc, data, size)) {
        return;
    }
    uint8_t retry = 0;
    machine.ports->ReadByte(0x3F4, 0, &retry);
    machine.ports->ReadByte(0x3F5, 1, &retry);
    machine.ports->WriteByte(0x3F5, 0x08);
    uint32_t byte = 0;
    // PopData ends the loop when it returns false; the limit of 40 ends it whatever the loaded
    // state holds.
    for (int i = 0; i < 40 && fdc.PopData(&byte, false); ++i) {
    }
    fdc.SenseInterruptStatus();
    fdc.ClearInterrupt();
    fdc.Specify();
    fdc.Seek();
    fdc.ReadData();
    machine.Tick(22 * 5);
    fdc.Recalibrate();
    machine.ports->WriteByte(0x3F2, 0x0D);
    // At 22050 Hz, 22 ticks are about 1 ms, so these 5512 + 66 = 5578 ticks last slightly more
    // than a quarter of a second.
    machine.Tick(22050 / 4 + 22 * 3);
    fuzz::SaveObject(fdc);
    machine.Stop();
}

}  // namespace

QDE_FUZZ_TARGET(fdc_nec765_state, Seeds, Run);
