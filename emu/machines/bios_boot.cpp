// SPDX-License-Identifier: GPL-2.0-or-later
// INT 19h of the emulated BIOS: the bootstrap loader. It tries the first floppy slot, then the
// first hard-disk slot, reads the medium's first sector to 0000:7C00 through the host INT 13h
// service and starts it with interrupts enabled; with nothing bootable it asks for a disk and
// halts the processor at a CLI/HLT pair. One read per medium: no retry, no reset. A hard disk's
// sector must end with the boot signature, a diskette's need not.
#include <cstdint>

#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"

namespace emu {

using namespace bios;

namespace {

constexpr uint16_t kBootOffset = 0x7C00;
// The boot signature 55h AAh at the end of the sector.
constexpr uint32_t kSignatureAddress = 0x7DFE;
constexpr uint16_t kBootSignature = 0xAA55;
// CLI, HLT.
constexpr uint16_t kHaltPair = 0xF4FA;
// Where the pair goes when 0000:7C00 is no memory (less than 32 KB of RAM): 0000:0500, the print
// screen byte, unused while no system runs and inside the smallest RAM.
constexpr uint16_t kLowHaltOffset = 0x0500;
// Where the host call at the start of the reset code (F000:E05B) returns to.
constexpr uint32_t kRestartReturn = 0xFE05D;

}  // namespace

bool BiosX86::IsBootSlotUsable(int32_t mediaClass) {
    if (drives == nullptr) {
        return false;
    }
    const auto media = static_cast<DriveManagerInterface::MediaClass>(mediaClass);
    if (drives->UsableCount(media) < 1) {
        return false;
    }
    const DiskImage* image = drives->GetImage(media, 0);
    return image != nullptr && image->IsMounted() && image->accepted;
}

bool BiosX86::SectorHeld() const {
    constexpr uint32_t kReadWrite = 3;
    return memory != nullptr &&
           memory->GetPageAccess(kBootOffset >> MemoryInterface::kPageShift) == kReadWrite &&
           memory->GetPageAccess(kSignatureAddress >> MemoryInterface::kPageShift) == kReadWrite;
}

bool BiosX86::BootFrom(X86CpuBase* c, uint8_t driveNumber, const char* message) {
    PrintString(message, false);
    c->EAX = (c->EAX & 0xFFFF0000u) | 0x0201;       // read one sector
    c->ECX = (c->ECX & 0xFFFF0000u) | 0x0001;       // cylinder 0, sector 1
    c->EDX = (c->EDX & 0xFFFF0000u) | driveNumber;  // head 0
    c->EBX = (c->EBX & 0xFFFF0000u) | kBootOffset;
    c->LoadDataSegment(&c->ES, 0, false);
    uint64_t cycles = 0;
    const bool handled = interrupts->CallVectorHook(0x13, 0, 0, &cycles);
    // As the IBM BIOS does, a hard disk without the signature is not bootable (a blank or
    // unpartitioned disk would run as code); diskettes are started without it, as the early DOS
    // diskettes have none. A sector read to where no RAM is fitted (less than 32 KB) went
    // nowhere: it is not started.
    const bool bootable = SectorHeld() && ((driveNumber & 0x80) == 0 ||
                                           Peek16(c, kSignatureAddress) == kBootSignature);
    if (handled && c->AH() == 0x00 && !c->IsFlagSet(Flag::kCF) && bootable) {
        PrintString("Ok!", true);
        PrintString(nullptr, true);
        return true;
    }
    PrintString("Error!", true);
    PrintString(nullptr, true);
    return false;
}

bool BiosX86::HandleInt19(uint32_t /*vector*/, X86CpuBase* c) {
    if (c->CS.base + c->EIP == kRestartReturn) {
        // The reset code's host call: the guest jumped to F000:FFF0 (a reboot by a program, or
        // the reset after power-on). As a BIOS's self test does, the vector table, the data area
        // and the chips are set up again before the reset code boots through INT 19h, so that no
        // vector still leads into the memory of the system that ran before. The reset code's
        // INT 19h plants the stubs again where the vectors point, as after power-on. The
        // expanded memory is handed back too: the old system's handles are gone with it.
        // The reset flag tells the new system whether the restart was a warm one; it stays.
        const uint16_t resetFlag = Peek16(c, kResetFlag);
        BuildVectorTable();
        Post();
        Poke16(c, kResetFlag, resetFlag);
        replantPending = true;
        if (ems != nullptr) {
            ems->Reset(ems->HasStore());
        }
        return true;
    }
    PrintBanner();
    bool booted = false;
    if (IsBootSlotUsable(static_cast<int32_t>(DriveManagerInterface::MediaClass::kFloppy))) {
        booted = BootFrom(c, 0x00, "Loading OS from FLOPPY disk... ");
    }
    if (!booted &&
        IsBootSlotUsable(static_cast<int32_t>(DriveManagerInterface::MediaClass::kHardDisk))) {
        booted = BootFrom(c, 0x80, "Loading OS from HARD disk... ");
    }
    uint16_t start = kBootOffset;
    if (!booted) {
        PrintString("Insert bootable floppy/hard disk to drive A/C and reset...", true);
        PrintString(nullptr, true);
        // CLI, HLT: the processor stays there until the machine is reset. A write to where no
        // RAM is fitted is lost, and the processor would run on through empty memory.
        if (!SectorHeld()) {
            start = kLowHaltOffset;
        }
        c->WriteLinearWord(start, kHaltPair, false);
    }
    // The interrupt frame stays on the stack: the loader never returns to its caller. As the IBM
    // BIOS's loader, which enables interrupts first of all, the boot sector starts with them on:
    // the services that return through IRET give a caller its own flags back and would never
    // turn them on for it.
    c->LoadSegment(&c->CS, 0);
    c->EIP = start;
    SetFlag(c, Flag::kIF, true);
    c->RequestInterruptCheck();
    return booted;
}

}  // namespace emu
