// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the emulated BIOS: a machine of the real services with an 8086-class processor,
// the interrupt controller, the timer and the BIOS device, wired as the own virtual XT wires them,
// and powered on with the own model's memory map. On request the board has the AT's two
// cascaded interrupt controllers (20h and A0h) instead of the XT's one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pic_at_pair.h"
#include "emu/devices/pit_chip.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/drive_manager.h"
#include "support/console_lines.h"
#include "tests/emu/machines/guest_cpu.h"

namespace emu::test {

class BiosBoard : public Machine {
public:
    static constexpr uint32_t kAddressSpace = 0x100000;

    enum class Pics { kXt, kAtPair };

    explicit BiosBoard(Pics pics = Pics::kXt) {
        name.Assign("TEST", -1);
        CreateSubsystems();
        SetLogConsole(&console);
        cpu = AddPc8086(*this);
        pit = AddPcTimer(*this);
        if (pics == Pics::kAtPair) {
            // pic is then the master.
            picPair = new PicAtPair;
            AddDevice(picPair, nullptr, nullptr);
            picPair->Master().ConnectPorts(0x20);
            picPair->Slave().ConnectPorts(0xA0);
            pic = &picPair->Master();
        } else {
            pic = AddPcPic(*this);
        }
        bios = new BiosX86;
        AddDevice(bios, nullptr, nullptr);
        bios->Attach(cpu, nullptr, BiosX86::kVideoCga, nullptr);
        drives->SetFloppyCount(2);
    }
    ~BiosBoard() override { Stop(); }

    // The own model's wiring of the BIOS before the start.
    void DeclareOwnModelHooks() {
        EXPECT_TRUE(bios->RegisterEmuInt(0x13, false));
        EXPECT_TRUE(bios->RegisterEmuInt(0x40, false));
        EXPECT_TRUE(bios->RegisterEmuInt(0x19, false));
        EXPECT_TRUE(bios->RegisterEmuInts());
    }

    // 1 MB address space and the devices started; RAM of ramKb below a read-only rest, the CGA
    // window writable.
    bool PowerOn(uint32_t ramKb = 640) {
        if (!memory->Allocate(kAddressSpace, 0, 0)) {
            return false;
        }
        int32_t rate = 22050;
        if (!Start(&rate)) {
            return false;
        }
        return memory->SetPageAccess(1, 0, 1024) && memory->SetPageAccess(3, 0, ramKb) &&
               memory->SetPageAccess(3, 0x2E0, 0x20);
    }

    // The own model from construction to the end of its power-on self test.
    bool BootOwnModel(uint32_t ramKb = 640) {
        DeclareOwnModelHooks();
        if (!PowerOn(ramKb)) {
            return false;
        }
        bios->Post();
        return true;
    }

    uint8_t* Ram() const { return memory->RamBase(); }
    uint8_t Byte(uint32_t address) const { return Ram()[address]; }
    uint16_t Word(uint32_t address) const {
        return static_cast<uint16_t>(Ram()[address] | Ram()[address + 1] << 8);
    }
    std::vector<uint8_t> Bytes(uint32_t address, uint32_t count) const {
        return std::vector<uint8_t>(Ram() + address, Ram() + address + count);
    }
    void Put(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(Ram() + address, bytes.data(), bytes.size());
    }
    void SetVector(uint32_t vector, uint16_t segment, uint16_t offset) {
        Ram()[vector * 4] = static_cast<uint8_t>(offset);
        Ram()[vector * 4 + 1] = static_cast<uint8_t>(offset >> 8);
        Ram()[vector * 4 + 2] = static_cast<uint8_t>(segment);
        Ram()[vector * 4 + 3] = static_cast<uint8_t>(segment >> 8);
    }
    // The far pointer of a vector table entry as segment * 10000h + offset.
    uint32_t VectorEntry(uint32_t vector) const {
        return uint32_t{Word(vector * 4 + 2)} << 16 | Word(vector * 4);
    }

    // Real-mode code segment and instruction pointer.
    void Jump(uint16_t segment, uint16_t offset) { JumpTo(*cpu, segment, offset); }
    // Runs instructions in small slices until CS:IP reaches the linear address stop (or the
    // budget runs out); true when it got there.
    bool RunUntil(uint32_t stop, int32_t maxSlices = 20000) {
        for (int32_t i = 0; i < maxSlices; ++i) {
            if (cpu->CS.base + cpu->IP() == stop) {
                return true;
            }
            cpu->Execute(1);
        }
        return cpu->CS.base + cpu->IP() == stop;
    }

    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

    common::TextConsole console;
    X86Cpu8086* cpu = nullptr;
    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
    PicAtPair* picPair = nullptr;
    BiosX86* bios = nullptr;
};

}  // namespace emu::test
