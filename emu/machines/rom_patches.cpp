// SPDX-License-Identifier: GPL-2.0-or-later
// The changes made to a loaded ROM set before its power-on code runs. Most IBM and clone BIOS
// releases refuse to go on when their own ROM checksum or a hardware test fails in a way the
// emulated machine cannot satisfy: a conditional jump (75h xx, JNZ) at a known place is replaced
// by two NOPs, or a test is skipped by turning its jump into an unconditional one (EBh). Where a
// release was dumped in more than one form, the bytes are checked first and a differing image is
// left as it is.
//
// Some sets also get the host's disk services planted at their INT 13h entry point, so that the
// guest reads the emulator's disk images without an emulated controller, and some the host's
// bootstrap loader. All writes go straight into guest memory: the ROM is not protected yet.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/machines/rom_sets.h"

namespace emu {

namespace {

constexpr uint32_t kBiosSegment = 0xF0000;
constexpr uint32_t kMemorySizeWord = 0x413;
constexpr uint32_t kDiskVector = 0x13;
constexpr uint32_t kDisketteVector = 0x40;
constexpr uint32_t kBootVector = 0x19;
constexpr int32_t kSystemPort3DF = 0x3DF;
constexpr uint8_t kNop = 0x90;
constexpr uint8_t kJmpShort = 0xEB;

// Guest memory of the machine, written past any protection; every access is bounded by the
// memory size.
class RomBytes {
public:
    explicit RomBytes(MemoryInterface* memory) : memory_(memory) {}

    bool Equal(uint32_t offset, uint8_t first, uint8_t second) const {
        const uint32_t at = kBiosSegment + offset;
        return Fits(at, 2) && memory_->RamBase()[at] == first &&
               memory_->RamBase()[at + 1] == second;
    }
    void Write(uint32_t address, std::initializer_list<uint8_t> bytes) {
        if (Fits(address, static_cast<uint32_t>(bytes.size()))) {
            std::memcpy(memory_->RamBase() + address, bytes.begin(), bytes.size());
        }
    }
    void Patch(uint32_t offset, std::initializer_list<uint8_t> bytes) {
        Write(kBiosSegment + offset, bytes);
    }

private:
    bool Fits(uint32_t address, uint32_t count) const {
        return memory_ != nullptr && memory_->RamBase() != nullptr &&
               uint64_t{address} + count <= memory_->MemorySize();
    }

    MemoryInterface* memory_;
};

}  // namespace

bool ApplyRomPatches(PcXtMachine& machine) {
    RomBytes rom(machine.memory);
    BiosX86* bios = machine.bios;
    const auto plantDisk = [&]() {
        return bios != nullptr && bios->RegisterEmuInt(kDiskVector, true);
    };
    switch (machine.subModel) {
        case 0x10:
        case 0x11:
            if (!rom.Equal(0xE0D8, 0x75, 0xD5)) {
                return true;
            }
            rom.Patch(0xE0D8, {kNop, kNop});
            return plantDisk();
        case 0x12:
            if (!rom.Equal(0xE0D1, 0x75, 0xDA)) {
                return true;
            }
            rom.Patch(0xE0D1, {kNop, kNop});
            return plantDisk();
        case 0x14:
        case 0x15:
            if (rom.Equal(0xE0D7, 0x75, 0xD4)) {
                rom.Patch(0xE0D7, {kNop, kNop});
                rom.Patch(0xE4E3, {kJmpShort});
            }
            return true;
        case 0x16:
            if (rom.Equal(0xE0D5, 0x75, 0xD4)) {
                rom.Patch(0xE0D5, {kNop, kNop});
                rom.Patch(0xE516, {kJmpShort});
                rom.Patch(0xECB3, {kNop, kNop});
            }
            return true;
        case 0x17:
            if (rom.Equal(0xE0D5, 0x75, 0xD4)) {
                rom.Patch(0xE0D5, {kNop, kNop});
                rom.Patch(0xE509, {kJmpShort});
                rom.Patch(0xECB6, {kNop, kNop});
            }
            return true;
        case 0x30:
            return plantDisk();
        case 0x31:
        case 0x32:
        case 0x33: {
            rom.Patch(0xE159, {kNop, kNop, kNop});
            // The ES-1841 ROM takes its memory size from the data area; it gets the size the
            // memory map is laid out with, limits included.
            const auto kb = static_cast<uint16_t>(machine.PowerOnRamKb());
            rom.Write(kMemorySizeWord, {static_cast<uint8_t>(kb), static_cast<uint8_t>(kb >> 8)});
            return true;
        }
        case 0x34:
            rom.Patch(0xE182, {kJmpShort});
            rom.Patch(0xE14D, {0x74, 0x0B});
            rom.Patch(0xE390, {kJmpShort});
            return bios != nullptr && bios->SetVectorEmulated(kBootVector, true);
        case 0x3A:
            if (!rom.Equal(0xE0CE, kNop, kNop)) {
                rom.Patch(0xE0D7, {kNop, kNop});
            }
            if (!plantDisk() || !bios->RegisterEmuInt(kDisketteVector, true) ||
                !bios->SetVectorEmulated(kBootVector, true)) {
                return false;
            }
            machine.extraPorts[0] = kSystemPort3DF;
            return true;
        default:
            return true;
    }
}

}  // namespace emu
