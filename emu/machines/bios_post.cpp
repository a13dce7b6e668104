// SPDX-License-Identifier: GPL-2.0-or-later
// The power-on self test of the own virtual XT, done in one host call: the interrupt controllers,
// the timer and the DMA controller's memory refresh programmed, the BIOS data area filled, the
// fixed parts of the ROM at F0000h written (reset jump, date, model byte, parameter tables,
// graphics characters, checksum) and the stack set. The guest then starts at F000:FFF0, calls the
// video ROM's entry and runs INT 19h. Also the console text routines of the bootstrap loader.
#include <algorithm>
#include <cstring>

#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_font_8x8.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

constexpr uint32_t kRomBase = 0xF0000;
constexpr uint32_t kRomSize = 0x10000;
constexpr uint32_t kDataArea = 0x400;
constexpr uint32_t kMaxConventionalKb = 640;
// The most scan codes the keyboard holds before the processor takes them.
constexpr uint32_t kKeyboardCodesHeld = 16;

// Guest memory written straight into the RAM buffer, past page handlers and write protection;
// bytes at or beyond the memory size are dropped.
class GuestRam {
public:
    explicit GuestRam(MemoryInterface* memory)
        : base_(memory != nullptr ? memory->RamBase() : nullptr),
          size_(base_ != nullptr ? memory->MemorySize() : 0) {}

    bool Valid() const { return base_ != nullptr; }
    void Byte(uint32_t address, uint8_t value) {
        if (address < size_) {
            base_[address] = value;
        }
    }
    void Word(uint32_t address, uint16_t value) {
        Byte(address, static_cast<uint8_t>(value));
        Byte(address + 1, static_cast<uint8_t>(value >> 8));
    }
    void Dword(uint32_t address, uint32_t value) {
        Word(address, static_cast<uint16_t>(value));
        Word(address + 2, static_cast<uint16_t>(value >> 16));
    }
    void Bytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            Byte(address + i, bytes[i]);
        }
    }
    void Zero(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            Byte(address + i, 0);
        }
    }
    uint8_t Read(uint32_t address) const { return address < size_ ? base_[address] : 0; }
    // Points vector at segment:offset.
    void Vector(uint32_t vector, uint16_t segment, uint16_t offset) {
        Word(vector * 4, offset);
        Word(vector * 4 + 2, segment);
    }
    // Sets the last byte of the block so that all its bytes add up to 0 modulo 256.
    void Checksum(uint32_t start, uint32_t length) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i + 1 < length; ++i) {
            sum = static_cast<uint8_t>(sum + Read(start + i));
        }
        Byte(start + length - 1, static_cast<uint8_t>(-sum));
    }

private:
    uint8_t* base_;
    uint32_t size_;
};

// Display controller register sets of the four standard modes (the INT 1Dh table), IBM's values:
// both text sets start the vertical sync at row 28 (R7 = 1Ch), three rows below the picture.
constexpr uint8_t kVideoParameters[64] = {
    0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0,  // 40x25
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0,  // 80x25
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0,  // graphics
    0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0, 0, 0, 0,  // mono
};

// Step rate and head unload, head load and DMA, motor-off delay, 512-byte sectors, 18 sectors
// per track, gap, data length, format gap, fill byte, head settle, motor start.
constexpr uint8_t kDisketteParameters[11] = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                             0x00, 0x6C, 0xF6, 0x0F, 0x08};

// INT 15h where no host service answers it (an 8086-class processor has no system services): at
// IBM's entry F000:F859 every function is refused with AH=86h and CF set, as the PC/XT BIOS
// refuses them. The carry goes into the caller's FLAGS on the stack, so that IRET gives back its
// interrupt, direction and trap flags as they were:
// PUSH BP; MOV BP,SP; OR BYTE [BP+6],01h; POP BP; MOV AH,86h; IRET
constexpr uint16_t kNoSystemServicesOffset = 0xF859;
constexpr uint8_t kNoSystemServices[] = {0x55, 0x8B, 0xEC, 0x80, 0x4E, 0x06,
                                         0x01, 0x5D, 0xB4, 0x86, 0xCF};

constexpr char kBiosDate[] = "15/12/13";

// The master interrupt controller's mask after the self test: lines 0 (timer), 1 (keyboard) and
// 6 (diskette) open, and on an AT line 2, the second controller's cascade.
constexpr uint8_t kXtMasterMask = 0xBC;
constexpr uint8_t kAtMasterMask = 0xB8;

}  // namespace

