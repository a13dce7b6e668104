// SPDX-License-Identifier: GPL-2.0-or-later
// A whole "Qor PC/XT": the processor runs from the reset address through the emulated BIOS to the
// first INT 19h, and the machine's state saves, loads into a fresh machine and saves again to
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "emu/core/bus_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/dma_controller.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/video/cga_card.h"
#include "guest_cpu.h"
#include "machine_test_support.h"

namespace emu {
namespace {

using Bytes = std::vector<uint8_t>;
using MediaClass = DriveManagerInterface::MediaClass;

// Starts the machine as the emulation control does: the bus registers its events by name, so
// that a loaded state can reconnect them, and then runs at the start's rate, ticked by the
// processor.
bool StartNamed(test::BuiltModel<QorXtMachine>& board) {
    board.machine.bus->SetNameRegistration(true);
    const bool started = board.Start();
    board.machine.bus->SetNameRegistration(false);
    if (started) {
        board.machine.SetSoundRate(board.startRate, board.machine.GetMainCpu());
    }
    return started;
}

uint32_t CodeAddress(const X86Cpu8086& cpu) {
    return cpu.CS.base + cpu.IP();
}

// Single instructions until CS:IP reaches stop; false when the budget runs out first.
bool RunUntil(X86Cpu8086& cpu, uint32_t stop, int32_t maxInstructions) {
    for (int32_t i = 0; i < maxInstructions && CodeAddress(cpu) != stop; ++i) {
        cpu.Execute(1);
    }
    return CodeAddress(cpu) == stop;
}

Bytes RamBytes(const QorXtMachine& machine, uint32_t address, uint32_t count) {
    const uint8_t* ram = machine.memory->RamBase();
    return Bytes(ram + address, ram + address + count);
}

TEST(MachineRunTest, ResetRunsToTheFirstInt19) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(StartNamed(qor));
    QorXtMachine& m = qor.machine;
    EXPECT_EQ(CodeAddress(*m.cpu), 0xFFFF0u);
    EXPECT_TRUE(m.bios->replantPending);
    const uint32_t int19Stub = m.bios->stubSegment[0x19] * 16 + m.bios->stubOffset[0x19];
    ASSERT_TRUE(RunUntil(*m.cpu, int19Stub, 200));
    // The trace hook saw INT 19h and planted every stub: the timer's begins F1 08 50 51.
    EXPECT_FALSE(m.bios->replantPending);
    EXPECT_EQ(RamBytes(m, 0xFFEA5, 4), (Bytes{0xF1, 0x08, 0x50, 0x51}));
    EXPECT_EQ(RamBytes(m, int19Stub, 2), (Bytes{0xF1, 0x19}));

    // A guest asks the equipment word and the memory size of the whole machine.
    const Bytes program = {0xCD, 0x11,  // INT 11h
                           0x89, 0xC3,  // MOV BX,AX
                           0xCD, 0x12,  // INT 12h
                           0xF4};       // HLT
    std::copy(program.begin(), program.end(), m.memory->RamBase() + 0x7C00);
    test::JumpTo(*m.cpu, 0, 0x7C00);
    ASSERT_TRUE(RunUntil(*m.cpu, 0x7C06, 200));
    EXPECT_EQ(m.cpu->EBX & 0xFFFF, 0x0463u);
    EXPECT_EQ(m.cpu->EAX & 0xFFFF, 0x0280u);
}

TEST(MachineRunTest, StateSavesLoadsAndSavesAgainToTheSameBytes) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(StartNamed(qor));
    QorXtMachine& m = qor.machine;
    const uint32_t int19Stub = m.bios->stubSegment[0x19] * 16 + m.bios->stubOffset[0x19];
    ASSERT_TRUE(RunUntil(*m.cpu, int19Stub, 200));
    // DMA channel 0 set for the memory refresh, as a real BIOS leaves it.
    const std::pair<uint32_t, uint8_t> refresh[] = {
        {0x08, 0x00}, {0x0B, 0x58}, {0x01, 0xFF}, {0x01, 0xFF}, {0x0A, 0x00}};
    for (const auto& [port, value] : refresh) {
        m.ports->WriteByte(port, value);
    }
    // A few thousand instructions of the bootstrap loader's wait for a disk.
    for (int i = 0; i < 4000; ++i) {
        m.cpu->Execute(1);
    }
    // Two keys, the first taken off by a clear, then the keyboard's clock line held low.
    m.ForwardKey(0x41, true);
    m.ForwardKey(0x42, true);
    m.ports->WriteByte(0x61, 0xC8);
    m.ports->WriteByte(0x61, 0x08);
    m.memory->WriteByte(0x1234, 0xA5);
    // Timer channel 1 looked at: the refresh requests since the last DMA access wait.
    uint8_t retry = 0;
    m.ports->ReadByte(0x41, 0, &retry);
    const uint64_t refreshes = m.dma->GetChannel(0)->requestEdges;
    EXPECT_GT(refreshes, 0u);
    EXPECT_TRUE(m.keyboard->cleared);
    EXPECT_FALSE(m.keyboard->clockLine);
    // 80x25 text as the video service's mode set leaves it, in the middle of a blink.
    m.cga->WriteMode(0x29);
    m.cga->BlinkCounter = 21;
    // A restored slot counts as read; so does every slot of a machine that has been reading.
    for (const auto media : {MediaClass::kFloppy, MediaClass::kHardDisk}) {
        for (int32_t i = 0; i < 2; ++i) {
            m.drives->GetImage(media, i)->read = true;
        }
    }
    const uint32_t resumeAt = CodeAddress(*m.cpu);
    const Bytes saved = test::SaveObjectBytes(m);
    ASSERT_FALSE(saved.empty());

