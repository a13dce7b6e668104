// SPDX-License-Identifier: GPL-2.0-or-later
// A disk drive's state, loaded into a drive of a running machine whose slot holds a 1.44 MB
// image, then used: transfers at the loaded position and cursor, a timed seek and read, the
// write-back before a media change and at the stop.
#include "common/state_block.h"
#include "floppy_fuzz_machine.h"
#include "fuzz_support.h"

namespace {

using Machine = fuzz::FloppyMachine<emu::DiskController>;

common::PathString Image() {
    return fuzz::StorageImage("disk_drive_state", "drive.img", 1474560);
}

void NoWiring(emu::DiskController*) {}

fuzz::Bytes Saved(uint64_t cylinder, uint64_t head, uint64_t sector, int32_t cursor, bool seek,
                  bool read) {
    Machine machine(Image(), &NoWiring);
    machine.Run();
    emu::DiskDrive* drive = machine.Drive(0);
    drive->SeekTo(cylinder, head, sector);
    uint8_t bytes[600] = {};
    drive->ReadBuffer(bytes, cursor, 0);
    if (seek) {
        drive->StartSeek(cylinder / 2);
    }
    if (read) {
        drive->StartRead(1000);
    }
    machine.Tick(30);
    return fuzz::SaveObject(*drive);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0, 0, 0, 0, false, false), Saved(40, 1, 17, 511, true, false),
            Saved(79, 1, 3, 512, false, true), Saved(12, 0, 5, 100, true, true)};
}

void Run(const uint8_t* data, size_t size) {
    Machine machine(Image(), &NoWiring);
    machine.Run();
    emu::DiskDrive* drive = machine.Drive(0);
    if (!fuzz::LoadObject(*drive, data, size)) {
        return;
    }
    uint8_t bytes[600] = {};
    drive->ReadBuffer(bytes, 600, -1);
    drive->ReadByte(bytes, 7);
    drive->WriteBuffer(bytes, 20, -1);
    drive->WriteByte(0x5A, 511);
    drive->NextSector();
    drive->WriteByte(0xA5, -1);
    drive->StartSeek(drive->Cylinder() + 3);
    drive->StartRead(1500);
    machine.Tick(22 * 6);
    drive->Notify(emu::NotifyMediaChanging);
    fuzz::SaveObject(*drive);
    machine.Stop();
}

}  // namespace

QDE_FUZZ_TARGET(disk_drive_state, Seeds, Run);