void BiosX86::Post() {
    if (machine != nullptr) {
        machine->SuspendBreaks(true);
    }
    GuestRam ram(memory);

    if (cpu != nullptr) {
        cpu->SS.selector = 0x0000;
        cpu->SS.base = 0;
        cpu->EFLAGS &= ~Flag::kIF;
        cpu->ESP = 0x000003FD;
    }

    if (ports != nullptr) {
        struct PortWrite {
            uint16_t port;
            uint8_t value;
        };
        static constexpr PortWrite kMasterPic[] = {
            {0x20, 0x13},  // master PIC ICW1: edge triggered, single, ICW4 follows
            {0x21, 0x08},  // ICW2: vectors 08h-0Fh
            {0x21, 0x09},  // ICW4: 8086 mode, buffered
        };
        static constexpr PortWrite kChipset[] = {
            {0xA0, 0x13},                // second PIC ICW1 (dropped on machines without one)
            {0xA1, 0x70},                // ICW2: vectors 70h-77h
            {0xA1, 0x09},                // ICW4
            {0x43, 0x36},                // PIT counter 0: low then high byte, mode 3
            {0x40, 0x00}, {0x40, 0x00},  // count 0 = 65536
            {0x43, 0x54},                // counter 1: low byte only, mode 2
            {0x41, 0x12},                // count 18: memory refresh
            {0x43, 0xB6},                // counter 2: low then high byte, mode 3
            {0x42, 0x33}, {0x42, 0x01},  // count 0133h
            {0x61, 0x40},  // system control: the keyboard's clock line high, the speaker off
        };
        // The DMA controller as the IBM BIOS starts it: channel 0 refreshes memory on timer 1's
        // requests (single transfers, read, auto-initialise, count FFFFh, unmasked), the other
        // channels are set to single-transfer verify and stay masked until a driver programs
        // them. Programs that read channel 0's count or terminal count see the refresh run.
        static constexpr PortWrite kDmaStart[] = {
            {0x0D, 0x00},                              // master clear: every channel masked
            {0x0B, 0x58},                              // channel 0: single, auto-initialise, read
            {0x00, 0x00}, {0x00, 0x00},                // address 0
            {0x01, 0xFF}, {0x01, 0xFF},                // count FFFFh
            {0x0B, 0x41}, {0x0B, 0x42}, {0x0B, 0x43},  // channels 1-3: single, verify
            {0x08, 0x00},                              // command: controller on
            {0x0A, 0x00},                              // channel 0 unmasked
        };
        static constexpr PortWrite kAtChipset[] = {
            {0x64, 0x60}, {0x60, 0x45},  // keyboard controller command byte 45h
            {0x64, 0xD1}, {0x60, 0xDF},  // output port DFh
            {0x70, 0x0A}, {0x71, 0x26},  // clock register A
            {0x70, 0x0B}, {0x71, 0x02},  // clock register B
        };
        // The 8255 first of all, as the IBM BIOS sets it: ports A and C inputs, port B (61h) an
        // output. A program that left port B an input before it rebooted would otherwise keep
        // every write to 61h below from the speaker and the keyboard.
        ports->WriteByte(0x63, 0x99);
        // The keyboard starts empty, as after the keyboard reset of a real self test: codes it
        // still holds (typed while a restart began) would otherwise wait for interrupt requests
        // that the controller's initialisation below drops, and the keyboard would then run one
        // key late. A cleared keyboard reads 00h.
        uint8_t retry = 0;
        const uint8_t control = ports->ReadByte(0x61, 0, &retry);
        for (uint32_t n = 0; n < kKeyboardCodesHeld; ++n) {
            ports->WriteByte(0x61, static_cast<uint8_t>(control | 0x80));
            ports->WriteByte(0x61, control);
            if (ports->ReadByte(0x60, 0, &retry) == 0x00) {
                break;
            }
        }
        for (const PortWrite& write : kMasterPic) {
            ports->WriteByte(write.port, write.value);
        }
        // The master controller's mask (OCW1) is the one the IBM BIOS leaves: only the timer,
        // keyboard and diskette lines open, so that a line a program sets going before it hooks
        // the vector waits in the controller until the program opens it, instead of being taken
        // and lost by the BIOS's handler. On an AT line 2 carries the second controller's lines
        // and stays open too, as the AT's BIOS leaves it: programs open their line there alone.
        ports->WriteByte(0x21, IsAbove8086() ? kAtMasterMask : kXtMasterMask);
        for (const PortWrite& write : kChipset) {
            ports->WriteByte(write.port, write.value);
        }
        for (const PortWrite& write : kDmaStart) {
            ports->WriteByte(write.port, write.value);
        }
        if (IsAbove8086()) {
            for (const PortWrite& write : kAtChipset) {
                ports->WriteByte(write.port, write.value);
            }
        }
    }

    if (ram.Valid()) {
        // Reset jump (JMP FAR F000:E05B), date and model byte.
        static constexpr uint8_t kResetJump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
        ram.Bytes(0xFFFF0, kResetJump, sizeof(kResetJump));
        ram.Bytes(0xFFFF5, reinterpret_cast<const uint8_t*>(kBiosDate), 8);
        ram.Byte(0xFFFFE, IsAbove8086() ? 0xFC : 0xFB);

        // BIOS data area.
        const bool video = emulated[0x10];
        const uint32_t d = kDataArea;
        ram.Word(d + 0x00, 0x03F8);
        ram.Word(d + 0x02, 0x02F8);
        ram.Zero(d + 0x04, 0x0C);
        int32_t floppies = 0;
        if (drives != nullptr) {
            floppies = drives->UsableCount(DriveManagerInterface::MediaClass::kFloppy);
        }
        uint16_t equipment = 0x0400;  // two serial ports
        if (floppies >= 1) {
            // Bits 6-7 hold the drive count less one; they cannot say more than four.
            equipment |= 0x0001 | static_cast<uint16_t>((std::min(floppies, 4) - 1) << 6);
        }
        if (cpu != nullptr && cpu->HasFpu()) {
            equipment |= 0x0002;
        }
        if (videoType == kVideoCga) {
            equipment |= 0x0020;  // 80x25 colour
        }
        ram.Word(d + 0x10, equipment);
        ram.Byte(d + 0x12, 0);
        uint16_t kilobytes = 0;
        while (kilobytes < kMaxConventionalKb && memory->GetPageAccess(kilobytes) == 3) {
            ++kilobytes;
        }
        ram.Word(d + 0x13, kilobytes);
        ram.Zero(d + 0x15, 5);  // 0015h-0019h: keyboard shift flags among them
        // The keyboard buffer's head and tail: offsets of its slots in segment 0040h.
        ram.Word(d + 0x1A, 0x001E);
        ram.Word(d + 0x1C, 0x001E);
        ram.Zero(d + 0x1E, 0x20);
        ram.Word(d + 0x3E, 0);
        ram.Zero(d + 0x40, 2);
        ram.Zero(d + 0x43, 6);  // 0042h is left alone
        if (video) {
            ram.Byte(d + 0x49, 0x03);
            ram.Word(d + 0x4A, 0x0050);
            ram.Word(d + 0x4C, 0x4000);
            ram.Word(d + 0x4E, 0);
            ram.Zero(d + 0x50, 0x10);
            ram.Word(d + 0x60, 0x0607);  // cursor mode: start line 6, end line 7
            ram.Byte(d + 0x62, 0);
            ram.Word(d + 0x63, 0x03D4);
            ram.Zero(d + 0x65, 2);
        }
        ram.Word(d + 0x67, 0xFFF0);
        ram.Word(d + 0x69, 0xF000);
        ram.Byte(d + 0x6B, 0);
        ram.Dword(d + 0x6C, 0);
        ram.Zero(d + 0x70, 2);
        ram.Word(d + 0x72, 0);
        ram.Byte(d + 0x74, 0);
        ram.Byte(d + 0x75, static_cast<uint8_t>(AttachedHardDiskCount()));
        ram.Word(d + 0x76, 0);
        ram.Zero(d + 0x78, 8);
        ram.Word(d + 0x80, 0x001E);
        ram.Word(d + 0x82, 0x003E);
        if (video) {
            ram.Byte(d + 0x84, 0x18);
            ram.Word(d + 0x85, 0x0008);
            ram.Zero(d + 0x87, 2);
            ram.Byte(d + 0x89, 0x81);
            ram.Byte(d + 0x8A, 0x02);
        }
        ram.Zero(d + 0x8B, 0x0B);
        ram.Word(d + 0x96, 0);
        ram.Dword(d + 0x98, 0);
        ram.Dword(d + 0x9C, 0);
        ram.Zero(d + 0xA0, 8);
        if (video) {
            ram.Dword(d + 0xA8, 0);
        }

        if (video) {
            BuildVideoRom();
        }

        // The reset code, and a second INT 19h where IBM's ROM keeps one.
        WriteResetCode();
        ram.Byte(0xFE2C3, 0xCD);
        ram.Byte(0xFE2C4, 0x19);

        if (!emulated[0x15]) {
            ram.Vector(0x15, 0xF000, kNoSystemServicesOffset);
            ram.Bytes(0xF0000 + kNoSystemServicesOffset, kNoSystemServices,
                      sizeof(kNoSystemServices));
        }

        ram.Vector(0x1E, 0xF000, 0xEFC7);
        ram.Bytes(0xFEFC7, kDisketteParameters, sizeof(kDisketteParameters));

        // Hard disk parameter tables of the first two hard disks.
        const uint32_t tables[2] = {0xFE401, 0xFE411};
        ram.Vector(0x41, 0xF000, 0xE401);
        ram.Vector(0x46, 0xF000, 0xE411);
        for (int i = 0; i < 2; ++i) {
            const DiskDrive* drive = i < hardDiskCount ? hardDisks[i] : nullptr;
            const bool ready = drive != nullptr && drive->IsReady();
            ram.Zero(tables[i], 16);
            ram.Word(tables[i], ready ? static_cast<uint16_t>(drive->Cylinders()) : 0);
            ram.Byte(tables[i] + 2, ready ? static_cast<uint8_t>(drive->Heads()) : 0);
            ram.Byte(tables[i] + 14, ready ? static_cast<uint8_t>(drive->SectorsPerTrack()) : 0);
        }

        ram.Vector(0x1D, 0xF000, 0xF0A4);
        ram.Bytes(0xFF0A4, kVideoParameters, sizeof(kVideoParameters));

        // Characters 00h-7Fh for the graphics modes.
        ram.Bytes(0xFFA6E, BiosFont8x8, kBiosFontBytes / 2);

        ownRom = true;
        SetRomChecksum();
    }

    if (machine != nullptr) {
        machine->SuspendBreaks(false);
    }
}