    test::BuiltModel<QorXtMachine> copy;
    ASSERT_TRUE(StartNamed(copy));
    ASSERT_TRUE(test::LoadObjectBytes(copy.machine, saved));
    EXPECT_EQ(CodeAddress(*copy.machine.cpu), resumeAt);
    EXPECT_EQ(copy.machine.memory->ReadByte(0x1234, 1), 0xA5);
    EXPECT_EQ(RamBytes(copy.machine, 0xFFEA5, 4), (Bytes{0xF1, 0x08, 0x50, 0x51}));
    EXPECT_EQ(copy.machine.dma->GetChannel(0)->requestEdges, refreshes);
    EXPECT_TRUE(copy.machine.keyboard->cleared);
    EXPECT_EQ(copy.machine.keyboard->clockLowSince, m.keyboard->clockLowSince);
    EXPECT_EQ(copy.machine.cga->BlinkCounter, 21);
    EXPECT_EQ(test::FirstDifference(test::SaveObjectBytes(copy.machine), saved), "");
}

// Saved right after the power-on, before the guest programs the video card: the card shows 80x25
// text with its mode register still 0, and a loaded copy must show the same and save the same.
TEST(MachineRunTest, StateOfAFreshlyStartedMachineSavesLoadsAndSavesAgainToTheSameBytes) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(StartNamed(qor));
    QorXtMachine& m = qor.machine;
    ASSERT_EQ(m.cga->ModeRegister, 0u);
    ASSERT_EQ(m.cga->TextColumns, 80);
    // A restored slot counts as read.
    for (const auto media : {MediaClass::kFloppy, MediaClass::kHardDisk}) {
        for (int32_t i = 0; i < 2; ++i) {
            m.drives->GetImage(media, i)->read = true;
        }
    }
    const Bytes saved = test::SaveObjectBytes(m);
    ASSERT_FALSE(saved.empty());

    test::BuiltModel<QorXtMachine> copy;
    ASSERT_TRUE(StartNamed(copy));
    copy.machine.cga->WriteMode(0x0A);  // 320x200 graphics first, so the load must set the mode
    ASSERT_TRUE(test::LoadObjectBytes(copy.machine, saved));
    EXPECT_EQ(copy.machine.cga->VideoMode, CgaCard::kModeText80);
    EXPECT_EQ(copy.machine.cga->TextColumns, 80);
    EXPECT_EQ(copy.machine.cga->PictureWidth(), 640);
    EXPECT_EQ(test::FirstDifference(test::SaveObjectBytes(copy.machine), saved), "");
}

// A damaged state whose memory block names another address mask: the memory the machine
// allocated at its start, with the BIOS ROM read-only and the video card's pages, stays.
TEST(MachineRunTest, StateWithOtherMemoryGeometryIsRefusedAndTheRomStaysReadOnly) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(StartNamed(qor));
    Bytes saved = test::SaveObjectBytes(qor.machine);
    const long mask = test::FieldValue(saved, "MLM");
    ASSERT_GT(mask, 0);
    const uint64_t damaged = 0x7FFFF;
    std::memcpy(saved.data() + mask, &damaged, sizeof damaged);

    test::BuiltModel<QorXtMachine> copy;
    ASSERT_TRUE(StartNamed(copy));
    MemoryMap& memory = *copy.machine.memory;
    const std::vector<PageDescriptor> pages(memory.PageTable(),
                                            memory.PageTable() + memory.PageCount());
    copy.TakeLines();
    EXPECT_FALSE(test::LoadObjectBytes(copy.machine, saved));
    EXPECT_EQ(copy.TakeLines(),
              (std::vector<std::string>{
                  "[ERROR] The saved state's memory (1024 KB, address mask 7FFFFh, extra area 0 "
                  "KB) differs from this machine's (1024 KB, address mask FFFFFh, extra area 0 "
                  "KB)!"}));
    EXPECT_EQ(memory.AddressMask(), 0xFFFFFu);
    for (uint32_t page = 0; page < memory.PageCount(); ++page) {
        ASSERT_EQ(memory.PageTable()[page].flags, pages[page].flags) << page;
        ASSERT_EQ(memory.PageTable()[page].read.handler, pages[page].read.handler) << page;
        ASSERT_EQ(memory.PageTable()[page].write.handler, pages[page].write.handler) << page;
    }
    const uint8_t rom = memory.ReadByte(0xFFFF0, 1);
    memory.WriteByte(0xFFFF0, static_cast<uint8_t>(rom + 1));
    EXPECT_EQ(memory.ReadByte(0xFFFF0, 1), rom);
}

}  // namespace
}  // namespace emu