void BiosX86::SetRomChecksum() {
    GuestRam(memory).Checksum(kRomBase, kRomSize);
}

void BiosX86::WriteResetCode() {
    // The host call that redoes this self test when the guest restarts (F1 19, answered by the
    // bootstrap service, which tells it by its address), CALL FAR C000:0003 (the video ROM's
    // entry), INT 19h.
    static constexpr uint8_t kResetCode[] = {0xF1, 0x19, 0x9A, 0x03, 0x00, 0x00, 0xC0, 0xCD, 0x19};
    GuestRam(memory).Bytes(0xFE05B, kResetCode, sizeof(kResetCode));
}

void BiosX86::PrintString(const char* text, bool newline) {
    if (cpu == nullptr || interrupts == nullptr) {
        return;
    }
    const uint32_t savedEax = cpu->EAX;
    const uint32_t savedEbx = cpu->EBX;
    X86CpuBase::SetHigh8(cpu->EAX, 0x0E);
    X86CpuBase::SetHigh8(cpu->EBX, 0x00);
    uint64_t cycles = 0;
    auto put = [&](char c) {
        X86CpuBase::SetLow8(cpu->EAX, static_cast<uint8_t>(c));
        interrupts->CallVectorHook(0x10, 0, 0, &cycles);
    };
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        put(*p);
    }
    if (newline) {
        put('\r');
        put('\n');
    }
    X86CpuBase::SetLow16(cpu->EAX, static_cast<uint16_t>(savedEax));
    X86CpuBase::SetLow16(cpu->EBX, static_cast<uint16_t>(savedEbx));
}

void BiosX86::PrintBanner() {
    if (cpu == nullptr || interrupts == nullptr) {
        return;
    }
    uint64_t cycles = 0;
    X86CpuBase::SetLow16(cpu->EAX, 0x0003);
    interrupts->CallVectorHook(0x10, 0, 0, &cycles);
    PrintString("QOR x86 BIOS v.0.10 (15/12/2013)", true);
    PrintString(nullptr, true);
    if (!emulated[0x10]) {
        return;
    }
    if (videoType == kVideoCga) {
        PrintString("CGA Video BIOS Emulation", true);
        PrintString(nullptr, true);
    } else if (videoType == kVideoVga) {
        PrintString("VGA Video BIOS Emulation", true);
        PrintString(nullptr, true);
    }
}

}  // namespace emu
